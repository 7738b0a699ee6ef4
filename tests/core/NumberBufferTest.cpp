#include "Corvix/core/NumberBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace corvix;

namespace {
using Numbers = std::vector<std::uint32_t>;

platform::Data bytesFromHex(const std::string& hex) {
    platform::Data bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        while (hex[i] == ' ') ++i;
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// Unpacks from a buffer of exactly the data's size, so AddressSanitizer
// reports any read past the end.
Numbers unpackExact(const platform::Data& data) {
    auto* exact = new std::uint8_t[data.size() + (data.empty() ? 1 : 0)];
    std::copy(data.begin(), data.end(), exact);
    Numbers numbers = unpackStored({exact, data.size()});
    delete[] exact;
    return numbers;
}
}  // namespace

TEST(NumberBuffer, PacksToTheStoredLayoutAndBack) {
    struct Case {
        Numbers numbers;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {{}, ""},
        {{0}, "00"},
        {{255}, "FF"},
        {{256}, "01 00"},
        {{300}, "01 2C"},
        {{65535}, "FF FF"},
        {{65536}, "03 01 01 00 00"},
        {{16777215}, "03 01 FF FF FF"},
        {{16777216}, "04 01 01 00 00 00"},
        {{4294967295u}, "04 01 FF FF FF FF"},
        {{5, 7}, "01 02 05 07"},
        {{1, 2, 300, 4}, "01 02 01 02 02 02 01 2C 00 04"},
        {{70000, 3, 2}, "03 03 01 11 70 00 00 03 00 00 02"},
        {{0, 4294967295u, 1}, "01 01 00 04 02 FF FF FF FF 00 00 00 01"},
    };
    for (const auto& c : cases) {
        const auto expected = bytesFromHex(c.bytes);
        EXPECT_EQ(storePacked(c.numbers), expected) << c.bytes;
        EXPECT_EQ(unpackExact(expected), c.numbers) << c.bytes;
    }
}

TEST(NumberBuffer, GroupsHoldAtMost255Numbers) {
    const Numbers exactlyOneGroup(255, 7);
    const auto one = storePacked(exactlyOneGroup);
    ASSERT_EQ(one.size(), 2u + 255u);
    EXPECT_EQ(one[0], 1);
    EXPECT_EQ(one[1], 255);

    const auto two = storePacked(Numbers(256, 7));
    ASSERT_EQ(two.size(), 2u + 255u + 2u + 1u);
    EXPECT_EQ(two[257], 1);
    EXPECT_EQ(two[258], 1);

    Numbers threeHundred(300);
    for (std::size_t i = 0; i < threeHundred.size(); ++i) threeHundred[i] = static_cast<std::uint32_t>(i % 256);
    const auto packed = storePacked(threeHundred);
    ASSERT_EQ(packed.size(), 2u + 255u + 2u + 45u);
    EXPECT_EQ(packed[257], 0x01);
    EXPECT_EQ(packed[258], 0x2D);
    EXPECT_EQ(unpackExact(packed), threeHundred);
}

TEST(NumberBuffer, LongMixedListsRoundTrip) {
    std::mt19937 random(42);
    for (int round = 0; round < 50; ++round) {
        Numbers numbers(random() % 2000);
        for (auto& number : numbers) {
            const int width = static_cast<int>(random() % 4);  // mix all four widths
            number = static_cast<std::uint32_t>(random()) >> (8 * (3 - width));
        }
        EXPECT_EQ(unpackExact(storePacked(numbers)), numbers) << "round " << round;
    }

    // The most groups a list can need: widening chains before every full group.
    Numbers widening;
    for (int block = 0; block < 20; ++block) {
        widening.insert(widening.end(), {0, 256, 65536});
        widening.insert(widening.end(), 255, 16777216);
    }
    const auto packed = storePacked(widening);
    EXPECT_EQ(packed.size(), 20u * (3 + 4 + 5 + 2 + 255 * 4));
    EXPECT_EQ(unpackExact(packed), widening);
}

TEST(NumberBuffer, MalformedDataGivesTheEmptyListWithoutReadingPastTheEnd) {
    const std::vector<std::string> malformed = {
        "05 01 07",           // width code 5
        "00 01 07",           // width code 0
        "01 03 07 08",        // count 3, two numbers present
        "01 01 07 02",        // a width code with no count byte
        "01 01 07 09 01 02",  // a bad code after a good group
        "02 02 00 01 00",     // ends inside a number
    };
    for (const auto& hex : malformed) {
        EXPECT_TRUE(unpackExact(bytesFromHex(hex)).empty()) << hex;
    }

    // Every cut of a good multi-group encoding that ends inside a group.
    const auto packed = storePacked(Numbers{1, 2, 300, 4, 70000, 16777216, 9});
    for (std::size_t cut = 3; cut < packed.size(); ++cut) {
        const platform::Data prefix(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(cut));
        const auto numbers = unpackExact(prefix);
        const bool endsOnGroup = cut == 4 || cut == 10 || cut == 15;
        if (!endsOnGroup) {
            EXPECT_TRUE(numbers.empty()) << "cut at " << cut;
        }
    }

    Numbers reused{1, 2, 3};
    EXPECT_FALSE(unpackStoredInto(bytesFromHex("05 01 07"), reused));
    EXPECT_TRUE(reused.empty());
}

TEST(NumberBuffer, CountZeroIsAnEmptyGroup) {
    EXPECT_EQ(unpackExact(bytesFromHex("01 00 01 02 05 06")), (Numbers{5, 6}));
    EXPECT_TRUE(unpackExact(bytesFromHex("01 00 02 00")).empty());
}

TEST(NumberBuffer, DifferentialCoding) {
    EXPECT_EQ(differential(std::vector<std::int64_t>{3, 5, 9}), (std::vector<std::int64_t>{3, 2, 4}));
    EXPECT_EQ(inverseDifferential(std::vector<std::int64_t>{3, 2, 4}), (std::vector<std::int64_t>{3, 5, 9}));
    for (const std::vector<std::int64_t>& unchanged : {std::vector<std::int64_t>{}, std::vector<std::int64_t>{7}}) {
        EXPECT_EQ(differential(unchanged), unchanged);
        EXPECT_EQ(inverseDifferential(unchanged), unchanged);
    }
}

TEST(NumberBuffer, DeltaCodedListsRoundTripThroughStorageInAnyOrder) {
    // Folder child lists need not be ascending: the differences wrap modulo 2^32
    // and the sums wrap back.
    const std::vector<Numbers> lists = {
        {10, 20, 4000000000u, 30},
        {70000, 3, 2, 0},
        {4294967295u, 0, 4294967295u},
        {1, 2, 3, 4, 5},
    };
    for (const auto& list : lists) {
        const auto stored = storePacked(differential(list));
        EXPECT_EQ(inverseDifferential(unpackStored(stored)), list);

        // The same through 64-bit signed arithmetic, as a caller coding in Int64
        // and storing the differences as 32-bit numbers does.
        std::vector<std::int64_t> wide(list.begin(), list.end());
        Numbers narrowed;
        for (auto delta : differential(wide)) narrowed.push_back(static_cast<std::uint32_t>(delta));
        const auto unpacked = unpackStored(storePacked(narrowed));
        const auto sums = inverseDifferential(std::vector<std::int64_t>(unpacked.begin(), unpacked.end()));
        Numbers back;
        for (auto sum : sums) back.push_back(static_cast<std::uint32_t>(sum));
        EXPECT_EQ(back, list);
    }
    // The first difference sets the width; the small ones after it stay in its group.
    EXPECT_EQ(storePacked(differential(Numbers{1000, 1001, 1003, 1010})), bytesFromHex("02 04 03 E8 00 01 00 02 00 07"));
}
