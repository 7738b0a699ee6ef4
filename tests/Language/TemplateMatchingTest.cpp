/*
 * Checks how typed text is matched against template lines such as "max name length ~integer
 * nameMaxLength", and how candidate strings are ranked against typed text. The matching tests
 * build a template, split the typed text into words and pass both to processInput with a table of
 * variable parsers and, in some cases, completors. They then read the returned matches: counts,
 * position, prediction and the parts each template word consumed. The last word of a template line
 * takes no part in the matching. Later tests call predict, findCharIn, add and deepCompare
 * directly.
 */
#include "Corvix/Language/DeepCompare.h"
#include "Corvix/Language/LanguageParse.h"
#include "Corvix/Language/SentenceTemplate.h"
#include "Corvix/Language/VariableParsers.h"
#include "tests/Language/LanguageTestSupport.h"

#include <gtest/gtest.h>

namespace corvix {
namespace {

using testing::texts;
using Stats = SentenceTemplate::TemplateWordStatistics;

// One table is built on first use and shared by reference, so a test that needs another parser
// copies it and changes the copy.
const VariableParsers& basicParsers() {
    static const VariableParsers parsers = {
        {"~integer", integerVariable}, {"~string", stringVariable}, {"~varArg", varArg}};
    return parsers;
}

std::vector<TemplateMatch> run(const std::string& line, const std::string& typed, bool strict,
                               const VariableParsers& parsers = basicParsers(), const VariableCompletors& completors = {}) {
    const auto templ = SentenceTemplate::make(line);
    // ASSERT_TRUE would not compile here, because its bare return does not fit a function that
    // returns a value. A failed make is therefore reported and the call below still runs.
    EXPECT_TRUE(templ);
    return SentenceTemplate::processInput(templ, 0, strict, SentenceWords(typed), parsers, completors);
}

TEST(TemplateMatchingTest, MatchesKeywordsAndAVariable) {
    const auto results = run("max name length ~integer nameMaxLength", "max name length 20", true);
    ASSERT_EQ(results.size(), 1u);
    const TemplateMatch& match = results.front();
    EXPECT_EQ(match.numberOfKeywordsMatched, 4);
    // Blanks are not counted: 3 + 4 + 6 letters and the 2 digits of the variable make 15.
    EXPECT_EQ(match.numberOfCharactersMatched, 15);
    EXPECT_EQ(match.position, (ClosedCharacterRange{0, 19}));
    EXPECT_EQ(match.prediction, "max name length 20");
    EXPECT_EQ(texts(match.stats[0].consumedParts), (std::vector<std::string>{"max"}));
    EXPECT_EQ(texts(match.stats[2].consumedParts), (std::vector<std::string>{"length"}));
    ASSERT_EQ(match.args().size(), 1u);
    EXPECT_EQ(std::any_cast<std::int64_t>(match.args()[0]), 20);
    EXPECT_EQ(texts(match.consumedParts()), (std::vector<std::string>{"max", "name", "length", "20"}));
}

TEST(TemplateMatchingTest, StartPositionShiftsThePosition) {
    const auto templ = SentenceTemplate::make("max name length ~integer nameMaxLength");
    const auto results = SentenceTemplate::processInput(templ, 7, true, SentenceWords("max name length 20"),
                                                        basicParsers(), {});
    ASSERT_EQ(results.size(), 1u);
    // Both ends move by the start position: {0, 19} from the test above becomes {7, 26}.
    EXPECT_EQ(results.front().position, (ClosedCharacterRange{7, 26}));
}

TEST(TemplateMatchingTest, PartialPhrasesInBothModes) {
    for (bool strict : {true, false}) {
        const auto results = run("max name length ~integer nameMaxLength", "max na", strict);
        ASSERT_EQ(results.size(), 1u) << strict;
        EXPECT_EQ(results.front().numberOfKeywordsMatched, 1);
        // The three letters of "max" and two of "name". Only "max" is complete, so the keyword
        // count stays at 1.
        EXPECT_EQ(results.front().numberOfCharactersMatched, 5);
        // "name" has matched letters, so the prediction goes on to "length", the first word with
        // none, and stops before the variable.
        EXPECT_EQ(results.front().prediction, "max name length");
        EXPECT_EQ(results.front().position, (ClosedCharacterRange{0, 6}));
    }
    // The modes part where a typed letter does not fit: strict mode drops the template, while
    // lenient mode keeps a match for the "m" alone, with no keyword complete.
    EXPECT_TRUE(run("max name length ~integer nameMaxLength", "mix", true).empty());
    const auto lenient = run("max name length ~integer nameMaxLength", "mix", false);
    ASSERT_EQ(lenient.size(), 1u);
    EXPECT_EQ(lenient.front().numberOfKeywordsMatched, 0);
    EXPECT_EQ(lenient.front().numberOfCharactersMatched, 1);
    EXPECT_EQ(lenient.front().prediction, "max name");
    EXPECT_EQ(lenient.front().position, (ClosedCharacterRange{0, 2}));
}

TEST(TemplateMatchingTest, KeywordsIgnoreBlanksBetweenTypedWords) {
    const auto split = run("filesize ~integer cmd", "file size 3", true);
    ASSERT_EQ(split.size(), 1u);
    EXPECT_EQ(split.front().numberOfKeywordsMatched, 2);
    // The eight letters of the keyword are spread over two typed words, and consumedParts keeps
    // just the word that completed it. The second counted keyword is ~integer, which took "3".
    EXPECT_EQ(texts(split.front().stats[0].consumedParts), (std::vector<std::string>{"size"}));

    // A keyword that runs into the next word hands the rest of the word to the variable.
    const auto joined = run("after ~integer cmd", "after2020", true);
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined.front().numberOfKeywordsMatched, 2);
    EXPECT_EQ(std::any_cast<std::int64_t>(joined.front().args()[0]), 2020);
    // The rest of the split word becomes a part of its own whose offsets start again at 0, not at
    // 5 where "2020" stands in "after2020".
    EXPECT_EQ(joined.front().stats[1].consumedParts.front().position, (CharacterOffsets{0, 4}));

