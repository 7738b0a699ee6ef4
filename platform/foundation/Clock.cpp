/*
 * Holds the one clock the program reads and lets a manual clock take its place. The slot is
 * guarded by a mutex, and readers get a shared pointer, so a clock being read outlives its
 * replacement. Installing or advancing a clock also tells the shared Timers, which keeps pending
 * timers in step.
 */
#include "platform/foundation/Clock.h"

#include "platform/foundation/Timers.h"

namespace platform {
namespace {
// Neither is ever destroyed: throttles and timers on worker threads read the
// clock, and such a thread may still run while the program's statics go.
std::mutex& clockMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
std::shared_ptr<Clock>& clockSlot() {
    static auto* clock = new std::shared_ptr<Clock>(std::make_shared<SystemClock>());
    return *clock;
}
}  // namespace

std::shared_ptr<Clock> Clock::current() {
    std::lock_guard lock(clockMutex());
    return clockSlot();
}

void Clock::setCurrent(std::shared_ptr<Clock> clock) {
    {
        // The inner scope drops the lock before Timers is told: code reached from there may call
        // current(), which takes the same mutex.
        std::lock_guard lock(clockMutex());
        clockSlot() = clock ? std::move(clock) : std::make_shared<SystemClock>();
    }
    Timers::shared().clockChanged();
}

ManualClock::ManualClock(WallTime wallStart)
    : monotonic_(std::chrono::steady_clock::now()), wall_(wallStart) {}

MonotonicTime ManualClock::monotonicNow() const {
    std::lock_guard lock(mutex_);
    return monotonic_;
}

WallTime ManualClock::wallNow() const {
    std::lock_guard lock(mutex_);
    return wall_;
}

void ManualClock::advance(Seconds by) {
    {
        std::lock_guard lock(mutex_);
        monotonic_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(by);
        wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(by);
    }
    // Called with mutex_ released, so that timer callbacks can read this clock.
    Timers::shared().fireDue();
}

void ManualClock::setWall(WallTime wall) {
    std::lock_guard lock(mutex_);
    wall_ = wall;
}

ScopedManualClock::ScopedManualClock(WallTime wallStart)
    : clock_(std::make_shared<ManualClock>(wallStart)) {
    Clock::setCurrent(clock_);
}

// Brings back the system clock, not whichever clock was installed before.
ScopedManualClock::~ScopedManualClock() { Clock::setCurrent(nullptr); }

}  // namespace platform
