#include "Corvix/textextraction/NotifyDispatcher.h"

#include "Corvix/core/Logger.h"

#include <cstdio>

namespace corvix {

NotifyDispatcher::NotifyDispatcher(platform::QualityOfService qos, platform::NotifyCenter& center)
    : center_(center),
      queue_(std::make_shared<platform::DispatchQueue>("NotifyDispatcher", platform::DispatchQueue::Kind::serial, qos)) {
    // A trace for following dispatchers in a log; nothing the user needs to read.
    if (Logger::shouldLog.load(std::memory_order_relaxed)) std::fprintf(stderr, "create NotifyDispatcher %s\n", selfP().c_str());
}

NotifyDispatcher::~NotifyDispatcher() {
    if (Logger::shouldLog.load(std::memory_order_relaxed)) std::fprintf(stderr, "deinit NotifyDispatcher %s\n", selfP().c_str());
    // The queue first runs the registrations still waiting on it. A dispatcher
    // released by one of its own handlers is already on that queue, where a
    // wait for it would never end.
    const auto cancelTokens = [this] {
        for (const auto& [key, token] : keysAndTokens_) center_.cancel(token);
        keysAndTokens_.clear();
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
    queue_->async([this, key, handler = std::move(handler)] {
        platform::NotifyCenter::Token token = 0;
        const auto status =
            center_.registerDispatch(key, token, queue_, [key, handler](platform::NotifyCenter::Token) { handler(key); });
        if (status != platform::NotifyStatus::ok) {
            LogFunc("cannot register " + key + ": status " + std::to_string(static_cast<std::uint32_t>(status)));
            return;
        }
        // An earlier token of the key would go on delivering to the old handler.
        if (const auto earlier = keysAndTokens_.find(key); earlier != keysAndTokens_.end())
            center_.cancel(earlier->second);
        keysAndTokens_[key] = token;
    });
}

void NotifyDispatcher::unregisterForKey(const std::string& key) {
    queue_->async([this, key] {
        const auto found = keysAndTokens_.find(key);
        if (found == keysAndTokens_.end()) return;
        center_.cancel(found->second);
        keysAndTokens_.erase(found);
    });
}

}  // namespace corvix