    const auto quoted = run("\"last modified\" cmd", "lastmodified", true);
    ASSERT_EQ(quoted.size(), 1u);
    EXPECT_EQ(quoted.front().numberOfKeywordsMatched, 1);
}

TEST(TemplateMatchingTest, KeywordsCompareCanonicallyEquivalentCharacters) {
    // The template is written with a precomposed letter, the query with a combining accent.
    const auto results = run("caf\u00e9 cmd", "CAFE\u0301", true);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results.front().numberOfKeywordsMatched, 1);
}

TEST(TemplateMatchingTest, TemplateWithoutPhraseNeverMatches) {
    EXPECT_TRUE(run("cmd", "anything", true).empty());
    EXPECT_TRUE(run("cmd", "anything", false).empty());
}

TEST(TemplateMatchingTest, UnknownVariableNeverMatches) {
    // Even in strict mode the match on "is" is still returned. The variable without a parser just
    // adds nothing to the count.
    EXPECT_TRUE(run("is ~nothing cmd", "is pdf", true).front().numberOfKeywordsMatched == 1);
    VariableCompletors completors = {{"~nothing", [](TokenSpan) { return std::optional<std::string>("x"); }}};
    const auto lenient = run("is ~nothing cmd", "is pdf", false, basicParsers(), completors);
    EXPECT_EQ(lenient.front().numberOfKeywordsMatched, 1) << "a completor without its parser never answers";
    EXPECT_TRUE(lenient.front().stats[1].variableCompletion.empty());
}

TEST(TemplateMatchingTest, TrailingVariablesThatAcceptNothing) {
    VariableParsers parsers = basicParsers();
    // This parser accepts without taking a token and without giving a value. Standing last, it
    // still counts in both modes (content, ~string and ~flags make 3), but args() holds the value
    // of ~string alone.
    parsers["~flags"] = [](TokenSpan) { return std::optional<VariableParserResult>(VariableParserResult(std::any(), 0)); };
    for (bool strict : {true, false}) {
        const auto results = run("content ~string ~flags cmd", "content x", strict, parsers);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results.front().numberOfKeywordsMatched, 3) << strict;
        EXPECT_EQ(results.front().args().size(), 1u) << "a parser result without a value adds no argument";
    }
    // A completor that answers for the empty list ends the trailing step without counting.
    VariableCompletors completors = {{"~flags", [](TokenSpan words) {
                                          return words.empty() ? std::optional<std::string>("all words") : std::nullopt;
                                      }}};
    // The completor is asked at the trailing step although strict is true, and its answer takes
    // the place of the parser's: the count falls from 3 to 2. It refuses a list with words in it,
    // so "all words" can only come from a call with the empty list.
    const auto results = run("content ~string ~flags cmd", "content x", true, parsers, completors);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results.front().numberOfKeywordsMatched, 2);
    EXPECT_EQ(results.front().stats[2].variableCompletion, "all words");
}

