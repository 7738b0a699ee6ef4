#include "platform/foundation/OperationQueue.h"

#include "platform/foundation/MainRunLoop.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {

namespace {

// The operations added to worker queues in the whole process and not finished
// yet, so that a program can let them end before its static objects (Qt's
// among them) go.
struct WorkerOperations {
    std::mutex mutex;
    std::condition_variable none;
    long outstanding = 0;
};

WorkerOperations& workerOperations() {
    static auto* operations = new WorkerOperations;  // never destroyed: workers may outlive main()
    return *operations;
}

void workerOperationsAdded(long count) {
    auto& operations = workerOperations();
    std::lock_guard lock(operations.mutex);
    operations.outstanding += count;
    if (operations.outstanding == 0) operations.none.notify_all();
}

}  // namespace

bool OperationQueue::letWorkersEnd(std::chrono::milliseconds timeout) {
    auto& operations = workerOperations();
    std::unique_lock lock(operations.mutex);
    return operations.none.wait_for(lock, timeout, [&] { return operations.outstanding == 0; });
}

// ---- Operation ----

void Operation::cancel() { cancelled_.store(true); }

void Operation::setName(std::string name) {
    std::lock_guard lock(mutex_);
    name_ = std::move(name);
}

std::string Operation::name() const {
    std::lock_guard lock(mutex_);
    return name_;
}

void Operation::setCompletionBlock(std::function<void()> block) {
    std::lock_guard lock(mutex_);
    completion_ = std::move(block);
}

void Operation::waitUntilFinished() {
    std::unique_lock lock(mutex_);
    finishedSignal_.wait(lock, [this] { return state_.load() == State::finished; });
}

void Operation::start() {
    State expected = State::ready;
    if (!state_.compare_exchange_strong(expected, State::executing)) return;
    if (!isCancelled()) main();
    std::function<void()> completion;
    {
        std::lock_guard lock(mutex_);
        state_.store(State::finished);
        completion = std::move(completion_);
    }
    finishedSignal_.notify_all();
    if (completion) completion();
}

// ---- OperationQueue ----

struct OperationQueue::State {
    mutable std::mutex mutex;
    std::condition_variable idle;
    std::deque<std::shared_ptr<Operation>> pending;
    std::vector<std::shared_ptr<Operation>> running;
    int maxConcurrent = kDefaultMaxConcurrentOperationCount;
    int workers = 0;      // live worker threads, idle ones included
    int idleWorkers = 0;  // workers waiting a moment for more work before they end
    int runByCallers = 0;  // operations of `running` run by runAndWait on their callers' threads
    int extraWhileWaiting = 0;
    int waiting = 0;  // running operations in a WaitingScope
    std::condition_variable workAvailable;
    bool stopping = false;
    bool suspended = false;
    bool isMain = false;
    std::string name;
    QualityOfService qos = QualityOfService::defaultQoS;
    OperationQueue* owner = nullptr;

    int effectiveMax() const {
        if (isMain) return 1;
        const int extra = std::min(waiting, extraWhileWaiting);
        if (maxConcurrent > 0) return maxConcurrent + extra;
        return processorCount() + extra;
    }

    // Read once for the process: each reading is a file read of sysfs, and this
    // is asked under the queue's lock for every operation a worker takes.
    static int processorCount() {
        static const int count = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
        return count;
    }
    bool isEmpty() const { return pending.empty() && running.empty(); }
};

namespace {
thread_local OperationQueue* tCurrentQueue = nullptr;

int niceFor(QualityOfService qos) {
    switch (qos) {
    case QualityOfService::utility: return 5;
    case QualityOfService::background: return 10;
    default: return 0;
    }
}
}  // namespace

OperationQueue::OperationQueue(std::string name, int maxConcurrent) : state_(std::make_shared<State>()) {
    state_->name = std::move(name);
    state_->maxConcurrent = maxConcurrent;
    state_->owner = this;
}

OperationQueue::OperationQueue(MainTag) : state_(std::make_shared<State>()) {
    state_->isMain = true;
    state_->name = "main";
    state_->qos = QualityOfService::userInteractive;
    state_->owner = this;
}

OperationQueue::~OperationQueue() {
    if (state_->isMain) return;
    std::unique_lock lock(state_->mutex);
    // A suspended queue would never drain; its leftovers are dropped.
    if (state_->suspended) {
        for (auto& op : state_->pending) op->cancel();
        state_->suspended = false;
        startWorkersLocked(lock);
    }
    state_->idle.wait(lock, [this] { return state_->isEmpty(); });
    state_->stopping = true;
    state_->workAvailable.notify_all();
    state_->idle.wait(lock, [this] { return state_->workers == 0; });
    state_->owner = nullptr;
}

