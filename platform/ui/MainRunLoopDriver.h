#pragma once
// Runs the main run loop from the Qt event loop: work posted to the main queue
// (from any thread) runs on the GUI thread inside Qt's loop, in the order it was
// posted, between Qt's own events. Posts are coalesced: however many arrive, one
// Qt event is waiting at a time, and its handler runs what was queued when it
// began; work posted meanwhile gets the next turn, after Qt's pending events.

#include <memory>

class QObject;

namespace platform {

class MainRunLoopDriver {
public:
    // Requires: a QCoreApplication exists and this runs on its (the GUI) thread,
    // which must be the main run loop's main thread. Work already queued runs on
    // the loop's next turn.
    MainRunLoopDriver();
    // Stops driving; work posted afterwards waits for another driver or a manual pump.
    ~MainRunLoopDriver();
    MainRunLoopDriver(const MainRunLoopDriver&) = delete;
    MainRunLoopDriver& operator=(const MainRunLoopDriver&) = delete;

private:
    struct State;
    std::shared_ptr<State> state_;
    std::unique_ptr<QObject> receiver_;
};

}  // namespace platform