TEST(TemplateMatchingTest, TheWordAfterAManyTokenVariableStartsAfterItsLastToken) {
    // Three tokens taken by the variable: counting their letters plus one would
    // leave "end" matched inside "ccc", which the variable already took.
    VariableParsers parsers = basicParsers();
    parsers["~three"] = [](TokenSpan words) -> std::optional<VariableParserResult> {
        if (words.size() < 3) return std::nullopt;
        return VariableParserResult(std::any(SentenceComponents(words.begin(), words.begin() + 3)), 3);
    };
    // The three tokens have 7 letters, and 7 + 1 = 8 is the offset of the last "c" in "aa bb ccc",
    // because that sum misses one of the two blanks. Matching has to go on from the real end of
    // the third token, where no text is left for the keyword.
    EXPECT_TRUE(run("~three c cmd", "aa bb ccc", true, parsers).front().numberOfKeywordsMatched < 2)
        << "the keyword c must not match the last letter of ccc";
    const auto results = run("~three end cmd", "aa bb cc end", true, parsers);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results.front().numberOfKeywordsMatched, 2);
    EXPECT_EQ(texts(results.front().stats[1].consumedParts), (std::vector<std::string>{"end"}));
}

TEST(TemplateMatchingTest, AParserClaimingTokensItWasNotOfferedDoesNotMatch) {
    VariableParsers parsers = basicParsers();
    // The claimed count is always two more than the tokens offered. Such a claim, like the
    // negative one below, is refused and not cut down to fit, so only the keyword "x" counts.
    parsers["~greedy"] = [](TokenSpan words) { return std::optional<VariableParserResult>(VariableParserResult(1, static_cast<int>(words.size()) + 2)); };
    parsers["~negative"] = [](TokenSpan) { return std::optional<VariableParserResult>(VariableParserResult(1, -1)); };
    EXPECT_EQ(run("x ~greedy cmd", "x a b", true, parsers).front().numberOfKeywordsMatched, 1);
    EXPECT_EQ(run("x ~negative cmd", "x a b", true, parsers).front().numberOfKeywordsMatched, 1);
}

TEST(TemplateMatchingTest, ZeroTokenVariableCountsOnlyInStrictMode) {
    VariableParsers parsers = basicParsers();
    // Here the variable that takes no token stands before a keyword, not at the end. Strict mode
    // counts it along with "today" and passes on its value 7; lenient mode reaches a count of 1.
    parsers["~optional"] = [](TokenSpan) { return std::optional<VariableParserResult>(VariableParserResult(7, 0)); };
    const auto strict = run("~optional today cmd", "today", true, parsers);
    ASSERT_EQ(strict.size(), 1u);
    EXPECT_EQ(strict.front().numberOfKeywordsMatched, 2);
    EXPECT_EQ(std::any_cast<int>(strict.front().args()[0]), 7);
    const auto lenient = run("~optional today cmd", "today", false, parsers);
    ASSERT_EQ(lenient.size(), 1u);
    EXPECT_EQ(lenient.front().numberOfKeywordsMatched, 1);
}

TEST(TemplateMatchingTest, LenientModeUsesCompletors) {
    VariableParsers parsers = basicParsers();
    // The parser refuses everything, so whatever comes back is the completor's work. The entry is
    // still needed, since a completor is not used for a variable that has no parser.
    parsers["~month"] = [](TokenSpan) { return std::optional<VariableParserResult>(); };
    VariableCompletors completors = {{"~month", [](TokenSpan words) -> std::optional<std::string> {
                                          // The empty test must come first: a completor can be
                                          // called with no words, and front() on an empty span is
                                          // undefined.
                                          if (words.empty() || words.front().textLowered != "ja") return std::nullopt;
                                          return "january";
                                      }}};
    const auto lenient = run("in ~month cmd", "in ja", false, parsers, completors);
    ASSERT_EQ(lenient.size(), 1u);
    EXPECT_EQ(lenient.front().prediction, "in january");
    EXPECT_EQ(lenient.front().numberOfKeywordsMatched, 1) << "a completion never counts as a matched word";
    // The completed text counts in full, not just the typed "ja": 2 for "in" and 7 for "january".
    // The upper bound below likewise follows "in january", 10 characters long, and not the 5 that
    // were typed.
    EXPECT_EQ(lenient.front().numberOfCharactersMatched, 2 + 7);
    EXPECT_EQ(lenient.front().position.upperBound, 3 + 6 + 1);
    EXPECT_EQ(run("in ~month cmd", "in ja", true, parsers, completors).front().numberOfKeywordsMatched, 1)
        << "strict mode offers no completors";
}

