/*
 * Checks completion at three levels: picking one candidate for a piece of text, cutting a longer
 * suggestion down to the word being typed, and completing at a cursor in a parsed query. The last
 * level uses the first two kinds of result and parses with the probe phrases, so a real parse
 * decides whether the cursor is in a name word or a command word.
 */
#include "Corvix/Language/SearchAutoComplete.h"

#include "tests/Language/QueryTestSupport.h"

#include <gtest/gtest.h>

namespace corvix {
namespace {

// A dash stands for "no suggestion", which lets each expectation compare plain strings; no
// candidate in the lists may therefore be a dash itself.
std::string suggestion(const std::vector<std::string>& strings, const std::string& input) {
    const auto result = SearchAutoComplete::suggestCompletion(strings, input);
    return result ? result->text : "-";
}

TEST(SearchAutoCompleteTest, TheBestCandidateIsTheShortestOfTheBestKind) {
    EXPECT_EQ(suggestion({"reports", "reporting"}, "r"), "-");  // one character
    EXPECT_EQ(suggestion({"reports", "reporting"}, "r."), "-");  // one character and punctuation
    EXPECT_EQ(suggestion({"reports", "report"}, "report"), "-");  // the input already is a candidate
    EXPECT_EQ(suggestion({"reporting", "reportxy", "reports"}, "rep"), "reports");
    EXPECT_EQ(suggestion({"reporting", "reportxy", "reportab"}, "rep"), "reportxy");  // equally short: the earlier
    EXPECT_EQ(suggestion({"my report card", "report card"}, "report"), "report card");  // a prefix beats a substring
    EXPECT_EQ(suggestion({"my reports"}, "report"), "my reports");
    EXPECT_EQ(suggestion({"zzz"}, "report"), "-");
}

TEST(SearchAutoCompleteTest, TheLastWordIsCompletedFromTheSuggestion) {
    // The last typed word, TA, is found in the suggestion whatever its case, and the result stops
    // at the end of the word it begins: "tag" is taken, " red" is left for the next completion.
    EXPECT_EQ(SearchAutoComplete::nextWordFor("x : tag red", "x : TA"), "x : tag");
    // The last typed word also occurs at the start of the suggestion, but the later place in
    // "abcd" counts. What was typed before it, "Ab ", is kept as typed.
    EXPECT_EQ(SearchAutoComplete::nextWordFor("ab abcd", "Ab ab"), "Ab abcd");  // the last ab, any case
    EXPECT_EQ(SearchAutoComplete::nextWordFor("zz", "x : ta"), std::nullopt);
    EXPECT_EQ(SearchAutoComplete::nextWordFor("tag", ""), std::nullopt);
}

TEST(SearchAutoCompleteTest, NameWordsGetWholeCandidatesCommandWordsTheNextWord) {
    const testing::ProbeLanguage probes;
    const AutoCompleteCandidates candidates{{"Reporter"}, {"report draft", "x : tag red"}};

    const QueryContainer name = probes.parse("rep");
    const auto onName = SearchAutoComplete::suggestCompletion(name, 3, candidates, &probes.language());
    EXPECT_EQ(onName, (AutoCompleteResult{"Reporter", false}));

    const QueryContainer command = probes.parse("x : TA");
    // The second number is the cursor, here the end of the six characters of the text.
    const auto onCommand = SearchAutoComplete::suggestCompletion(command, 6, candidates, &probes.language());
    EXPECT_EQ(onCommand, (AutoCompleteResult{"x : tag", true}));

    // The cursor stands behind a blank, so there is no word to complete.
    EXPECT_FALSE(SearchAutoComplete::suggestCompletion(probes.parse("rep "), 4, candidates, &probes.language()));
    EXPECT_FALSE(SearchAutoComplete::suggestCompletion(probes.parse(""), 0, candidates, &probes.language()));
}

}  // namespace
}  // namespace corvix
