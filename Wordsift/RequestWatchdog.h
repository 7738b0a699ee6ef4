#pragma once
// The service's last line of defence against a file that hangs a reader: the
// engine checks its time limit only between pages, chunks and words, so a single
// call that never returns would hold the application's request forever. When a
// request runs longer than its limit plus a grace period, the watchdog ends the
// process; the application sees an interrupted connection, and sends each of
// the requests that were running again on its own, so that only this file is
// lost. Requests that run side by side each have a slot of their own.

#include "platform/foundation/Clock.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace wordsift {

class RequestWatchdog {
public:
    // A request may run for `limit` + `grace` of real time; `slots` requests
    // may run at once.
    RequestWatchdog(platform::Seconds limit, platform::Seconds grace, std::size_t slots = 1);
    ~RequestWatchdog();
    RequestWatchdog(const RequestWatchdog&) = delete;
    RequestWatchdog& operator=(const RequestWatchdog&) = delete;

    // `slot` below the number of slots; a slot holds one request at a time.
    void requestStarted(std::size_t slot = 0);
    void requestEnded(std::size_t slot = 0);

private:
    void watch();

    const std::chrono::steady_clock::duration allowed_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::optional<std::chrono::steady_clock::time_point>> deadlines_;  // one for each slot
    bool idle_ = false;  // the watcher waits without a deadline
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace wordsift
