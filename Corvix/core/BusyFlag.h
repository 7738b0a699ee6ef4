#pragma once
// A busy flag on a binary semaphore. None of its operations ever waits.

#include <semaphore>

namespace corvix {

class BusyFlag {
public:
    // A free flag (the semaphore's count is 1).
    static BusyFlag SemaphoreNotBusy() { return BusyFlag(); }
    BusyFlag() = default;
    BusyFlag(BusyFlag&&) = delete;

    // Takes the flag when free: true then (the caller must call nolongerBusy()).
    bool isIdle() { return semaphore_.try_acquire(); }
    // The opposite reading: true when it was taken; when false the caller now holds it.
    bool isBusy() { return !semaphore_.try_acquire(); }
    void nolongerBusy() { semaphore_.release(); }
    // Takes the flag when it is free; nothing when it is taken.
    void set() { (void)semaphore_.try_acquire(); }
    // Whether the flag is taken, leaving it as it was.
    bool isSet() {
        if (semaphore_.try_acquire()) {
            semaphore_.release();
            return false;
        }
        return true;
    }

private:
    std::binary_semaphore semaphore_{1};
};

}  // namespace corvix
