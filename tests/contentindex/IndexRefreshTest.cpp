// Refreshing an index on the build queue, the daily timed pass driven by the
// 50-second timer under a manual clock, and cancelling every build at quit.

#include "Corvix/contentindex/IndexBuildPause.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/contentindex/IndexBuildSupport.h"
#include "tests/support/LocalTime.h"

#include <ctime>
#include <future>

using namespace corvix;
using platform::URL;
using quorvel::testing::localTimeToday;
using quorvel::testing::runMainUntil;
using quorvel::testing::TemporaryDirectory;
namespace fs = std::filesystem;
using Tag = Preferences::CachingUpdatesTag;

namespace {

// Holds the build queue until released, so that what is queued behind it can be
// looked at.
class QueueBlocker {
public:
    QueueBlocker() {
        // The operation captures its own shared_future and not the blocker, so it doesn't depend
        // on this object once it has been released. It occupies the queue like a build would,
        // which is why the tests count it among the operations.
        ContentIndex::indexBuildQueue().addOperation([future = released_.get_future().share()] { future.wait(); });
    }
    ~QueueBlocker() { release(); }
    void release() {
        // A promise throws std::future_error when it is set twice. done_ lets a test release the
        // queue early and the destructor call this again at the end of the scope.
        if (!done_) released_.set_value();
        done_ = true;
    }

private:
    std::promise<void> released_;
    bool done_ = false;
};

class IndexRefreshTest : public IndexBuildTest {
protected:
    // The order matters. The timer stops first, so that no tick starts another pass while the
    // queue empties. The suspension is static and would otherwise reach the next test after one
    // that quits. What is still queued then ends before the base fixture is taken down.
    void TearDown() override {
        ContentIndexManager::stopRefreshTimer();
        ContentIndex::setRefreshesSuspended(false);
        settle();
        IndexBuildTest::TearDown();
    }

    // Until nothing is queued for building and the main queue is drained.
    static void settle() {
        // The count includes the operation that is running, so zero means that the last build has
        // ended, not just that it has begun. On a timeout ASSERT_TRUE returns from this helper
        // alone: the drain below is skipped, but the calling test goes on with its failure
        // recorded.
        ASSERT_TRUE(runMainUntil([] { return ContentIndex::indexBuildQueue().operationCount() == 0; },
                                 platform::Seconds(120)));
        pumpMainQueue();
    }

    // An index of a folder of its own, in the shared list.
    std::shared_ptr<ContentIndex> listedIndex(const std::string& name, Tag period = Tag::defaultTiming) {
        // The fixture owns the folder, so it outlives this call and is still there when a build
        // reads it later. The reference points into the vector and is good until the next
        // emplace_back, so it must not be kept.
        auto& folder = folders_.emplace_back(std::make_unique<TemporaryDirectory>());
        folder->write("in " + name + ".txt", name);
        auto index = ContentIndex::newIndex(URL::fileURL(folder->path().string(), true), support / (name + ".qvcache"),
                                            std::nullopt);
        index->setUpdatesEvery(period);
        ContentIndexManager::shared().add(index);
        return index;
    }
    // The item count is an optional that stays empty until a build has filled it in. The tests
    // take it as the mark of a completed build: skipped and cancelled ones leave it empty.
    static bool wasBuilt(ContentIndex& index) { return index.documentInfo().numberOfFSItems.has_value(); }

    std::vector<std::unique_ptr<TemporaryDirectory>> folders_;
};

platform::Date dateOf(platform::WallTime time) { return platform::Date::fromWallTime(time); }

}  // namespace

TEST_F(IndexRefreshTest, ARefreshQueuesOneBuildAndASecondRequestMeanwhileIsDropped) {
    tree.write("a.txt", "a");
    auto index = makeIndex();
    ContentIndexManager::shared().add(index);
    QueueBlocker blocker;
    index->refresh(false);
    // The state changes within refresh() itself, while the blocker still holds the queue. The
    // request below therefore meets an index that is already waiting, and the count stays at 2
    // instead of rising to 3.
    EXPECT_EQ(index->state(), ContentIndexLMDBState::waitingToBuild);
    index->refresh(false);
    EXPECT_EQ(ContentIndex::indexBuildQueue().operationCount(), 2u);  // the blocker and one refresh
    EXPECT_TRUE(ContentIndexManager::shared().isIndexing());
    blocker.release();
    settle();
    EXPECT_EQ(index->state(), ContentIndexLMDBState::none);
    EXPECT_EQ(recordPaths(*index), (std::set<std::string>{"a.txt"}));
    EXPECT_FALSE(ContentIndexManager::shared().isIndexing());
}

