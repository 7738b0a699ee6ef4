#pragma once
// Keeping objects alive on purpose (GlobalOwner), and a set of hashable items
// (HashedArray).

#include "Corvix/core/WeakObject.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace corvix {

struct GlobalOwner {
    // Keeps the object alive until remove(); the same object may be added twice.
    static void add(const std::shared_ptr<Object>& object) {
        std::lock_guard lock(mutex());
        owned().push_back(object);
    }
    // Removes the first entry that is this very object; nothing when absent.
    static void remove(const Object* object) {
        std::lock_guard lock(mutex());
        auto& list = owned();
        auto it = std::find_if(list.begin(), list.end(), [object](const auto& entry) { return entry.get() == object; });
        if (it != list.end()) list.erase(it);
    }
    static std::size_t count() {
        std::lock_guard lock(mutex());
        return owned().size();
    }

private:
    static std::vector<std::shared_ptr<Object>>& owned() {
        static std::vector<std::shared_ptr<Object>> list;
        return list;
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
};

template <class T>
struct HashedArray {
    std::unordered_set<T> contents;
    void append(const T& item) { contents.insert(item); }
    bool contains(const T& item) const { return contents.count(item) != 0; }
};

}  // namespace corvix
