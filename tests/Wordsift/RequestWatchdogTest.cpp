// The service's watchdog: a request that runs past its limit ends the process,
// also when requests before it started and ended without waking the watcher.

#include "Wordsift/RequestWatchdog.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

namespace {

TEST(RequestWatchdogDeathTest, ARequestPastItsLimitEndsTheProcessWhateverCameBefore) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const int earlierRequests : {0, 1, 50}) {
        EXPECT_EXIT(
            {
                wordsift::RequestWatchdog watchdog(platform::Seconds(0.2), platform::Seconds(0));
                for (int i = 0; i < earlierRequests; ++i) {
                    watchdog.requestStarted();
                    watchdog.requestEnded();
                }
                watchdog.requestStarted();
                while (true) ::pause();  // the reader that never returns
            },
            ::testing::ExitedWithCode(EXIT_FAILURE), "ran past its time limit")
            << earlierRequests << " requests before";
    }
}

}  // namespace
