// The search window's inspector pane and its advanced-information command over
// a real folder: the pane follows the window's flag, which starts from and is
// stored in the shared setting; a hidden pane does no work; a shown one follows
// the selection.

#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/inspector/views/AdvancedInfoWC.h"
#include "Corvix/inspector/views/InspectorView.h"
#include "tests/querywindow/QueryWindowTestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QAction>
#include <QSplitter>

#include <gtest/gtest.h>

using corvix::InspectorViewModel;
using corvix::Preferences;
using namespace quorvel::testing;

namespace {

// Lists a folder of two files in a real window, changes the selection or the inspector flag, and
// reads the view model's state and the visibility of the pane. The tests set the stored flag
// before openWindow() where they depend on it, because a new window takes its start value from
// there. showFolder() comes before any selection, since rows can be selected only once they are
// listed.
class InspectorPane : public QueryWindowFixture {
protected:
    void SetUp() override {
        QueryWindowFixture::SetUp();
        Preferences::defaults().set(corvix::QueryWindowContentController::kResultsViewStyleKey, 1);
        // showFolder() waits for exactly two rows, so a file added here needs a new count there.
        shown.write("letter.txt", "Dear reader");
        shown.write("notes.txt", "notes");
    }
    // A failed ASSERT in this helper returns from the helper only; the calling test goes on.
    void showFolder() {
        content().showContentsOfDirectory(platform::URL::fileURL(shown.path().string(), true));
        ASSERT_TRUE(runUiUntil([&] { return content().nodeModel()->displayItems().size() == 2; }));
    }
    // Null whenever the state is something other than a single item. The pointer leads into the
    // view model's state, so fetch it again after each change instead of keeping it.
    const InspectorViewModel::Item* shownItem() {
        return std::get_if<InspectorViewModel::Item>(&content().inspectorViewModel()->state());
    }
    TemporaryDirectory shown;
};

TEST_F(InspectorPane, FollowsTheFlagAndTheSelection) {
    Preferences::defaults().set("inspectorShouldShow", false);
    openWindow();
    showFolder();
    auto* pane = content().view()->inspector();
    ASSERT_NE(pane, nullptr);
    // isVisibleTo asks whether the pane would show if the content view did, so the answer does not
    // depend on the window being on screen.
    EXPECT_FALSE(pane->isVisibleTo(content().view()));
    // Selected while the pane is hidden, so that the toggle below has a selection to catch up
    // with.
    selectRows({"letter.txt"});
    pump();
    EXPECT_EQ(shownItem(), nullptr) << "a hidden inspector does no work";

    content().toggleInspectorAction();
    EXPECT_TRUE(pane->isVisibleTo(content().view()));
    EXPECT_TRUE(Preferences::defaults().boolForKey("inspectorShouldShow"));
    // No pump() comes between the toggle and this check: the item has to be there when the action
    // returns.
    ASSERT_NE(shownItem(), nullptr) << "shown, it catches up with the selection";
    EXPECT_EQ(shownItem()->name, "letter.txt");
    // Index 1 is the inspector's side of the splitter; value(1) gives 0 if there is no such entry,
    // which fails the check instead of reading out of range.
    EXPECT_GE(content().view()->inspectorSplitter()->sizes().value(1), corvix::InspectorView::kMinimumWidth);

    selectRows({"notes.txt"});
    pump();
    ASSERT_NE(shownItem(), nullptr);
    EXPECT_EQ(shownItem()->name, "notes.txt");
    selectRows({"letter.txt", "notes.txt"});
    pump();
    EXPECT_TRUE(std::holds_alternative<InspectorViewModel::Multiple>(content().inspectorViewModel()->state()));

    content().setShowsInspector(false);
    EXPECT_FALSE(pane->isVisibleTo(content().view()));
    // Hiding the pane is written back to the setting too, not only showing it.
    EXPECT_FALSE(Preferences::defaults().boolForKey("inspectorShouldShow"));
}

TEST_F(InspectorPane, ANewWindowStartsFromTheStoredSetting) {
    Preferences::defaults().set("inspectorShouldShow", true);
    openWindow();
    showFolder();
    EXPECT_TRUE(content().showsInspector());
    EXPECT_TRUE(content().view()->inspector()->isVisibleTo(content().view()));
}

TEST_F(InspectorPane, ShowAdvancedInfoOpensOneWindowPerItem) {
    openWindow();
    showFolder();
    // Starts with nothing selected, the case in which the command has to be disabled.
    selectRows({});
    pump();
    auto* item = selectionCommandItem("showAdvancedInfo");
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(content().validateMenuItem(*item));
    selectRows({"letter.txt", "notes.txt"});
    pump();
    EXPECT_TRUE(content().validateMenuItem(*item));
    item->trigger();
    // A reference to the live list, not a copy.
    const auto& windows = corvix::AdvancedInfoWC::allControllers();
    ASSERT_EQ(windows.size(), 2u);
    std::vector<std::string> names;
    for (auto* open : windows) names.push_back(open->targetURL().lastPathComponent());
    // Sorted, since the order in which the windows were opened is not under test.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"letter.txt", "notes.txt"}));
    item->trigger();  // again: the same two windows
    EXPECT_EQ(corvix::AdvancedInfoWC::allControllers().size(), 2u);
    // Walks a copy, because closing a window takes it out of the list that the reference names.
    for (auto* open : std::vector<corvix::AdvancedInfoWC*>(windows)) open->close();
    pump();
    EXPECT_TRUE(corvix::AdvancedInfoWC::allControllers().empty());
}

}  // namespace
