/*
 * Converts between the wall clock in use, the stored seconds since 2001 and ICU's milliseconds,
 * passing through Unix time.
 */
#include "platform/foundation/Date.h"

#include <cmath>

namespace platform {

double Date::icuDate() const { return std::round(timeIntervalSince1970() * 1e6) / 1e3; }

Date Date::now() { return fromWallTime(Clock::current()->wallNow()); }

Date Date::fromWallTime(WallTime time) {
    const auto sinceEpoch = std::chrono::duration<double>(time.time_since_epoch()).count();
    return fromUnixTime(sinceEpoch);
}

}  // namespace platform
