#pragma once
// The bench servers' main loop: the main queue runs (the servers report their
// activity there) until the script that started them closes their standard
// input.

#include "platform/foundation/MainRunLoop.h"

#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

// The main thread sleeps until work is posted or the input closes, with no
// timed wake-ups: the benchmarks charge the server every bit of CPU it spends
// during a fetch, and a loop that looked every few milliseconds would count
// there although the application's own event loop never does so.
inline void runMainUntilStandardInputCloses() {
    struct Wake {
        std::mutex mutex;
        std::condition_variable woken;
        bool posted = false;
        bool done = false;
    };
    // Shared with the wake-up handler: a server thread may still be calling a
    // copy of it after this function has returned.
    const auto wake = std::make_shared<Wake>();
    auto& loop = platform::MainRunLoop::shared();
    loop.setWakeUpHandler([wake] {
        {
            std::lock_guard lock(wake->mutex);
            wake->posted = true;
        }
        wake->woken.notify_one();
    });
    std::thread watcher([wake] {
        char byte;
        while (::read(STDIN_FILENO, &byte, 1) > 0) {
        }
        {
            std::lock_guard lock(wake->mutex);
            wake->done = true;
        }
        wake->woken.notify_one();
    });
    while (true) {
        loop.runPending();
        std::unique_lock lock(wake->mutex);
        wake->woken.wait(lock, [&wake] { return wake->posted || wake->done; });
        if (wake->done) break;
        wake->posted = false;
    }
    loop.setWakeUpHandler(nullptr);
    loop.runPending();
    watcher.join();
}
