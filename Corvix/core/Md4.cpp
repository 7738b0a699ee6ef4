/*
 * Computes an MD4 digest from input that arrives in pieces of any size. update() hashes whole
 * 64-byte blocks through transform() and keeps the remainder in the buffer for the next call.
 * finish() sends the padding and the length through update() too, which changes the state, so
 * nothing may be added after it.
 */
#include "Corvix/core/Md4.h"

#include <algorithm>
#include <cstring>

namespace corvix {
namespace {
// Needs `bits` from 1 to 31: with 0 the right shift would be by 32, which is undefined for a
// 32-bit value.
constexpr std::uint32_t rotateLeft(std::uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }
// Takes each bit from y where x has a 1, and from z where it has a 0.
constexpr std::uint32_t f(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (~x & z); }
// Each result bit is the majority of the three input bits.
constexpr std::uint32_t g(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (x & z) | (y & z); }
constexpr std::uint32_t h(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }

std::uint32_t loadLittleEndian(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}
}  // namespace

void Md4::transform(const std::uint8_t* block) {
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = loadLittleEndian(block + 4 * i);
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];

    // Round 1: words in order, shifts 3 7 11 19.
    for (int i = 0; i < 16; i += 4) {
        // The four variables change roles from line to line in place of being shuffled, and each
        // line uses the value just computed, so the order is fixed.
        a = rotateLeft(a + f(b, c, d) + x[i], 3);
        d = rotateLeft(d + f(a, b, c) + x[i + 1], 7);
        c = rotateLeft(c + f(d, a, b) + x[i + 2], 11);
        b = rotateLeft(b + f(c, d, a) + x[i + 3], 19);
    }
    // Round 2: words by column, shifts 3 5 9 13.
    constexpr std::uint32_t kRound2 = 0x5a827999u;
    for (int i = 0; i < 4; ++i) {
        a = rotateLeft(a + g(b, c, d) + x[i] + kRound2, 3);
        d = rotateLeft(d + g(a, b, c) + x[i + 4] + kRound2, 5);
        c = rotateLeft(c + g(d, a, b) + x[i + 8] + kRound2, 9);
        b = rotateLeft(b + g(c, d, a) + x[i + 12] + kRound2, 13);
    }
    // Round 3: words in bit-reversed order, shifts 3 9 11 15.
    constexpr std::uint32_t kRound3 = 0x6ed9eba1u;
    // The words of each pass are i, i + 8, i + 4 and i + 12: first 0 8 4 12, then 2 10 6 14.
    constexpr int kOrder[4] = {0, 2, 1, 3};
    for (int i : kOrder) {
        a = rotateLeft(a + h(b, c, d) + x[i] + kRound3, 3);
        d = rotateLeft(d + h(a, b, c) + x[i + 8] + kRound3, 9);
        c = rotateLeft(c + h(d, a, b) + x[i + 4] + kRound3, 11);
        b = rotateLeft(b + h(c, d, a) + x[i + 12] + kRound3, 15);
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
}

void Md4::update(const std::uint8_t* bytes, std::size_t length) {
    // The fill level of the buffer is not stored but follows from the total, so it must be read
    // before the total grows.
    std::size_t buffered = static_cast<std::size_t>(totalLength_ % 64);
    totalLength_ += length;
    if (buffered > 0) {
        const std::size_t take = std::min(length, 64 - buffered);
        std::memcpy(buffer_.data() + buffered, bytes, take);
        bytes += take;
        length -= take;
        buffered += take;
        if (buffered < 64) return;
        transform(buffer_.data());
    }
    for (; length >= 64; bytes += 64, length -= 64) transform(bytes);
    if (length > 0) std::memcpy(buffer_.data(), bytes, length);
}

std::array<std::uint8_t, Md4::kDigestLength> Md4::finish() {
    // Taken before the padding passes through update(), which adds to totalLength_ as well.
    const std::uint64_t bitLength = totalLength_ * 8;
    const std::size_t buffered = static_cast<std::size_t>(totalLength_ % 64);
    std::uint8_t padding[72] = {0x80};
    // Pads to 56 bytes past a block boundary, leaving 8 for the length. With 3 bytes buffered, 53
    // + 8 completes one block; with 60, 60 + 8 completes two. The most is 64 + 8 at 56 buffered,
    // which just fills the array.
    const std::size_t padLength = buffered < 56 ? 56 - buffered : 120 - buffered;
    for (int i = 0; i < 8; ++i) padding[padLength + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bitLength >> (8 * i));
    update(padding, padLength + 8);

    std::array<std::uint8_t, kDigestLength> digest{};
    for (std::size_t i = 0; i < 4; ++i) {
        for (std::size_t j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<std::uint8_t>(state_[i] >> (8 * j));
    }
    return digest;
}

}  // namespace corvix
