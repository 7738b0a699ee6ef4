#pragma once
// The system log: where the program reports failures of its own machinery
// (the logger, store saves, timing lines), apart from the user's log files.
// Lines go to standard error; tests may capture them.

#include <chrono>
#include <functional>
#include <map>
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
    // interval ago; answers whether it did.
    bool log(std::string_view kind, std::string_view line);

private:
    struct Kind {
        std::chrono::steady_clock::time_point lastLogged;
        std::size_t heldBack = 0;
    };
    const std::chrono::steady_clock::duration interval_;
    std::mutex mutex_;
    std::map<std::string, Kind, std::less<>> kinds_;
};

}  // namespace platform
