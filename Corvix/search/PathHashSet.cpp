#include "Corvix/search/PathHashSet.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace corvix {
namespace {
constexpr std::size_t kFirstBits = 10;  // 1,024 slots
constexpr std::size_t kLargestBits = 32;
// Blocks of paths: large enough that a million paths take a few dozen, small
// enough that a search of a few items costs little.
constexpr std::size_t kBlockSize = 1 << 20;
constexpr std::size_t kLengthBytes = sizeof(std::uint32_t);
// Records start on 4-byte boundaries, so a place counts in 4-byte units within
// its block; the block's index takes the bits above. Place 0 is a free slot.
constexpr std::size_t kUnitBytes = 4;
constexpr unsigned kOffsetBits = 18;  // kBlockSize / kUnitBytes
constexpr std::uint32_t kOffsetMask = (1u << kOffsetBits) - 1;
constexpr std::uint32_t kForeign = 0x80000000u;
// Block indices up to this one keep 1 + (block, offset) below kForeign.
constexpr std::size_t kMaxBlocks = (kForeign >> kOffsetBits) - 1;
// The top bit of a record's length word is its mark.
constexpr std::uint32_t kMark = 0x80000000u;
constexpr std::size_t kLongestPath = kMark - 1;

std::string_view recordText(const char* record) {
    std::uint32_t length = 0;
    std::memcpy(&length, record, kLengthBytes);
    return {record + kLengthBytes, length & ~kMark};
}
}  // namespace

std::string_view PathHashSet::StoredPath::text() const { return record_ ? recordText(record_) : std::string_view(); }

void PathHashSet::FreeSlots::operator()(Slot* slots) const { std::free(slots); }

PathHashSet::PathHashSet(PathHashSet&& other) noexcept
    : slots_(std::move(other.slots_)),
      tableBits_(std::exchange(other.tableBits_, 0)),
      blocks_(std::exchange(other.blocks_, {})),
      foreign_(std::exchange(other.foreign_, {})),
      blockUsed_(std::exchange(other.blockUsed_, 0)),
      blockSize_(std::exchange(other.blockSize_, 0)),
      count_(std::exchange(other.count_, 0)) {}

PathHashSet& PathHashSet::operator=(PathHashSet&& other) noexcept {
    if (this == &other) return *this;
    slots_ = std::move(other.slots_);
    tableBits_ = std::exchange(other.tableBits_, 0);
    blocks_ = std::exchange(other.blocks_, {});
    foreign_ = std::exchange(other.foreign_, {});
    blockUsed_ = std::exchange(other.blockUsed_, 0);
    blockSize_ = std::exchange(other.blockSize_, 0);
    count_ = std::exchange(other.count_, 0);
    return *this;
}

// The CRC's bits are already well mixed; one multiply spreads them over the top half.
std::uint32_t PathHashSet::tagOf(std::int64_t hash) {
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(hash) * 0x9E3779B97F4A7C15ull) >> 32);
}

const char* PathHashSet::recordAt(std::uint32_t place) const {
    if ((place & kForeign) != 0) return foreign_[place & ~kForeign];
    const std::uint32_t at = place - 1;
    return blocks_[at >> kOffsetBits].get() + static_cast<std::size_t>(at & kOffsetMask) * kUnitBytes;
}

std::size_t PathHashSet::find(std::uint32_t tag, std::string_view path) const {
    const std::size_t mask = (std::size_t{1} << tableBits_) - 1;
    for (std::size_t slot = homeOf(tag);; slot = (slot + 1) & mask) {
        const Slot& entry = slots_[slot];
        if (entry.place == 0) return slot;
        if (entry.tag == tag && recordText(recordAt(entry.place)) == path) return slot;
    }
}

void PathHashSet::prefetch(std::int64_t hash) const {
    if (!slots_) return;
    __builtin_prefetch(&slots_[homeOf(tagOf(hash))]);
}

bool PathHashSet::contains(std::int64_t hash, std::string_view path) const {
    return slots_ && slots_[find(tagOf(hash), path)].place != 0;
}

