/*
 * Draws a pop-up button by hand and gives plain push buttons a fixed arrow cursor. In
 * PopUpButtonTracking the menu holds the items, and the button adds an index and a mode: as a
 * pop-up it shows the chosen item's text, as a pull-down the text of the first item, which is
 * hidden from the open menu. Menu, mode, selection and hover changes call update(), and paintEvent
 * then derives the picture from the current state, without the style's own button drawing.
 */
#include "platform/ui/PopUpButtonTracking.h"

#include <QAction>
#include <QApplication>
#include <QEnterEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace platform {
namespace {

// The border: the bounds inset by 5 across and 4 down, moved by 1.5 each way,
// 26 high whatever the button's height.
constexpr qreal kBorderInsetX = 5, kBorderInsetY = 4, kBorderShift = 1.5, kBorderHeight = 26, kCornerRadius = 5;
// kTitleRoom is the width kept from the title: 18 to the left of it and 27 to the right, where the
// chevron goes.
constexpr qreal kTitleX = 18, kTitleY = 10, kTitleRoom = 45;

bool isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

QFont menuFont() { return QApplication::font("QMenu"); }

}  // namespace

PopUpButtonTracking::PopUpButtonTracking(QWidget* parent, bool pullsDown) : QPushButton(parent), pullsDown_(pullsDown) {
    setAttribute(Qt::WA_Hover);
    setFlat(true);
}

void PopUpButtonTracking::setItemsMenu(QMenu* menu) {
    // Without this the former menu would go on changing the selection when one of its items is
    // triggered.
    if (itemsMenu_) disconnect(itemsMenu_, nullptr, this, nullptr);
    itemsMenu_ = menu;
    setMenu(menu);
    if (menu) {
        connect(menu, &QMenu::triggered, this, [this](QAction* action) {
            // The mode is looked up at each trigger, so setPullsDown needs no reconnecting.
            if (pullsDown_ || !itemsMenu_) return;
            setSelectedIndex(static_cast<int>(itemsMenu_->actions().indexOf(action)));
        });
    }
    updateFirstItem();
    updateGeometry();
    update();
}

void PopUpButtonTracking::setPullsDown(bool pullsDown) {
    pullsDown_ = pullsDown;
    updateFirstItem();
    update();
}

void PopUpButtonTracking::updateFirstItem() {
    // A pull-down button's first item is its title, not one of its choices.
    if (!itemsMenu_ || itemsMenu_->actions().isEmpty()) return;
    // A hidden action stays in actions(), so displayedTitle still finds the title at index 0 and
    // the other indices do not shift.
    itemsMenu_->actions().front()->setVisible(!pullsDown_);
}

void PopUpButtonTracking::setSelectedIndex(int index) {
    const int count = itemsMenu_ ? static_cast<int>(itemsMenu_->actions().size()) : 0;
    // An index outside the menu's items becomes -1, no selection, for which a pop-up displays an
    // empty title.
    selectedIndex_ = index >= 0 && index < count ? index : -1;
    update();
}

QString PopUpButtonTracking::displayedTitle() const {
    if (!itemsMenu_) return {};
    const auto items = itemsMenu_->actions();
    if (items.isEmpty()) return {};
    const int index = pullsDown_ ? 0 : selectedIndex_;
    if (index < 0 || index >= items.size()) return {};
    return items[index]->text();
}

QColor PopUpButtonTracking::borderColor() const {
    // White 0.86 and the dark grey of the desktop, in whole 8-bit steps.
    return isDark(palette()) ? QColor(85, 85, 85) : QColor(219, 219, 219);
}

// A button 200 wide has its border at x 6.5 and y 5.5, 190 wide and 26 high, so its vertical
// middle is at 18.5.
QRectF PopUpButtonTracking::borderRect() const {
    const QRectF bounds = rect();
    return {bounds.x() + kBorderInsetX + kBorderShift, bounds.y() + kBorderInsetY + kBorderShift,
            bounds.width() - 2 * kBorderInsetX, kBorderHeight};
}

// A title 100 wide asks for 155: drawTitle then has 110 for it, 10 more than it needs. The height
// comes to 37 whatever the title.
QSize PopUpButtonTracking::sizeHint() const {
    const QFontMetrics metrics(menuFont());
    const int titleWidth = metrics.horizontalAdvance(displayedTitle());
    return {titleWidth + static_cast<int>(kTitleRoom) + 10,
            static_cast<int>(kBorderInsetY + kBorderShift + kBorderHeight + kBorderInsetY + kBorderShift)};
}

