// TEMPORARY stand-in for the core scrambler (see PendingCoreServices.h). Kept
// in its own file because the build step that scrambles the phrase templates
// compiles it too.

#include "Corvix/Language/PendingCoreServices.h"

#include <array>
#include <cstring>

namespace corvix::pending {

namespace {

// Obfuscation only: this table and the multiplier keep the phrase list from
// reading as plain text in the binary; they protect nothing.
constexpr std::array<std::uint64_t, 26> kKeyTable = {
    0x9E3779B97F4A7C15ull, 0xBF58476D1CE4E5B9ull, 0x94D049BB133111EBull, 0x2545F4914F6CDD1Dull,
    0xD6E8FEB86659FD93ull, 0xA0761D6478BD642Full, 0xE7037ED1A0B428DBull, 0x8EBC6AF09C88C6E3ull,
    0x589965CC75374CC3ull, 0x1D8E4E27C47D124Full, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull,
    0x27D4EB2F165667C5ull, 0x85EBCA77C2B2AE63ull, 0xFF51AFD7ED558CCDull, 0xC4CEB9FE1A85EC53ull,
    0x87C37B91114253D5ull, 0x4CF5AD432745937Full, 0x52DCE729DA3ED2B5ull, 0x38495AB5C2B2AE35ull,
    0x9FB21C651E98DF25ull, 0xF1357AEA2E62A9C5ull, 0x6C8E9CF570932BD5ull, 0x5851F42D4C957F2Dull,
    0x14057B7EF767814Full, 0xDB4F0B9175AE2165ull,
};

}  // namespace

platform::Data munge(const platform::Data& data, std::optional<std::int64_t> maxBytes, std::uint64_t multiplier) {
    platform::Data copy = data;
    const std::size_t words = copy.size() / 8;
    std::size_t table = 0;
    for (std::size_t i = 0; i < words; ++i) {
        std::uint64_t word = 0;
        for (int byte = 7; byte >= 0; --byte) word = (word << 8) | copy[i * 8 + static_cast<std::size_t>(byte)];
        word ^= kKeyTable[table] * multiplier;
        for (int byte = 0; byte < 8; ++byte) {
            copy[i * 8 + static_cast<std::size_t>(byte)] = static_cast<std::uint8_t>(word >> (8 * byte));
        }
        table = (table + 1) % kKeyTable.size();
        if (maxBytes && *maxBytes < static_cast<std::int64_t>(i)) break;
    }
    return copy;
}

}  // namespace corvix::pending
