/*
 * Limits replies with two token buckets, one per source and one shared by all sources, and cleans
 * and throttles what peers' requests write to the log.
 */
#include "Corvix/mediaserver/PeerLimits.h"

#include <algorithm>

namespace corvix::mediaserver {

namespace {

TokenBucket fullBucket(double capacity, double perSecond, platform::MonotonicTime now) {
    return TokenBucket::full(capacity, perSecond, now);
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
    // The source pays first; if the shared bucket then refuses, this copy gives its tokens back.
    // With 10 tokens of its own, a cost of 5 and only 3 left in total, the source keeps its 10.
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
        // The comparison needs the unsigned value: as a signed char, the bytes of UTF-8 text from
        // 0x80 up would be negative and be dropped.
        if (byte < 0x20 || byte == 0x7f) continue;
        out += c;
    }
    return out;
}

LogThrottle& peerRequestLog() {
    static LogThrottle throttle(20, platform::Seconds(10));
    return throttle;
}

}  // namespace corvix::mediaserver
