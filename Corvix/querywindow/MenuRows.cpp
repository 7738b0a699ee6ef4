/*
 * Turns row descriptions into live actions in a menu, after clearing what an earlier fill left
 * there. Each action keeps its own copy of the callback and of its data, so the caller's rows and
 * function may go once the call returns.
 */
#include "Corvix/querywindow/MenuRows.h"
#include "platform/ui/MenuText.h"

#include <QAction>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>

namespace corvix {

void fillMenu(QMenu& menu, const std::vector<MenuRow>& rows, const std::function<void(const QVariant&)>& chosen,
              int firstReplaced) {
    const auto existing = menu.actions();
    for (int i = std::max(0, firstReplaced); i < existing.size(); ++i) {
        menu.removeAction(existing[i]);
        // removeAction only detaches an action, so those the menu parents would pile up with every
        // refill.
        if (existing[i]->parent() == &menu) existing[i]->deleteLater();
    }
    for (const auto& row : rows) {
        if (row.separator) {
            menu.addSeparator();
            continue;
        }
        auto* action = menu.addAction(platform::menuText(row.title));
        action->setData(row.data);
        action->setEnabled(row.enabled);
        if (!row.iconName.isEmpty()) {
            action->setIcon(QFileInfo(row.iconName).isAbsolute() ? QIcon(row.iconName) : QIcon::fromTheme(row.iconName));
        }
        const QVariant data = row.data;
        QObject::connect(action, &QAction::triggered, action, [chosen, data] { chosen(data); });
    }
}

}  // namespace corvix
