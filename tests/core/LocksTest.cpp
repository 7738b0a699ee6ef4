/*
 * Checks the locking helpers with real threads: a value behind a lock, a timer that says yes once
 * per period, a gate for waiters, and operation queues with their names and counts. Threads are
 * joined before final totals are compared, and the flags they share are atomic. The timer runs on
 * a manual clock, so its periods pass without sleeping.
 */
#include "Corvix/core/Locks.h"
#include "platform/foundation/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace corvix;

TEST(Locked, ReadModifyWriteFromManyThreadsLosesNoUpdate) {
    Locked<int> counter(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            // Reading, adding and storing happen inside one access. With a separate lock for the
            // read and the store, threads could overwrite each other and the total would fall
            // below 8 * 1000.
            for (int i = 0; i < 1000; ++i) counter.access([](int& v) { ++v; });
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(counter.value(), 8000);
}

TEST(Locked, ProbeNeverWaitsAndAThrowingAccessReleasesTheLock) {
    Locked<std::vector<int>> value({1, 2});
    EXPECT_FALSE(value.isAlreadyAquired());
    EXPECT_FALSE(value.isAlreadyAquired());  // the probe left it free

    std::atomic<bool> inside{false}, release{false};
    // The holder stays inside access until release is set, so the lock is sure to be taken while
    // this thread probes it. release must be set before the join, or the join would not return.
    std::thread holder([&] {
        value.access([&](std::vector<int>&) {
            inside = true;
            while (!release) std::this_thread::yield();
        });
    });
    while (!inside) std::this_thread::yield();
    EXPECT_TRUE(value.isAlreadyAquired());
    release = true;
    holder.join();

    // The change is made before the throw. The lock is released but nothing is rolled back, hence
    // the size of 3 below.
    EXPECT_THROW(value.access([](std::vector<int>& v) -> int {
        v.push_back(3);
        throw std::runtime_error("inside");
    }), std::runtime_error);
    EXPECT_EQ(value.access([](std::vector<int>& v) { return v.size(); }), 3u);  // usable at once
}

TEST(DelayTimer, AnswersAtMostOncePerPeriodEvenForRacingThreads) {
    platform::ScopedManualClock clock;
    // With true the first question is answered yes at once; the timer made with false further down
    // starts with a no.
    DelayTimer timer(0.25, true);
    EXPECT_TRUE(timer.hasElapsed());
    EXPECT_FALSE(timer.hasElapsed());
    clock.advance(platform::Seconds(0.25));
    EXPECT_FALSE(timer.hasElapsed());  // exactly the period is not more than it
    clock.advance(platform::Seconds(0.01));
    std::atomic<int> yes{0};
    std::vector<std::thread> threads;
    // 0.26 s have passed since the last yes, so one is due. Eight threads ask, and only one may
    // get it, so the test and the restart of the period have to be one step.
    for (int i = 0; i < 8; ++i) threads.emplace_back([&] { if (timer.hasElapsed()) ++yes; });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(yes.load(), 1);
    // The last yes now lies an hour in the future. The timer must answer yes again and not stay
    // silent until the clock has caught up.
    clock.clock().setWall(clock.clock().wallNow() - std::chrono::hours(1));  // clock set back
    EXPECT_TRUE(timer.hasElapsed());

    DelayTimer quiet(1.0, false);
    EXPECT_FALSE(quiet.hasElapsed());
}

TEST(Blocker, ReleasesWaitersBeforeAndAfterUnblock) {
    Blocker gate;
    std::atomic<int> through{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) waiters.emplace_back([&] { gate.wait(); ++through; });
    // Gives the waiters time to reach the gate. The check below also holds if they are slower,
    // since none can pass before unblock.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(through.load(), 0);
    gate.unblock();
    for (auto& waiter : waiters) waiter.join();
    EXPECT_EQ(through.load(), 3);
    gate.wait();  // at once now
    // Unblocking a gate that is already open is allowed.
    gate.unblock();
}

TEST(NamedQueues, LabelsOrCallSitesNameTheQueues) {
    SerialQueue spotlight("SpotlightQuery");
    EXPECT_EQ(spotlight.name(), "SpotlightQuery");
    EXPECT_EQ(spotlight.maxConcurrentOperationCount(), 1);
    EXPECT_EQ(spotlight.qualityOfService(), platform::QualityOfService::userInteractive);
    // The expected name holds the line of the declaration, so that declaration has to stay
    // directly below this statement.
    const int line = __LINE__ + 1;
    SerialQueue unnamed("");
    EXPECT_EQ(unnamed.name(), "LocksTest #" + std::to_string(line));

    auto checks = makeOperationQueue(3, "");
    EXPECT_EQ(checks->maxConcurrentOperationCount(), 3);
    EXPECT_TRUE(checks->name().starts_with("LocksTest #"));
    auto walk = makeOperationQueue<TrackableOperationQueue>(2, "walk");
    // Keeps the tracked operation running, so the count of 1 can be read without a race. It must
    // be released before the queue is waited for.
    std::atomic<bool> release{false};
    walk->addTrackedOperation([&] { while (!release) std::this_thread::yield(); });
    EXPECT_EQ(walk->trackedOperationsCount(), 1);
    release = true;
    walk->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(walk->trackedOperationsCount(), 0);
}
