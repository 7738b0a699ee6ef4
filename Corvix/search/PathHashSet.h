#pragma once
// A set of paths keyed by the CRC-64 of their text, the identity the search
// engine gives an item. Two different paths that share a hash are both kept:
// the hash finds the entry, the path confirms it, so a collision loses nothing.
// No lock: the owner guards it (the search manager keeps each in a Locked).

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace corvix {

class PathHashSet {
public:
    // Adds the path; true when it was not yet in the set. Requires: `hash` is
    // the CRC-64 of `path` (SearchResult::hashPath()).
    bool insert(std::int64_t hash, std::string_view path);
    bool contains(std::int64_t hash, std::string_view path) const;
    std::size_t size() const { return first_.size() + collisions_.size(); }

private:
    std::unordered_map<std::int64_t, std::string> first_;  // the first path seen with each hash
    std::unordered_multimap<std::int64_t, std::string> collisions_;  // later paths with a hash already taken
};

}  // namespace corvix
