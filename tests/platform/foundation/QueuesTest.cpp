/*
 * Exercises the operation queues, the dispatch queues, the main run loop and the timers through
 * the order, the thread and the number of blocks that run. Work for a worker queue runs by itself,
 * and the tests wait for it before they read what it recorded. Work for the main queue stays put
 * until the test thread, which is the main thread, pumps the run loop, so those tests post first
 * and pump afterwards. Where timing matters, operations are held by atomic flags or a manual clock
 * is moved forward.
 */
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainRunLoop.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/Timers.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace platform;
using quorvel::testing::runMainUntil;

// Twenty-four short operations on three places: the highest count seen together may not pass 3,
// and must reach 2 to show that the queue runs work in parallel at all.
TEST(OperationQueue, NeverRunsMoreThanItsMaximumAtOnce) {
    OperationQueue queue("bounded", 3);
    std::atomic<int> running{0}, peak{0}, done{0};
    for (int i = 0; i < 24; ++i) {
        queue.addOperation([&] {
            const int now = ++running;
            int seen = peak.load();
            // Raises the peak without a lock: a failed exchange reloads seen with the current
            // peak, and the loop ends once the peak is at least this operation's count.
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {}
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            --running;
            ++done;
        });
    }
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(done.load(), 24);
    EXPECT_LE(peak.load(), 3);
    EXPECT_GE(peak.load(), 2);
    EXPECT_EQ(queue.operationCount(), 0u);
}

// Waves of eight operations on one queue of two, each operation waiting (up to
// a bound) until as many run together as the queue should allow: a wave's peak
// is exactly that number. A wave that works after one that waited shows that
// the waits ended.
TEST(OperationQueue, WaitingOperationsLeaveTheirPlaceToOthersUpToTheExtraAllowed) {
    struct Wave {
        bool inScope;
        // The peak the wave must reach: the queue's 2 places, plus the extra ones if the
        // operations wait, but no more than the 8 operations there are. An extra of 3 gives 5, and
        // an extra of 10 would give 12 and so ends at 8.
        int allowed;
    };
    struct Case {
        int extra;
        std::vector<Wave> waves;
    };
    const std::vector<Case> cases = {
        {0, {{true, 2}}},
        {3, {{true, 5}, {false, 2}, {true, 5}}},
        {10, {{true, 8}, {false, 2}}},
    };
    for (const Case& c : cases) {
        OperationQueue queue("judging", 2);
        queue.setExtraWhileWaiting(c.extra);
        for (std::size_t w = 0; w < c.waves.size(); ++w) {
            const Wave wave = c.waves[w];
            SCOPED_TRACE("extra " + std::to_string(c.extra) + ", wave " + std::to_string(w) +
                         (wave.inScope ? ", waiting" : ", working"));
            std::mutex mutex;
            std::condition_variable changed;
            int running = 0, peak = 0;
            for (int i = 0; i < 8; ++i) {
                queue.addOperation([&, wave] {
                    // Declared before the lock, so it is destroyed after it: the waiting scope
                    // ends when the mutex is already free.
                    std::optional<OperationQueue::WaitingScope> waiting;
                    if (wave.inScope) waiting.emplace();
                    std::unique_lock lock(mutex);
                    // The mutex guards both counters, so the peak is exact.
                    peak = std::max(peak, ++running);
                    // Wakes the operations already waiting so that they look at the new peak. The
                    // peak never falls within a wave, so operations that start after it was
                    // reached pass the wait at once.
                    changed.notify_all();
                    // Where the queue runs fewer than allowed this waits out its bound.
                    changed.wait_for(lock, std::chrono::seconds(2), [&] { return peak >= wave.allowed; });
                    // Holding the place a moment shows a queue that runs more.
                    lock.unlock();
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    lock.lock();
                    --running;
                });
            }
            queue.waitUntilAllOperationsAreFinished();
            EXPECT_EQ(peak, wave.allowed);
        }
    }
}

