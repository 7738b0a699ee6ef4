#pragma once
// The cancel target of a task that stops at its next check of a flag: a walk, a
// deletion, an index build. The user's cancel (ActivityItem::cancel, main
// thread) raises it; the task may raise it itself (on its first failure) and
// checks it from its own thread.

#include "Corvix/core/ActivityItem.h"

#include <atomic>

namespace corvix {

class ActivityCancelFlag final : public ActivityItemCancelProtocol {
public:
    void cancel(ActivityItem&) override { raise(); }

    // Any thread.
    void raise() { raised_.store(true, std::memory_order_release); }
    bool isRaised() const { return raised_.load(std::memory_order_acquire); }

private:
    std::atomic<bool> raised_{false};
};

}  // namespace corvix
