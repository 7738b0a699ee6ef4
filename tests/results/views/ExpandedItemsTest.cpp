// The rows the list shows expanded, which the folder-browser window keeps.

#include "Corvix/results/views/ResultsItemModel.h"
#include "Corvix/results/views/ResultsOutlineView.h"
#include "tests/results/views/ViewsTestSupport.h"

using namespace quorvel::testing;

namespace {

// Expands two folders and one nested folder, waits for their children to load, and checks that
// expandedItems() follows row order and is empty when no row is expanded.
class ExpandedItemsTest : public ListFixture {};

TEST_F(ExpandedItemsTest, ExpandedRowsInRowOrderAndNoneWhenAllAreCollapsed) {
    auto rows = makeRows({"box/", "crate/", "z.txt"});
    folder.write("box/sub/deep.txt");
    folder.write("box/inner.txt");
    folder.write("crate/item.txt");
    display(rows);
    auto* view = list->resultsOutlineView();
    auto& items = list->itemModel();
    EXPECT_FALSE(list->expandedItems());

    // Expanded bottom first, so that click order and row order differ in the result.
    view->expand(items.index(1, 0));  // crate
    view->expand(items.index(0, 0));  // box
    // Six rows: box with its two children, crate with its one, and z.txt.
    ASSERT_TRUE(runUiUntil([&] { return shownNames().size() == 6; })) << ::testing::PrintToString(shownNames());
    const QModelIndex box = items.index(0, 0);
    QModelIndex sub;
    // The nested folder is searched by name, so the test doesn't depend on how children are
    // sorted.
    for (int row = 0; row < items.rowCount(box); ++row) {
        const auto* node = corvix::ResultsItemModel::nodeAt(items.index(row, 0, box));
        if (node && node->displayName() == "sub") sub = items.index(row, 0, box);
    }
    ASSERT_TRUE(sub.isValid());
    view->expand(sub);
    // deep.txt makes the seventh.
    ASSERT_TRUE(runUiUntil([&] { return shownNames().size() == 7; })) << ::testing::PrintToString(shownNames());
    const auto expanded = list->expandedItems();
    ASSERT_TRUE(expanded);
    EXPECT_EQ(namesOf(*expanded), (std::vector<std::string>{"box", "sub", "crate"}));

    view->collapseAll();
    EXPECT_FALSE(list->expandedItems());
}

}  // namespace
