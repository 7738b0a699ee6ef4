#include "Corvix/mediaserver/PeerLimits.h"

#include <algorithm>

namespace corvix::mediaserver {

bool TokenBucket::take(double cost, platform::MonotonicTime now) {
    if (now > last) {
        tokens = std::min(capacity, tokens + platform::Seconds(now - last).count() * perSecond);
        last = now;
    }
    if (tokens < cost) return false;
    tokens -= cost;
    return true;
}

bool TokenBucket::isFullAt(platform::MonotonicTime now) const {
    const double elapsed = now > last ? platform::Seconds(now - last).count() : 0.0;
    return tokens + elapsed * perSecond >= capacity;
}

namespace {

TokenBucket fullBucket(double capacity, double perSecond, platform::MonotonicTime now) {
    return TokenBucket{capacity, perSecond, capacity, now};
}

}  // namespace

ReplyBudget::ReplyBudget(Limits limits)
    : limits_(limits), total_(fullBucket(limits.totalBurst, limits.totalRate, platform::Clock::now())) {}

bool ReplyBudget::admit(const std::string& source, double cost, platform::MonotonicTime now) {
    std::lock_guard lock(mutex_);
    auto found = sources_.find(source);
    if (found == sources_.end()) {
        if (sources_.size() >= limits_.maxSources) {
            // A source whose bucket has filled up again is the same as one never seen.
            std::erase_if(sources_, [now](const auto& entry) { return entry.second.isFullAt(now); });
            if (sources_.size() >= limits_.maxSources) return false;
        }
        found = sources_.emplace(source, fullBucket(limits_.perSourceBurst, limits_.perSourceRate, now)).first;
    }
    TokenBucket& own = found->second;
    TokenBucket ownBefore = own;
    if (!own.take(cost, now)) return false;
    if (!total_.take(cost, now)) {
        own = ownBefore;
        return false;
    }
    return true;
}

std::string loggableText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) continue;
        out += c;
    }
    return out;
}

LogThrottle::LogThrottle(double lines, platform::Seconds interval)
    : bucket_(fullBucket(lines, lines / interval.count(), platform::Clock::now())) {}

std::optional<std::string> LogThrottle::pass(const std::string& line, platform::MonotonicTime now) {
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

LogThrottle& peerRequestLog() {
    static LogThrottle throttle(20, platform::Seconds(10));
    return throttle;
}

}  // namespace corvix::mediaserver
