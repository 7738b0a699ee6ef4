#pragma once
// The bench servers' main loop: the main queue runs (the servers report their
// activity there) until the script that started them closes their standard
// input.

#include "platform/foundation/MainRunLoop.h"

#include <unistd.h>

#include <atomic>
#include <thread>

inline void runMainUntilStandardInputCloses() {
    std::atomic<bool> done{false};
    std::thread watcher([&done] {
        char byte;
        while (::read(STDIN_FILENO, &byte, 1) > 0) {
        }
        done = true;
    });
    platform::MainRunLoop::shared().runUntil([&done] { return done.load(); }, platform::Seconds(24 * 3600));
    watcher.join();
}
