#include "Wordsift/RequestWatchdog.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace wordsift {

RequestWatchdog::RequestWatchdog(platform::Seconds limit, platform::Seconds grace, std::size_t slots)
    // Real time, not the program's clock: a hung reader does not wait for tests.
    : allowed_(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::min(limit + grace, platform::Seconds(1e9)))),
      deadlines_(std::max<std::size_t>(slots, 1)),
      thread_([this] { watch(); }) {}

RequestWatchdog::~RequestWatchdog() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

// A request's deadline is never earlier than any before it, whichever slot
// they ran in, so a watcher asleep until an earlier deadline wakes in time to
// look at the current ones: only a watcher asleep without any deadline is
// woken, and the end of a request wakes nobody. A search's requests so cost the
// watcher no wake-ups.
void RequestWatchdog::requestStarted(std::size_t slot) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        deadlines_.at(slot) = std::chrono::steady_clock::now() + allowed_;
        wake = idle_;
    }
    if (wake) changed_.notify_all();
}

void RequestWatchdog::requestEnded(std::size_t slot) {
    std::lock_guard lock(mutex_);
    deadlines_.at(slot).reset();
}

void RequestWatchdog::watch() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        std::optional<std::chrono::steady_clock::time_point> earliest;
        for (const auto& deadline : deadlines_) {
            if (deadline && (!earliest || *deadline < *earliest)) earliest = deadline;
        }
        if (!earliest) {
            idle_ = true;
            changed_.wait(lock);
            idle_ = false;
            continue;
        }
        if (std::chrono::steady_clock::now() >= *earliest) {
            std::fputs("wordsift: a request ran past its time limit; ending the service\n", stderr);
            std::fflush(stderr);
            ::_exit(EXIT_FAILURE);
        }
        changed_.wait_until(lock, *earliest);
    }
}

}  // namespace wordsift
