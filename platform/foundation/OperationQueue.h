#pragma once
// Operations and operation queues: work items that can be cancelled before they
// start, run on queues with a maximum concurrency, a name and a priority.
// OperationQueue::main() runs its operations on the main thread, in order.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

enum class QualityOfService { userInteractive, userInitiated, defaultQoS, utility, background };

class OperationQueue;

class Operation : public std::enable_shared_from_this<Operation> {
public:
    Operation() = default;
    virtual ~Operation() = default;
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    // Marks the operation cancelled. One that has not started will not run; a
    // running one sees isCancelled() and may stop early. Any thread.
    void cancel();
    bool isCancelled() const { return cancelled_.load(); }
    bool isExecuting() const { return state_.load() == State::executing; }
    bool isFinished() const { return state_.load() == State::finished; }

    void setName(std::string name);
    std::string name() const;

    // Runs after the operation finished (ran or was dropped as cancelled), on the
    // thread that finished it.
    void setCompletionBlock(std::function<void()> block);

    // Blocks until the operation has finished. Must not be called from the
    // queue that would run it when that queue runs one operation at a time.
    void waitUntilFinished();

    // Runs the operation on the calling thread: main() unless cancelled, then
    // finished. Queues call it; calling it twice does nothing the second time.
    void start();

protected:
    virtual void main() = 0;

private:
    enum class State { ready, executing, finished };
    std::atomic<bool> cancelled_{false};
    std::atomic<State> state_{State::ready};
    mutable std::mutex mutex_;
    std::condition_variable finishedSignal_;
    std::string name_;
    std::function<void()> completion_;
};

// An operation that runs one callback.
class BlockOperation final : public Operation {
public:
    explicit BlockOperation(std::function<void()> block) : block_(std::move(block)) {}
    static std::shared_ptr<BlockOperation> make(std::function<void()> block) {
        return std::make_shared<BlockOperation>(std::move(block));
    }

protected:
    void main() override {
        if (block_) block_();
    }

private:
    std::function<void()> block_;
};

class OperationQueue {
    struct State;

public:
    static constexpr int kDefaultMaxConcurrentOperationCount = -1;  // one per core

    explicit OperationQueue(std::string name = {}, int maxConcurrent = kDefaultMaxConcurrentOperationCount);
    // Waits for the operations already running; pending ones still run first
    // unless they were cancelled (an operation never outlives its queue).
    virtual ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    // The queue of the main thread. Its operations run from the main run loop.
    static OperationQueue& main();
    // For the end of the program: waits (at most `timeout`) until no operation
    // of any worker queue is pending or running, so that none is still at work
    // while the program's static objects are destroyed. True when none is left.
    static bool letWorkersEnd(std::chrono::milliseconds timeout);
    // The queue whose operation the calling thread is running, or nullptr.
    static OperationQueue* current();

    void addOperation(std::shared_ptr<Operation> operation);
    std::shared_ptr<BlockOperation> addOperation(std::function<void()> block);
    void addOperations(const std::vector<std::shared_ptr<Operation>>& operations, bool waitUntilFinished);
    // Runs `block` as an operation of this queue and returns once it has run.
    // Where the queue could start it at once (a worker queue, not suspended,
    // nothing waiting, fewer running than its maximum) it runs on the calling
    // thread, as a synchronous dispatch does: the caller waits for it anyway,
    // and a worker would cost two thread switches. It counts as running on the
    // queue meanwhile (current() is the queue; the queue's other operations wait).
    // Not from one of the queue's own operations.
    void runAndWait(std::function<void()> block);

    // Cancels every operation not yet finished; pending ones are dropped unrun.
    void cancelAllOperations();
    // Blocks until the queue has no operation left. Not from one of its own operations.
    void waitUntilAllOperationsAreFinished();

    void setSuspended(bool suspended);
    bool isSuspended() const;

    void setMaxConcurrentOperationCount(int count);
    int maxConcurrentOperationCount() const;

    // For a queue whose operations wait for other processes (a content search's
    // judging waits for the text service): while `n` of its operations are in a
    // WaitingScope, it runs up to min(n, extra) operations more than its
    // maximum, so that its cores stay busy. 0, the default, for none.
    void setExtraWhileWaiting(int extra);

    // Marks the calling thread's operation as waiting (not using its core) for
    // as long as the scope lives; nothing outside an operation of a queue that
    // allows extra ones. An operation that started meanwhile goes on after the
    // wait ends: the queue is over its maximum until one of them finishes.
    class WaitingScope {
    public:
        WaitingScope();
        ~WaitingScope();
        WaitingScope(const WaitingScope&) = delete;
        WaitingScope& operator=(const WaitingScope&) = delete;

    private:
        std::shared_ptr<State> state_;
    };

    void setName(std::string name);
    std::string name() const;

    void setQualityOfService(QualityOfService qos);
    QualityOfService qualityOfService() const;

    // Operations added and not yet finished (running ones included).
    std::size_t operationCount() const;

private:
    struct MainTag {};
    explicit OperationQueue(MainTag);

    static void drain(const std::shared_ptr<State>& state);
    static void runMainOperation(const std::shared_ptr<State>& state, const std::shared_ptr<Operation>& operation);
    // `oneAdded`: one operation was just added, which one idle worker takes.
    void startWorkersLocked(std::unique_lock<std::mutex>& lock, bool oneAdded = false);
    std::shared_ptr<State> state_;
};

}  // namespace platform
