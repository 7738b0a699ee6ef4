// The CRC-64 of the search engine's path keys, apart from the digests: a
// program that keys paths but makes no digest does not load OpenSSL for it.

#include "Corvix/core/Hashes.h"

#include <array>

namespace corvix {
namespace {

// ---- CRC-64/ECMA-182, table driven, eight bytes a step ("slicing by 8").

constexpr std::uint64_t kCrc64Polynomial = 0x42F0E1EBA9EA3693ull;

using Crc64Tables = std::array<std::array<std::uint64_t, 256>, 8>;

constexpr Crc64Tables makeCrc64Tables() {
    Crc64Tables tables{};
    for (std::uint64_t byte = 0; byte < 256; ++byte) {
        std::uint64_t crc = byte << 56;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & (1ull << 63)) ? (crc << 1) ^ kCrc64Polynomial : crc << 1;
        tables[0][byte] = crc;
    }
    // tables[k][b]: the register after byte b followed by k zero bytes.
    for (std::size_t k = 1; k < 8; ++k) {
        for (std::size_t byte = 0; byte < 256; ++byte) {
            const std::uint64_t previous = tables[k - 1][byte];
            tables[k][byte] = (previous << 8) ^ tables[0][previous >> 56];
        }
    }
    return tables;
}

constexpr Crc64Tables kCrc64Tables = makeCrc64Tables();

std::uint64_t loadBigEndian64(const std::uint8_t* bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = (value << 8) | bytes[i];
    return value;
}

}  // namespace

std::int64_t crc64(const std::uint8_t* bytes, std::size_t length) {
    std::uint64_t crc = 0;
    const auto& t = kCrc64Tables;
    for (; length >= 8; bytes += 8, length -= 8) {
        crc ^= loadBigEndian64(bytes);
        crc = t[7][crc >> 56] ^ t[6][(crc >> 48) & 0xFF] ^ t[5][(crc >> 40) & 0xFF] ^ t[4][(crc >> 32) & 0xFF] ^
              t[3][(crc >> 24) & 0xFF] ^ t[2][(crc >> 16) & 0xFF] ^ t[1][(crc >> 8) & 0xFF] ^ t[0][crc & 0xFF];
    }
    for (; length > 0; ++bytes, --length) crc = (crc << 8) ^ t[0][(crc >> 56) ^ *bytes];
    return static_cast<std::int64_t>(crc);
}

}  // namespace corvix
