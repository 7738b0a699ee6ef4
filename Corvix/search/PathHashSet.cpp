#include "Corvix/search/PathHashSet.h"

#include <limits>
#include <stdexcept>

namespace corvix {
namespace {
constexpr std::size_t kFirstSize = 1024;

// The CRC's bits are already well mixed; one multiply spreads them over the table.
std::size_t startSlot(std::int64_t hash, std::size_t mask) {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(hash) * 0x9E3779B97F4A7C15ull) >> 20) & mask;
}
}  // namespace

std::size_t PathHashSet::find(std::int64_t hash, std::string_view path) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = startSlot(hash, mask);; slot = (slot + 1) & mask) {
        const Slot& entry = slots_[slot];
        if (!entry.used) return slot;
        if (entry.hash == hash && entry.length == path.size() &&
            std::string_view(paths_).substr(entry.offset, entry.length) == path) {
            return slot;
        }
    }
}

bool PathHashSet::contains(std::int64_t hash, std::string_view path) const {
    return !slots_.empty() && slots_[find(hash, path)].used;
}

bool PathHashSet::insert(std::int64_t hash, std::string_view path) {
    if (path.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("path too long for a path set");
    if ((count_ + 1) * 2 > slots_.size()) grow();
    Slot& slot = slots_[find(hash, path)];
    if (slot.used) return false;
    slot = Slot{hash, paths_.size(), static_cast<std::uint32_t>(path.size()), true};
    paths_.append(path);
    ++count_;
    return true;
}

void PathHashSet::grow() {
    std::vector<Slot> old(slots_.empty() ? kFirstSize : slots_.size() * 2);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& entry : old) {
        if (!entry.used) continue;
        std::size_t slot = startSlot(entry.hash, mask);
        while (slots_[slot].used) slot = (slot + 1) & mask;
        slots_[slot] = entry;
    }
}

}  // namespace corvix