OperationQueue& OperationQueue::main() {
    static OperationQueue* queue = new OperationQueue(MainTag{});  // lives for the whole run
    return *queue;
}

OperationQueue* OperationQueue::current() {
    if (tCurrentQueue) return tCurrentQueue;
    if (MainRunLoop::isMainThread()) return &main();
    return nullptr;
}

void OperationQueue::addOperation(std::shared_ptr<Operation> operation) {
    assert(operation);
    std::unique_lock lock(state_->mutex);
    if (state_->isMain) {
        // Each main-queue operation is its own run-loop item, so operations and
        // plain main-queue blocks keep one order.
        state_->pending.push_back(operation);
        lock.unlock();
        MainRunLoop::shared().post([state = state_, operation] { runMainOperation(state, operation); });
        return;
    }
    state_->pending.push_back(std::move(operation));
    workerOperationsAdded(1);
    startWorkersLocked(lock, true);
}

void OperationQueue::runMainOperation(const std::shared_ptr<State>& state,
                                      const std::shared_ptr<Operation>& operation) {
    {
        std::lock_guard lock(state->mutex);
        auto it = std::find(state->pending.begin(), state->pending.end(), operation);
        if (it == state->pending.end()) return;  // dropped by cancelAllOperations()
        state->pending.erase(it);
        state->running.push_back(operation);
    }
    OperationQueue* previous = tCurrentQueue;
    tCurrentQueue = state->owner;
    operation->start();
    tCurrentQueue = previous;
    std::lock_guard lock(state->mutex);
    std::erase(state->running, operation);
    if (state->isEmpty()) state->idle.notify_all();
}

std::shared_ptr<BlockOperation> OperationQueue::addOperation(std::function<void()> block) {
    auto operation = BlockOperation::make(std::move(block));
    addOperation(operation);
    return operation;
}

void OperationQueue::addOperations(const std::vector<std::shared_ptr<Operation>>& operations,
                                   bool waitUntilFinished) {
    for (const auto& operation : operations) addOperation(operation);
    if (waitUntilFinished) {
        for (const auto& operation : operations) operation->waitUntilFinished();
    }
}

void OperationQueue::runAndWait(std::function<void()> block) {
    assert(tCurrentQueue != this && "waiting for a queue from one of its own operations");
    auto operation = BlockOperation::make(std::move(block));
    const std::shared_ptr<State> state = state_;
    std::unique_lock lock(state->mutex);
    const bool here = !state->isMain && !state->suspended && !state->stopping && state->pending.empty() &&
                      static_cast<int>(state->running.size()) < state->effectiveMax();
    if (!here) {
        lock.unlock();
        addOperation(operation);
        operation->waitUntilFinished();
        return;
    }
    state->running.push_back(operation);
    ++state->runByCallers;
    lock.unlock();
    workerOperationsAdded(1);

    OperationQueue* previous = tCurrentQueue;
    tCurrentQueue = this;
    // As on a worker, an exception out of an operation ends the program rather
    // than leave the queue with an operation that never finishes.
    [&]() noexcept { operation->start(); }();
    tCurrentQueue = previous;
    workerOperationsAdded(-1);

    lock.lock();
    std::erase(state->running, operation);
    --state->runByCallers;
    // Operations added meanwhile waited for this one: a worker takes them now.
    startWorkersLocked(lock);
    if (state->isEmpty()) state->idle.notify_all();
}

void OperationQueue::startWorkersLocked(std::unique_lock<std::mutex>& lock, bool oneAdded) {
    (void)lock;
    if (state_->suspended || state_->isMain) return;
    if (state_->idleWorkers > 0 && !state_->pending.empty()) {
        // Waking every idle worker for one operation would have them all queue
        // for this lock (many operations added in a row cost the square).
        if (oneAdded) state_->workAvailable.notify_one();
        else state_->workAvailable.notify_all();
    }
    // Operations their callers run need no worker, and leave it no place.
    const auto withoutCallers = state_->effectiveMax() - state_->runByCallers;
    while (state_->workers < withoutCallers &&
           static_cast<std::size_t>(state_->workers + state_->runByCallers) <
               state_->pending.size() + state_->running.size()) {
        ++state_->workers;
        std::thread([state = state_] {
            if (int nice = niceFor(state->qos); nice != 0) {
                setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), nice);
            }
            drain(state);
        }).detach();
    }
}

