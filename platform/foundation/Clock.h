#pragma once
// The program's two clocks: a monotonic one for delays and throttles, and the
// wall clock for dates. Tests replace both with a ManualClock so that rules like
// "at most every 0.25 seconds" are checked without sleeping.

#include <chrono>
#include <memory>
#include <mutex>

namespace platform {

using MonotonicTime = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;
using Seconds = std::chrono::duration<double>;

class Clock {
public:
    virtual ~Clock() = default;
    virtual MonotonicTime monotonicNow() const = 0;
    virtual WallTime wallNow() const = 0;
    // True for a clock that moves only when told to; timers then fire from advance().
    virtual bool isManual() const { return false; }

    // The clock in use. Thread-safe.
    static std::shared_ptr<Clock> current();
    // Installs a clock (nullptr restores the system clock). For tests.
    static void setCurrent(std::shared_ptr<Clock> clock);

    static MonotonicTime now() { return current()->monotonicNow(); }
};

class SystemClock final : public Clock {
public:
    MonotonicTime monotonicNow() const override { return std::chrono::steady_clock::now(); }
    WallTime wallNow() const override { return std::chrono::system_clock::now(); }
};

// A clock that stands still until advance() moves both readings. Timers that
// fall due are fired on the thread calling advance(), before it returns.
class ManualClock final : public Clock {
public:
    explicit ManualClock(WallTime wallStart = std::chrono::system_clock::now());
    MonotonicTime monotonicNow() const override;
    WallTime wallNow() const override;
    bool isManual() const override { return true; }

    void advance(Seconds by);
    // Moves only the wall clock (as when the user changes the system time).
    void setWall(WallTime wall);

private:
    mutable std::mutex mutex_;
    MonotonicTime monotonic_;
    WallTime wall_;
};

// Installs a ManualClock for the lifetime of the object.
class ScopedManualClock {
public:
    explicit ScopedManualClock(WallTime wallStart = std::chrono::system_clock::now());
    ~ScopedManualClock();
    ScopedManualClock(const ScopedManualClock&) = delete;
    ScopedManualClock& operator=(const ScopedManualClock&) = delete;
    ManualClock& clock() { return *clock_; }
    void advance(Seconds by) { clock_->advance(by); }

private:
    std::shared_ptr<ManualClock> clock_;
};

}  // namespace platform
