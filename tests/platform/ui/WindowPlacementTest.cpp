// New windows kept on the screen's free area.

#include "platform/ui/WindowPlacement.h"
#include "tests/support/UiTestSupport.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

TEST(WindowPlacement, AFrameIsMovedAndShrunkIntoTheFreeArea) {
    // The area covers x 0 to 1279 and y 24 to 799. A 600 wide frame at x 1000 would end at 1600,
    // so it moves left to 1280 - 600 = 680; a 400 high one at y 600 moves up to 800 - 400 = 400.
    // Only a frame larger than the area loses size.
    const QRect available(0, 24, 1280, 776);  // a panel along the top
    const struct {
        QRect frame;
        QRect fitted;
    } cases[] = {
        {{100, 100, 600, 400}, {100, 100, 600, 400}},     // inside: unchanged
        {{1000, 100, 600, 400}, {680, 100, 600, 400}},    // past the right edge
        {{100, 600, 600, 400}, {100, 400, 600, 400}},     // past the bottom
        {{-50, 0, 600, 400}, {0, 24, 600, 400}},          // past the left and under the panel
        {{100, 100, 1500, 900}, {0, 24, 1280, 776}},      // larger than the area
    };
    for (const auto& each : cases) {
        EXPECT_EQ(platform::fittedFrame(each.frame, available), each.fitted)
            << each.frame.x() << "," << each.frame.y() << " " << each.frame.width() << "x" << each.frame.height();
    }
}

TEST(WindowPlacement, AWindowTooLargeOrPlacedPastTheEdgeIsShownInside) {
    quorvel::testing::uiApplication();
    platform::keepNewWindowsOnScreen();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget large;
    large.resize(available.width() + 300, available.height() + 200);
    QWidget placed;
    placed.resize(300, 200);
    // QRect::right() is left + width - 1, so just 101 columns and 51 rows of this window would
    // start out inside the area.
    placed.move(available.right() - 100, available.bottom() - 50);
    for (QWidget* window : {&large, &placed}) {
        window->show();
        quorvel::testing::processUiEvents();
        // frameGeometry() includes the window manager's decoration, so the title bar must fit as
        // well; the events are processed first because the frame can settle after show().
        EXPECT_TRUE(available.contains(window->frameGeometry())) << window->frameGeometry().x() << ","
                                                                 << window->frameGeometry().y();
    }
    EXPECT_EQ(placed.size(), QSize(300, 200)) << "a window that fits keeps its size";
}

}  // namespace
