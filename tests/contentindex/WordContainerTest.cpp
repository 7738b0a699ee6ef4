// The word postings record: exact bytes, counts that saturate, lazy decoding, and
// damaged values that decode to an empty list without reading past their end.

#include "Corvix/contentindex/WordContainer.h"

#include <gtest/gtest.h>

#include <memory>

namespace corvix {
namespace {

using platform::Data;

WordContainer containerOf(std::initializer_list<std::pair<std::uint32_t, std::uint64_t>> documents) {
    auto first = documents.begin();
    WordContainer container("word", first->first, first->second);
    for (auto it = std::next(first); it != documents.end(); ++it) container.add(it->first, it->second - 1);
    return container;
}

WordContainer::Postings decodeExact(const Data& bytes, std::size_t length) {
    // A heap buffer of exactly `length` bytes: AddressSanitizer sees any read past it.
    auto exact = std::make_unique<std::uint8_t[]>(length == 0 ? 1 : length);
    std::copy_n(bytes.begin(), length, exact.get());
    WordContainer::Postings postings;
    WordContainer::decode(lmdb::ByteView(exact.get(), length), postings);
    return postings;
}

TEST(WordContainerTest, WritesTheDocumentedBytes) {
    auto container = containerOf({{3, 1}, {10, 2}, {300, 5}});
    const Data expected = {0x08, 0, 0, 0, 0x01, 0x02, 0x03, 0x07, 0x02, 0x01, 0x01, 0x22,
                           0x06, 0, 0, 0, 0x01, 0, 0x02, 0, 0x05, 0};
    EXPECT_EQ(container.dataToStore(), expected);
    EXPECT_EQ(WordContainer("one", 5, 3).dataToStore(), (Data{0x01, 0, 0, 0, 0x05, 0x02, 0, 0, 0, 0x03, 0}));

    // Found twice in document 9 and once in document 4: ids 4, 9 (steps 4, 5), counts 1, 2.
    auto twice = containerOf({{9, 2}, {4, 1}});
    EXPECT_EQ(twice.dataToStore(), (Data{0x04, 0, 0, 0, 0x01, 0x02, 0x04, 0x05, 0x04, 0, 0, 0, 0x01, 0, 0x02, 0}));

    WordContainer empty("none", Data(8, 0), true);
    EXPECT_TRUE(empty.documents().empty());
    EXPECT_EQ(empty.dataToStore(), Data(8, 0));
}

TEST(WordContainerTest, RoundTripsTheExtremes) {
    auto container = containerOf({{0, 1}, {4294967295u, 65535}, {70000, 7}, {1, 300}});
    WordContainer reread("word", container.dataToStore(), false);
    EXPECT_FALSE(reread.isDecoded());
    EXPECT_EQ(reread.documentsAndUsage(), container.documentsAndUsage());
    EXPECT_TRUE(reread.isDecoded());
    EXPECT_EQ(reread.documents(), (std::vector<std::uint32_t>{0, 1, 70000, 4294967295u}));
    EXPECT_EQ(reread.occurrences(4294967295u), 65535);
    EXPECT_EQ(reread.occurrences(2), std::nullopt);
}

TEST(WordContainerTest, CountsSaturateAt65535) {
    EXPECT_EQ(WordContainer("w", 1, 0).occurrences(1), 0);
    EXPECT_EQ(WordContainer("w", 1, 65536).occurrences(1), 65535);

    struct Case {
        std::optional<std::uint16_t> held;
        std::uint64_t added;
        std::uint16_t expected;
    };
    const Case cases[] = {
        {std::nullopt, 0, 1},     {std::nullopt, 65534, 65535}, {std::nullopt, 65535, 65535},
        {std::nullopt, 70000, 65535}, {5, 0, 5},                {5, 10, 15},
        {65530, 5, 65535},        {65530, 6, 65535},            {65535, 1, 65535},
        {1, 70000, 65535},
    };
    for (const Case& c : cases) {
        WordContainer container("w", 100, 1);
        if (c.held) container = WordContainer("w", 7, *c.held);
        container.add(7, c.added);
        EXPECT_EQ(container.occurrences(7), c.expected) << (c.held ? *c.held : -1) << " + " << c.added;
    }
}

TEST(WordContainerTest, RemovingDeadDocuments) {
    WordContainer packed("w", containerOf({{1, 1}, {2, 1}, {3, 1}}).dataToStore(), false);
    packed.remove(std::unordered_set<std::uint32_t>{});
    EXPECT_FALSE(packed.isDecoded());
    packed.remove(std::unordered_set<std::uint32_t>{2, 9});
    EXPECT_EQ(packed.documents(), (std::vector<std::uint32_t>{1, 3}));
    packed.remove(1);
    EXPECT_EQ(packed.documents(), (std::vector<std::uint32_t>{3}));

    EXPECT_TRUE(WordContainer("w", 1, 1) < WordContainer("x", 0, 0));
    EXPECT_TRUE(WordContainer("w", 1, 1) == WordContainer("w", 2, 2));
}

TEST(WordContainerTest, EveryCutOfARecordDecodesInsideItsBytes) {
    const Data whole = containerOf({{3, 1}, {10, 2}, {300, 5}}).dataToStore();  // 22 bytes
    for (std::size_t length = 0; length < whole.size(); ++length) {
        const auto postings = decodeExact(whole, length);
        // Before the counts are complete nothing or a prefix of the documents survives.
        EXPECT_LE(postings.size(), 3u) << length;
        const std::uint32_t ids[] = {3, 10, 300};
        for (std::size_t i = 0; i < postings.size(); ++i) {
            EXPECT_EQ(postings[i].first, ids[i]);
        }
    }
    EXPECT_TRUE(decodeExact(whole, 20).empty());  // L2 runs past the end: damaged
    EXPECT_EQ(decodeExact(whole, 22).size(), 3u);
}

TEST(WordContainerTest, DamagedRecordsDecodeToAnEmptyList) {
    const Data damaged[] = {
        {},
        {0x08, 0, 0},                                      // cut inside L1
        {0xFF, 0xFF, 0xFF, 0xFF, 0x01},                    // L1 runs far past the end
        {0x04, 0, 0, 0, 0x09, 0x02, 0x01, 0x02, 0x02, 0, 0, 0, 1, 0, 1, 0},  // width code 9
        {0x04, 0, 0, 0, 0x01, 0x05, 0x01, 0x02, 0x04, 0, 0, 0, 1, 0, 1, 0},  // group ends early
        {0x02, 0, 0, 0, 0x05, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 1, 0},         // L2 runs past the end
        {0x04, 0, 0, 0, 0x01, 0x02, 0x05, 0x00, 0x04, 0, 0, 0, 1, 0, 2, 0},  // id 5 twice
        // Steps 0xFFFFFFFF and 2: the running sum leaves 32 bits.
        {0x0A, 0, 0, 0, 0x04, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 2, 0x04, 0, 0, 0, 1, 0, 1, 0},
    };
    for (const Data& bytes : damaged) {
        EXPECT_TRUE(decodeExact(bytes, bytes.size()).empty()) << bytes.size();
        WordContainer container("w", bytes, true);
        EXPECT_TRUE(container.documents().empty());
    }
    // Stored again, a record that repeated an id is the empty record.
    WordContainer repeated("w", damaged[6], true);
    EXPECT_EQ(repeated.dataToStore(), Data(8, 0));

    // Fewer counts than ids keeps the ids that have one; an odd count byte is ignored.
    const Data fewer = {0x04, 0, 0, 0, 0x01, 0x02, 0x01, 0x02, 0x03, 0, 0, 0, 0x07, 0, 0x09};
    EXPECT_EQ(decodeExact(fewer, fewer.size()), (WordContainer::Postings{{1, 7}}));
}

}  // namespace
}  // namespace corvix
