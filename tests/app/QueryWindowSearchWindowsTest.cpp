// The shell's commands for the search window in front, through the real search
// windows: "Show Inspector" toggles the active window's inspector only.

#include "Corvix/app/QueryWindowSearchWindows.h"
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/querywindow/QueryWindowContentController.h"
#include "Corvix/querywindow/QueryWindowController.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using namespace quorvel::testing;

TEST(QueryWindowSearchWindows, ShowInspectorTogglesTheActiveSearchWindowOnly) {
    uiApplication();
    // Stored before the window is made, so that the inspector starts hidden and the first toggle
    // that gets through has to show it.
    corvix::Preferences::defaults().set("inspectorShouldShow", false);
    corvix::QueryWindowSearchWindows windows({});
    windows.newQueryWindow();
    ASSERT_EQ(corvix::QueryWindowController::allQueryWindows().size(), 1u);
    const auto controller = corvix::QueryWindowController::allQueryWindows().front();
    auto& content = *controller->windowContentController();

    QWidget other;
    other.show();
    // The command goes by the application's active window, so the test moves that between a plain
    // widget and the search window while the search window stays open throughout.
    QApplication::setActiveWindow(&other);
    windows.sendToActiveWindow("toggleInspectorAction");
    EXPECT_FALSE(content.showsInspector()) << "another window is in front";

    QAction item("Show Inspector");
    // The tag in the item's data says which command it is. The title cannot serve for that, since
    // it changes with the inspector's state.
    item.setData(corvix::QueryWindowContentController::kTagInspector);
    EXPECT_FALSE(windows.validateInActiveWindow(item)) << "off without a search window in front";

    QApplication::setActiveWindow(controller->window());
    windows.sendToActiveWindow("toggleInspectorAction");
    EXPECT_TRUE(content.showsInspector());
    EXPECT_TRUE(windows.validateInActiveWindow(item));
    // Validation rewrites the title as well as giving its answer, so it has to run after each
    // toggle and before the text is read.
    EXPECT_EQ(item.text(), "Hide Inspector");
    windows.sendToActiveWindow("toggleInspectorAction");
    EXPECT_FALSE(content.showsInspector());
    EXPECT_TRUE(windows.validateInActiveWindow(item));
    EXPECT_EQ(item.text(), "Show Inspector");

    corvix::QueryWindowController::releaseAllWindows();
    processUiEvents();
}

}  // namespace
