/*
 * Implements a throttle, a one-shot gate and named operation queues. The timer's last time and the
 * count of tracked operations change only inside access(), and the gate's flag only under the
 * gate's own mutex.
 */
#include "Corvix/core/Locks.h"

#include "Corvix/core/SourceNames.h"

#include <cmath>
#include <condition_variable>

namespace corvix {

DelayTimer::DelayTimer(double delay, bool fireFirstTime)
    : delay_(delay),
      last_(fireFirstTime ? std::nullopt : std::optional(platform::Clock::current()->wallNow())) {}

bool DelayTimer::hasElapsed() {
    return last_.access([this](std::optional<platform::WallTime>& last) {
        const auto now = platform::Clock::current()->wallNow();
        const auto period = std::chrono::duration_cast<std::chrono::system_clock::duration>(platform::Seconds(delay_));
        // The comparison is strict: with a delay of 2, a true answer at 10 s gives false at 12 s
        // and true just after. Test and update share one access() call, so two threads cannot both
        // pass on the same old time.
        if (!last || now - *last > period || *last - now > period) {
            last = now;
            return true;
        }
        return false;
    });
}

struct Blocker::Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool isOpen = false;
};

Blocker::Blocker() : gate_(std::make_shared<Gate>()) {}

void Blocker::wait() {
    std::unique_lock lock(gate_->mutex);
    // The flag is never reset, so a wait() that comes after unblock() returns at once.
    gate_->opened.wait(lock, [this] { return gate_->isOpen; });
}

void Blocker::unblock() {
    {
        std::lock_guard lock(gate_->mutex);
        gate_->isOpen = true;
    }
    gate_->opened.notify_all();
}

std::string queueName(std::string_view label, const std::source_location& location) {
    if (!label.empty()) return std::string(label);
    return sourceFileBaseName(location.file_name()) + " #" + std::to_string(location.line());
}

SerialQueue::SerialQueue(std::string_view label, std::source_location location)
    : platform::OperationQueue(queueName(label, location), 1) {
    setQualityOfService(platform::QualityOfService::userInteractive);
}

void TrackableOperationQueue::addTrackedOperation(std::function<void()> block) {
    // Counted before it is queued, so waiting operations are included. The operation shares
    // ownership of the counter and can still lower it after the queue object is gone.
    activeOperations_->access([](int& count) { ++count; });
    addOperation([counter = activeOperations_, block = std::move(block)] {
        block();
        counter->access([](int& count) { --count; });
    });
}

}  // namespace corvix
