#pragma once
// Weak references to objects of any class derived from Object, and lists of weak
// delegates built on them.

#include <memory>
#include <vector>

namespace corvix {

// The common base of objects held weakly in delegate lists.
class Object {
public:
    virtual ~Object() = default;
};

template <class T = Object>
class WeakObject {
public:
    explicit WeakObject(const std::shared_ptr<Object>& value) : value_(value) {}
    // The object as T, or nullptr when it is gone or of another type.
    std::shared_ptr<T> object() const { return std::dynamic_pointer_cast<T>(value_.lock()); }
    bool isReleased() const { return value_.expired(); }

private:
    std::weak_ptr<Object> value_;
};

// A list of weak delegates. Not guarded: one thread at a time.
class MultiDelegates {
public:
    virtual ~MultiDelegates() = default;

    // Appends the object; no check for duplicates.
    void addDelegate(const std::shared_ptr<Object>& object) { delegates().emplace_back(object); }

    void removeReleasedDelegates() {
        std::erase_if(delegates(), [](const WeakObject<>& entry) { return entry.isReleased(); });
    }

    // Drops released entries, then answers the live delegates of type T in list order.
    template <class T>
    std::vector<std::shared_ptr<T>> delegatesAs() {
        removeReleasedDelegates();
        std::vector<std::shared_ptr<T>> result;
        for (const auto& entry : delegates()) {
            if (auto object = std::dynamic_pointer_cast<T>(entry.object())) result.push_back(std::move(object));
        }
        return result;
    }

protected:
    virtual std::vector<WeakObject<>>& delegates() = 0;
};

// The ready-made store of a MultiDelegates adopter.
class MultiDelegatesStorage : public MultiDelegates {
public:
    std::vector<WeakObject<>> list;

protected:
    std::vector<WeakObject<>>& delegates() override { return list; }
};

}  // namespace corvix
