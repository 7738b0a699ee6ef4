/*
 * Scrambles a copy of the data by XOR with table keys times a multiplier, so a second call with
 * the same arguments restores it.
 */
#include "Corvix/core/Munge.h"

namespace corvix {

platform::Data Munge::munge(const platform::Data& data, std::optional<std::int64_t> maxBytes,
                            std::uint64_t multiplier) {
    platform::Data result = data;
    // Bytes after the last whole word stay as they are: of 20 bytes, the last 4.
    const std::size_t words = result.size() / 8;
    std::size_t tableIndex = 0;
    for (std::size_t word = 0; word < words; ++word) {
        const std::uint64_t key = kKeyTable[tableIndex] * multiplier;
        // Byte by byte, so the word is little-endian on any host.
        std::uint8_t* bytes = result.data() + 8 * word;
        for (int i = 0; i < 8; ++i) bytes[i] ^= static_cast<std::uint8_t>(key >> (8 * i));
        tableIndex = (tableIndex + 1) % kKeyTable.size();
        if (maxBytes && *maxBytes < static_cast<std::int64_t>(word)) break;
    }
    return result;
}

}  // namespace corvix
