// The query field's small views alone on the offscreen platform.

#include "Corvix/querywindow/QueryFieldViews.h"
#include "tests/support/UiTestSupport.h"

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvel::testing {
namespace {

// Counts the pixels of a widget's picture that differ from the plain background.
int inkedPixels(QWidget& widget, QRect area) {
    // The picture is compared with a single sample taken at the right edge, halfway down, so that
    // spot has to be empty or the count turns inside out. The bounds checks stop at the image's
    // right and bottom edges, which lets a caller pass an area wider than the widget. The area's
    // left and top are not clipped and must not be negative.
    const QImage image = widget.grab().toImage();
    const QRgb background = image.pixel(image.width() - 1, image.height() / 2);
    int count = 0;
    for (int y = area.top(); y <= area.bottom() && y < image.height(); ++y) {
        for (int x = area.left(); x <= area.right() && x < image.width(); ++x) {
            if (image.pixel(x, y) != background) ++count;
        }
    }
    return count;
}

TEST(QueryFieldViewsTest, TheEditButtonIsGrayUntilThePointerIsOverItAndCallsItsActionOncePerPress) {
    uiApplication();
    int taps = 0;
    corvix::QueryEditButton button([&] { ++taps; });
    EXPECT_EQ(button.symbolColor(), QColor(Qt::gray));
    // Two rounds show that leaving really restores the resting state and that a later enter works
    // again, not just the first.
    for (int round = 0; round < 2; ++round) {
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(&button, &enter);
        EXPECT_EQ(button.symbolColor(), QColor(Qt::black));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&button, &leave);
        EXPECT_EQ(button.symbolColor(), QColor(Qt::gray));
    }
    // The hover rounds above ran with the same counter, so a total of 1 also shows that entering
    // and leaving do not run the action.
    button.click();
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(button.toolTip(), "Edit the query using the visual editor.");
}

TEST(QueryFieldViewsTest, TheSuggestionIsDrawnTenPixelsAfterTheTypedTextAndOnlyWhenThereIsOne) {
    uiApplication();
    corvix::AutoCompleteSuggestionTextField field;
    field.resize(400, 30);
    field.setFrame(false);
    EXPECT_EQ(field.displayText(), "");
    // With no text the advance is 0, so the origin's x is 0 + 10. Typing "invo" moves it to the
    // width of those four letters plus 10, while y stays 2.
    EXPECT_EQ(field.suggestionOrigin(), QPoint(10, 2));
    field.setText("invo");
    const int typed = field.fontMetrics().horizontalAdvance("invo");
    EXPECT_EQ(field.suggestionOrigin(), QPoint(typed + 10, 2));
    // The strip starts at the suggestion's origin, which keeps the typed letters out of the count.
    // A count above zero can then come from the suggestion alone.
    const QRect after(typed + 10, 0, 200, 30);
    EXPECT_EQ(inkedPixels(field, after), 0) << "no suggestion, nothing after the text";
    field.setExtraTextSuggestion("invoices 2024");
    // The setter takes the bare suggestion; the dash and the space are added for display.
    EXPECT_EQ(field.displayText(), QString::fromUtf8("\u2014 invoices 2024"));
    EXPECT_GT(inkedPixels(field, after), 0);
    EXPECT_EQ(field.sizeHint().width(), 0);
}

TEST(QueryFieldViewsTest, TheBorderRingFollowsTheFieldsFocusFlagAndUndoGoesToTheQueryHistory) {
    uiApplication();
    corvix::QueryTextFieldBorder border;
    // The field gets the border in its constructor. From then on the test changes the field's flag
    // and reads the border's pen, with no call that tells the border to update.
    auto* field = new corvix::QueryTextFieldWithBlobs(&border);
    EXPECT_DOUBLE_EQ(border.borderPen().widthF(), 0.25);
    field->setFirstResponder(true);
    EXPECT_DOUBLE_EQ(border.borderPen().widthF(), 2.0);
    EXPECT_EQ(border.borderPen().color(), border.palette().color(QPalette::Highlight));
    field->setFirstResponder(false);
    EXPECT_EQ(border.borderPen().color(), QColor(Qt::lightGray));

    using Action = corvix::QueryTextFieldWithBlobs::EditAction;
    // Without an undo stack, undo and redo are refused, while other menu actions stay enabled.
    EXPECT_FALSE(field->validateMenuItem(Action::undo));
    EXPECT_FALSE(field->validateMenuItem(Action::redo));
    EXPECT_TRUE(field->validateMenuItem(Action::other));
    field->undo();  // nothing to ask: nothing happens
    QUndoStack stack;
    int value = 0;
    // Pushing a command on a QUndoStack runs its redo at once, so value goes from 0 to 1 at the
    // push. The field's undo brings it to 0 and its redo back to 1, which proves that the calls
    // reach this stack.
    struct Step final : QUndoCommand {
        int* target;
        explicit Step(int* t) : target(t) {}
        void redo() override { ++*target; }
        void undo() override { --*target; }
    };
    stack.push(new Step(&value));
    field->setQueryUndoManagerProvider(&stack);
    EXPECT_TRUE(field->validateMenuItem(Action::undo));
    field->undo();
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(field->validateMenuItem(Action::redo));
    field->redo();
    EXPECT_EQ(value, 1);
}

TEST(QueryFieldViewsTest, TheModeButtonCyclesAndTheMagnifierOpensTheHistoryMenu) {
    uiApplication();
    corvix::BlobButton mode;
    // The list starts with the title before any click, so three clicks give four entries. The last
    // equals the first, which shows a cycle of three.
    std::vector<QString> titles{mode.text()};
    for (int i = 0; i < 3; ++i) {
        mode.click();
        titles.push_back(mode.text());
    }
    EXPECT_EQ(titles, (std::vector<QString>{"name", "content", "any", "name"}));

    corvix::MagnifyingGlassPopupClick glass;
    QTest::mouseClick(&glass, Qt::LeftButton);  // no popup button: nothing
    QToolButton history;
    auto* menu = new QMenu(&history);
    menu->addAction("invoice");
    history.setMenu(menu);
    glass.setPopupButton(&history);
    bool opened = false;
    // aboutToShow fires before the menu is visible, when closing it would be too early. The queued
    // call runs once an event loop turns, so the menu also goes away if opening it blocks until it
    // is closed.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [&] {
        opened = true;
        QMetaObject::invokeMethod(menu, &QMenu::close, Qt::QueuedConnection);
    });
    QTest::mouseClick(&glass, Qt::LeftButton);
    EXPECT_TRUE(opened);
}

}  // namespace
}  // namespace quorvel::testing
