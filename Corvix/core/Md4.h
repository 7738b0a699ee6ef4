#pragma once
// MD4 (RFC 1320) of our own, for systems whose OpenSSL lacks the legacy
// provider that holds it. MD4 is kept only because peers and users ask for that
// digest of a file; it is broken as a cryptographic hash and must never guard
// anything.

#include <array>
#include <cstddef>
#include <cstdint>

namespace corvix {

class Md4 {
public:
    static constexpr std::size_t kDigestLength = 16;

    void update(const std::uint8_t* bytes, std::size_t length);
    // The digest of everything passed so far. Call once.
    std::array<std::uint8_t, kDigestLength> finish();

private:
    void transform(const std::uint8_t* block);

    std::array<std::uint32_t, 4> state_{0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
    std::array<std::uint8_t, 64> buffer_{};
    std::uint64_t totalLength_ = 0;  // bytes
};

}  // namespace corvix