TEST_F(IndexRefreshTest, ARefreshRunsNoBuildWithoutAMountedTargetOrAfterACancel) {
    tree.write("a.txt", "a");
    struct Case {
        const char* name;
        std::function<void(ContentIndex&)> prepare;  // while the refresh waits
    };
    // Each case changes the index after refresh() has queued it, so the target and the
    // cancellation have to be looked at when the operation runs, not when it is requested.
    const Case cases[] = {
        {"no target", [](ContentIndex& index) { index.setTargetURL(std::nullopt); }},
        {"target gone", [](ContentIndex& index) { index.setTargetURL(URL::fileURL("/no/such/folder", true)); }},
        {"cancelled while waiting", [](ContentIndex& index) { index.cancel(); }},
    };
    // Keeps the indexes beyond their round, since the last one, cancelled while it waited, is
    // refreshed again below. The size before the push also numbers the files: Case0, Case1 and
    // Case2.
    std::vector<std::shared_ptr<ContentIndex>> indexes;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto index = makeIndex(ContentIndexMode::off, "Case" + std::to_string(indexes.size()) + ".qvcache");
        indexes.push_back(index);
        {
            // The blocker's scope ends before settle(), and its destructor lets the refresh run.
            // With settle() inside the braces the queue could not empty, and the wait would run
            // into its 120 seconds.
            QueueBlocker blocker;
            index->refresh(false);
            c.prepare(*index);
        }
        settle();
        EXPECT_EQ(index->state(), ContentIndexLMDBState::none);
        EXPECT_FALSE(wasBuilt(*index));
    }
    // A cancel belongs to the build it was meant for: the next refresh builds.
    const auto& index = indexes.back();
    // The request to cancel is still set after the refresh it stopped. It is cleared in the course
    // of the next refresh, so false below shows that the flag did not carry over into the new
    // build.
    EXPECT_TRUE(index->shouldCancel());
    index->refresh(false);
    settle();
    EXPECT_FALSE(index->shouldCancel());
    EXPECT_TRUE(wasBuilt(*index));
    EXPECT_TRUE(shownErrors().empty());
}

TEST_F(IndexRefreshTest, ABuildThatCannotStartShowsOneAlert) {
    // The folder for the index file is not created, so the file cannot be opened there, while the
    // target itself is fine. The failure must put the state back to none, or the index would look
    // busy from then on.
    const auto unreachable = std::make_shared<ContentIndex>(support / "no folder" / "x.qvcache", targetURL(), "x");
    unreachable->refresh(false);
    settle();
    EXPECT_EQ(shownErrors().size(), 1u);
    EXPECT_EQ(unreachable->state(), ContentIndexLMDBState::none);
}

TEST_F(IndexRefreshTest, UpdateTimingIsTheIndexsOwnPeriodElseTheGlobalOne) {
    struct Case {
        Tag own;
        std::int64_t global;
        Tag expected;
    };
    // The first two rows pair an own period with a global value that differs from it, so a mix-up
    // of the two would show. The other rows leave the choice to the global value, and one that
    // matches no period, such as 250 or 0, gives a week.
    const Case cases[] = {
        {Tag::never, 200, Tag::never},
        {Tag::appRestart, 700, Tag::appRestart},
        {Tag::defaultTiming, 200, Tag::day},
        {Tag::defaultTiming, 600, Tag::fortnight},
        {Tag::defaultTiming, 250, Tag::week},  // names no period
        {Tag::defaultTiming, 0, Tag::week},
    };
    ContentIndex index(support / "Timing.qvcache");
    for (const auto& c : cases) {
        // One index serves all the rows, so updateTiming() has to read the global value at each
        // call. A value remembered from the row before would fail the next one.
        defaults().set("updateCachesEvery", c.global);
        index.setUpdatesEvery(c.own);
        EXPECT_EQ(index.updateTiming(), c.expected) << static_cast<int>(c.own) << " " << c.global;
    }
}

