#pragma once
// A repeating timer whose ticks run on the main thread, over the program's
// timer thread (so a manual clock drives it in tests). The next interval starts
// when a tick has run. Ends when destroyed; a tick already on its way to the
// main queue then does nothing. Made and destroyed on the main thread.

#include <atomic>
#include <functional>
#include <memory>

namespace corvix {

class RepeatingMainTimer {
public:
    RepeatingMainTimer(double interval, std::function<void()> tick);
    ~RepeatingMainTimer();
    RepeatingMainTimer(const RepeatingMainTimer&) = delete;
    RepeatingMainTimer& operator=(const RepeatingMainTimer&) = delete;

private:
    struct State;
    static void schedule(const std::shared_ptr<State>& state);
    std::shared_ptr<State> state_;
};

}  // namespace corvix
