// The service's watchdog: a request that runs past its limit ends the process,
// also when requests before it, in its slot or another, started and ended
// without waking the watcher.

#include "Wordsift/RequestWatchdog.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

TEST(RequestWatchdogDeathTest, ARequestPastItsLimitEndsTheProcessWhateverCameBefore) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        int earlierRequests;
        std::size_t slots;
        std::size_t hungSlot;  // the earlier requests ran in slot 0
    };
    for (const auto& c : {Case{0, 1, 0}, Case{1, 1, 0}, Case{50, 1, 0}, Case{50, 3, 2}}) {
        EXPECT_EXIT(
            {
                wordsift::RequestWatchdog watchdog(platform::Seconds(0.2), platform::Seconds(0), c.slots);
                if (c.hungSlot != 0) watchdog.requestStarted(c.hungSlot);
                for (int i = 0; i < c.earlierRequests; ++i) {
                    watchdog.requestStarted();
                    watchdog.requestEnded();
                }
                if (c.hungSlot == 0) watchdog.requestStarted();
                while (true) ::pause();  // the reader that never returns
            },
            ::testing::ExitedWithCode(EXIT_FAILURE), "ran past its time limit")
            << c.earlierRequests << " requests before, " << c.slots << " slots";
    }
}

// Requests side by side that each end in time never end the process, however
// long they keep coming, also when one slot's request runs across the start
// and end of another's.
TEST(RequestWatchdogDeathTest, RequestsThatEndInTimeInEverySlotKeepTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            {
                wordsift::RequestWatchdog watchdog(platform::Seconds(2), platform::Seconds(0), 3);
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
                while (std::chrono::steady_clock::now() < until) {
                    watchdog.requestStarted(2);
                    for (std::size_t slot = 0; slot < 2; ++slot) {
                        watchdog.requestStarted(slot);
                        watchdog.requestEnded(slot);
                    }
                    watchdog.requestEnded(2);
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            }
            ::_exit(0);  // as the service ends: no clean-up of the test program
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
