// The scheduling of detail checks for visible rows: the waiting list, the
// 0.2-second timer (driven by a manual clock), three checks at a time on real
// threads, results applied on the hand-pumped main queue, and the guards
// against checking a row twice at once and against work of an old search.

#include "Corvix/results/UINodeModel.h"
#include "platform/foundation/MainRunLoop.h"
#include "tests/results/ResultsTestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using corvix::Column;
using corvix::UINode;
using corvix::UINodeModel;
using corvix::UINodePtr;
using corvix::UINodeVisualState;
using namespace quorvel::testing;

namespace {

// Holds content searches at their start until released.
class Gate {
public:
    // Blocks the calling thread until open(). The count goes up under the same lock that the wait
    // releases, so once someoneWaits() returns true the caller has reached the gate. The predicate
    // covers spurious wakeups and a gate that is already open, through which later callers pass at
    // once.
    void hold() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    // The count never goes down, so this means that a search has reached the gate at some time,
    // also after the gate was opened.
    bool someoneWaits() {
        std::lock_guard lock(mutex_);
        return waiting_ > 0;
    }
    void open() {
        std::lock_guard lock(mutex_);
        // Opening is final: no method closes the gate again, so a test that needs a held search
        // must not open it earlier.
        open_ = true;
        changed_.notify_all();
    }

private:
    // Guards both waiting_ and open_, which are touched from the check threads and from the test's
    // thread.
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool open_ = false;
};

class CheckScheduling : public ModelFixture {
protected:
    void TearDown() override {
        // The gate opens before the model goes, so that a check still held there can finish, also
        // when a test failed before its own open(). A thread left waiting would use a Gate that is
        // destroyed with the fixture.
        gate.open();
        model.reset();
    }

    // Writes real files, since the checks look at the disk. The two-digit number, as in
    // "row07.txt", keeps name order equal to creation order for up to 100 rows.
    std::vector<UINodePtr> rows(int count, const std::string& prefix = "row") {
        std::vector<UINodePtr> made;
        for (int i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "%s%02d.txt", prefix.c_str(), i);
            made.push_back(nodeFor(folder.write(name, "text")));
        }
        return made;
    }

    // Moves the manual clock by one timer interval and does not wait for the work this starts; the
    // tests pump the main queue afterwards.
    void tick() { clock.advance(platform::Seconds(UINodeModel::kCheckInterval)); }

    bool allLoaded(const std::vector<UINodePtr>& nodes) {
        return std::all_of(nodes.begin(), nodes.end(),
                           [](const UINodePtr& node) { return node->hasLoadedAdditionalDetails(); });
    }

    // A query whose content search waits at the gate before reading.
    std::shared_ptr<corvix::NodeQuery> gatedQuery(std::shared_ptr<std::atomic<int>> reads) {
        auto query = contentQuery({"alpha"}, std::move(reads));
        // The cast is unchecked and relies on contentQuery() making a LineSearchCommand. The hook
        // is reached through a pointer, so it can be replaced although the command is const here.
        // It captures the fixture, which must outlive every search of this query.
        const auto& command = static_cast<const LineSearchCommand&>(*query->contentSearch->command);
        *command.beforeRead = [this] { gate.hold(); };
        return query;
    }

    platform::ScopedManualClock clock;
    TemporaryDirectory folder;
    Gate gate;
};

}  // namespace

TEST_F(CheckScheduling, ReportsFillTheWaitingListInOrder) {
    const auto all = rows(40);
    const std::vector<UINodePtr> first(all.begin(), all.begin() + 20);
    const std::vector<UINodePtr> second(all.begin() + 20, all.end());
    // No timer is created in this test, so nothing drains the list and it can be compared whole.
    model->nodesBecameVisible(first, UINodeVisualState::list);
    EXPECT_EQ(model->newlyVisibleNodes(), first);

    // An identical report changes only the hint.
    model->nodesBecameVisible(first, UINodeVisualState::icons);
    EXPECT_EQ(model->visualHint(), UINodeVisualState::icons);
    EXPECT_EQ(model->newlyVisibleNodes(), first);

    // Rows that scrolled out before their check leave the list.
    model->nodesBecameVisible(second, UINodeVisualState::list);
    EXPECT_EQ(model->newlyVisibleNodes(), second);
    EXPECT_EQ(model->lastVisibleNodes(), second);
}