TEST_F(IndexRefreshTest, TheDailyPassRefreshesTheIndexesOneAfterTheOtherAtTheSetMinute) {
    // The start is chosen against the 50-second timer: 49 seconds later it is 09:30:04, already
    // inside the set minute, yet nothing has fired. One more second brings the first tick, at
    // 09:30:05.
    platform::ScopedManualClock clock(localTimeToday(9, 29, 15));
    defaults().set(ContentIndexManager::kTimeUpdatesEnabledKey, true);
    defaults().set(ContentIndexManager::kUpdateTimeKey, dateOf(localTimeToday(9, 30, 0)));
    auto first = listedIndex("first", Tag::day);
    auto unmounted = listedIndex("unmounted");
    // The target is swapped after the index has been listed. A target that is set but missing
    // stays in the pass until its turn comes, whereas an index without a target is left out from
    // the start.
    unmounted->setTargetURL(URL::fileURL("/no/such/folder", true));
    auto never = listedIndex("never", Tag::never);
    auto noTarget = listedIndex("noTarget");
    noTarget->setTargetURL(std::nullopt);
    auto last = listedIndex("last", Tag::month);
    auto& manager = ContentIndexManager::shared();

    ContentIndexManager::startRefreshTimer();
    ContentIndexManager::startRefreshTimer();  // once only
    clock.advance(platform::Seconds(49));
    pumpMainQueue();
    EXPECT_FALSE(manager.timedRefreshCurrentIndex());
    EXPECT_FALSE(manager.isDoingScheduldedRefresh());
    {
        QueueBlocker blocker;
        clock.advance(platform::Seconds(1));  // 09:30:05
        pumpMainQueue();
        pumpMainQueue();
        // One at a time: the first waits for the queue, the rest for the first.
        EXPECT_EQ(manager.timedRefreshCurrentIndex(), first);
        EXPECT_EQ(first->state(), ContentIndexLMDBState::waitingToBuild);
        // What was left out when the pass was put together shows here: the index set to never and
        // the one without a target. The monthly one is in, although nothing checks that a month
        // has gone by, so the length of a period does not hold an index back from the timed pass.
        EXPECT_EQ(manager.timedRefreshIndexes(), (std::vector<std::shared_ptr<ContentIndex>>{unmounted, last}));
        EXPECT_EQ(last->state(), ContentIndexLMDBState::none);
        EXPECT_TRUE(manager.isDoingScheduldedRefresh());
    }
    // Both conditions are needed. The last index can already count as built while the pass still
    // has it as its current one, and the checks below expect the pass to be over.
    ASSERT_TRUE(runMainUntil([&] { return wasBuilt(*last) && !manager.timedRefreshCurrentIndex(); },
                             platform::Seconds(120)));
    EXPECT_TRUE(wasBuilt(*first));
    EXPECT_FALSE(wasBuilt(*unmounted));  // skipped, and the pass went on
    EXPECT_FALSE(wasBuilt(*never));
    EXPECT_FALSE(wasBuilt(*noTarget));
    // The time stored is that of the tick, 09:30:05, and not the set time of 09:30:00.
    EXPECT_EQ(defaults().dateForKey(ContentIndexManager::kUpdateLastTimeKey), dateOf(localTimeToday(9, 30, 5)));

    // The next tick falls into the same minute: no second pass.
    clock.advance(platform::Seconds(50));  // 09:30:55
    pumpMainQueue();
    EXPECT_FALSE(manager.timedRefreshCurrentIndex());
    EXPECT_TRUE(manager.timedRefreshIndexes().empty());
    EXPECT_FALSE(manager.isDoingScheduldedRefresh());
    EXPECT_EQ(defaults().dateForKey(ContentIndexManager::kUpdateLastTimeKey), dateOf(localTimeToday(9, 30, 5)));
}

TEST_F(IndexRefreshTest, NoPassStartsWhenTimedUpdatesAreOffOrNoTimeIsSet) {
    // The clock stands inside the set minute, so the time of day cannot be what holds the pass
    // back. Each case lacks just one of the two settings.
    platform::ScopedManualClock clock(localTimeToday(9, 30, 10));
    auto index = listedIndex("only");
    auto& manager = ContentIndexManager::shared();
    struct Case {
        bool enabled;
        bool timeSet;
    };
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        defaults().set(ContentIndexManager::kTimeUpdatesEnabledKey, c.enabled);
        if (c.timeSet) defaults().set(ContentIndexManager::kUpdateTimeKey, dateOf(localTimeToday(9, 30, 0)));
        else defaults().removeObject(ContentIndexManager::kUpdateTimeKey);
        manager.startScheduldedRefreshIfNeeded();
        // The time of the last pass doubles as the sign that one has started. It has to be missing
        // here, because an empty list alone would also fit a pass that had nothing to do.
        EXPECT_FALSE(defaults().dateForKey(ContentIndexManager::kUpdateLastTimeKey));
        EXPECT_TRUE(manager.timedRefreshIndexes().empty());
    }
    // An empty list still counts as a pass that started.
    ContentIndexManager::shared().remove(index);
    defaults().set(ContentIndexManager::kTimeUpdatesEnabledKey, true);
    defaults().set(ContentIndexManager::kUpdateTimeKey, dateOf(localTimeToday(9, 30, 0)));
    manager.startScheduldedRefreshIfNeeded();
    EXPECT_EQ(defaults().dateForKey(ContentIndexManager::kUpdateLastTimeKey), dateOf(localTimeToday(9, 30, 10)));
    EXPECT_TRUE(manager.timedRefreshIndexes().empty());
}

