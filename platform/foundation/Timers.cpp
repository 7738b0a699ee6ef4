/*
 * Runs delayed callbacks from a map ordered by deadline, on one thread that sleeps until the
 * earliest is due. Scheduling and stopping change the state under mutex_ and then wake that
 * thread, which looks at everything afresh. Callbacks run with the mutex released, so they may
 * schedule or cancel timers themselves.
 */
#include "platform/foundation/Timers.h"

#include <vector>

namespace platform {

Timers& Timers::shared() {
    static Timers timers;
    return timers;
}

// thread_ is declared last, so the mutex, map and flags that run() uses exist before the thread
// starts.
Timers::Timers() : thread_([this] { run(); }) {}

Timers::~Timers() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

Timers::TimerId Timers::schedule(MonotonicTime deadline, std::function<void()> fire) {
    TimerId id;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
        pending_.emplace(deadline, std::make_pair(id, std::move(fire)));
    }
    wake_.notify_all();
    return id;
}

Timers::TimerId Timers::scheduleAfter(Seconds delay, std::function<void()> fire) {
    auto deadline = Clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(delay);
    return schedule(deadline, std::move(fire));
}

bool Timers::cancel(TimerId id) {
    std::lock_guard lock(mutex_);
    // The map is ordered by deadline, not by id, hence the linear search. A timer that fireDue()
    // has already taken out is not found, even if its callback has yet to run.
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (it->second.first == id) {
            pending_.erase(it);
            return true;
        }
    }
    return false;
}

void Timers::fireDue() {
    std::vector<std::function<void()>> due;
    {
        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        while (!pending_.empty() && pending_.begin()->first <= now) {
            due.push_back(std::move(pending_.begin()->second.second));
            pending_.erase(pending_.begin());
        }
    }
    for (auto& fire : due) fire();
}

void Timers::clockChanged() { wake_.notify_all(); }

void Timers::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        auto clock = Clock::current();
        if (pending_.empty() || clock->isManual()) {
            // Under a manual clock the timers fire from advance(), not from here.
            wake_.wait(lock);
            continue;
        }
        const auto next = pending_.begin()->first;
        const auto now = clock->monotonicNow();
        if (next > now) {
            // The system clock is steady_clock, so the deadline can be waited for directly.
            wake_.wait_until(lock, next);
            continue;
        }
        // fireDue() locks the same non-recursive mutex, so it has to be released first.
        lock.unlock();
        fireDue();
        lock.lock();
    }
}

}  // namespace platform
