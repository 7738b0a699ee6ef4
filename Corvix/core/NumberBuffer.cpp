/*
 * Converts lists of unsigned 32-bit numbers to a compact byte form and back. Writing cuts the list
 * into runs that share one byte width and puts a width byte and a count byte before each run; one
 * small number alone is written bare. Reading tells the bare forms from groups by length, then
 * walks group by group, checking each header against the bytes left before it touches the numbers.
 * The template helpers move the bytes, with the width fixed at compile time so that the inner
 * loops carry no width test.
 */
#include "Corvix/core/NumberBuffer.h"

#include <algorithm>

namespace corvix {
namespace {
// The count is stored in one byte, so a group cannot hold more.
constexpr std::size_t kMaxGroupCount = 255;

constexpr unsigned widthFor(std::uint32_t number) {
    if (number <= 0xFFu) return 1;
    if (number <= 0xFFFFu) return 2;
    if (number <= 0xFFFFFFu) return 3;
    return 4;
}

// Returns the position after the last byte written, where the next header goes. The caller must
// have made room for count x Width bytes.
template <unsigned Width>
std::uint8_t* writeGroupNumbers(std::uint8_t* out, const std::uint32_t* numbers, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t number = numbers[i];
        if constexpr (Width >= 4) *out++ = static_cast<std::uint8_t>(number >> 24);
        if constexpr (Width >= 3) *out++ = static_cast<std::uint8_t>(number >> 16);
        if constexpr (Width >= 2) *out++ = static_cast<std::uint8_t>(number >> 8);
        *out++ = static_cast<std::uint8_t>(number);
    }
    return out;
}

template <unsigned Width>
void readGroupNumbers(const std::uint8_t* in, std::size_t count, std::uint32_t* out) {
    for (std::size_t i = 0; i < count; ++i, in += Width) {
        std::uint32_t number = in[0];
        if constexpr (Width >= 2) number = (number << 8) | in[1];
        if constexpr (Width >= 3) number = (number << 8) | in[2];
        if constexpr (Width >= 4) number = (number << 8) | in[3];
        out[i] = number;
    }
}
}  // namespace

platform::Data storePacked(std::span<const std::uint32_t> numbers) {
    platform::Data data;
    if (numbers.empty()) return data;
    if (numbers.size() == 1 && numbers[0] <= 0xFFFFu) {
        if (numbers[0] <= 0xFFu) return {static_cast<std::uint8_t>(numbers[0])};
        return {static_cast<std::uint8_t>(numbers[0] >> 8), static_cast<std::uint8_t>(numbers[0])};
    }

    // Sized once for the worst case, so every byte is written once. A group ends
    // when it is full (255 numbers), at the end of the list, or when the next
    // number needs a wider width; widths only grow up to 4 within such a chain, so
    // at most three narrower groups come before each full or last one.
    const std::size_t maxGroups = 4 * (numbers.size() / kMaxGroupCount + 1);
    // For 1, 256, 65536 and 16777216 this reserves 16 + 8 = 24 bytes; four groups of one number
    // use 18.
    data.resize(numbers.size() * 4 + maxGroups * 2);
    std::uint8_t* out = data.data();
    std::size_t index = 0;
    while (index < numbers.size()) {
        const unsigned width = widthFor(numbers[index]);
        // The largest number that fits the group's width. 300, 5 makes one group of width 2, while
        // 5, 300 makes two, because 300 exceeds the limit of 255.
        const std::uint64_t limit = width == 4 ? 0xFFFFFFFFull : (1ull << (8 * width)) - 1;
        const std::size_t end = std::min(numbers.size(), index + kMaxGroupCount);
        std::size_t groupEnd = index + 1;
        while (groupEnd < end && numbers[groupEnd] <= limit) ++groupEnd;
        const std::size_t count = groupEnd - index;
        *out++ = static_cast<std::uint8_t>(width);
        *out++ = static_cast<std::uint8_t>(count);
        const std::uint32_t* first = numbers.data() + index;
        switch (width) {
        case 1: out = writeGroupNumbers<1>(out, first, count); break;
        case 2: out = writeGroupNumbers<2>(out, first, count); break;
        case 3: out = writeGroupNumbers<3>(out, first, count); break;
        default: out = writeGroupNumbers<4>(out, first, count); break;
        }
        index = groupEnd;
    }
    // Cuts off the unused part of the worst-case size; the length is part of the format.
    data.resize(static_cast<std::size_t>(out - data.data()));
    return data;
}

bool unpackStoredInto(std::span<const std::uint8_t> bytes, std::vector<std::uint32_t>& result) {
    result.clear();
    // A written group takes at least three bytes, two of header and one of number, so shorter data
    // can only be a bare form.
    switch (bytes.size()) {
    case 0: return true;
    case 1: result.push_back(bytes[0]); return true;
    case 2: result.push_back(static_cast<std::uint32_t>(bytes[0]) << 8 | bytes[1]); return true;
    default: break;
    }

    std::size_t offset = 0;
    const std::size_t size = bytes.size();
    while (offset < size) {
        const unsigned width = bytes[offset];
        if (width < 1 || width > 4 || size - offset < 2) {
            result.clear();
            return false;
        }
        const std::size_t count = bytes[offset + 1];
        offset += 2;
        // Comparing with the remaining length cannot wrap, since offset never passes size here.
        if (size - offset < count * width) {
            result.clear();
            return false;
        }
        const std::size_t start = result.size();
        // Resizing may move the storage, so the output pointer is taken afterwards.
        result.resize(start + count);
        const std::uint8_t* in = bytes.data() + offset;
        std::uint32_t* out = result.data() + start;
        switch (width) {
        case 1: readGroupNumbers<1>(in, count, out); break;
        case 2: readGroupNumbers<2>(in, count, out); break;
        case 3: readGroupNumbers<3>(in, count, out); break;
        default: readGroupNumbers<4>(in, count, out); break;
        }
        offset += count * width;
    }
    return true;
}

// Drops the success flag: malformed data and an empty list look the same to the caller.
std::vector<std::uint32_t> unpackStored(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint32_t> result;
    unpackStoredInto(bytes, result);
    return result;
}

}  // namespace corvix
