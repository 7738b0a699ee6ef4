#pragma once
// A set of paths keyed by the CRC-64 of their text, the identity the search
// engine gives an item. The hash finds the entry and the path confirms it, so
// two different paths that share a hash are both kept: a collision loses
// nothing. The paths are kept one after another in large blocks that never
// move, and the table holds 8 bytes a slot (32 bits of the hash and the place
// of the path among the blocks), so a search of a million items costs a few
// allocations, not two per item, and a table half the size of one of hashes
// and pointers. A set may also hold paths stored by another set, which costs it
// no copy of their text. At most 8 GiB of path text a set (std::length_error).
// No lock: the owner guards it (the search manager keeps each in a Locked).

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace corvix {

class PathHashSet {
public:
    // A path as a set keeps it: its text stays in place while that set lives
    // (moving the set keeps it too).
    class StoredPath {
    public:
        StoredPath() = default;
        std::string_view text() const;
        explicit operator bool() const { return record_ != nullptr; }

    private:
        friend class PathHashSet;
        explicit StoredPath(const char* record) : record_(record) {}
        const char* record_ = nullptr;  // the text's length (its top bit the mark), then the text
    };

    PathHashSet() = default;
    // The set moved from is left empty.
    PathHashSet(PathHashSet&& other) noexcept;
    PathHashSet& operator=(PathHashSet&& other) noexcept;
    PathHashSet(const PathHashSet&) = delete;
    PathHashSet& operator=(const PathHashSet&) = delete;

    // Adds the path; true when it was not yet in the set. Requires: `hash` is
    // the CRC-64 of `path` (SearchResult::hashPath()).
    bool insert(std::int64_t hash, std::string_view path) { return insertKeeping(hash, path).first; }
    // The same, with the path as the set holds it (the one just stored, or the
    // equal one it held before).
    std::pair<bool, StoredPath> insertKeeping(std::int64_t hash, std::string_view path);
    // Adds a path that another set holds, without copying its text. Requires:
    // that set lives (and keeps the path) as long as this one.
    bool insert(std::int64_t hash, StoredPath path);
    bool contains(std::int64_t hash, std::string_view path) const;
    // A stored path carries one mark, clear when stored (the search manager
    // marks the paths it delivered). The mark belongs to the stored text, so a
    // set holding another set's path sees its mark. Marks the path; true when it
    // was not marked yet.
    static bool mark(StoredPath path);
    // Whether the set holds the path and its mark is set.
    bool containsMarked(std::int64_t hash, std::string_view path) const;
    // Starts loading the place where `hash` would be looked up, so that a
    // look-up of it a little later finds it in the processor's cache.
    void prefetch(std::int64_t hash) const;
    std::size_t size() const { return count_; }

private:
    // A slot is free while its place is 0. The tag is the top half of the
    // hash spread by one multiply; its top bits are the slot's home, so a
    // table twice as long puts each entry at twice its place or one past it,
    // and growing writes the new table front to back.
    struct Slot {
        std::uint32_t tag;
        std::uint32_t place;  // 1 + the record's block and offset, or kForeign with an index into foreign_
    };
    struct FreeSlots {
        void operator()(Slot* slots) const;
    };
    static std::uint32_t tagOf(std::int64_t hash);
    std::size_t homeOf(std::uint32_t tag) const { return tag >> (32 - tableBits_); }
    const char* recordAt(std::uint32_t place) const;
    // The slot holding the path, or the free slot where it belongs.
    std::size_t find(std::uint32_t tag, std::string_view path) const;
    void growIfFull();
    // Stores the path's record; its place for a slot.
    std::uint32_t store(std::string_view path);
    // The place of a record another set stored.
    std::uint32_t placeForeign(const char* record);

    std::unique_ptr<Slot[], FreeSlots> slots_;  // open addressing, 2^tableBits_ long, at most half full
    std::size_t tableBits_ = 0;                 // 0: no table yet
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::vector<const char*> foreign_;
    std::size_t blockUsed_ = 0;
    std::size_t blockSize_ = 0;
    std::size_t count_ = 0;
};

}  // namespace corvix