TEST_F(CheckScheduling, OneTickKeepsThreeChecksGoingUntilTheListIsEmpty) {
    const auto visible = rows(10);
    model->nodesBecameVisible(visible, UINodeVisualState::list);
    model->createCheckNodesTimer();
    tick();
    // Each applied result tops the queue up at once, without another tick.
    ASSERT_TRUE(runMainUntil([&] { return allLoaded(visible); }));
    EXPECT_TRUE(model->newlyVisibleNodes().empty());
    // The last row can have its details before the count of queued items is back at zero, so that
    // is awaited separately.
    ASSERT_TRUE(runMainUntil([&] { return model->numberOfVisibleItemsQueued() == 0; }));
    EXPECT_GT(owner->progress->starts, 0);
    EXPECT_TRUE(view->reloaded.empty());  // `changed` results are stored without a redraw

    // With nothing waiting every tick stops the status line's animation.
    const int stops = owner->progress->stops;
    tick();
    ASSERT_TRUE(runMainUntil([&] { return owner->progress->stops > stops; }));
    tick();
    ASSERT_TRUE(runMainUntil([&] { return owner->progress->stops > stops + 1; }));
}

TEST_F(CheckScheduling, ARowIsNeverCheckedTwiceAtOnce) {
    auto reads = std::make_shared<std::atomic<int>>(0);
    owner->query = gatedQuery(reads);
    corvix::SearchResult hit = resultFor(folder.write("match.txt", "alpha one\nalpha two\n"));
    // Asks the check to run the content search. The flag must be off once the lines are collected,
    // which the end of the test verifies.
    hit.tryCollectSummaryLines = true;
    auto row = UINode::make(hit, owner->query);
    model->addMoreNodes({row});
    ASSERT_TRUE(runMainUntil([&] { return view->displayChanges > 0; }));

    model->nodesBecameVisible({row}, UINodeVisualState::list);
    model->createCheckNodesTimer();
    tick();
    // From here on the check is known to be under way on its own thread, so the reports that
    // follow really meet a running check.
    ASSERT_TRUE(runMainUntil([&] { return gate.someoneWaits(); }));
    // Scrolled away and back while its check runs: not queued a second time.
    model->nodesBecameVisible({}, UINodeVisualState::list);
    model->nodesBecameVisible({row}, UINodeVisualState::list);
    EXPECT_TRUE(model->newlyVisibleNodes().empty());
    tick();

    gate.open();
    ASSERT_TRUE(runMainUntil([&] { return !view->reloaded.empty(); }));
    // The open gate would let a second check through as well, and its read would make this 2.
    EXPECT_EQ(reads->load(), 1);
    // Two summary lines: the row expands into them.
    EXPECT_EQ(row->kind(), UINode::Kind::fileWithContentSummary);
    EXPECT_EQ(namesOf(row->children()), (std::vector<std::string>{"alpha one", "alpha two"}));
    EXPECT_FALSE(row->tryCollectSummaryLines());
    EXPECT_EQ(row->suppliedSearchResult()->summaryLines->size(), 2u);
    EXPECT_EQ(row->suppliedSearchResult()->contentSearchResultsRank, 2);
    EXPECT_EQ(row->displayName(), "match.txt (2)");
}

// One row's check is held in the middle of its content search while the model is cleared. The
// search still runs to its end afterwards, but its result must reach neither the row nor the view.
TEST_F(CheckScheduling, ClearDropsTheOldSearchsChecks) {
    auto reads = std::make_shared<std::atomic<int>>(0);
    owner->query = gatedQuery(reads);
    corvix::SearchResult hit = resultFor(folder.write("match.txt", "alpha\n"));
    hit.tryCollectSummaryLines = true;
    auto running = UINode::make(hit, owner->query);
    const auto waiting = rows(5);
    std::vector<UINodePtr> visible{running};
    visible.insert(visible.end(), waiting.begin(), waiting.end());
    model->nodesBecameVisible(visible, UINodeVisualState::list);
    model->createCheckNodesTimer();
    tick();
    ASSERT_TRUE(runMainUntil([&] { return gate.someoneWaits(); }));

    model->clear();
    EXPECT_TRUE(model->newlyVisibleNodes().empty());
    gate.open();
    // Waiting for the read proves that the old check went on after clear(), so there was a result
    // to drop.
    ASSERT_TRUE(runMainUntil([&] { return reads->load() == 1 && model->numberOfVisibleItemsQueued() == 0; }));
    // Runs whatever is still queued for the main thread. Without it the two checks below could
    // pass merely because a late result had not arrived yet.
    platform::MainRunLoop::shared().runPending();
    EXPECT_FALSE(running->hasLoadedAdditionalDetails());
    EXPECT_TRUE(view->reloaded.empty());
}

