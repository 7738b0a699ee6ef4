#pragma once
// Times of day for tests of daily schedules, as the system's time zone reads them.

#include "platform/foundation/Clock.h"

#include <ctime>

namespace quorvel::testing {

// Today at a local time of day.
inline platform::WallTime localTimeToday(int hour, int minute, int second = 0) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

}  // namespace quorvel::testing
