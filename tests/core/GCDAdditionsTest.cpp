/*
 * Checks delayed blocks that run on the main loop: requests replaced by key, cancelling, a delay
 * of zero, and requests made on another thread. Time comes from a manual clock, so a test moves
 * the clock and then runs the pending work of the main loop instead of sleeping. A keyed request
 * can be looked up until it has run, and a newer one under the same key takes its place.
 */
#include "Corvix/core/GCDAdditions.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/MainRunLoop.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace corvix;
using platform::MainRunLoop;
using platform::Seconds;

namespace {
class DelayedBlocks : public ::testing::Test {
protected:
    platform::ScopedManualClock clock;
    void pump() { MainRunLoop::shared().runPending(); }
    // The clock moves first, so that the loop then finds the blocks whose time has come. With 0
    // seconds this is just a run of what is already due.
    void advance(double seconds) {
        clock.advance(Seconds(seconds));
        pump();
    }
};
}  // namespace

TEST_F(DelayedBlocks, RepeatedKeyedRequestsRunOnlyTheLastOnceAfterTheLastDelay) {
    std::vector<int> ran;
    GCDAdditions::cancelPreviousThenPerform("typeahead", 0.66, [&] { ran.push_back(1); });
    advance(0.1);
    GCDAdditions::cancelPreviousThenPerform("typeahead", 0.66, [&] { ran.push_back(2); });
    advance(0.1);
    // Each request starts the delay anew. This one is made at 0.2 s and is due at 0.2 + 0.66 =
    // 0.86 s, between the two checks below.
    GCDAdditions::cancelPreviousThenPerform("typeahead", 0.66, [&] { ran.push_back(3); });
    advance(0.65);  // 0.85 s after the first call
    EXPECT_TRUE(ran.empty());
    advance(0.02);  // 0.87 s
    EXPECT_EQ(ran, std::vector<int>{3});
    EXPECT_EQ(GCDAdditions::operationForKey("typeahead"), nullptr);
}

TEST_F(DelayedBlocks, KeysAreIndependentAndCallSitesAreKeys) {
    int a = 0, b = 0, site = 0;
    GCDAdditions::cancelPreviousThenPerform("a", 0.5, [&] { ++a; });
    GCDAdditions::cancelPreviousThenPerform("b", 0.5, [&] { ++b; });
    // Without a key, the place of the call identifies the request. The loop calls three times from
    // one place, so each round replaces the one before and a single run remains.
    for (int i = 0; i < 3; ++i) GCDAdditions::cancelPreviousThenPerform(0.5, [&] { ++site; });
    advance(0.6);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(site, 1);
}

TEST_F(DelayedBlocks, CancelAndZeroDelay) {
    int count = 0;
    auto operation = GCDAdditions::perform(0.3, std::nullopt, [&] { ++count; });
    operation->cancel();
    advance(0.5);
    EXPECT_EQ(count, 0);

    GCDAdditions::perform(0, std::nullopt, [&] { ++count; });
    EXPECT_EQ(count, 0);  // never inside the call
    advance(0);
    EXPECT_EQ(count, 1);

    auto done = GCDAdditions::performBlockAfterTinyDelay([&] { ++count; });
    advance(0.011);
    EXPECT_EQ(count, 2);
    done->cancel();  // after it ran: no effect
    EXPECT_TRUE(done->isFinished());
}

TEST_F(DelayedBlocks, ACallbackThatReschedulesItsOwnKeyKeepsTheNewRequestCancellable) {
    std::vector<std::string> ran;
    GCDAdditions::cancelPreviousThenPerform("history", 0.5, [&] {
        ran.push_back("first");
        GCDAdditions::cancelPreviousThenPerform("history", 0.5, [&] { ran.push_back("second"); });
    });
    advance(0.6);
    EXPECT_EQ(ran, std::vector<std::string>{"first"});
    // The first callback's clean-up must not have removed the second request's entry ...
    ASSERT_NE(GCDAdditions::operationForKey("history"), nullptr);
    // ... so a newer request still replaces it.
    GCDAdditions::cancelPreviousThenPerform("history", 0.5, [&] { ran.push_back("third"); });
    // The second request would fall due in this same step, so its absence from the list shows that
    // it was cancelled and not merely late.
    advance(0.6);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "third"}));
}

TEST_F(DelayedBlocks, CallbacksRunOnTheMainThreadWhoeverAsked) {
    bool onMain = false;
    // The thread is joined before time moves, so the request is sure to exist, and the thread that
    // made it has ended by the time the block runs.
    std::thread([&] { GCDAdditions::perform(0.1, "worker", [&] { onMain = MainRunLoop::isMainThread(); }); }).join();
    advance(0.2);
    EXPECT_TRUE(onMain);
}
