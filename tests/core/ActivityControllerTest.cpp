/*
 * Checks how activity records enter, change and leave the shared registry, and when it tells its
 * observers. Saving and removing only queue work for the main thread, so the tests call pump()
 * before they look at the list. Refresh notifications also wait for time to pass, which advance()
 * supplies, and statusChangedCount counts those that arrive. Tests that count first let the
 * refresh of the addition go by and then set the counter to zero. In the last two tests worker
 * threads queue the work while the test's thread keeps pumping.
 */
#include "Corvix/core/ActivityCancelFlag.h"
#include "tests/core/ActivityTestSupport.h"

#include <atomic>
#include <semaphore>
#include <thread>

using corvix::ActivityController;
using corvix::ActivityItem;

namespace {
class ActivityRegistry : public ActivityFixture {};
}  // namespace

TEST_F(ActivityRegistry, ABurstOfSavesPostsOneNotificationAQuarterSecondAfterTheFirst) {
    auto item = make();
    pump();
    advance(1);  // past the refresh of the addition
    statusChangedCount = 0;

    for (int i = 0; i < 10; ++i) {
        item->setCompletedUnitCount(i);
        item->save();
        pump();
        // Ten rounds of 0.01 s end 0.10 s after the first save. The last save came at 0.09 s, so a
        // delay that restarted with each save would run until 0.34 s and fail the check at 0.25 s.
        advance(0.01);
    }
    EXPECT_EQ(statusChangedCount, 0);
    EXPECT_TRUE(ActivityController::shared().hasPendingUpdate());
    advance(0.14);  // 0.24 s after the first save
    EXPECT_EQ(statusChangedCount, 0);
    advance(0.01);
    EXPECT_EQ(statusChangedCount, 1);
    advance(1);
    EXPECT_EQ(statusChangedCount, 1);
    EXPECT_FALSE(ActivityController::shared().hasPendingUpdate());
}

TEST_F(ActivityRegistry, RecordsKeepTheOrderOfTheirFirstAddition) {
    auto first = make("first");
    auto second = make("second");
    auto third = make("third");
    pump();
    // Saving a record that is already listed must update it where it stands and not move it to the
    // end.
    first->setCompletedUnitCount(5);
    first->save();
    pump();
    EXPECT_EQ(titles(), (std::vector<std::string>{"first", "second", "third"}));
    second->remove();
    pump();
    EXPECT_EQ(titles(), (std::vector<std::string>{"first", "third"}));
    second->save();  // a removed record never comes back
    pump();
    EXPECT_EQ(titles(), (std::vector<std::string>{"first", "third"}));
    EXPECT_TRUE(second->isRemoved());
}

TEST_F(ActivityRegistry, ARecordRemovedBeforeItsQueuedAdditionIsNeverAdded) {
    auto item = make("short");
    // Nothing has been pumped since make(), so the addition is still waiting in the queue when the
    // record is removed.
    item->remove();
    pump();
    EXPECT_TRUE(item->isRemoved());
    EXPECT_TRUE(titles().empty());
    EXPECT_EQ(item->displayTitle(), "short");  // the record itself still got its title
}

TEST_F(ActivityRegistry, FindsTheFirstRecordOfAParent) {
    const platform::UUID index;
    // Added first and under another parent, so a lookup that simply returned the first record of
    // the list would fail.
    auto unrelated = make("other", false, platform::UUID());
    auto first = make("build", false, index);
    auto second = make("mirror", false, index);
    pump();
    EXPECT_EQ(ActivityController::shared().isActivityForID(index), first);
    EXPECT_EQ(ActivityController::shared().isActivityForID(platform::UUID()), nullptr);
}

TEST_F(ActivityRegistry, RemovingTheLastRecordFlushesThePendingRefreshAtOnce) {
    auto item = make();
    pump();
    advance(1);
    statusChangedCount = 0;
    item->save();
    pump();
    // The count of 2 below holds only if a refresh is still waiting when the record goes.
    ASSERT_TRUE(ActivityController::shared().hasPendingUpdate());
    item->remove();
    pump();
    EXPECT_EQ(statusChangedCount, 2);  // the removal's, and the cancelled refresh's
    EXPECT_FALSE(ActivityController::shared().hasPendingUpdate());
    advance(1);
    // If the flushed refresh were still scheduled, this second would bring a third notification.
    EXPECT_EQ(statusChangedCount, 2);
}

TEST_F(ActivityRegistry, RemovingARecordThatIsNotThereStillNotifies) {
    auto item = make();
    pump();
    item->remove();
    pump();
    advance(1);
    statusChangedCount = 0;
    // The record has already left the list, so nothing changes there, yet the call must still give
    // exactly one notification.
    item->remove();
    pump();
    EXPECT_EQ(statusChangedCount, 1);
}

TEST_F(ActivityRegistry, TasksOnWorkerThreadsLeaveNoStaleRows) {
    constexpr int kThreads = 4;
    constexpr int kTasksPerThread = 25;
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < kTasksPerThread; ++i) {
                auto item = ActivityItem::make(std::nullopt, "Importing Text...", "Imported", "Importing",
                                               ActivityItem::Image::document, false);
                // A short task: its end is queued right behind its start.
                item->remove();
            }
            // Raised after the worker's last remove(), so once the count reaches kThreads no more
            // work will be queued.
            ++finished;
        });
    }
    while (finished < kThreads) pump();
    for (auto& worker : workers) worker.join();
    // The last pump in the loop may have ended before the final removals were queued; this one
    // takes what is left.
    pump();
    EXPECT_TRUE(ActivityController::shared().activityItems().empty());
}

TEST_F(ActivityRegistry, TheUsersCancelStopsATaskOnItsOwnThreadWhichThenRemovesItsRecord) {
    auto flag = std::make_shared<corvix::ActivityCancelFlag>();
    auto item = make("Deleting 1000 Item(s)", false, std::nullopt, flag, "", ActivityItem::Image::document);
    pump();
    constexpr int kEndless = 1'000'000;  // a task that would run far longer than the test
    std::atomic<int> stepsDone{0};
    std::atomic<bool> ended{false};
    std::thread task([&] {
        // Reports through the main queue, as a task must, waits until the report
        // was taken (so it cannot outrun the test) and checks its flag between steps.
        for (int step = 1; step <= kEndless && !flag->isRaised(); ++step) {
            // The posted closure refers to this semaphore on the task's stack, so the step must
            // not end before the closure has released it. Waiting also keeps a single report in
            // the queue at a time.
            std::binary_semaphore shown{0};
            platform::MainRunLoop::shared().post([item, step, &shown] {
                item->setCompletedUnitCount(step);
                item->save();
                if (step == 3) item->cancel();  // what the window's cancel button calls
                shown.release();
            });
            shown.acquire();
            stepsDone = step;
        }
        // Cancelling only asks the task to stop. The record stays until the task has left its loop
        // and removes it here.
        item->remove();
        ended = true;
    });
    while (!ended) pump();
    task.join();
    pump();
    EXPECT_TRUE(item->hasCanceled());
    // The cancel comes in step 3 and the flag is read before each new step, so the task ends soon
    // after; the bound leaves a few steps of room.
    EXPECT_LT(stepsDone, 10);
    EXPECT_TRUE(item->isRemoved());
    EXPECT_TRUE(ActivityController::shared().activityItems().empty());
}
