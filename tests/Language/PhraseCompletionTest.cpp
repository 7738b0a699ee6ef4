/*
 * Checks what a half-typed command phrase is completed to. Most tests load a few template lines
 * from text, parse the typed words against them and compare the predicted texts; the last uses the
 * built-in templates instead. Variables take part through two tables, parsers that read a finished
 * value and completors that propose the rest of a started one. The ranking of completions and the
 * choice among candidate words are also tested directly.
 */
#include "Corvix/Language/LanguageParse.h"
#include "Corvix/Language/VariableParsers.h"
#include "tests/Language/LanguageTestSupport.h"

#include <gtest/gtest.h>

namespace corvix {
namespace {

// LanguageParse is handed the address of this table, so it is static and outlives the parse
// objects that use it.
const VariableParsers& parsers() {
    static const VariableParsers table = {{"~integer", integerVariable}, {"~string", stringVariable}};
    return table;
}

// Only the prediction strings leave this function, since the cache and the parse that made the
// completions end with it.
std::vector<std::string> predictions(const std::string& lines, const std::string& typed,
                                     const VariableCompletors& completors = {}) {
    const LanguageParseCache cache = LanguageParseCache::fromText(lines);
    const LanguageParse parse(cache, {}, &parsers(), &completors);
    std::vector<std::string> result;
    for (const auto& completion : parse.completionsFor(SentenceWords(typed))) result.push_back(completion.prediction);
    return result;
}

// The last word of a template line is the command name; the words before it are the phrase.
const std::string kNameLength = "max name length ~integer nameMaxLength";

TEST(PhraseCompletionTest, CompletesFromTheEarliestPlaceTheLastWordFits) {
    EXPECT_EQ(predictions(kNameLength, "max na"), (std::vector<std::string>{"max name length"}));
    // A prediction finishes the typed word and adds the keyword after it: ma gives max name, and
    // max na gives max name length.
    EXPECT_EQ(predictions(kNameLength, "ma"), (std::vector<std::string>{"max name"}));
    EXPECT_EQ(predictions(kNameLength, "max name length 2"), (std::vector<std::string>{"max name length 2"}));
    EXPECT_TRUE(predictions(kNameLength, "na").empty()) << "the phrase does not begin with na";
    EXPECT_TRUE(predictions(kNameLength, "size na").empty());
    EXPECT_TRUE(predictions(kNameLength, "").empty());
    EXPECT_TRUE(predictions(kNameLength, "xyz").empty());
}

TEST(PhraseCompletionTest, WordsTypedBeforeThePhraseDoNotHinder) {
    // The words is pdf are passed over and do not appear in the prediction.
    EXPECT_EQ(predictions(kNameLength, "is pdf max na"), (std::vector<std::string>{"max name length"}));
}

TEST(PhraseCompletionTest, VariablesCompleteThroughTheirCompletors) {
    VariableParsers withMonth = parsers();
    const VariableCompletors completors = {{"~month", [](TokenSpan words) -> std::optional<std::string> {
                                               if (words.empty()) return std::nullopt;
                                               return LanguageParse::possibleCompletion(
                                                   words.front().textLowered, {"january", "june", "march"});
                                           }}};
    // This parser reads no month at all, so june can only come from the completor. Of its three
    // candidates only june begins with ju, and the folder line has no place for ju after in.
    withMonth["~month"] = [](TokenSpan) { return std::optional<VariableParserResult>(); };
    const LanguageParseCache cache = LanguageParseCache::fromText("in ~month month\nin folder ~string inside");
    const LanguageParse parse(cache, {}, &withMonth, &completors);
    std::vector<std::string> result;
    for (const auto& completion : parse.completionsFor(SentenceWords("in ju"))) result.push_back(completion.prediction);
    EXPECT_EQ(result, (std::vector<std::string>{"in june"}));
}

TEST(PhraseCompletionTest, KeepsTheStrongestCompletions) {
    const LanguageParseCache cache = LanguageParseCache::fromText("x one");
    std::vector<TemplateMatch> input;
    for (auto [words, characters] : std::vector<std::pair<int, int>>{{3, 10}, {2, 20}, {1, 5}, {3, 8}}) {
        // The third argument is the keyword count, read back below; the template itself plays no
        // part in the expected result.
        TemplateMatch match({}, {0, 0}, words, cache.allTemplates.front());
        match.numberOfCharactersMatched = characters;
        input.push_back(std::move(match));
    }
    std::vector<std::pair<int, int>> kept;
    for (const auto& match : LanguageParse::bestCompletions(std::move(input))) {
        kept.emplace_back(match.numberOfKeywordsMatched, match.numberOfCharactersMatched);
    }
    // The pair 3, 10 leads in keywords and 2, 20 in characters, so both stay. The pair 3, 8 loses
    // to 3, 10 on characters, and 1, 5 is behind both on both counts.
    EXPECT_EQ(kept, (std::vector<std::pair<int, int>>{{3, 10}, {2, 20}}));
}

TEST(PhraseCompletionTest, PossibleCompletion) {
    EXPECT_EQ(LanguageParse::possibleCompletion("ja", {"January", "june", "jargon"}), "January");
    // A candidate equal to the typed word adds nothing and is passed over for junebug.
    EXPECT_EQ(LanguageParse::possibleCompletion("june", {"june", "junebug"}), "junebug");
    // The typed text is compared as it stands, so callers pass lowered text, as the month
    // completor does; the candidate's own capitals are ignored and kept in the result.
    EXPECT_EQ(LanguageParse::possibleCompletion("Ju", {"june"}), std::nullopt);
    EXPECT_EQ(LanguageParse::possibleCompletion(std::nullopt, {"june"}), std::nullopt);
    EXPECT_EQ(LanguageParse::possibleCompletion("x", {}), std::nullopt);
}

TEST(PhraseCompletionTest, TheBuiltInTemplatesComplete) {
    const LanguageParse parse;
    std::vector<std::string> found;
    for (const auto& completion : parse.completionsFor(SentenceWords("max na"))) found.push_back(completion.prediction);
    // The built-in list may offer other completions too, so the test looks for one among them and
    // does not compare the whole list.
    EXPECT_NE(std::find(found.begin(), found.end(), "max name length"), found.end()) << ::testing::PrintToString(found);
    found.clear();
    for (const auto& completion : parse.completionsFor(SentenceWords("case sen"))) found.push_back(completion.prediction);
    EXPECT_NE(std::find(found.begin(), found.end(), "case sensitive"), found.end()) << ::testing::PrintToString(found);
}

}  // namespace
}  // namespace corvix
