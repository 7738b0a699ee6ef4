#pragma once
// Bounds on how often something may happen, read on the program's monotonic
// clock: a token bucket, and a throttle of log lines built on one. For what
// peers on the network can cause at will (datagrams they draw, lines their
// requests write). Both keep a fixed amount of state.

#include "platform/foundation/Clock.h"

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

namespace platform {

struct TokenBucket {
    double capacity = 1;
    double perSecond = 1;
    double tokens = 1;
    MonotonicTime last{};
    // Fills up to now, then takes `cost` when there is that much.
    bool take(double cost, MonotonicTime now);
    bool isFullAt(MonotonicTime now) const;
    // A full bucket that refills at `perSecond`.
    static TokenBucket full(double capacity, double perSecond, MonotonicTime now);
};

// At most `lines` log lines per `interval` (the first `lines` at once); the
// first line let through after some were held back says how many. Any thread.
class LogThrottle {
public:
    LogThrottle(double lines, Seconds interval);
    LogThrottle(const LogThrottle&) = delete;
    LogThrottle& operator=(const LogThrottle&) = delete;
    // The line to log now, or none.
    std::optional<std::string> pass(const std::string& line, MonotonicTime now);

private:
    std::mutex mutex_;
    TokenBucket bucket_;
    std::size_t heldBack_ = 0;
};

}  // namespace platform
