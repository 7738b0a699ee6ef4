// Selection sums and folder totals: background tasks over real folders, their
// results stored in the rows and reported on the hand-pumped main queue.

#include "Corvix/results/UINodeModel.h"
#include "platform/foundation/MainRunLoop.h"
#include "tests/results/ResultsTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using corvix::Column;
using corvix::UINode;
using corvix::UINodeModel;
using corvix::UINodePtr;
using namespace quorvel::testing;

namespace {

class Sizes : public ModelFixture {
protected:
    // A folder of files of the given sizes, with a hidden file and a hidden
    // folder that do not count, and a link that is not followed.
    std::filesystem::path folderOf(const std::string& name, const std::vector<std::size_t>& sizes) {
        const auto root = folder.makeFolder(name);
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            folder.write(std::filesystem::path(name) / ("sub" + std::to_string(i % 2)) / ("f" + std::to_string(i)),
                         std::string(sizes[i], 'x'));
        }
        folder.write(std::filesystem::path(name) / ".hidden", std::string(1000, 'h'));
        folder.write(std::filesystem::path(name) / ".cache" / "inner", std::string(1000, 'h'));
        std::filesystem::create_symlink(folder.path(), root / "loop");
        return root;
    }

    TemporaryDirectory folder;
};

}  // namespace

TEST_F(Sizes, AnEmptySelectionReportsAtOnce) {
    model->updateSelectionSize({});
    ASSERT_EQ(owner->sums.size(), 1u);
    EXPECT_EQ(owner->sums[0], (std::pair<int, std::uint64_t>{0, 0}));
}

TEST_F(Sizes, SelectionSumsFilesFoldersOnceAndSkipsSummaryRows) {
    auto small = nodeFor(folder.write("small", std::string(100, 'x')));
    auto large = nodeFor(folder.write("large", std::string(200, 'x')));
    auto summary = UINode::makeSummaryLine("line", {}, small->fileURL());
    auto photos = nodeFor(folderOf("Photos", {300, 400}), true);

    model->updateSelectionSize({small, large, summary});
    ASSERT_TRUE(runMainUntil([&] { return owner->sums.size() == 1; }));
    EXPECT_EQ(owner->sums[0], (std::pair<int, std::uint64_t>{2, 300}));

    model->updateSelectionSize({small, photos});
    ASSERT_TRUE(runMainUntil([&] { return owner->sums.size() == 2; }));
    EXPECT_EQ(owner->sums[1], (std::pair<int, std::uint64_t>{2, 800}));
    // The folder's row shows its total at once and keeps it.
    EXPECT_TRUE(photos->hasCalculatedFolderSize());
    EXPECT_EQ(photos->displayTotalSize(), "700 bytes");
    ASSERT_EQ(view->reloaded.size(), 1u);
    EXPECT_EQ(view->reloaded[0], photos);

    // A second selection of it does not enumerate it again.
    std::filesystem::remove_all(folder.path() / "Photos" / "sub0");
    model->updateSelectionSize({photos});
    ASSERT_TRUE(runMainUntil([&] { return owner->sums.size() == 3; }));
    EXPECT_EQ(owner->sums[2], (std::pair<int, std::uint64_t>{1, 700}));
}

TEST_F(Sizes, TheSizeColumnCalculatesEveryFolderVisibleFirst) {
    auto first = nodeFor(folderOf("first", {10}), true);
    auto second = nodeFor(folderOf("second", {20, 30}), true);
    auto empty = nodeFor(folder.makeFolder("empty"), true);
    auto file = nodeFor(folder.write("file", std::string(25, 'x')));
    model->addMoreNodes({first, second, empty, file});
    ASSERT_TRUE(runMainUntil([&] { return model->displayItems().size() == 4; }));
    model->nodesBecameVisible({second}, corvix::UINodeVisualState::list);

    const int publishedBefore = view->displayChanges;
    model->setCurrentColumn(Column::size);
    model->setCurrentColumn(Column::size);  // a second assignment counts no folder twice
    // What is waited for are events, not states a poll could miss: each
    // assignment's re-sort reaches the view after the folder collection it
    // submitted has gone to the main queue, and every total is stored before
    // the task that made it ends.
    ASSERT_TRUE(runMainUntil([&] {
        return view->displayChanges >= publishedBefore + 2 && first->hasCalculatedFolderSize() &&
               second->hasCalculatedFolderSize() && empty->hasCalculatedFolderSize() && !model->hasFolderSizeTask();
    }));
    EXPECT_EQ(first->displayTotalSize(), "10 bytes");
    EXPECT_EQ(second->displayTotalSize(), "50 bytes");
    EXPECT_EQ(empty->displayTotalSize(), "--");
    EXPECT_TRUE(model->sizeDirty());

    // The timer re-sorts once by the new totals.
    platform::ScopedManualClock clock;
    model->createCheckNodesTimer();
    const int publishes = view->displayChanges;
    clock.advance(platform::Seconds(UINodeModel::kCheckInterval));
    ASSERT_TRUE(runMainUntil([&] { return view->displayChanges > publishes; }));
    EXPECT_FALSE(model->sizeDirty());
    EXPECT_EQ(namesOf(model->displayItems()), (std::vector<std::string>{"empty", "first", "file", "second"}));
}

TEST_F(Sizes, AnUnreadableFolderCountsNothing) {
    const auto locked = folderOf("locked", {100});
    ::chmod(locked.c_str(), 0);
    {
        UnprivilegedScope unprivileged;
        if (!unprivileged.isEnforcing()) GTEST_SKIP() << "permissions are not enforced for this process";
        auto row = nodeFor(locked, true);
        model->updateSelectionSize({row});
        ASSERT_TRUE(runMainUntil([&] { return owner->sums.size() == 1; }));
        EXPECT_EQ(owner->sums[0].second, 0u);
        EXPECT_EQ(row->displayTotalSize(), "--");
    }
    ::chmod(locked.c_str(), 0755);
}
