#pragma once
// Keeps the computer from idle sleep while the media server serves: a logind
// "idle" inhibitor lock taken over the system bus. The lock is the descriptor
// logind hands back; closing it releases the lock. Without a system bus or
// logind nothing is held: one line is logged and serving goes on.

#include <memory>

namespace corvix::mediaserver {

class IdleSleepInhibitor {
public:
    virtual ~IdleSleepInhibitor() = default;
    // Main thread. Answers whether a lock is held now; harmless when one is.
    virtual bool acquire() = 0;
    // Main thread. Harmless when none is held.
    virtual void release() = 0;
    virtual bool isHeld() const = 0;

    // logind's, on the system bus.
    static std::shared_ptr<IdleSleepInhibitor> logind();
};

}  // namespace corvix::mediaserver
