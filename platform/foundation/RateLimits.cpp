/*
 * Meters events with a bucket of tokens that refills with time, and applies it to log lines at one
 * token each. The bucket has no lock of its own; LogThrottle guards its bucket and its count with
 * one mutex.
 */
#include "platform/foundation/RateLimits.h"

#include <algorithm>

namespace platform {

bool TokenBucket::take(double cost, MonotonicTime now) {
    // An equal or earlier time adds nothing and leaves last alone, so no interval is credited
    // twice.
    if (now > last) {
        tokens = std::min(capacity, tokens + Seconds(now - last).count() * perSecond);
        last = now;
    }
    if (tokens < cost) return false;
    tokens -= cost;
    return true;
}

bool TokenBucket::isFullAt(MonotonicTime now) const {
    const double elapsed = now > last ? Seconds(now - last).count() : 0.0;
    return tokens + elapsed * perSecond >= capacity;
}

TokenBucket TokenBucket::full(double capacity, double perSecond, MonotonicTime now) {
    return TokenBucket{capacity, perSecond, capacity, now};
}

// 20 lines per 10 seconds make a bucket of 20 refilled at 2 a second.
LogThrottle::LogThrottle(double lines, Seconds interval)
    : bucket_(TokenBucket::full(lines, lines / interval.count(), Clock::now())) {}

std::optional<std::string> LogThrottle::pass(const std::string& line, MonotonicTime now) {
    std::lock_guard lock(mutex_);
    if (!bucket_.take(1, now)) {
        ++heldBack_;
        return std::nullopt;
    }
    if (heldBack_ == 0) return line;
    std::string out = line + " (" + std::to_string(heldBack_) + " similar lines not logged)";
    heldBack_ = 0;
    return out;
}

}  // namespace platform
