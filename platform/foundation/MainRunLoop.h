#pragma once
// The main thread's run loop: one FIFO of work that must run on the main thread
// ("main queue" and "main operation queue" both post here). The Qt application
// drives it from its event loop through the wake-up handler; tests and the
// command-line driver pump it by hand with runUntil().

#include "platform/foundation/Clock.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

class MainRunLoop {
public:
    static MainRunLoop& shared();

    // Queues `work` to run on the main thread after everything queued before it.
    // Callable from any thread, the main thread included (never runs inline).
    void post(std::function<void()> work);

    // Runs what is queued now, and what that work queues in turn, until the queue
    // is empty. Main thread only. Returns how many items ran.
    std::size_t runPending();

    // Runs only the work queued when it is called; work queued meanwhile waits
    // for the next call. Main thread only. Returns how many items ran. The Qt
    // driver runs the queue this way, so that work which keeps queueing more
    // never holds Qt's own events (painting, input, timers) back.
    std::size_t runQueued();

    // Pumps the queue until `done()` answers true or `timeout` of real time has
    // passed, sleeping while nothing is queued. Main thread only. Returns done().
    bool runUntil(const std::function<bool()>& done, Seconds timeout = Seconds(10));

    // Pumps the queue for `duration` of real time. Main thread only.
    void runFor(Seconds duration);

    // Called, from the posting thread, whenever work is posted; the Qt driver
    // uses it to schedule runPending() on the GUI thread. nullptr removes it.
    void setWakeUpHandler(std::function<void()> handler);

    // Number of items waiting.
    std::size_t pendingCount() const;

    // The main thread is the thread that started the program (or the one that
    // called adoptCurrentThreadAsMain()).
    static bool isMainThread();
    static void adoptCurrentThreadAsMain();

private:
    MainRunLoop() = default;
    bool runOne();

    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> queue_;
    std::function<void()> wakeUp_;
};

}  // namespace platform