TEST_F(IndexRefreshTest, CancellingTheCurrentIndexOfAPassEndsThePass) {
    platform::ScopedManualClock clock(localTimeToday(14, 5, 0));
    defaults().set(ContentIndexManager::kTimeUpdatesEnabledKey, true);
    defaults().set(ContentIndexManager::kUpdateTimeKey, dateOf(localTimeToday(14, 5, 0)));
    auto first = listedIndex("first");
    auto second = listedIndex("second");
    auto& manager = ContentIndexManager::shared();

    // The test counts on this token to hold the build in its building state. Without it the build
    // of a single small file could be over before the cancel arrives.
    std::optional<IndexBuildPause::Token> search(IndexBuildPause::Reason::search);
    manager.startScheduldedRefreshIfNeeded();
    // Called directly, as no timer runs in this test. It makes the first index the current one and
    // leaves the second in the list.
    manager.performNextTimedIndexRefresh();
    ASSERT_TRUE(runMainUntil([&] { return first->state() == ContentIndexLMDBState::building; }));
    EXPECT_TRUE(manager.isIndexing(*first->targetURL()));
    EXPECT_FALSE(manager.isIndexing(*second->targetURL()));
    // Cancelled before the pause is lifted. The other way round, the build could finish in between
    // and the index would count as built.
    first->cancel();
    search.reset();
    settle();
    EXPECT_FALSE(manager.timedRefreshCurrentIndex());
    EXPECT_TRUE(manager.timedRefreshIndexes().empty());
    EXPECT_FALSE(wasBuilt(*first));
    EXPECT_FALSE(wasBuilt(*second));
    EXPECT_EQ(second->state(), ContentIndexLMDBState::none);
}

TEST_F(IndexRefreshTest, QuittingCancelsTheBuildsAndAnswersWhenTheyHaveStopped) {
    auto building = listedIndex("building");
    auto waiting = listedIndex("waiting");
    auto idle = listedIndex("idle");
    // The pause holds the first build while the second waits behind it in the queue, so quitting
    // meets one of each. The token is not released before the reply, so the cancel has to get
    // through to a paused build.
    std::optional<IndexBuildPause::Token> search(IndexBuildPause::Reason::search);
    building->refresh(false);
    waiting->refresh(false);
    ASSERT_TRUE(runMainUntil([&] { return building->state() == ContentIndexLMDBState::building; }));

    int replies = 0;
    ContentIndexManager::shared().cancelAllAndAwaitTermination([&] { ++replies; });
    idle->refresh(false);  // refused from now on
    EXPECT_EQ(idle->state(), ContentIndexLMDBState::none);
    ASSERT_TRUE(runMainUntil([&] { return replies > 0; }));
    EXPECT_FALSE(ContentIndexManager::shared().isIndexing());
    settle();
    // Checked again after the queue has emptied, so that a second reply arriving late would be
    // noticed.
    EXPECT_EQ(replies, 1);
    EXPECT_FALSE(wasBuilt(*building));
    EXPECT_FALSE(wasBuilt(*waiting));
    EXPECT_FALSE(wasBuilt(*idle));
}

TEST_F(IndexRefreshTest, QuittingWaitsAtMostEightSecondsForABuildThatDoesNotStop) {
    platform::ScopedManualClock clock;
    auto stuck = listedIndex("stuck");
    // The state is set by hand with no operation behind it, so nothing reacts to the cancel and
    // the time limit alone can bring the reply.
    ContentIndexTesting::setState(*stuck, ContentIndexLMDBState::building);
    int replies = 0;
    ContentIndexManager::shared().cancelAllAndAwaitTermination([&] { ++replies; });
    pumpMainQueue();
    EXPECT_TRUE(stuck->shouldCancel());
    // 79 steps of 0.1 seconds make 7.9, still short of the limit. The last step of 0.15 leads to
    // 8.05, clearly past 8, so rounding in the sum of the small steps cannot decide the result.
    for (int tick = 0; tick < 79; ++tick) {
        clock.advance(platform::Seconds(0.1));
        pumpMainQueue();
    }
    EXPECT_EQ(replies, 0);
    clock.advance(platform::Seconds(0.15));
    pumpMainQueue();
    EXPECT_EQ(replies, 1);
    // No build is there to reset the state, so the test does it before the fixture is taken down.
    ContentIndexTesting::setState(*stuck, ContentIndexLMDBState::none);
}
