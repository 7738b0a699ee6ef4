#include "platform/ui/MainRunLoopDriver.h"

#include "platform/foundation/MainRunLoop.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <atomic>
#include <cassert>
#include <mutex>

namespace platform {
namespace {
const QEvent::Type kRunPendingEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
}  // namespace

// Shared with the wake-up handler, which runs on posting threads and may still be
// running when the driver goes away.
struct MainRunLoopDriver::State {
    std::mutex mutex;
    QObject* receiver = nullptr;  // guarded by mutex; none once the driver is gone
    std::atomic<bool> eventWaiting{false};

    void wakeUp() {
        if (eventWaiting.exchange(true)) return;
        std::lock_guard lock(mutex);
        if (receiver) {
            QCoreApplication::postEvent(receiver, new QEvent(kRunPendingEvent));
        } else {
            eventWaiting = false;
        }
    }
};

namespace {
class Receiver final : public QObject {
public:
    explicit Receiver(std::atomic<bool>& eventWaiting) : eventWaiting_(eventWaiting) {}

protected:
    void customEvent(QEvent* event) override {
        if (event->type() != kRunPendingEvent) return;
        // Cleared first, so that work posted while the queue runs asks for another
        // turn: Qt handles its own events in between, however fast work arrives.
        eventWaiting_ = false;
        MainRunLoop::shared().runQueued();
    }

private:
    std::atomic<bool>& eventWaiting_;
};
}  // namespace

MainRunLoopDriver::MainRunLoopDriver() : state_(std::make_shared<State>()) {
    assert(QCoreApplication::instance() != nullptr);
    assert(QThread::currentThread() == QCoreApplication::instance()->thread());
    assert(MainRunLoop::isMainThread());
    receiver_ = std::make_unique<Receiver>(state_->eventWaiting);
    {
        std::lock_guard lock(state_->mutex);
        state_->receiver = receiver_.get();
    }
    MainRunLoop::shared().setWakeUpHandler([state = state_] { state->wakeUp(); });
    if (MainRunLoop::shared().pendingCount() > 0) state_->wakeUp();
}

MainRunLoopDriver::~MainRunLoopDriver() {
    MainRunLoop::shared().setWakeUpHandler(nullptr);
    {
        std::lock_guard lock(state_->mutex);
        state_->receiver = nullptr;
    }
    // Events still posted to the receiver are dropped with it.
    receiver_.reset();
}

}  // namespace platform
