#pragma once
// A dynamic menu described as data: a pure function decides the rows, and the
// menu's aboutToShow turns them into actions. Most of a menu's behaviour can
// so be checked without opening it.

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QAction;

namespace corvix {

struct MenuRow {
    QString title;
    QVariant data;        // what choosing the row acts on
    QString iconName;     // a theme icon name or an absolute icon file; empty for none
    bool enabled = true;
    bool separator = false;

    static MenuRow makeSeparator() {
        MenuRow row;
        row.separator = true;
        return row;
    }
};

// Replaces the menu's items from `firstReplaced` on by the rows; choosing a
// row calls `chosen` with its data.
void fillMenu(QMenu& menu, const std::vector<MenuRow>& rows, const std::function<void(const QVariant&)>& chosen,
              int firstReplaced = 0);

// Rebuilds `menu` before each opening with `owner`'s menuNeedsUpdate(menu),
// for as long as the owner lives.
template <typename Owner>
void rebuildBeforeEachOpening(QMenu* menu, std::weak_ptr<Owner> owner);

}  // namespace corvix

#include <QMenu>

template <typename Owner>
void corvix::rebuildBeforeEachOpening(QMenu* menu, std::weak_ptr<Owner> owner) {
    if (!menu) return;
    QObject::connect(menu, &QMenu::aboutToShow, menu, [owner = std::move(owner), menu] {
        if (auto self = owner.lock()) self->menuNeedsUpdate(*menu);
    });
}
