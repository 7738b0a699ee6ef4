#pragma once
// Bounds on what peers on the local network can make the media server do in a
// given time: how many datagrams it sends them, and how many log lines their
// requests write (platform's token buckets and log throttle). Both are
// thread-safe and keep a bounded amount of state whatever the peers send.

#include "Corvix/core/Logger.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RateLimits.h"

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace corvix::mediaserver {

using platform::TokenBucket;

// Replies drawn by requests, counted per source address and in all.
class ReplyBudget {
public:
    struct Limits {
        double perSourceBurst = 10;
        double perSourceRate = 5;  // replies a second
        double totalBurst = 30;
        double totalRate = 15;
        // Sources remembered at once; a new one beyond them is refused until
        // an old one has been quiet long enough to be forgotten.
        std::size_t maxSources = 256;
    };
    ReplyBudget() : ReplyBudget(Limits{}) {}
    explicit ReplyBudget(Limits limits);

    // Whether `cost` replies to `source` fit in both budgets now; they are taken
    // from both when they do, from neither when they do not.
    bool admit(const std::string& source, double cost, platform::MonotonicTime now);

private:
    const Limits limits_;
    std::mutex mutex_;
    TokenBucket total_;
    std::unordered_map<std::string, TokenBucket> sources_;
};

// A peer's text with control characters (and DEL) removed, for the log: a line
// break in it would forge log lines of its own.
std::string loggableText(std::string_view text);

using platform::LogThrottle;

// The throttle of the lines that requests from peers write (what they ask,
// with which header values): at most 20 every 10 seconds, whatever the rate.
LogThrottle& peerRequestLog();
}  // namespace corvix::mediaserver

// Logs `message` with the caller's file, function and line, when logging is on
// and `throttle` lets it through. The message is not formed while logging is off.
#define LogThrottledFunc(throttle, message)                                                   \
    do {                                                                                    \
        if (::corvix::Logger::shouldLog.load(std::memory_order_relaxed)) {                  \
            if (auto passed = (throttle).pass((message), ::platform::Clock::now())) {       \
                ::corvix::logFunc(__FILE__, __LINE__, __func__, *passed);                   \
            }                                                                               \
        }                                                                                   \
    } while (0)
