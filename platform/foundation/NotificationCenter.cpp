/*
 * Keeps observers in a map by id and delivers each post to those that match its name and object.
 * post() collects the matches under the mutex and calls or queues them after releasing it, so a
 * handler may add or remove observers or post again without deadlock. Shared ownership keeps a
 * removed observer's memory valid for deliveries under way, and its `active` flag tells them to
 * skip the handler.
 */
#include "platform/foundation/NotificationCenter.h"

#include "platform/foundation/OperationQueue.h"

namespace platform {

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter* center = new NotificationCenter();  // lives for the whole run
    return *center;
}

NotificationCenter::ObserverId NotificationCenter::addObserver(std::string name, const void* object,
                                                               OperationQueue* queue, Handler handler) {
    auto observer = std::make_shared<Observer>();
    observer->name = std::move(name);
    observer->object = object;
    observer->queue = queue;
    observer->handler = std::move(handler);
    std::lock_guard lock(mutex_);
    // Ids grow from 1 and the map is ordered by them, so post() goes through observers in the
    // order they were added.
    const ObserverId id = nextId_++;
    observers_.emplace(id, std::move(observer));
    return id;
}

void NotificationCenter::removeObserver(ObserverId id) {
    std::lock_guard lock(mutex_);
    // An unknown id, or one already removed, does nothing.
    if (auto it = observers_.find(id); it != observers_.end()) {
        it->second->active.store(false);
        observers_.erase(it);
    }
}

void NotificationCenter::post(const Notification& notification) {
    std::vector<std::shared_ptr<Observer>> matching;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, observer] : observers_) {
            if (!observer->name.empty() && observer->name != notification.name) continue;
            // Objects are compared by address only. An observer that asked for an object does not
            // get posts whose object is null.
            if (observer->object != nullptr && observer->object != notification.object) continue;
            matching.push_back(observer);
        }
    }
    for (const auto& observer : matching) {
        if (observer->queue == nullptr) {
            // Tested again here because an earlier handler of this same post may have removed this
            // observer.
            if (observer->active.load()) observer->handler(notification);
        } else {
            // The operation holds its own copy of the notification, since the caller's may be gone
            // when it runs; `object` is copied as a bare pointer.
            observer->queue->addOperation([observer, notification] {
                if (observer->active.load()) observer->handler(notification);
            });
        }
    }
}

void NotificationCenter::post(std::string name, const void* object, std::map<std::string, std::any> userInfo) {
    post(Notification{std::move(name), object, std::move(userInfo)});
}

}  // namespace platform
