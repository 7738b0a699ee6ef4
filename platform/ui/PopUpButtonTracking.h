#pragma once
// A pop-up button drawn entirely by the program: a rounded border that fills
// while the pointer is over the button, the title in the menu font, and a
// chevron at the right. A pull-down button shows the title of its menu's first
// item whatever was chosen (that item is its title and is not offered in the
// menu); a plain pop-up shows the chosen item. Dark palettes get a dark grey
// border, light ones a light grey one. GUI thread.

#include <QPointer>
#include <QPushButton>

class QMenu;

namespace platform {

class PopUpButtonTracking : public QPushButton {
public:
    explicit PopUpButtonTracking(QWidget* parent = nullptr, bool pullsDown = false);

    // The menu the button opens (owned by whoever made it; may be null). In a
    // plain pop-up, the item chosen becomes the selected one.
    void setItemsMenu(QMenu* menu);
    QMenu* itemsMenu() const { return itemsMenu_; }
    bool pullsDown() const { return pullsDown_; }
    void setPullsDown(bool pullsDown);
    // The selected item of a plain pop-up: an index into the menu's items, -1 for none.
    int selectedIndex() const { return selectedIndex_; }
    void setSelectedIndex(int index);

    // What is drawn: the title before eliding ("" when there is none to show),
    // whether the border is filled, and the border's colour.
    QString displayedTitle() const;
    bool mouseIsInside() const { return mouseIsInside_; }
    QColor borderColor() const;
    // The rectangle of the border in the button's coordinates.
    QRectF borderRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void drawBorder(QPainter& painter) const;
    void drawTitle(QPainter& painter) const;
    void drawChevron(QPainter& painter) const;
    void updateFirstItem();

    QPointer<QMenu> itemsMenu_;
    bool pullsDown_;
    int selectedIndex_ = -1;
    bool mouseIsInside_ = false;
};

// A button that keeps the pointer an arrow, whatever cursor the view around it
// shows (a text view's I-beam, say), on every movement over it. GUI thread.
class PointerButton : public QPushButton {
public:
    explicit PointerButton(QWidget* parent = nullptr);
    explicit PointerButton(const QString& title, QWidget* parent = nullptr);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
};

}  // namespace platform
