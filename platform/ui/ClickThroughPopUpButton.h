#pragma once
// A pop-up button that acts as a plain button: it looks like one with a menu,
// but a click (or Space) performs its menu's first item at once and the menu
// never opens: for a toolbar button whose menu's first item is its action.
// GUI thread.

#include <QMenu>
#include <QPointer>
#include <QToolButton>

namespace platform {

class ClickThroughPopUpButton : public QToolButton {
public:
    explicit ClickThroughPopUpButton(QWidget* parent = nullptr);

    // The menu whose first item a click performs; not owned, may be null.
    void setItemsMenu(QMenu* menu) { itemsMenu_ = menu; }
    QMenu* itemsMenu() const { return itemsMenu_; }

    // What a click does: triggers the menu's first item when the menu has items
    // and that item is enabled; nothing otherwise.
    void performFirstItem();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QMenu> itemsMenu_;
};

}  // namespace platform
