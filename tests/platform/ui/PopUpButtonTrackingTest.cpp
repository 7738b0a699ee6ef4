// The program-drawn pop-up button and the pointer button, painted offscreen.

#include "platform/ui/PopUpButtonTracking.h"
#include "tests/support/UiTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

using platform::PointerButton;
using platform::PopUpButtonTracking;
using quorvel::testing::uiApplication;

namespace {

// Window and Button get the same colour, so the background is the same whichever of the two roles
// is read.
QPalette paletteWithWindow(QColor window, QColor text) {
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    return palette;
}

// Paints the widget into an image without showing it, which lets the tests read single pixels.
QImage picture(QWidget& widget) { return widget.grab().toImage(); }

}  // namespace

TEST(PopUpButtonTracking, APullDownShowsItsFirstItemAPlainPopUpItsSelectedOne) {
    uiApplication();
    QMenu menu;
    for (const char* title : {"Add Criteria", "Date", "Size"}) menu.addAction(title);
    PopUpButtonTracking pullDown(nullptr, true);
    pullDown.setItemsMenu(&menu);
    EXPECT_EQ(pullDown.displayedTitle(), "Add Criteria");
    EXPECT_FALSE(menu.actions()[0]->isVisible()) << "the title is not one of the choices";
    // Choosing "Size" would change the title of a plain pop-up; a pull-down keeps its first item
    // as the title.
    menu.actions()[2]->trigger();
    EXPECT_EQ(pullDown.displayedTitle(), "Add Criteria") << "whatever was chosen";

    QMenu choices;
    for (const char* title : {"Home", "This Computer", "Documents"}) choices.addAction(title);
    PopUpButtonTracking popUp;
    popUp.setItemsMenu(&choices);
    EXPECT_TRUE(choices.actions()[0]->isVisible());
    EXPECT_EQ(popUp.displayedTitle(), "") << "nothing selected: only the border and chevron";
    choices.actions()[1]->trigger();
    EXPECT_EQ(popUp.selectedIndex(), 1);
    EXPECT_EQ(popUp.displayedTitle(), "This Computer");
    // An index past the three items selects nothing, and the title is empty again.
    popUp.setSelectedIndex(7);
    EXPECT_EQ(popUp.displayedTitle(), "");
    PopUpButtonTracking empty;
    EXPECT_EQ(empty.displayedTitle(), "");
    empty.resize(120, 37);
    EXPECT_FALSE(picture(empty).isNull()) << "a button without a menu still paints";
}

TEST(PopUpButtonTracking, TheBorderIsLightOrDarkGreyAndFillsWhileThePointerIsInside) {
    uiApplication();
    // A light window of 239 gives a border of 219, darker than its surroundings; a dark one of 40
    // gives 85, lighter than them.
    const struct {
        QPalette palette;
        QColor border;
    } cases[] = {
        {paletteWithWindow(QColor(239, 239, 239), Qt::black), QColor(219, 219, 219)},
        {paletteWithWindow(QColor(40, 40, 40), Qt::white), QColor(85, 85, 85)},
    };
    for (const auto& [palette, border] : cases) {
        QMenu menu;
        menu.addAction("Options");
        PopUpButtonTracking button(nullptr, true);
        button.setItemsMenu(&menu);
        button.setPalette(palette);
        button.resize(140, 37);
        EXPECT_EQ(button.borderColor(), border);
        const QRectF frame = button.borderRect();
        // The border of a 140 by 37 button runs from 6.5 to 136.5 across and from 5.5 to 31.5
        // down.
        EXPECT_EQ(frame, QRectF(6.5, 5.5, 130, 26));
        // A point inside the border, clear of the title and the chevron.
        const QPoint inside(static_cast<int>(frame.left()) + 6, static_cast<int>(frame.bottom()) - 3);
        const QColor unfilled = picture(button).pixelColor(inside);
        EXPECT_NE(unfilled, border);

        // No real pointer moves here, so the enter and leave events are sent by hand.
        QEnterEvent enter(QPointF(20, 20), QPointF(20, 20), QPointF(20, 20));
        QApplication::sendEvent(&button, &enter);
        EXPECT_TRUE(button.mouseIsInside());
        // While the pointer is inside, the area within the border is painted in the border's own
        // colour.
        EXPECT_EQ(picture(button).pixelColor(inside), border);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&button, &leave);
        EXPECT_FALSE(button.mouseIsInside());
        // Leaving must bring back exactly the earlier colour, not just some other one.
        EXPECT_EQ(picture(button).pixelColor(inside), unfilled);
    }
}

TEST(PopUpButtonTracking, ALongTitleIsCutBeforeTheChevronsRoom) {
    uiApplication();
    QMenu menu;
    // 200 wide letters are far more than a button of 150 can hold, so the title has to be cut.
    menu.addAction(QString(200, QChar('W')));
    PopUpButtonTracking button(nullptr, true);
    button.setItemsMenu(&menu);
    button.resize(150, 37);
    const QImage image = picture(button);
    // The title's room ends 45 points before the right edge: the chevron's area
    // right of it holds no title ink, only the chevron below the title's line.
    const QColor background = image.pixelColor(button.width() - 30, 12);
    for (int x = button.width() - 26; x < button.width() - 21; ++x) {
        EXPECT_EQ(image.pixelColor(x, 12), background) << x;
    }
}

TEST(PointerButton, EveryMovementOverItSetsTheArrowAgain) {
    uiApplication();
    QPlainTextEdit text;
    text.viewport()->setCursor(Qt::IBeamCursor);
    // A child widget without a cursor of its own takes its parent's, here the I-beam, so the
    // button has to set the arrow itself.
    PointerButton button("Show", text.viewport());
    EXPECT_EQ(button.cursor().shape(), Qt::ArrowCursor) << "not the text view's I-beam";
    // Puts the wrong cursor on the button, so that the next check can pass only if the movement
    // sets the arrow again.
    button.setCursor(Qt::IBeamCursor);
    QMouseEvent move(QEvent::MouseMove, QPointF(3, 3), QPointF(3, 3), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&button, &move);
    EXPECT_EQ(button.cursor().shape(), Qt::ArrowCursor);
    // Without mouse tracking Qt sends movements only while a mouse button is down, and the arrow
    // would not be set again on plain hovering.
    EXPECT_TRUE(button.hasMouseTracking()) << "movements arrive without a button held";
}
