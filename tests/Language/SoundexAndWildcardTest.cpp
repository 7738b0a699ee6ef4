/*
 * Covers two separate ways of matching names loosely: sound codes for words, and the filter made
 * from the starred words of a query. The filter is tried first on bare names, then through its
 * command interface on a search result, where it has to find the name in the URL by itself.
 */
#include "Corvix/Language/QueryContainer.h"
#include "Corvix/Language/Soundex.h"
#include "Corvix/Language/WildcardWords.h"
#include "Corvix/search/SearchResult.h"

#include <gtest/gtest.h>

namespace corvix {
namespace {

TEST(SoundexTest, Codes) {
    // Neighbouring letters with the same digit count once and zeros fill up to four characters: in
    // rabbit the two b give one 1 and t gives 3, so R130. An h does not separate but a vowel does:
    // in fishcake s and c share a 2, k gets its own, so F220. A word of one letter, blanks aside,
    // has no code.
    const struct {
        const char* word;
        const char* code;
    } cases[] = {
        {"report", "R163"}, {"rabbit", "R130"},  {"scheme", "S500"}, {"fishcake", "F220"}, {"gymkhana", "G525"},
        {"bee", "B000"},    {"ab", "A100"},      {"a", ""},          {"  a\t", ""},        {"2023", "2000"},
        {"REPORT", "R163"}, {"Smith", "S530"},   {"Smyth", "S530"},
        {"\xC3\xA9mile", "\xC3\x89" "540"},     // a leading accented letter stays, upper-cased
        {"r\xC3\xA9port", "R163"},               // a later one adds nothing and separates nothing
    };
    for (const auto& c : cases) EXPECT_EQ(Soundex::value(c.word), c.code) << c.word;
}

SentenceComponents wordsOf(const std::string& query) { return SentenceWords(query); }

TEST(WildcardWordsTest, FiltersByTheExpressionsWordRule) {
    const struct {
        const char* query;
        const char* name;
        CommandApplyResult result;
    } cases[] = {
        {"ab*", "ab.x", CommandApplyResult::accept},
        {"ab*", "x ab", CommandApplyResult::accept},   // a whole word begins with it
        {"ab*", "cab.x", CommandApplyResult::exclude},
        {"*rt", "port.x", CommandApplyResult::accept},  // the word port ends with it
        {"*rt", "portal", CommandApplyResult::exclude},
        {"ab* cd*", "x ab cd.x", CommandApplyResult::accept},
        {"ab* cd*", "zz.x", CommandApplyResult::exclude},
        {"plain", "zz", CommandApplyResult::accept},   // words without a wildcard take no part
    };
    for (const auto& c : cases) EXPECT_EQ(WildcardWords(wordsOf(c.query)).checkWildCardsFor(c.name), c.result) << c.query << " / " << c.name;
}

TEST(WildcardWordsTest, PrefixesSuffixesCopiesAndResults) {
    // The stars are gone and the words lowered in both lists; ef has no star and appears in
    // neither.
    const WildcardWords words(wordsOf("Ab* *Cd ef"));
    EXPECT_EQ(words.prefixes(), (std::vector<std::string>{"ab"}));
    EXPECT_EQ(words.suffixes(), (std::vector<std::string>{"cd"}));
    EXPECT_EQ(words.commandToString(), "");
    EXPECT_TRUE(words.commandIsOnlyAFilter());

    const auto copy = words.copy();
    // A copy has the same words but is a command of its own, with its own id.
    EXPECT_NE(copy->id(), words.id());
    const QueryContainer query;
    SearchResult result;
    // Case is ignored: ABX begins with ab, and XCD, cut off at the dot, ends with cd.
    result.url = platform::URL::fileURL("/folder/ABX XCD.TXT", false);
    EXPECT_EQ(copy->commandImpApply(result, nullptr, query), CommandApplyResult::accept);
    // Only the file name is looked at; the folder ab does not satisfy the prefix.
    result.url = platform::URL::fileURL("/ab/zz", false);
    EXPECT_EQ(copy->commandImpApply(result, nullptr, query), CommandApplyResult::exclude);
}

}  // namespace
}  // namespace corvix
