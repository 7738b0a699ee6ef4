#include "Corvix/search/PathHashSet.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace corvix {
namespace {
constexpr std::size_t kFirstSize = 1024;
// Blocks of paths: large enough that a million paths take a few dozen, small
// enough that a search of a few items costs little.
constexpr std::size_t kBlockSize = 1 << 20;
constexpr std::size_t kLengthBytes = sizeof(std::uint32_t);
// The top bit of a record's length word is its mark.
constexpr std::uint32_t kMark = 0x80000000u;
constexpr std::size_t kLongestPath = kMark - 1;

// The CRC's bits are already well mixed; one multiply spreads them over the table.
std::size_t startSlot(std::int64_t hash, std::size_t mask) {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(hash) * 0x9E3779B97F4A7C15ull) >> 20) & mask;
}

std::string_view recordText(const char* record) {
    std::uint32_t length = 0;
    std::memcpy(&length, record, kLengthBytes);
    return {record + kLengthBytes, length & ~kMark};
}
}  // namespace

std::string_view PathHashSet::StoredPath::text() const { return record_ ? recordText(record_) : std::string_view(); }

std::size_t PathHashSet::find(std::int64_t hash, std::string_view path) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = startSlot(hash, mask);; slot = (slot + 1) & mask) {
        const Slot& entry = slots_[slot];
        if (entry.record == nullptr) return slot;
        if (entry.hash == hash && recordText(entry.record) == path) return slot;
    }
}

void PathHashSet::prefetch(std::int64_t hash) const {
    if (slots_.empty()) return;
    __builtin_prefetch(&slots_[startSlot(hash, slots_.size() - 1)]);
}

bool PathHashSet::contains(std::int64_t hash, std::string_view path) const {
    return !slots_.empty() && slots_[find(hash, path)].record != nullptr;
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
    if (slots_.empty()) return false;
    const char* record = slots_[find(hash, path)].record;
    if (record == nullptr) return false;
    std::uint32_t length = 0;
    std::memcpy(&length, record, kLengthBytes);
    return (length & kMark) != 0;
}

std::pair<bool, PathHashSet::StoredPath> PathHashSet::insertKeeping(std::int64_t hash, std::string_view path) {
    if (path.size() > kLongestPath) throw std::length_error("path too long for a path set");
    growIfFull();
    Slot& slot = slots_[find(hash, path)];
    if (slot.record != nullptr) return {false, StoredPath(slot.record)};
    slot = Slot{hash, store(path)};
    ++count_;
    return {true, StoredPath(slot.record)};
}

bool PathHashSet::insert(std::int64_t hash, StoredPath path) {
    if (!path) throw std::invalid_argument("no stored path");
    growIfFull();
    Slot& slot = slots_[find(hash, path.text())];
    if (slot.record != nullptr) return false;
    slot = Slot{hash, path.record_};
    ++count_;
    return true;
}

const char* PathHashSet::store(std::string_view path) {
    const std::size_t needed = kLengthBytes + path.size();
    if (blocks_.empty() || blockUsed_ + needed > blockSize_) {
        // A path longer than a block gets one of its own.
        blockSize_ = std::max(kBlockSize, needed);
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(blockSize_));
        blockUsed_ = 0;
    }
    char* record = blocks_.back().get() + blockUsed_;
    const auto length = static_cast<std::uint32_t>(path.size());
    std::memcpy(record, &length, kLengthBytes);
    if (!path.empty()) std::memcpy(record + kLengthBytes, path.data(), path.size());
    blockUsed_ += needed;
    return record;
}

void PathHashSet::growIfFull() {
    if ((count_ + 1) * 2 <= slots_.size()) return;
    std::vector<Slot> old(slots_.empty() ? kFirstSize : slots_.size() * 2);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& entry : old) {
        if (entry.record == nullptr) continue;
        std::size_t slot = startSlot(entry.hash, mask);
        while (slots_[slot].record != nullptr) slot = (slot + 1) & mask;
        slots_[slot] = entry;
    }
}

}  // namespace corvix
