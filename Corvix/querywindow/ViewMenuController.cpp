/*
 * Ties the View menu to two stored settings: an update reads both and sets the check marks, while
 * choosing a sort item only stores its column and tells observers.
 */
#include "Corvix/querywindow/ViewMenuController.h"

#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/results/Column.h"
#include "platform/foundation/NotificationCenter.h"

#include <QAction>
#include <QMenu>

namespace corvix {

void ViewMenuController::menuNeedsUpdate(QMenu& menu) {
    const auto actions = menu.actions();
    for (auto* action : actions) action->setChecked(false);
    const int style = int(Preferences::resultsViewStyle());
    for (auto* action : actions) {
        // The isValid() test matters because an invalid QVariant converts to 0, so an item without
        // data would otherwise match style 0.
        if (action->data().isValid() && action->data().toInt() == style) {
            action->setChecked(true);
            break;
        }
    }
    const auto sortColumn = Preferences::defaults().stringForKey(kSortColumnKey).value_or("name");
    for (auto* action : actions) {
        if (action->property(kColumnIdentifierProperty).toString().toStdString() == sortColumn) {
            action->setChecked(true);
            break;
        }
    }
}

void ViewMenuController::sortByAction(const QAction& sender) {
    // An item without the property yields an empty text, which names no column, so nothing is
    // stored or posted.
    const auto identifier = sender.property(kColumnIdentifierProperty).toString().toStdString();
    // Only column names are ever stored; the menu carries nothing else.
    if (!columnNamed(identifier)) return;
    // Stored before the post, so that an observer reading the setting finds the new column.
    Preferences::defaults().set(kSortColumnKey, identifier);
    platform::NotificationCenter::defaultCenter().post(Preferences::DidChangeNotification);
}

}  // namespace corvix
