#pragma once
// The service's last line of defence against a file that hangs a reader: the
// engine checks its time limit only between pages, chunks and words, so a single
// call that never returns would hold the application's request forever. When a
// request runs longer than its limit plus a grace period, the watchdog ends the
// process; the application sees an interrupted connection, which costs this one
// file.

#include "platform/foundation/Clock.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace wordsift {

class RequestWatchdog {
public:
    // A request may run for `limit` + `grace` of real time.
    RequestWatchdog(platform::Seconds limit, platform::Seconds grace);
    ~RequestWatchdog();
    RequestWatchdog(const RequestWatchdog&) = delete;
    RequestWatchdog& operator=(const RequestWatchdog&) = delete;

    void requestStarted();
    void requestEnded();

private:
    void watch();

    const std::chrono::steady_clock::duration allowed_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    bool idle_ = false;  // the watcher waits without a deadline
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace wordsift
