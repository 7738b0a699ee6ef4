/*
 * Chains one-shot timers: a shot on the timer thread posts to the main queue, which runs the tick
 * and arms the next shot. The closures hold State through a shared pointer, so one that outlives
 * the timer object still finds the flag it has to check.
 */
#include "Corvix/results/RepeatingMainTimer.h"

#include "platform/foundation/MainRunLoop.h"
#include "platform/foundation/Timers.h"

namespace corvix {

struct RepeatingMainTimer::State {
    std::atomic<bool> valid{true};
    double interval = 0;
    std::function<void()> tick;  // main thread only
    std::atomic<platform::Timers::TimerId> timer{0};
};

RepeatingMainTimer::RepeatingMainTimer(double interval, std::function<void()> tick)
    : state_(std::make_shared<State>()) {
    state_->interval = interval;
    state_->tick = std::move(tick);
    schedule(state_);
}

RepeatingMainTimer::~RepeatingMainTimer() {
    state_->valid.store(false);
    platform::Timers::shared().cancel(state_->timer.load());
}

void RepeatingMainTimer::schedule(const std::shared_ptr<State>& state) {
    state->timer.store(platform::Timers::shared().scheduleAfter(platform::Seconds(state->interval), [state] {
        platform::MainRunLoop::shared().post([state] {
            if (!state->valid.load()) return;
            state->tick();
            // Read again, because the tick itself may have destroyed the timer.
            if (state->valid.load()) schedule(state);
        });
    }));
}

}  // namespace corvix
