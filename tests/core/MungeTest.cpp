/*
 * Checks a scrambling of bytes that undoes itself when it is applied twice. Data is changed in
 * whole 64-bit little-endian words, each with a key made from a table entry times the caller's
 * multiplier; up to seven bytes left at the end stay as they are. An optional limit ends the
 * change early, so both calls need the same limit and multiplier.
 */
#include "Corvix/core/Munge.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace corvix;

namespace {
constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;

platform::Data randomData(std::size_t length, unsigned seed) {
    std::mt19937 random(seed);
    platform::Data data(length);
    for (auto& byte : data) byte = static_cast<std::uint8_t>(random());
    return data;
}

// Goes from the highest byte down, so the byte at 8 * word ends up lowest whatever the byte order
// of the machine. The data must hold all eight bytes of that word.
std::uint64_t littleEndianWord(const platform::Data& data, std::size_t word) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | data[8 * word + static_cast<std::size_t>(i)];
    return value;
}

// Which of the whole words of the data the call changed (zero input, so a
// changed word is a non-zero one).
std::vector<bool> changedWords(std::size_t words, std::optional<std::int64_t> maxBytes) {
    const auto munged = Munge::munge(platform::Data(words * 8, 0), maxBytes, kMultiplier);
    std::vector<bool> changed;
    for (std::size_t w = 0; w < words; ++w) changed.push_back(littleEndianWord(munged, w) != 0);
    return changed;
}
}  // namespace

TEST(Munge, SecondCallGivesBackTheInputForAnyLengthAndLimit) {
    // 0 and 7 hold no whole word, 8 exactly one, and 9 one word with a byte left over.
    for (std::size_t length : {0u, 1u, 7u, 8u, 9u, 100u, 1000u}) {
        const auto data = randomData(length, static_cast<unsigned>(length));
        for (std::optional<std::int64_t> limit : {std::optional<std::int64_t>{}, std::optional<std::int64_t>{0},
                                                   std::optional<std::int64_t>{-3}, std::optional<std::int64_t>{5}}) {
            const auto scrambled = Munge::munge(data, limit, kMultiplier);
            ASSERT_EQ(scrambled.size(), data.size());
            EXPECT_EQ(Munge::munge(scrambled, limit, kMultiplier), data) << length;
        }
    }
}

TEST(Munge, OnlyWholeWordsChangeAndTheKeyRepeatsEvery26Words) {
    const auto short7 = randomData(7, 1);
    EXPECT_EQ(Munge::munge(short7, std::nullopt, kMultiplier), short7);

    const auto nine = randomData(9, 2);
    const auto mungedNine = Munge::munge(nine, std::nullopt, kMultiplier);
    EXPECT_NE(std::memcmp(mungedNine.data(), nine.data(), 8), 0);
    EXPECT_EQ(mungedNine[8], nine[8]);

    // A multiplier of 0 makes each key 0, which leaves the data unchanged.
    EXPECT_EQ(Munge::munge(nine, std::nullopt, 0), nine);

    // Zero input makes the keys themselves visible in the output. 27 words are one more than the
    // key table covers, so word 26 shows the return to the first entry.
    const auto zeros = Munge::munge(platform::Data(27 * 8, 0), std::nullopt, kMultiplier);
    EXPECT_EQ(littleEndianWord(zeros, 0), Munge::kKeyTable[0] * kMultiplier);
    EXPECT_EQ(littleEndianWord(zeros, 1), Munge::kKeyTable[1] * kMultiplier);
    EXPECT_EQ(littleEndianWord(zeros, 26), littleEndianWord(zeros, 0));
    EXPECT_EQ(zeros[0], static_cast<std::uint8_t>(Munge::kKeyTable[0] * kMultiplier));  // little-endian
}

TEST(Munge, TheLimitCountsWordsAfterEachChange) {
    // The limit counts words, not bytes, and is tested after a word has been changed, so from -1
    // upwards limit + 2 words change: -1 gives 1, 0 gives 2 and 1 gives 3. With 5 that would be 7,
    // more than there are, so all four change.
    EXPECT_EQ(changedWords(4, 0), (std::vector<bool>{true, true, false, false}));
    EXPECT_EQ(changedWords(4, 5), (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(changedWords(4, -1), (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(changedWords(4, 1), (std::vector<bool>{true, true, true, false}));
    EXPECT_EQ(changedWords(4, std::nullopt), (std::vector<bool>{true, true, true, true}));
}
