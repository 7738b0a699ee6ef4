#pragma once
// A set of paths keyed by the CRC-64 of their text, the identity the search
// engine gives an item. The hash finds the entry and the path confirms it, so
// two different paths that share a hash are both kept: a collision loses
// nothing. The paths are kept one after another in one buffer and the table
// holds only their places, so a search of a million items costs two allocations
// that grow, not two per item.
// No lock: the owner guards it (the search manager keeps each in a Locked).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvix {

class PathHashSet {
public:
    // Adds the path; true when it was not yet in the set. Requires: `hash` is
    // the CRC-64 of `path` (SearchResult::hashPath()).
    bool insert(std::int64_t hash, std::string_view path);
    bool contains(std::int64_t hash, std::string_view path) const;
    std::size_t size() const { return count_; }

private:
    struct Slot {
        std::int64_t hash = 0;
        std::uint64_t offset = 0;  // of the path in paths_
        std::uint32_t length = 0;
        bool used = false;
    };
    // The slot holding the path, or the empty slot where it belongs.
    std::size_t find(std::int64_t hash, std::string_view path) const;
    void grow();

    std::vector<Slot> slots_;  // open addressing, a power of two long, at most half full
    std::string paths_;
    std::size_t count_ = 0;
};

}  // namespace corvix
