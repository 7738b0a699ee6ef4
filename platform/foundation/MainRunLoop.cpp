/*
 * Queues work from any thread and runs it, oldest first, on the thread that calls one of the run
 * methods. The mutex guards the queue and the wake-up handler, but is released before work or the
 * handler is called, so either may post again. The run methods do not check their thread;
 * isMainThread is for callers to ask.
 */
#include "platform/foundation/MainRunLoop.h"

#include <atomic>

namespace platform {
namespace {
// Static initialisation runs on the thread that starts the program.
std::atomic<std::thread::id> gMainThreadId{std::this_thread::get_id()};
}  // namespace

MainRunLoop& MainRunLoop::shared() {
    // Never destroyed: worker threads may still post while the program exits.
    static MainRunLoop* loop = new MainRunLoop();
    return *loop;
}

void MainRunLoop::post(std::function<void()> work) {
    std::function<void()> wakeUp;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
        wakeUp = wakeUp_;
    }
    posted_.notify_all();
    if (wakeUp) wakeUp();
}

bool MainRunLoop::runOne() {
    std::function<void()> work;
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return false;
        // Taken off the queue before it runs, so a nested run from inside the work cannot run it
        // again.
        work = std::move(queue_.front());
        queue_.pop_front();
    }
    work();
    return true;
}

std::size_t MainRunLoop::runPending() {
    std::size_t ran = 0;
    while (runOne()) ++ran;
    return ran;
}

bool MainRunLoop::runUntil(const std::function<bool()>& done, Seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout);
    while (true) {
        runPending();
        if (done()) return true;
        std::unique_lock lock(mutex_);
        // Work posted since runPending has already sent its notification; waiting now would miss
        // it.
        if (!queue_.empty()) continue;
        // Sleeps at most 20 ms at a time, because done() may turn true without a post. A timeout
        // of 50 ms is waited in about three slices.
        if (posted_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() +
                                                            std::chrono::milliseconds(20))) ==
                std::cv_status::timeout &&
            std::chrono::steady_clock::now() >= deadline) {
            // runPending takes the same mutex, so it must be free first.
            lock.unlock();
            runPending();
            return done();
        }
    }
}

std::size_t MainRunLoop::runQueued() {
    std::size_t queued;
    {
        std::lock_guard lock(mutex_);
        // Work posted while these run waits for the next call: three items that each post another
        // run as three and leave three, where runPending would go on.
        queued = queue_.size();
    }
    std::size_t ran = 0;
    while (ran < queued && runOne()) ++ran;
    return ran;
}

void MainRunLoop::runFor(Seconds duration) {
    runUntil([] { return false; }, duration);
}

void MainRunLoop::setWakeUpHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    wakeUp_ = std::move(handler);
}

std::size_t MainRunLoop::pendingCount() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

bool MainRunLoop::isMainThread() { return std::this_thread::get_id() == gMainThreadId.load(); }

void MainRunLoop::adoptCurrentThreadAsMain() { gMainThreadId.store(std::this_thread::get_id()); }

}  // namespace platform