TEST(OperationQueue, SerialQueueRunsInOrderAndCancelDropsWhatHasNotStarted) {
    OperationQueue queue("serial", 1);
    std::atomic<bool> release{false};
    std::vector<int> order;
    // Holds the only place until release is set, so the three operations added next are certain
    // not to have started when one of them is cancelled.
    queue.addOperation([&] {
        while (!release) std::this_thread::yield();
        order.push_back(0);
    });
    std::vector<std::shared_ptr<BlockOperation>> later;
    for (int i = 1; i <= 3; ++i) later.push_back(queue.addOperation([&order, i] { order.push_back(i); }));
    later[1]->cancel();
    release = true;
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 3}));
    // A cancelled operation counts as finished although its block never ran; otherwise waiting for
    // the queue would not end.
    EXPECT_TRUE(later[1]->isFinished());

    std::atomic<bool> block{true}, started{false};
    std::atomic<int> ran{0};
    queue.addOperation([&] { started = true; while (block) std::this_thread::yield(); ++ran; });
    auto pending = queue.addOperation([&] { ++ran; });
    while (!started) std::this_thread::yield();
    // Lets the running operation go only after a delay, so that cancelAllOperations meets it still
    // running. The thread may be detached because the wait below cannot return before block is
    // cleared, which is the thread's last use of a local.
    std::thread([&] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); block = false; }).detach();
    queue.cancelAllOperations();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(ran.load(), 1);  // the running one finished, the pending one never ran
    EXPECT_TRUE(pending->isCancelled());
    EXPECT_TRUE(pending->isFinished());
}

TEST(OperationQueue, SuspendedQueueHoldsItsOperationsUntilResumed) {
    OperationQueue queue("suspended", 2);
    queue.setSuspended(true);
    std::atomic<int> ran{0};
    queue.addOperation([&] { ++ran; });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ran.load(), 0);
    // The wait runs on a thread of its own, as it would block this one before it could resume the
    // queue. Whether it begins before or after the resume, it must return once the operation has
    // run.
    std::thread waiter([&] { queue.waitUntilAllOperationsAreFinished(); });
    queue.setSuspended(false);
    waiter.join();
    EXPECT_EQ(ran.load(), 1);
}

TEST(OperationQueue, CurrentNamesTheRunningQueue) {
    OperationQueue queue("current", 1);
    OperationQueue* seen = nullptr;
    queue.addOperation([&] { seen = OperationQueue::current(); });
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(seen, &queue);
    // Outside any operation the main thread counts as running on the main queue.
    EXPECT_EQ(OperationQueue::current(), &OperationQueue::main());
}