TEST_F(CheckScheduling, ChangedRanksResortOnlyWhileTheRankColumnIsCurrent) {
    owner->query = contentQuery({"alpha"});
    corvix::SearchResult hit = resultFor(folder.write("match.txt", "alpha\nalpha\nalpha\n"));
    hit.tryCollectSummaryLines = true;
    auto ranked = UINode::make(hit, owner->query);
    auto plain = rows(2);
    model->addMoreNodes({ranked, plain[0], plain[1]});
    // With the size column current, a new rank cannot change the order, so the check may only mark
    // the ranks as dirty.
    model->setCurrentColumn(Column::size);
    ASSERT_TRUE(runMainUntil([&] { return model->displayItems().size() == 3; }));

    model->nodesBecameVisible({ranked}, UINodeVisualState::list);
    model->createCheckNodesTimer();
    tick();
    ASSERT_TRUE(runMainUntil([&] { return model->ranksDirty(); }));
    // Three matching lines give rank 3, just as two lines gave rank 2 and the "(2)" after the name
    // in the test above.
    EXPECT_EQ(ranked->contentSearchResultsRank(), 3);
    const int publishes = view->displayChanges;
    tick();
    runMainUntil([&] { return model->numberOfVisibleItemsQueued() == 0; });
    platform::MainRunLoop::shared().runPending();
    EXPECT_TRUE(model->ranksDirty());  // the flag waits for its column
    EXPECT_EQ(view->displayChanges, publishes);

    model->setCurrentColumn(Column::rank);
    // Reversed order puts the highest rank first, so the row of rank 3 must come out ahead of the
    // two plain rows.
    model->setCurrentColumnReversed(true);
    ASSERT_TRUE(runMainUntil([&] { return view->displayChanges > publishes; }));
    // Choosing the column publishes a sort of its own. Counting from after it makes the next wait
    // ask for the sort that the tick starts, which also clears the flag.
    const int beforeTick = view->displayChanges;
    tick();
    ASSERT_TRUE(runMainUntil([&] { return !model->ranksDirty() && view->displayChanges > beforeTick; }));
    EXPECT_EQ(model->displayItems().front(), ranked);
}

TEST_F(CheckScheduling, RemoveResultsLeaveTheDisplay) {
    const auto path = folder.write("doomed.txt", "x");
    corvix::SearchResult flagged = resultFor(path);
    flagged.checkToSeeIfItExists = true;
    auto doomed = UINode::make(flagged, nullptr);
    auto kept = rows(1);
    model->addMoreNodes({doomed, kept[0]});
    ASSERT_TRUE(runMainUntil([&] { return model->displayItems().size() == 2; }));
    // The file goes only after both rows are shown, so the drop from two rows to one comes from
    // the check and not from the merge.
    std::filesystem::remove(path);
    model->nodesBecameVisible({doomed, kept[0]}, UINodeVisualState::list);
    model->createCheckNodesTimer();
    tick();
    ASSERT_TRUE(runMainUntil([&] { return model->displayItems().size() == 1; }));
    EXPECT_EQ(model->displayItems().front(), kept[0]);
}

// No visibility report is made: choosing the column alone fills the waiting list. Without a timer
// nothing empties it, so exactly the three untagged rows of the four stay to be counted.
TEST_F(CheckScheduling, TheTagsColumnQueuesEveryRowWithoutTags) {
    auto plain = rows(3);
    corvix::SearchResult tagged = resultFor(folder.write("tagged.txt", "x"));
    tagged.tags = std::vector<std::string>{"Work"};
    auto taggedRow = UINode::make(tagged, nullptr);
    model->addMoreNodes({plain[0], plain[1], plain[2], taggedRow});
    ASSERT_TRUE(runMainUntil([&] { return model->displayItems().size() == 4; }));
    model->setCurrentColumn(Column::tags);
    ASSERT_TRUE(runMainUntil([&] { return model->newlyVisibleNodes().size() == 3; }));
    for (const auto& row : model->newlyVisibleNodes()) EXPECT_NE(row, taggedRow);
}
