#pragma once
// Named notifications within the program. A post reaches every observer of its
// name (and object, when the observer asked for one): at once on the posting
// thread, or as an operation on the observer's queue (OperationQueue::main()
// for "on the main queue").

#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

class OperationQueue;

struct Notification {
    std::string name;
    const void* object = nullptr;
    std::map<std::string, std::any> userInfo;
};

class NotificationCenter {
public:
    using ObserverId = std::uint64_t;
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // Registers `handler` for posts named `name` (all names when empty) whose
    // object is `object` (any object when nullptr). With a queue the handler runs
    // as an operation there; without one, synchronously in post(). Any thread.
    ObserverId addObserver(std::string name, const void* object, OperationQueue* queue, Handler handler);

    // After this returns the handler is not called again, also not for posts
    // already queued on the observer's queue.
    void removeObserver(ObserverId id);

    void post(const Notification& notification);
    void post(std::string name, const void* object = nullptr, std::map<std::string, std::any> userInfo = {});

private:
    struct Observer {
        std::string name;
        const void* object;
        OperationQueue* queue;
        Handler handler;
        std::atomic<bool> active{true};
    };
    std::mutex mutex_;
    std::map<ObserverId, std::shared_ptr<Observer>> observers_;
    ObserverId nextId_ = 1;
};

// Removes its observer when destroyed. Movable.
class ObserverRegistration {
public:
    ObserverRegistration() = default;
    ObserverRegistration(NotificationCenter& center, NotificationCenter::ObserverId id) : center_(&center), id_(id) {}
    ~ObserverRegistration() { reset(); }
    ObserverRegistration(ObserverRegistration&& other) noexcept { *this = std::move(other); }
    ObserverRegistration& operator=(ObserverRegistration&& other) noexcept {
        if (this != &other) {
            reset();
            center_ = other.center_;
            id_ = other.id_;
            other.center_ = nullptr;
        }
        return *this;
    }
    void reset() {
        if (center_) center_->removeObserver(id_);
        center_ = nullptr;
    }

private:
    NotificationCenter* center_ = nullptr;
    NotificationCenter::ObserverId id_ = 0;
};

}  // namespace platform
