#include "Wordsift/RequestWatchdog.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace wordsift {

RequestWatchdog::RequestWatchdog(platform::Seconds limit, platform::Seconds grace)
    // Real time, not the program's clock: a hung reader does not wait for tests.
    : allowed_(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::min(limit + grace, platform::Seconds(1e9)))),
      thread_([this] { watch(); }) {}

RequestWatchdog::~RequestWatchdog() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

// A request's deadline is never earlier than the one before it, so a watcher
// asleep until an earlier deadline wakes in time to look at the current one:
// only a watcher asleep without any deadline is woken, and the end of a request
// wakes nobody. A search's requests so cost the watcher no wake-ups.
void RequestWatchdog::requestStarted() {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        deadline_ = std::chrono::steady_clock::now() + allowed_;
        wake = idle_;
    }
    if (wake) changed_.notify_all();
}

void RequestWatchdog::requestEnded() {
    std::lock_guard lock(mutex_);
    deadline_.reset();
}

void RequestWatchdog::watch() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (!deadline_) {
            idle_ = true;
            changed_.wait(lock);
            idle_ = false;
            continue;
        }
        const auto deadline = *deadline_;
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && deadline_ == deadline && !stopping_) {
            std::fputs("wordsift: a request ran past its time limit; ending the service\n", stderr);
            std::fflush(stderr);
            ::_exit(EXIT_FAILURE);
        }
    }
}

}  // namespace wordsift
