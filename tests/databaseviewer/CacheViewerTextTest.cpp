// Ordering, grouping and matching of the viewer's entries.

#include "Corvix/databaseviewer/CacheViewerText.h"

#include <gtest/gtest.h>

#include <set>

#include <unicode/locid.h>

using namespace corvix;

namespace {

// Checks the text functions behind the viewer's list: the key an entry is grouped under, the order
// of entries and groups, and the match of an entry against a filter. Ordering depends on the
// language, so the fixture sets ICU's default locale to en_US before each test and puts the
// previous one back afterwards, as that default holds for the whole process.
class CacheViewerTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = icu::Locale::getDefault();
        // ICU calls do nothing when the status passed in already holds an error, so it has to
        // start at zero.
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
    }
    void TearDown() override {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(previous_, status);
    }

private:
    icu::Locale previous_;
};

TEST_F(CacheViewerTextTest, GroupKeys) {
    // Digits, "_", "(" and "-" share "#", while ".", "$", "+" and a space keep a key of their own.
    // Letters are upper-cased as whole characters: "ß" becomes "SS", and an "e" with a combining
    // accent keeps the accent.
    const std::pair<const char*, const char*> cases[] = {
        {"", "#"},         {"2024 report", "#"}, {"_build", "#"},  {"(copy)", "#"}, {"-x", "#"},
        {".DS_Store", "."}, {"$HOME", "$"},      {"éclair", "É"},  {"straße", "S"}, {"ßx", "SS"},
        {" lead", " "},    {"apple", "A"},       {"Apple", "A"},   {"+plus", "+"},  {"e\u0301t\u00e9", "E\u0301"},
    };
    for (const auto& [entry, key] : cases) EXPECT_EQ(groupingKey(entry), key) << entry;
}

TEST_F(CacheViewerTextTest, GroupsAndEntryOrder) {
    std::vector<std::string> words{"axe", "Apple", "banana", "apple", "Avocado"};
    sortCaseInsensitively(words);
    ASSERT_EQ(words.size(), 5u);
    // The two differ only in case, so either order is right.
    EXPECT_TRUE((words[0] == "Apple" && words[1] == "apple") || (words[0] == "apple" && words[1] == "Apple"))
        << "Apple and apple stand together, before Avocado";
    EXPECT_EQ(words[2], "Avocado");
    EXPECT_EQ(words[3], "axe");
    EXPECT_EQ(words[4], "banana");

    const auto groups = makeGroups({"axe", "Apple", "apple", "Avocado", "zoo", ".hidden", "9lives"});
    ASSERT_EQ(groups.size(), 4u);
    // Punctuation keys sort before letters, in the locale's order.
    EXPECT_EQ((std::set<std::string>{groups[0].first, groups[1].first}), (std::set<std::string>{"#", "."}));
    EXPECT_LT(caseInsensitiveCompare(groups[0].first, groups[1].first), 0);
    EXPECT_EQ(groups[2].first, "A");
    // Inside a group the order is by character code, unlike the case-insensitive order above:
    // "Avocado" comes before "apple".
    EXPECT_EQ(groups[2].second, (std::vector<std::string>{"Apple", "Avocado", "apple", "axe"})) << "capitals first";
    EXPECT_EQ(groups[3].first, "Z");
    EXPECT_TRUE(makeGroups({}).empty());

    std::vector<std::string> names{"apple", "Zebra", "e\u0301", "\u00e9"};
    sortPlainly(names);
    EXPECT_EQ(names[0], "Zebra");
    EXPECT_EQ(names[1], "apple");
}

TEST_F(CacheViewerTextTest, FilterMatching) {
    EXPECT_EQ(normalizedQuery("  AP \n"), "ap");
    EXPECT_EQ(normalizedQuery(" \n\t"), "");
    struct Case {
        const char* entry;
        CacheViewerSearchMode mode;
        bool matches;
    };
    const Case cases[] = {
        {"Apple", CacheViewerSearchMode::startsWith, true}, {"apex", CacheViewerSearchMode::startsWith, true},
        {"grape", CacheViewerSearchMode::startsWith, false}, {"grape", CacheViewerSearchMode::includes, true},
        {"Apple", CacheViewerSearchMode::includes, true},
    };
    for (const auto& c : cases) {
        // matchesQuery() gets both sides prepared: the entry in lower case and the query trimmed
        // and in lower case.
        EXPECT_EQ(matchesQuery(lowerCased(c.entry), normalizedQuery("AP"), c.mode), c.matches) << c.entry;
    }
    // Canonically equivalent forms match each other.
    EXPECT_TRUE(matchesQuery(lowerCased("Caf\u00e9"), normalizedQuery("cafe\u0301"), CacheViewerSearchMode::includes));
}

}  // namespace