QSize PopUpButtonTracking::minimumSizeHint() const { return {static_cast<int>(kTitleRoom) + 20, sizeHint().height()}; }

void PopUpButtonTracking::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The border comes first: its hover fill would cover the title and the chevron.
    drawBorder(painter);
    drawTitle(painter);
    drawChevron(painter);
}

void PopUpButtonTracking::drawBorder(QPainter& painter) const {
    QPainterPath path;
    path.addRoundedRect(borderRect(), kCornerRadius, kCornerRadius);
    painter.setPen(QPen(borderColor(), 1));
    if (mouseIsInside_) painter.fillPath(path, borderColor());
    painter.drawPath(path);
}

void PopUpButtonTracking::drawTitle(QPainter& painter) const {
    const QString title = displayedTitle();
    if (title.isEmpty()) return;
    const QRectF area(kTitleX, kTitleY, width() - kTitleRoom, height());
    painter.setFont(menuFont());
    painter.setPen(palette().color(QPalette::ButtonText));
    const QString shown = painter.fontMetrics().elidedText(title, Qt::ElideRight, static_cast<int>(area.width()));
    painter.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, shown);
}

void PopUpButtonTracking::drawChevron(QPainter& painter) const {
    // A single chevron down lifted 3 for a pull-down button, a double one lifted
    // 1 for a plain pop-up, drawn in the text colour at the right inside the
    // border. The image's box has room around the strokes, as a symbol image
    // has, so that the strokes sit on the border's middle.
    const qreal w = pullsDown_ ? 11 : 9, h = pullsDown_ ? 9 : 13, lift = pullsDown_ ? 3 : 1;
    const qreal right = width() - 2 * kBorderInsetX;
    // The pull-down image spans y 14 to 23 and its strokes 16 to 21; the pop-up's spans 12 to 25
    // with strokes from 13.5 to 23.5. Both stroke boxes centre on 18.5, the border's middle, so h,
    // lift and the insets have to change together.
    const QRectF image(right - w, kBorderHeight - h - lift, w, h);
    const QRectF strokes = image.adjusted(1.5, pullsDown_ ? 2 : 1.5, -1.5, pullsDown_ ? -2 : -1.5);
    QPainterPath path;
    if (pullsDown_) {
        path.moveTo(strokes.left(), strokes.top());
        path.lineTo(strokes.center().x(), strokes.bottom());
        path.lineTo(strokes.right(), strokes.top());
    } else {
        // Each of the two chevrons is 3.5 high, which leaves a gap of 3 in the 10 between top and
        // bottom.
        const qreal half = 3.5;
        path.moveTo(strokes.left(), strokes.top() + half);
        path.lineTo(strokes.center().x(), strokes.top());
        path.lineTo(strokes.right(), strokes.top() + half);
        path.moveTo(strokes.left(), strokes.bottom() - half);
        path.lineTo(strokes.center().x(), strokes.bottom());
        path.lineTo(strokes.right(), strokes.bottom() - half);
    }
    painter.setPen(QPen(palette().color(QPalette::ButtonText), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

void PopUpButtonTracking::enterEvent(QEnterEvent* event) {
    mouseIsInside_ = true;
    update();
    QPushButton::enterEvent(event);
}

void PopUpButtonTracking::leaveEvent(QEvent* event) {
    mouseIsInside_ = false;
    update();
    QPushButton::leaveEvent(event);
}

PointerButton::PointerButton(QWidget* parent) : PointerButton(QString(), parent) {}

PointerButton::PointerButton(const QString& title, QWidget* parent) : QPushButton(title, parent) {
    // Without tracking, move events come only while a mouse button is held, and mouseMoveEvent
    // would not run on hover.
    setMouseTracking(true);
    setCursor(Qt::ArrowCursor);
}

void PointerButton::mouseMoveEvent(QMouseEvent* event) {
    // Puts the arrow back if the cursor was changed since the last move.
    setCursor(Qt::ArrowCursor);
    QPushButton::mouseMoveEvent(event);
}

}  // namespace platform
