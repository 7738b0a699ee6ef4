#include "platform/foundation/Date.h"

namespace platform {

Date Date::now() { return fromWallTime(Clock::current()->wallNow()); }

Date Date::fromWallTime(WallTime time) {
    const auto sinceEpoch = std::chrono::duration<double>(time.time_since_epoch()).count();
    return fromUnixTime(sinceEpoch);
}

}  // namespace platform