TEST(TemplateMatchingTest, PredictStopsAfterTheFirstUnmatchedWord) {
    std::vector<Stats> stats;
    // No matching runs in this test. The counts are set by hand, so predict is seen to depend on
    // charactersMatched alone to decide how far to go.
    for (const auto& word : SentenceWords("larger than ~size")) stats.emplace_back(word);
    EXPECT_EQ(SentenceTemplate::predict(stats), "larger");
    stats[0].charactersMatched = 6;
    EXPECT_EQ(SentenceTemplate::predict(stats), "larger than");
    stats[1].charactersMatched = 4;
    EXPECT_EQ(SentenceTemplate::predict(stats), "larger than ") << "a variable that matched nothing yet leaves a blank";
}

TEST(TemplateMatchingTest, FindCharInAndAdd) {
    Stats keyword(SentenceWords("ab").front());
    // findCharIn changes the word it is given, so the order of these three calls matters: "a"
    // moves it on, "x" leaves it where it was, and "b" then completes it at 2 characters.
    EXPECT_EQ(SentenceTemplate::findCharIn(keyword, "a").kind, SentenceTemplate::FindCharInResult::Kind::matchedCharacter);
    EXPECT_EQ(SentenceTemplate::findCharIn(keyword, "x").kind, SentenceTemplate::FindCharInResult::Kind::noMatch);
    EXPECT_EQ(SentenceTemplate::findCharIn(keyword, "b").kind, SentenceTemplate::FindCharInResult::Kind::matchedWord);
    EXPECT_EQ(keyword.charactersMatched, 2);

    Stats variable(SentenceWords("~string").front());
    const SentenceComponents words = SentenceWords("Hello there");
    const auto result = SentenceTemplate::add(variable, words, basicParsers(), {});
    // Both words are offered but ~string takes one, so the count is the 5 letters of "Hello".
    EXPECT_EQ(result, (SentenceTemplate::FindCharInResult{SentenceTemplate::FindCharInResult::Kind::variableParsed, 5}));
    EXPECT_EQ(texts(variable.consumedParts), (std::vector<std::string>{"Hello"}));
}

// One comparison and its expected outcome. The value is the score that goes with the kind, from 50
// for exact down in steps of ten to 0 for no match.
struct DeepCompareCase {
    std::string candidate;
    std::string typed;
    deepCompareResult::Kind kind;
    double value;
};

class DeepCompareTest : public ::testing::TestWithParam<DeepCompareCase> {};

TEST_P(DeepCompareTest, RanksCandidates) {
    const auto& c = GetParam();
    const deepCompareResult result = deepCompare(c.candidate, c.typed);
    EXPECT_EQ(result.kind, c.kind);
    EXPECT_EQ(result.value(), c.value);
}

// Where several kinds would fit, the strongest wins. An empty typed text is a prefix of any
// candidate and scores 30, but against an empty candidate it is equal and scores 50. Case alone
// does not stop a match from being exact; a missing blank lowers it to exactIgnoring.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeepCompareTest,
    ::testing::Values(DeepCompareCase{"Report", "report", deepCompareResult::Kind::exact, 50},
                      DeepCompareCase{"New York", "newyork", deepCompareResult::Kind::exactIgnoring, 40},
                      DeepCompareCase{"documents", "doc", deepCompareResult::Kind::prefix, 30},
                      DeepCompareCase{"annual report", "report", deepCompareResult::Kind::suffix, 20},
                      DeepCompareCase{"quarterly report 2023", "report", deepCompareResult::Kind::substring, 10},
                      DeepCompareCase{"xyz", "abc", deepCompareResult::Kind::notMatching, 0},
                      DeepCompareCase{"anything", "", deepCompareResult::Kind::prefix, 30},
                      DeepCompareCase{"", "", deepCompareResult::Kind::exact, 50},
                      DeepCompareCase{"", "abc", deepCompareResult::Kind::notMatching, 0}));

// The parameterized cases are registered as "Cases/DeepCompareTest", so this plain test forms a
// separate suite in spite of the shared name.
TEST(DeepCompareTest, PartialMatchesScoreTheCoveredShare) {
    const deepCompareResult result = deepCompare("annual report", "report, annual budget");
    EXPECT_EQ(result.kind, deepCompareResult::Kind::partial);
    // "annual" and "report" cover 6 + 6 of the candidate's 13 characters; the blank stays
    // uncovered. The words are listed in typed order, and "budget", which the candidate lacks, is
    // left out.
    EXPECT_DOUBLE_EQ(result.partialScore, 12.0 / 13.0);
    EXPECT_EQ(result.partialWords, (std::vector<std::string>{"report", "annual"}));
    EXPECT_FALSE(result.exact());
    EXPECT_TRUE(deepCompare("New York", "new york").exact());
}

}  // namespace
}  // namespace corvix
