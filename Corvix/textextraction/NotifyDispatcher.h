#pragma once
// The listening side of the notification channel (the application only): calls
// a handler on its own serial queue for every delivery of a name it registered.

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/UUID.h"
#include "platform/notify/NotifyCenter.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace corvix {

class NotifyDispatcher {
public:
    using Handler = std::function<void(const std::string& key)>;

    // A serial queue labelled "NotifyDispatcher" at `qos`. While logging is on,
    // writes "create NotifyDispatcher <id>" to standard error.
    explicit NotifyDispatcher(platform::QualityOfService qos = platform::QualityOfService::defaultQoS,
                              platform::NotifyCenter& center = platform::NotifyCenter::shared());
    // The same on a serial queue the caller shares among several dispatchers:
    // a post that reaches all of them then wakes one thread, not one each.
    explicit NotifyDispatcher(std::shared_ptr<platform::DispatchQueue> sharedQueue,
                              platform::NotifyCenter& center = platform::NotifyCenter::shared());
    // Writes "deinit NotifyDispatcher <id>" (while logging is on) and cancels the keys still registered,
    // so no handler runs after the object is gone. Requires: not on its own queue.
    ~NotifyDispatcher();
    NotifyDispatcher(const NotifyDispatcher&) = delete;
    NotifyDispatcher& operator=(const NotifyDispatcher&) = delete;

    // The text of the instance's id, for log lines.
    std::string selfP() const { return id_.uuidString(); }

    // Returns at once; on the queue, registers `key` and from then on calls
    // `handler(key)` on the queue after each of its posts. A second registration
    // of a key replaces the first one (whose token is cancelled).
    void registerForKey(const std::string& key, Handler handler);
    // Returns at once; on the queue, cancels the key's registration, if any.
    void unregisterForKey(const std::string& key);

private:
    // What the queued blocks work on. They hold it rather than the dispatcher,
    // because a dispatcher released by one of its own handlers is gone before
    // the blocks queued behind that handler run.
    struct Registrations {
        explicit Registrations(platform::NotifyCenter& notifyCenter) : center(notifyCenter) {}
        platform::NotifyCenter& center;
        std::map<std::string, platform::NotifyCenter::Token> keysAndTokens;
        bool ended = false;  // set when the dispatcher goes; later blocks do nothing
    };  // touched only on queue_

    const platform::UUID id_;
    std::shared_ptr<platform::DispatchQueue> queue_;
    std::shared_ptr<Registrations> registrations_;
};

}  // namespace corvix
