#pragma once
// The system log: where the program reports failures of its own machinery
// (the logger, store saves, timing lines), apart from the user's log files.
// Lines go to standard error; tests may capture them.

#include "platform/foundation/RateLimits.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace platform {

void systemLog(std::string_view message);

// Replaces the destination (nullptr restores standard error). For tests.
void setSystemLogSink(std::function<void(const std::string&)> sink);

// For lines that anyone on the network can cause at will (a refused
// connection, a failed handshake): the first line of each kind goes to the
// system log, then at most one a `interval`, which says how many like it were
// held back meanwhile. Any thread.
class SystemLogThrottle {
public:
    explicit SystemLogThrottle(std::chrono::steady_clock::duration interval = std::chrono::seconds(10))
        : interval_(interval) {}

    // Logs `line` unless a line of the same `kind` went out less than an
    // interval ago; answers whether it did. `kind` is a fixed text of the
    // caller's, never one a peer can vary.
    bool log(std::string_view kind, std::string_view line);

private:
    const std::chrono::steady_clock::duration interval_;
    std::mutex mutex_;
    // One line an interval for each kind.
    std::map<std::string, std::unique_ptr<LogThrottle>, std::less<>> kinds_;
};

}  // namespace platform
