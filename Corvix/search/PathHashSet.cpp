#include "Corvix/search/PathHashSet.h"

namespace corvix {

bool PathHashSet::insert(std::int64_t hash, std::string_view path) {
    const auto [entry, added] = first_.try_emplace(hash, path);
    if (added) return true;
    if (entry->second == path || contains(hash, path)) return false;
    collisions_.emplace(hash, path);
    return true;
}

bool PathHashSet::contains(std::int64_t hash, std::string_view path) const {
    const auto entry = first_.find(hash);
    if (entry == first_.end()) return false;
    if (entry->second == path) return true;
    const auto [begin, end] = collisions_.equal_range(hash);
    for (auto it = begin; it != end; ++it) {
        if (it->second == path) return true;
    }
    return false;
}

}  // namespace corvix
