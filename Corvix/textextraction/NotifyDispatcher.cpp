#include "Corvix/textextraction/NotifyDispatcher.h"

#include "Corvix/core/Logger.h"

#include <cstdio>

namespace corvix {

NotifyDispatcher::NotifyDispatcher(platform::QualityOfService qos, platform::NotifyCenter& center)
    : NotifyDispatcher(
          std::make_shared<platform::DispatchQueue>("NotifyDispatcher", platform::DispatchQueue::Kind::serial, qos),
          center) {}

NotifyDispatcher::NotifyDispatcher(std::shared_ptr<platform::DispatchQueue> sharedQueue,
                                   platform::NotifyCenter& center)
    : queue_(std::move(sharedQueue)), registrations_(std::make_shared<Registrations>(center)) {
    // A trace for following dispatchers in a log; nothing the user needs to read.
    if (Logger::shouldLog.load(std::memory_order_relaxed)) std::fprintf(stderr, "create NotifyDispatcher %s\n", selfP().c_str());
}

NotifyDispatcher::~NotifyDispatcher() {
    if (Logger::shouldLog.load(std::memory_order_relaxed)) std::fprintf(stderr, "deinit NotifyDispatcher %s\n", selfP().c_str());
    // The queue first runs the registrations still waiting on it. A dispatcher
    // released by one of its own handlers is already on that queue, where a
    // wait for it would never end.
    const auto cancelTokens = [registrations = registrations_] {
        for (const auto& [key, token] : registrations->keysAndTokens) registrations->center.cancel(token);
        registrations->keysAndTokens.clear();
        registrations->ended = true;
    };
    if (queue_->isCurrent()) {
        cancelTokens();
        // Nor may the queue end on its own thread: the main thread lets it go
        // once this block is over.
        platform::DispatchQueue::main().async([queue = std::move(queue_)] {});
    } else {
        queue_->sync(cancelTokens);
    }
}

void NotifyDispatcher::registerForKey(const std::string& key, Handler handler) {
    queue_->async([registrations = registrations_, weakQueue = std::weak_ptr<platform::DispatchQueue>(queue_), key,
                   handler = std::move(handler)] {
        if (registrations->ended) return;
        // Not ended: the dispatcher is alive and holds the queue.
        const auto queue = weakQueue.lock();
        if (!queue) return;
        platform::NotifyCenter::Token token = 0;
        const auto status = registrations->center.registerDispatch(
            key, token, queue, [key, handler](platform::NotifyCenter::Token) { handler(key); });
        if (status != platform::NotifyStatus::ok) {
            LogFunc("cannot register " + key + ": status " + std::to_string(static_cast<std::uint32_t>(status)));
            return;
        }
        // An earlier token of the key would go on delivering to the old handler.
        auto& keysAndTokens = registrations->keysAndTokens;
        if (const auto earlier = keysAndTokens.find(key); earlier != keysAndTokens.end())
            registrations->center.cancel(earlier->second);
        keysAndTokens[key] = token;
    });
}

void NotifyDispatcher::unregisterForKey(const std::string& key) {
    queue_->async([registrations = registrations_, key] {
        auto& keysAndTokens = registrations->keysAndTokens;
        const auto found = keysAndTokens.find(key);
        if (found == keysAndTokens.end()) return;
        registrations->center.cancel(found->second);
        keysAndTokens.erase(found);
    });
}

}  // namespace corvix
