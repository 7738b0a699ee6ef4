#pragma once
// Packed lists of unsigned 32-bit numbers, the form in which the content index
// stores posting lists, folder child lists and deleted identifiers. The byte
// layout is part of the index files and must never change:
//
//   []                      no bytes
//   [n], n < 256            1 byte:  n
//   [n], 256 <= n < 65536   2 bytes: n, big-endian
//   anything else           groups, back to back, filling the data exactly:
//       width   1 byte   bytes per number in this group, 1..4
//       count   1 byte   numbers in this group, 1..255 (0 is read as an empty group)
//       numbers count x width bytes, each big-endian
//     A group's width is chosen from its first number; the numbers that follow
//     stay in the group while they fit that width and it holds fewer than 255.
//
// All functions are pure and may be called from any thread.

#include "platform/foundation/Data.h"

#include <concepts>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

namespace corvix {

// The packed bytes of `numbers`.
platform::Data storePacked(std::span<const std::uint32_t> numbers);

// The numbers packed in `bytes`. Malformed data (a width code outside 1..4, or
// data ending inside a group) gives the empty list; nothing past the end of
// `bytes` is read.
std::vector<std::uint32_t> unpackStored(std::span<const std::uint8_t> bytes);

// As unpackStored(), into `result` (cleared first), so that a caller reading
// many lists can reuse one buffer. Answers false, with `result` empty, for
// malformed data.
bool unpackStoredInto(std::span<const std::uint8_t> bytes, std::vector<std::uint32_t>& result);

// Delta coding: the first number kept, every other replaced by itself minus its
// predecessor. Lists of fewer than two numbers come back unchanged.
//
// The differences are taken modulo 2^bits of the element type, and the running
// sums of inverseDifferential() likewise, so the pair never overflows and, for
// std::uint32_t lists, round-trips every list exactly, ascending or not. Callers
// that code in a wider signed type and store the differences as std::uint32_t
// get their list back once the sums are converted back to std::uint32_t.
template <std::integral T>
std::vector<T> differential(std::vector<T> numbers) {
    using Unsigned = std::make_unsigned_t<T>;
    if (numbers.size() < 2) return numbers;
    Unsigned previous = static_cast<Unsigned>(numbers.front());
    for (std::size_t i = 1; i < numbers.size(); ++i) {
        const Unsigned current = static_cast<Unsigned>(numbers[i]);
        numbers[i] = static_cast<T>(static_cast<Unsigned>(current - previous));
        previous = current;
    }
    return numbers;
}

// Undoes differential(): each number becomes the running sum up to and
// including it. Lists of fewer than two numbers come back unchanged.
template <std::integral T>
std::vector<T> inverseDifferential(std::vector<T> numbers) {
    using Unsigned = std::make_unsigned_t<T>;
    if (numbers.size() < 2) return numbers;
    Unsigned sum = 0;
    for (auto& number : numbers) {
        sum = static_cast<Unsigned>(sum + static_cast<Unsigned>(number));
        number = static_cast<T>(sum);
    }
    return numbers;
}

}  // namespace corvix