void OperationQueue::drain(const std::shared_ptr<State>& state) {
    // How long a worker waits for more work before its thread ends: long enough
    // that work added in rounds (a directory walk) reuses the threads.
    constexpr auto kLinger = std::chrono::milliseconds(100);
    std::unique_lock lock(state->mutex);
    // An operation run by its caller (runAndWait) takes a place the workers leave to it.
    const auto hasRoom = [&] { return static_cast<int>(state->running.size()) < state->effectiveMax(); };
    while (true) {
        if (state->suspended || state->pending.empty() || !hasRoom()) {
            if (state->stopping || state->suspended) break;
            ++state->idleWorkers;
            const bool gotWork = state->workAvailable.wait_for(lock, kLinger, [&] {
                return state->stopping || state->suspended || (!state->pending.empty() && hasRoom());
            });
            --state->idleWorkers;
            if (!gotWork || state->stopping || state->suspended) break;
            continue;
        }
        auto operation = std::move(state->pending.front());
        state->pending.pop_front();
        state->running.push_back(operation);
        OperationQueue* owner = state->owner;
        lock.unlock();

        OperationQueue* previous = tCurrentQueue;
        tCurrentQueue = owner;
        operation->start();
        tCurrentQueue = previous;
        workerOperationsAdded(-1);

        lock.lock();
        std::erase(state->running, operation);
        if (state->isEmpty()) state->idle.notify_all();
    }
    --state->workers;
    if (state->isEmpty() || state->workers == 0) state->idle.notify_all();
}

void OperationQueue::cancelAllOperations() {
    std::unique_lock lock(state_->mutex);
    for (auto& operation : state_->running) operation->cancel();
    // Dropped operations still finish (and run their completion blocks) so waiters wake.
    auto dropped = std::move(state_->pending);
    state_->pending.clear();
    lock.unlock();
    for (auto& operation : dropped) {
        operation->cancel();
        operation->start();
    }
    if (!state_->isMain) workerOperationsAdded(-static_cast<long>(dropped.size()));
    lock.lock();
    if (state_->isEmpty()) state_->idle.notify_all();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
    assert(tCurrentQueue != this && "waiting for a queue from one of its own operations");
    if (state_->isMain && MainRunLoop::isMainThread()) {
        MainRunLoop::shared().runUntil([this] {
            std::lock_guard lock(state_->mutex);
            return state_->isEmpty();
        }, Seconds(24 * 3600));
        return;
    }
    std::unique_lock lock(state_->mutex);
    state_->idle.wait(lock, [this] { return state_->isEmpty(); });
}

void OperationQueue::setSuspended(bool suspended) {
    std::unique_lock lock(state_->mutex);
    state_->suspended = suspended;
    if (!suspended) startWorkersLocked(lock);
}

bool OperationQueue::isSuspended() const {
    std::lock_guard lock(state_->mutex);
    return state_->suspended;
}

void OperationQueue::setMaxConcurrentOperationCount(int count) {
    std::unique_lock lock(state_->mutex);
    state_->maxConcurrent = count;
    startWorkersLocked(lock);
}

void OperationQueue::setExtraWhileWaiting(int extra) {
    std::unique_lock lock(state_->mutex);
    state_->extraWhileWaiting = std::max(0, extra);
    startWorkersLocked(lock);
}

OperationQueue::WaitingScope::WaitingScope() {
    OperationQueue* queue = tCurrentQueue;
    if (!queue || queue->state_->isMain) return;
    std::unique_lock lock(queue->state_->mutex);
    if (queue->state_->extraWhileWaiting == 0) return;
    state_ = queue->state_;
    // At most one place more: one idle worker is woken for it, not all.
    if (++state_->waiting <= state_->extraWhileWaiting) queue->startWorkersLocked(lock, true);
}

OperationQueue::WaitingScope::~WaitingScope() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    --state_->waiting;
}

int OperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->maxConcurrent;
}

void OperationQueue::setName(std::string name) {
    std::lock_guard lock(state_->mutex);
    state_->name = std::move(name);
}

std::string OperationQueue::name() const {
    std::lock_guard lock(state_->mutex);
    return state_->name;
}

void OperationQueue::setQualityOfService(QualityOfService qos) {
    std::lock_guard lock(state_->mutex);
    state_->qos = qos;
}

QualityOfService OperationQueue::qualityOfService() const {
    std::lock_guard lock(state_->mutex);
    return state_->qos;
}

std::size_t OperationQueue::operationCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->pending.size() + state_->running.size();
}

}  // namespace platform
