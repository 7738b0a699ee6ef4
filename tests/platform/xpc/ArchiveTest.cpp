/*
 * Checks the binary form of a Value tree from both directions: what archive() writes must come
 * back equal from unarchive(), and damaged bytes must be refused with a reason. A sample tree
 * feeds the round trip and the damage tests, while a twenty byte archive with a known layout is
 * edited at fixed offsets. The nesting tests hold writer and reader to the same kMaxDepth. No
 * state is shared between tests, as each builds its own bytes.
 */
#include "platform/xpc/Archive.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace platform::xpc {
namespace {

Value sampleTree() {
    Value root = Value::dictionary();
    root.set("selector", "wordsInFile:bookmark:useOCR:withReply:");
    root.set("flag", true);
    // The smallest signed 64-bit number is written as a subtraction because 9223372036854775808
    // alone does not fit the signed type.
    root.set("negative", std::int64_t(-9223372036854775807 - 1));
    root.set("count", std::uint64_t(18446744073709551615ULL));
    root.set("bytes", Data{0, 1, 2, 255});
    root.set("empty", std::string());
    root.set("nothing", Value());
    // The text mixes a two-byte and a three-byte UTF-8 character, so a length counted in
    // characters would not survive the round trip.
    root.set("list", Value::Array{Value("ä €"), Value(std::int64_t(7)), Value::dictionary()});
    return root;
}

Data archived(const Value& value) {
    auto bytes = archive(value);
    EXPECT_TRUE(bytes.has_value());
    // A failed archive is recorded above and then becomes empty bytes, so the helper never reads
    // an empty optional.
    return bytes.value_or(Data{});
}

TEST(ArchiveTest, EveryTypeSurvivesTheRoundTripInOrder) {
    const Value tree = sampleTree();
    const auto back = unarchive(archived(tree));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, tree);
    const auto* entries = back->dictionaryValue();
    ASSERT_TRUE(entries != nullptr && !entries->empty());
    // "selector" was set first but would not sort first, so this holds only if insertion order is
    // kept.
    EXPECT_EQ(entries->front().first, "selector");
    // Distinct types stay distinct: an empty string is no null, a signed 7 no unsigned 7.
    const Value* empty = back->find("empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->type(), Value::Type::string);
    const Value* list = back->find("list");
    const auto* items = list != nullptr ? list->arrayValue() : nullptr;
    ASSERT_TRUE(items != nullptr && items->size() == 3);
    EXPECT_FALSE((*items)[1].uint64Value().has_value());
}

// A valid archive of {"k": "v"} to damage: 51 56 41 01 | 07 | 01 00 00 00 | 01 00 00 00 6B | 04 01 00 00 00 76
Data smallArchive() {
    Value value = Value::dictionary();
    value.set("k", "v");
    return archived(value);
}

TEST(ArchiveTest, MalformedArchivesAreRefusedWithAReason) {
    // Each edit works on a fresh archive, so damage does not add up from case to case.
    auto edited = [](auto edit) {
        Data bytes = smallArchive();
        edit(bytes);
        return bytes;
    };
    // Offsets follow the layout above: byte 3 is the version, 5 to 8 the little-endian count, 13
    // the key's "k", and size - 5 = 15 the low byte of the value's length. Setting bytes 5 and 8
    // makes the count 0x7F0000FF. In the UTF-8 case 0xC3 opens a two-byte character that 0x28
    // cannot continue.
    const std::vector<std::pair<const char*, Data>> cases = {
        {"empty", Data{}},
        {"wrong magic", edited([](Data& b) { b[0] = 'X'; })},
        {"later version", edited([](Data& b) { b[3] = 2; })},
        {"unknown tag", Data{'Q', 'V', 'A', 1, 99}},
        {"Boolean of 2", Data{'Q', 'V', 'A', 1, 1, 2}},
        {"truncated integer", Data{'Q', 'V', 'A', 1, 3, 1, 2, 3}},
        {"string length beyond the end", edited([](Data& b) { b[b.size() - 5] = 0xFF; })},
        {"dictionary count beyond the end", edited([](Data& b) { b[5] = 0xFF; b[8] = 0x7F; })},
        {"array count beyond the end", Data{'Q', 'V', 'A', 1, 6, 0xFF, 0xFF, 0xFF, 0xFF, 0}},
        {"string that is not UTF-8", Data{'Q', 'V', 'A', 1, 4, 2, 0, 0, 0, 0xC3, 0x28}},
        {"key that is not UTF-8", edited([](Data& b) { b[13] = 0xFF; })},
        {"trailing bytes", edited([](Data& b) { b.push_back(0); })},
        {"duplicate key", Data{'Q', 'V', 'A', 1, 7, 2, 0, 0, 0, 1, 0, 0, 0, 'k', 0, 1, 0, 0, 0, 'k', 0}},
    };
    for (const auto& [name, bytes] : cases) {
        std::string why;
        EXPECT_FALSE(unarchive(bytes, &why).has_value()) << name;
        EXPECT_FALSE(why.empty()) << name;
    }
}

TEST(ArchiveTest, NestingIsBoundedOnBothSides) {
    Data deep{'Q', 'V', 'A', 1};
    // With <= the loop opens kMaxDepth + 1 arrays of one element each, one level more than
    // allowed, around a null.
    for (int i = 0; i <= kMaxDepth; ++i) deep.insert(deep.end(), {6, 1, 0, 0, 0});
    deep.push_back(0);
    std::string why;
    EXPECT_FALSE(unarchive(deep, &why).has_value());
    EXPECT_NE(why.find("deeply"), std::string::npos);

    // The writer keeps to the reader's bound: what it writes reads back, and it
    // writes nothing the other side would refuse.
    const auto nested = [](int containers) {
        Value value("leaf");
        for (int i = 0; i < containers; ++i) {
            // Arrays and dictionaries alternate so that both kinds count towards the depth;
            // nested(2) is {"k": ["leaf"]}.
            value = i % 2 == 0 ? Value(Value::Array{std::move(value)})
                               : Value(Value::Dictionary{{"k", std::move(value)}});
        }
        return value;
    };
    const auto deepest = archive(nested(kMaxDepth));
    ASSERT_TRUE(deepest.has_value());
    EXPECT_EQ(unarchive(*deepest), nested(kMaxDepth));
    EXPECT_FALSE(archive(nested(kMaxDepth + 1)).has_value());
    // The outer dictionary adds the one level too many, this time around a tree that is acceptable
    // by itself.
    EXPECT_FALSE(archive(Value(Value::Dictionary{{"list", nested(kMaxDepth)}})).has_value());
}

TEST(ArchiveTest, DamagedArchivesNeverReadOutsideTheBuffer) {
    const Data whole = archived(sampleTree());
    // Every proper prefix, the empty one included, must be refused; the length is passed
    // separately, so the bytes past the cut still exist but must not count.
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        EXPECT_FALSE(unarchive(whole.data(), cut).has_value()) << "cut at " << cut;
    }
    // A fixed seed makes a failing round repeatable.
    std::mt19937 random(14);
    for (int round = 0; round < 2000; ++round) {
        Data damaged = whole;
        damaged[random() % damaged.size()] = static_cast<std::uint8_t>(random());
        (void)unarchive(damaged);  // any answer, but no fault under the sanitizers
    }
}

}  // namespace
}  // namespace platform::xpc
