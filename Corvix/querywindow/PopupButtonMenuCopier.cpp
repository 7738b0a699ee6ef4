/*
 * Refills a pop-up menu by sharing the template's own QAction objects, which then sit in both
 * menus at once. Only actions parented by the pop-up are deleted, so refilling leaves the template
 * whole.
 */
#include "Corvix/querywindow/PopupButtonMenuCopier.h"

#include <QAction>
#include <QMenu>

namespace corvix {

void copyPopupMenuItems(QMenu& popUp, const QMenu* templateMenu, int fixedItems) {
    auto items = popUp.actions();
    // A negative fixedItems clears the whole menu.
    for (int index = int(items.size()) - 1; index >= fixedItems && index >= 0; --index) {
        auto* action = items[index];
        popUp.removeAction(action);
        // Separators are the pop-up's own; the template's actions belong to the template.
        if (action->parent() == &popUp) action->deleteLater();
    }
    if (!templateMenu) return;
    for (auto* action : templateMenu->actions()) {
        if (action->isSeparator() || action->text().isEmpty()) {
            popUp.addSeparator();
        } else if (!action->menu()) {
            popUp.addAction(action);
        }
    }
}

}  // namespace corvix
