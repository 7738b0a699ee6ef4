#include "Corvix/contentindex/PackedIDList.h"

#include "Corvix/core/NumberBuffer.h"

#include <limits>

namespace corvix {

platform::Data packAscendingIDs(std::span<const std::uint32_t> ascending) {
    return storePacked(differential(std::vector<std::uint32_t>(ascending.begin(), ascending.end())));
}

bool unpackAscendingIDs(lmdb::ByteView packed, std::vector<std::uint32_t>& ids) {
    if (!unpackStoredInto(packed, ids)) return false;
    // Running sums, kept in 64 bits: a damaged value must not wrap around into ids
    // that look plausible.
    std::uint64_t sum = 0;
    for (std::uint32_t& id : ids) {
        sum += id;
        if (sum > std::numeric_limits<std::uint32_t>::max()) {
            ids.clear();
            return false;
        }
        id = static_cast<std::uint32_t>(sum);
    }
    return true;
}

}  // namespace corvix
