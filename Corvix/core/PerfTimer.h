#pragma once
// A stopwatch that writes "<label> takes 1.234 seconds." to the system log.

#include "platform/foundation/Clock.h"

#include <string_view>

namespace corvix {

class PerfTimer {
public:
    PerfTimer() : start_(platform::Clock::now()) {}
    void restart() { start_ = platform::Clock::now(); }
    // Logs the time since the start; the start stays.
    void finished(std::string_view label) const;
    // Logs the time since the start, then starts again: consecutive stages.
    void continues(std::string_view label);
    double elapsedSeconds() const;

private:
    platform::MonotonicTime start_;
};

}  // namespace corvix
