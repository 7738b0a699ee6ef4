#include "Corvix/textextraction/NotifyDispatcher.h"

#include "Corvix/core/Logger.h"

#include <cstdio>

namespace corvix {

NotifyDispatcher::NotifyDispatcher(platform::QualityOfService qos, platform::NotifyCenter& center)
    : center_(center),
      queue_(std::make_shared<platform::DispatchQueue>("NotifyDispatcher", platform::DispatchQueue::Kind::serial, qos)) {
    std::printf("create NotifyDispatcher %s\n", selfP().c_str());
    std::fflush(stdout);
}

NotifyDispatcher::~NotifyDispatcher() {
    std::printf("deinit NotifyDispatcher %s\n", selfP().c_str());
    std::fflush(stdout);
    auto cancelAll = [this] {
        for (const auto& [key, token] : keysAndTokens_) center_.cancel(token);
        keysAndTokens_.clear();
    };
    // The queue first runs the registrations still waiting on it. A handler on the
    // queue may drop the last reference (the client goes with a failed
    // connection): waiting for the queue from the queue would never end.
    if (queue_->isCurrent()) {
        cancelAll();
        // The queue cannot end from inside its own block either: another thread
        // lets it go once this block is over.
        platform::DispatchQueue::global().async([queue = std::move(queue_)] {});
    } else {
        queue_->sync(cancelAll);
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