bool PathHashSet::mark(StoredPath path) {
    if (!path) throw std::invalid_argument("no stored path");
    // The record was written by a set, which keeps it writable; only its length word changes.
    auto* record = const_cast<char*>(path.record_);
    std::uint32_t length = 0;
    std::memcpy(&length, record, kLengthBytes);
    if ((length & kMark) != 0) return false;
    length |= kMark;
    std::memcpy(record, &length, kLengthBytes);
    return true;
}

bool PathHashSet::containsMarked(std::int64_t hash, std::string_view path) const {
    if (!slots_) return false;
    const std::uint32_t place = slots_[find(tagOf(hash), path)].place;
    if (place == 0) return false;
    std::uint32_t length = 0;
    std::memcpy(&length, recordAt(place), kLengthBytes);
    return (length & kMark) != 0;
}

std::pair<bool, PathHashSet::StoredPath> PathHashSet::insertKeeping(std::int64_t hash, std::string_view path) {
    if (path.size() > kLongestPath) throw std::length_error("path too long for a path set");
    growIfFull();
    const auto tag = tagOf(hash);
    Slot& slot = slots_[find(tag, path)];
    if (slot.place != 0) return {false, StoredPath(recordAt(slot.place))};
    const auto place = store(path);
    slot = Slot{tag, place};
    ++count_;
    return {true, StoredPath(recordAt(place))};
}

bool PathHashSet::insert(std::int64_t hash, StoredPath path) {
    if (!path) throw std::invalid_argument("no stored path");
    growIfFull();
    const auto tag = tagOf(hash);
    Slot& slot = slots_[find(tag, path.text())];
    if (slot.place != 0) return false;
    slot = Slot{tag, placeForeign(path.record_)};
    ++count_;
    return true;
}

std::uint32_t PathHashSet::store(std::string_view path) {
    const std::size_t needed = (kLengthBytes + path.size() + kUnitBytes - 1) / kUnitBytes * kUnitBytes;
    if (blocks_.empty() || blockUsed_ + needed > blockSize_) {
        if (blocks_.size() >= kMaxBlocks) throw std::length_error("too many paths for a path set");
        // A path longer than a block gets one of its own (its record starts the block).
        blockSize_ = std::max(kBlockSize, needed);
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(blockSize_));
        blockUsed_ = 0;
    }
    char* record = blocks_.back().get() + blockUsed_;
    const auto length = static_cast<std::uint32_t>(path.size());
    std::memcpy(record, &length, kLengthBytes);
    if (!path.empty()) std::memcpy(record + kLengthBytes, path.data(), path.size());
    const auto place = static_cast<std::uint32_t>(((blocks_.size() - 1) << kOffsetBits) | (blockUsed_ / kUnitBytes)) + 1;
    blockUsed_ += needed;
    return place;
}

std::uint32_t PathHashSet::placeForeign(const char* record) {
    if (foreign_.size() >= kForeign - 1) throw std::length_error("too many paths for a path set");
    foreign_.push_back(record);
    return kForeign | static_cast<std::uint32_t>(foreign_.size() - 1);
}

void PathHashSet::growIfFull() {
    if (slots_ && (count_ + 1) * 2 <= (std::size_t{1} << tableBits_)) return;
    const std::size_t bits = slots_ ? tableBits_ + 1 : kFirstBits;
    if (bits > kLargestBits) throw std::length_error("too many paths for a path set");
    // Zeroed memory is a table of free slots; a large one comes from the
    // system already zeroed, without a pass over it.
    std::unique_ptr<Slot[], FreeSlots> grown(static_cast<Slot*>(std::calloc(std::size_t{1} << bits, sizeof(Slot))));
    if (!grown) throw std::bad_alloc();
    const std::size_t oldSize = slots_ ? std::size_t{1} << tableBits_ : 0;
    std::swap(grown, slots_);
    tableBits_ = bits;
    const std::size_t mask = (std::size_t{1} << bits) - 1;
    // In the old table's order: each entry's new home is twice its old one or
    // one past it, so the new table is written front to back.
    for (std::size_t old = 0; old < oldSize; ++old) {
        const Slot entry = grown[old];
        if (entry.place == 0) continue;
        std::size_t slot = homeOf(entry.tag);
        while (slots_[slot].place != 0) slot = (slot + 1) & mask;
        slots_[slot] = entry;
    }
}

}  // namespace corvix
