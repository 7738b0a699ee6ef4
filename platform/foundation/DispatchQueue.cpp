/*
 * Offers a dispatch-queue interface on top of OperationQueue: each block becomes an operation, and
 * a serial queue is one whose concurrency limit is 1. The main and global queues are created on
 * first use and never destroyed. Delayed blocks wait in the shared Timers and join the queue when
 * they fall due, so they then take their turn behind work already there.
 */
#include "platform/foundation/DispatchQueue.h"

#include "platform/foundation/MainRunLoop.h"
#include "platform/foundation/Timers.h"

#include <cassert>
#include <optional>

namespace platform {

// label_ is read again to build queue_, so it has to be declared before queue_ in the class.
DispatchQueue::DispatchQueue(std::string label, Kind kind, QualityOfService qos)
    : label_(std::move(label)),
      queue_(std::make_shared<OperationQueue>(label_, kind == Kind::serial ? 1 : OperationQueue::kDefaultMaxConcurrentOperationCount)) {
    queue_->setQualityOfService(qos);
}

// The empty deleter makes this a borrowed pointer: the main OperationQueue is not owned here and
// must not be deleted.
DispatchQueue::DispatchQueue(MainTag)
    : label_("com.apple.main-thread"), queue_(&OperationQueue::main(), [](OperationQueue*) {}) {}

DispatchQueue::~DispatchQueue() = default;

DispatchQueue& DispatchQueue::main() {
    static DispatchQueue* queue = new DispatchQueue(MainTag{});  // lives for the whole run
    return *queue;
}

DispatchQueue& DispatchQueue::global(QualityOfService qos) {
    // Indexed by the numeric value of QualityOfService, so the entries must stay in the enum's
    // order.
    static DispatchQueue* queues[5] = {
        new DispatchQueue("global.userInteractive", Kind::concurrent, QualityOfService::userInteractive),
        new DispatchQueue("global.userInitiated", Kind::concurrent, QualityOfService::userInitiated),
        new DispatchQueue("global.default", Kind::concurrent, QualityOfService::defaultQoS),
        new DispatchQueue("global.utility", Kind::concurrent, QualityOfService::utility),
        new DispatchQueue("global.background", Kind::concurrent, QualityOfService::background),
    };
    return *queues[static_cast<int>(qos)];
}

void DispatchQueue::async(std::function<void()> block) { queue_->addOperation(std::move(block)); }

void DispatchQueue::sync(const std::function<void()>& block) {
    // On the main thread, waiting for the main queue would block the very thread that has to run
    // the block, so it runs at once, ahead of anything queued.
    if (queue_.get() == &OperationQueue::main() && MainRunLoop::isMainThread()) {
        block();
        return;
    }
    // The same self-wait on another serial queue would never end; the assertion stops it in builds
    // that keep assertions.
    assert(!(isCurrent() && queue_->maxConcurrentOperationCount() == 1) && "sync onto the current serial queue");
    // The operation refers to the caller's `block` without copying it, which holds only because
    // this call waits until the operation has finished.
    auto operation = queue_->addOperation([&block] { block(); });
    operation->waitUntilFinished();
}

void DispatchQueue::asyncAfter(Seconds delay, std::function<void()> block) {
    if (delay <= Seconds::zero()) {
        async(std::move(block));
        return;
    }
    // A queue destroyed before the delay has passed runs nothing more.
    Timers::shared().scheduleAfter(delay, [weakQueue = std::weak_ptr<OperationQueue>(queue_),
                                           block = std::move(block)]() mutable {
        // The timer holds a weak reference, so a pending delay does not keep the queue alive.
        if (auto queue = weakQueue.lock()) queue->addOperation(std::move(block));
    });
}

bool DispatchQueue::isCurrent() const { return OperationQueue::current() == queue_.get(); }

}  // namespace platform
