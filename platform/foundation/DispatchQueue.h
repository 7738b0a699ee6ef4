#pragma once
// Dispatch queues: serial or concurrent queues of blocks, with delayed blocks.
// DispatchQueue::main() posts to the main run loop, in one order with
// OperationQueue::main().

#include "platform/foundation/Clock.h"
#include "platform/foundation/OperationQueue.h"

#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <type_traits>

namespace platform {

class DispatchQueue {
public:
    enum class Kind { serial, concurrent };

    explicit DispatchQueue(std::string label, Kind kind = Kind::serial,
                           QualityOfService qos = QualityOfService::defaultQoS);
    ~DispatchQueue();
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    static DispatchQueue& main();
    static DispatchQueue& global(QualityOfService qos = QualityOfService::defaultQoS);

    void async(std::function<void()> block);

    // Runs `block` on the queue and waits for it. Requires: not called from this
    // serial queue itself (that would wait forever). On the main queue from the
    // main thread the block runs at once.
    void sync(const std::function<void()>& block);

    template <class F>
    auto syncResult(F&& fn) -> std::invoke_result_t<F> {
        using R = std::invoke_result_t<F>;
        if constexpr (std::is_void_v<R>) {
            sync(std::forward<F>(fn));
        } else {
            std::optional<R> result;
            sync([&] { result.emplace(fn()); });
            return std::move(*result);
        }
    }

    // Runs `block` on the queue once `delay` has passed (at once for a delay of 0
    // or less, but never inside the call). A queue destroyed in the meantime
    // drops the block.
    void asyncAfter(Seconds delay, std::function<void()> block);

    const std::string& label() const { return label_; }
    // True when the calling thread is running a block of this queue.
    bool isCurrent() const;

private:
    struct MainTag {};
    explicit DispatchQueue(MainTag);

    std::string label_;
    std::shared_ptr<OperationQueue> queue_;
};

}  // namespace platform