TEST(OperationQueue, RunAndWaitRunsOnTheCallerWhereTheQueueIsFreeAndKeepsItsTurnOtherwise) {
    OperationQueue queue("run and wait", 1);
    // Free: on the calling thread, as the queue's operation.
    std::thread::id ranOn;
    OperationQueue* seen = nullptr;
    queue.runAndWait([&] {
        ranOn = std::this_thread::get_id();
        seen = OperationQueue::current();
    });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(seen, &queue);
    EXPECT_EQ(OperationQueue::current(), &OperationQueue::main());

    // An operation added while it runs on the caller waits for it.
    std::atomic<int> running{0}, overlaps{0};
    std::vector<int> order;
    // Counts a step that starts while another is still running. The sleep holds each step open
    // long enough for an overlap to show.
    const auto step = [&](int n) {
        if (++running > 1) ++overlaps;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        order.push_back(n);
        --running;
    };
    // The block occupies the serial queue's one place even though it runs on the calling thread,
    // so the operation added inside it must not start on a worker until step 1 is done.
    queue.runAndWait([&] {
        queue.addOperation([&] { step(2); });
        step(1);
    });
    queue.waitUntilAllOperationsAreFinished();

    // Busy: it waits its turn behind what was added before it.
    std::atomic<bool> release{false};
    queue.addOperation([&] {
        while (!release) std::this_thread::yield();
        step(3);
    });
    // Releases the queue later, from another thread, because this one is about to block in
    // runAndWait behind step 3.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        release = true;
    });
    queue.runAndWait([&] { step(4); });
    releaser.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(overlaps.load(), 0);

    // Suspended: it runs once the queue is resumed, not on the caller at once.
    queue.setSuspended(true);
    std::atomic<bool> ran{false};
    // runAndWait blocks its caller while the queue is suspended, so it needs a thread other than
    // the one that resumes the queue.
    std::thread caller([&] { queue.runAndWait([&] { ran = true; }); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(ran.load());
    queue.setSuspended(false);
    caller.join();
    EXPECT_TRUE(ran.load());
    EXPECT_EQ(queue.operationCount(), 0u);
}

// Both kinds of main queue are fed alternately from one thread, and the blocks must come out in
// that same order. The vector needs no lock because the blocks and the condition that reads its
// size run on the main thread.
TEST(MainQueue, OperationsAndBlocksShareOneOrderOnTheMainThread) {
    std::vector<int> order;
    std::atomic<bool> allOnMain{true};
    auto note = [&](int n) {
        if (!MainRunLoop::isMainThread()) allOnMain = false;
        order.push_back(n);
    };
    std::thread poster([&] {
        OperationQueue::main().addOperation([&] { note(1); });
        DispatchQueue::main().async([&] { note(2); });
        OperationQueue::main().addOperation([&] { note(3); });
        DispatchQueue::main().async([&] { note(4); });
    });
    poster.join();
    ASSERT_TRUE(runMainUntil([&] { return order.size() == 4; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(allOnMain);
}

// runQueued takes only what was queued when it was called, so the first call runs 2 blocks and
// leaves the one posted meanwhile for the next call. runPending goes on until nothing is left and
// runs all 3.
TEST(MainQueue, RunPendingRunsWhatWorkQueuesInTurnRunQueuedLeavesItForLater) {
    std::vector<std::string> order;
    auto chain = [&] {
        MainRunLoop::shared().post([&] {
            order.push_back("first");
            MainRunLoop::shared().post([&] { order.push_back("queued by first"); });
        });
        MainRunLoop::shared().post([&] { order.push_back("second"); });
    };
    MainRunLoop::shared().runPending();  // whatever earlier tests left
    chain();
    EXPECT_EQ(MainRunLoop::shared().runQueued(), 2u);
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(MainRunLoop::shared().runQueued(), 1u);
    EXPECT_EQ(order.back(), "queued by first");

    order.clear();
    chain();
    EXPECT_EQ(MainRunLoop::shared().runPending(), 3u);
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "queued by first"}));
}

TEST(DispatchQueue, SerialOrderSyncAndDelayedBlocksUnderAManualClock) {
    DispatchQueue queue("serial");
    std::vector<int> order;
    for (int i = 0; i < 50; ++i) queue.async([&order, i] { order.push_back(i); });
    // sync returns after its block has run, and on a serial queue that is after the 50 blocks
    // before it, so the vector can be read here without a lock.
    queue.sync([&] { order.push_back(50); });
    ASSERT_EQ(order.size(), 51u);
    for (int i = 0; i <= 50; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(queue.syncResult([] { return 42; }), 42);

    // From here time moves only by advance: 0.49 s is short of the 0.5 s delay, and another 0.02 s
    // makes 0.51 s and passes it.
    ScopedManualClock clock;
    std::atomic<int> fired{0};
    DispatchQueue::main().asyncAfter(Seconds(0.5), [&] { ++fired; });
    MainRunLoop::shared().runPending();
    clock.advance(Seconds(0.49));
    MainRunLoop::shared().runPending();
    EXPECT_EQ(fired.load(), 0);
    clock.advance(Seconds(0.02));
    EXPECT_TRUE(runMainUntil([&] { return fired.load() == 1; }, Seconds(1)));
}

TEST(Timers, CancelledTimerNeverFiresAndRealTimersFireInDeadlineOrder) {
    std::mutex mutex;
    std::vector<int> order;
    // Timers fire while the test thread sleeps, so on another thread, and the vector needs the
    // mutex on both sides.
    auto record = [&](int n) { std::lock_guard lock(mutex); order.push_back(n); };
    auto& timers = Timers::shared();
    timers.scheduleAfter(Seconds(0.03), [&] { record(3); });
    auto dropped = timers.scheduleAfter(Seconds(0.02), [&] { record(99); });
    timers.scheduleAfter(Seconds(0.01), [&] { record(1); });
    EXPECT_TRUE(timers.cancel(dropped));
    // The second cancel finds nothing left to stop, and says so.
    EXPECT_FALSE(timers.cancel(dropped));
    // Far longer than the latest deadline of 30 ms, so that the cancelled timer would also have
    // had its time to fire.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, (std::vector<int>{1, 3}));
}
