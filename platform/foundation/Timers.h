#pragma once
// One shared timer thread for every delayed call of the program (asyncAfter,
// keyed delayed blocks, repeating timers): waiting never costs a thread per
// request and never blocks the main thread.

#include "platform/foundation/Clock.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace platform {

class Timers {
public:
    using TimerId = std::uint64_t;

    static Timers& shared();

    // Calls `fire` on the timer thread (or, under a ManualClock, on the thread that
    // advances it) once the clock reaches `deadline`. `fire` must be short: it
    // normally hands work to a queue. Thread-safe.
    TimerId schedule(MonotonicTime deadline, std::function<void()> fire);
    TimerId scheduleAfter(Seconds delay, std::function<void()> fire);
    // Drops a timer that has not fired yet; returns whether it was dropped.
    bool cancel(TimerId id);

    // Fires every due timer on the calling thread. Called by ManualClock::advance.
    void fireDue();
    // Wakes the timer thread after the clock was replaced.
    void clockChanged();

    ~Timers();

private:
    Timers();
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::multimap<MonotonicTime, std::pair<TimerId, std::function<void()>>> pending_;
    TimerId nextId_ = 1;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace platform
