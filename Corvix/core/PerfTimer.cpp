/*
 * Measures the time since a stored start and logs it in seconds with three decimals.
 */
#include "Corvix/core/PerfTimer.h"

#include "platform/foundation/SystemLog.h"

#include <cstdio>
#include <string>

namespace corvix {

double PerfTimer::elapsedSeconds() const {
    return std::chrono::duration<double>(platform::Clock::now() - start_).count();
}

void PerfTimer::finished(std::string_view label) const {
    char seconds[32];
    std::snprintf(seconds, sizeof(seconds), "%.3f", elapsedSeconds());
    platform::systemLog(std::string(label) + " takes " + seconds + " seconds.");
}

// The restart comes after the log call, so time spent logging counts in neither stage.
void PerfTimer::continues(std::string_view label) {
    finished(label);
    restart();
}

}  // namespace corvix
