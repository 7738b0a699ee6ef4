#pragma once
// Small guards for state shared between threads: a semaphore used as a mutex
// (Lock), a value behind one (Locked), a throttle (DelayTimer), a one-shot gate
// (Blocker) and the named queues every subsystem creates its background work on.

#include "platform/foundation/Date.h"
#include "platform/foundation/OperationQueue.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

namespace corvix {

// A mutual-exclusion lock, not re-entrant: a function run under it must not take
// the same lock again. (A mutex rather than a semaphore: every release of
// libstdc++'s semaphore is a system call, and this lock guards hot paths.)
class Lock {
public:
    // Runs `fn` holding the lock and answers its result; the lock is released also
    // when `fn` throws.
    template <class F>
    decltype(auto) exclusive(F&& fn) const {
        std::lock_guard guard(mutex_);
        return std::forward<F>(fn)();
    }

    // Never waits: true when somebody holds the lock at this moment.
    bool isAlreadyAquired() const {
        if (mutex_.try_lock()) {
            mutex_.unlock();
            return false;
        }
        return true;
    }

private:
    mutable std::mutex mutex_;
};

// A value that is read and changed only under its lock.
template <class T>
class Locked {
public:
    explicit Locked(T value = T()) : value_(std::move(value)) {}
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    // A copy taken under the lock. A read-modify-write must be one access() call.
    T value() const {
        return lock_.exclusive([this] { return value_; });
    }

    // Calls `fn(T&)` under the lock and answers its result.
    template <class F>
    decltype(auto) access(F&& fn) {
        return lock_.exclusive([&]() -> decltype(auto) { return std::forward<F>(fn)(value_); });
    }
    template <class F>
    decltype(auto) access(F&& fn) const {
        return lock_.exclusive([&]() -> decltype(auto) { return std::forward<F>(fn)(static_cast<const T&>(value_)); });
    }

    bool isAlreadyAquired() const { return lock_.isAlreadyAquired(); }

private:
    Lock lock_;
    T value_;
};

// Answers true at most once per `delay` seconds: a throttle for progress reports.
class DelayTimer {
public:
    // With fireFirstTime the first hasElapsed() answers true; without it the
    // period starts now.
    explicit DelayTimer(double delay, bool fireFirstTime = true);

    // True (and the period starts again) when more than `delay` seconds lie between
    // now and the last true answer, either way, so a clock set back also counts.
    bool hasElapsed();

    double delay() const { return delay_; }

private:
    double delay_;
    // Kept in the wall clock's integer ticks so that "exactly the period" compares
    // exactly; none stands for the distant past.
    Locked<std::optional<platform::WallTime>> last_;
};

// A one-shot gate: wait() blocks until unblock() has been called, from any thread.
class Blocker {
public:
    Blocker();
    // Requires: not on the thread that is to call unblock().
    void wait();
    void unblock();

private:
    // A mutex and a condition, not a suspended queue: unblocking a queue
    // started a worker thread for nothing but an empty operation.
    struct Gate;
    std::shared_ptr<Gate> gate_;
};

// The name a queue gets from its label, or from its call site when the label is
// empty: "FinderSelection #19".
std::string queueName(std::string_view label, const std::source_location& location);

// An operation queue that runs one operation at a time at user-interactive priority.
class SerialQueue : public platform::OperationQueue {
public:
    explicit SerialQueue(std::string_view label, std::source_location location = std::source_location::current());
};

// An operation queue that counts the operations added through addTrackedOperation.
class TrackableOperationQueue : public platform::OperationQueue {
public:
    explicit TrackableOperationQueue(std::string name = {}, int maxConcurrent = kDefaultMaxConcurrentOperationCount)
        : platform::OperationQueue(std::move(name), maxConcurrent) {}

    int trackedOperationsCount() const { return activeOperations_->value(); }
    void addTrackedOperation(std::function<void()> block);

private:
    std::shared_ptr<Locked<int>> activeOperations_ = std::make_shared<Locked<int>>(0);
};

// A queue of type Q (OperationQueue or a subclass) with a maximum concurrency,
// named like SerialQueue; the priority stays at the default.
template <class Q = platform::OperationQueue>
std::unique_ptr<Q> makeOperationQueue(int maxConcurrent, std::string_view name,
                                      std::source_location location = std::source_location::current()) {
    auto queue = std::make_unique<Q>();
    queue->setMaxConcurrentOperationCount(maxConcurrent);
    queue->setName(queueName(name, location));
    return queue;
}

}  // namespace corvix
