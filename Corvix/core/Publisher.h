#pragma once
// Change publishers of observable objects: a list of callbacks told just before
// a value changes, and a value that tells its own publisher and its owner's
// "will change" publisher whenever it is set. Views subscribe to redraw from
// the engine's records without the engine knowing about views.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace corvix {

// Ends its subscription when destroyed or reset. Movable; an empty one does nothing.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    ~Subscription() { reset(); }
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            cancel_ = std::exchange(other.cancel_, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    void reset() {
        if (auto cancel = std::exchange(cancel_, nullptr)) cancel();
    }

private:
    std::function<void()> cancel_;
};

// Callbacks run synchronously in send(), on the sending thread, in the order they
// subscribed. Subscribing, unsubscribing and sending are safe from any thread; a
// callback unsubscribed while a send is under way is not called again by it. A
// subscription may outlive its publisher.
template <class... Args>
class Publisher {
public:
    using Callback = std::function<void(const Args&...)>;

    Publisher() = default;
    Publisher(const Publisher&) = delete;
    Publisher& operator=(const Publisher&) = delete;

    [[nodiscard]] Subscription subscribe(Callback callback) {
        auto entry = std::make_shared<Entry>(std::move(callback));
        std::uint64_t id;
        {
            std::lock_guard lock(state_->mutex);
            id = state_->nextId++;
            state_->entries.emplace(id, entry);
        }
        return Subscription([weakState = std::weak_ptr<State>(state_), id] {
            auto state = weakState.lock();
            if (!state) return;
            std::lock_guard lock(state->mutex);
            if (auto it = state->entries.find(id); it != state->entries.end()) {
                it->second->active = false;
                state->entries.erase(it);
            }
        });
    }

    void send(const Args&... values) const {
        std::vector<std::shared_ptr<Entry>> entries;
        {
            std::lock_guard lock(state_->mutex);
            entries.reserve(state_->entries.size());
            for (const auto& [id, entry] : state_->entries) entries.push_back(entry);
        }
        for (const auto& entry : entries) {
            if (entry->active) entry->callback(values...);
        }
    }

private:
    struct Entry {
        explicit Entry(Callback c) : callback(std::move(c)) {}
        Callback callback;
        std::atomic<bool> active{true};
    };
    struct State {
        std::mutex mutex;
        std::map<std::uint64_t, std::shared_ptr<Entry>> entries;
        std::uint64_t nextId = 1;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A published value: set() tells the owner's will-change publisher, then this
// value's own publisher (with the new value), and then stores the value. Not
// guarded: its owner decides the thread.
template <class T>
class Published {
public:
    explicit Published(T initial = T()) : value_(std::move(initial)) {}

    const T& get() const { return value_; }
    void set(T newValue, const Publisher<>& ownerWillChange) {
        ownerWillChange.send();
        publisher_.send(newValue);
        value_ = std::move(newValue);
    }
    Publisher<T>& publisher() { return publisher_; }

private:
    T value_;
    Publisher<T> publisher_;
};

}  // namespace corvix
