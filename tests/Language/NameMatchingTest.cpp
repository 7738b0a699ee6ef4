/*
 * Exercises a parsed query as a test on file names and folder paths. The fixture turns query text
 * into a QueryContainer through one probe language, and the tests then put names or paths to that
 * container. The full name test, the boolean tree that also asks for command verdicts, the cheaper
 * early test and the location test are checked apart, because they answer differently for the same
 * query. Two tests change the shared user defaults and must remove their key again before they
 * end.
 */
#include "Corvix/Language/QueryContainer.h"

#include "platform/foundation/UserDefaults.h"
#include "tests/Language/QueryTestSupport.h"

#include <gtest/gtest.h>

namespace corvix {
namespace {

class NameMatchingTest : public ::testing::Test {
protected:
    // Without a location the query is not bound to a folder; soundex switches name matching from
    // letters to sound.
    QueryContainer parse(const std::string& text, std::optional<SearchLocation> location = std::nullopt,
                         bool soundex = false) const {
        return probes_.parse(text, std::move(location), soundex);
    }
    testing::ProbeLanguage probes_;
};

// Modifiers typed after the colon change how the words before it compare: port is found inside
// report.pdf until whole words is asked for, and exact counts the file extension as part of the
// name.
TEST_F(NameMatchingTest, TheQuerysModifiersReachTheExpression) {
    const struct {
        const char* query;
        const char* name;
        bool matches;
    } cases[] = {
        {"report -draft", "Report final.pdf", true},
        {"report -draft", "report draft.pdf", false},
        {"Report : case sensitive", "report.pdf", false},
        {"Report : case sensitive", "Report.pdf", true},
        {"port : whole words", "report.pdf", false},
        {"port : whole words", "the port.pdf", true},
        {"annual report : exact", "annual report", true},
        {"annual report : exact", "annual report.pdf", false},
        {"a OR b : tag red", "b.txt", true},   // command leaves count as true here
        {"", "anything", true},
    };
    for (const auto& c : cases) {
        // The rows share this one line, so the streamed query and name are what tell a failing row
        // apart.
        EXPECT_EQ(parse(c.query).fsItemNameStringIncludesWordsFromQuery(c.name, false), c.matches) << c.query << " / " << c.name;
    }
}

TEST_F(NameMatchingTest, DiacriticsFoldWhenAskedOrPreferred) {
    const QueryContainer q = parse("cafe");
    EXPECT_FALSE(q.fsItemNameStringIncludesWordsFromQuery("Caf\xC3\xA9.txt", false));
    EXPECT_TRUE(q.fsItemNameStringIncludesWordsFromQuery("Caf\xC3\xA9.txt", true));
    platform::UserDefaults::standard().set("diacriticInsensitiveSearch", platform::PropertyValue(true));
    // The query is parsed again after the preference is set, so the check holds whether the
    // preference is read while parsing or while matching.
    EXPECT_TRUE(parse("cafe").fsItemNameStringIncludesWordsFromQuery("Caf\xC3\xA9.txt", false));
    platform::UserDefaults::standard().removeObject("diacriticInsensitiveSearch");
}

TEST_F(NameMatchingTest, CommandVerdictsEnterThroughTheBooleanTree) {
    const QueryContainer q = parse("screenshot OR : tag red");
    // The callback supplies the verdict for the command. With OR, screenshot.png passes even when
    // the verdict is false, while other.png depends on it alone.
    EXPECT_TRUE(q.booleanTreeMatches("other.png", false, [](int) { return true; }));
    EXPECT_FALSE(q.booleanTreeMatches("other.png", false, [](int) { return false; }));
    EXPECT_TRUE(q.booleanTreeMatches("screenshot.png", false, [](int) { return false; }));
}

TEST_F(NameMatchingTest, SoundAlikeNamesAnyWordAndNoExpression) {
    const QueryContainer q = parse("smith report", std::nullopt, true);
    // The path is cut into x, Smyth and txt; Smyth and smith share the Soundex code S530, as
    // rapport and report share R163.
    EXPECT_TRUE(q.fsItemNameStringIncludesWordsFromQuery("/x/Smyth.txt", false));
    EXPECT_TRUE(q.fsItemNameStringIncludesWordsFromQuery("rapport", false));  // any one word suffices
    // Names are cut only at blanks, full stops and slashes: "Smyth-Report" is one word.
    EXPECT_FALSE(q.fsItemNameStringIncludesWordsFromQuery("Smyth-Report.txt", false));
    // A lone minus word leaves no word to compare by sound, so even the name draft does not match.
    EXPECT_FALSE(parse("-draft", std::nullopt, true).fsItemNameStringIncludesWordsFromQuery("draft", false));
}

TEST_F(NameMatchingTest, TheEarlyTest) {
    // The empty query fails here although the full name test accepts it.
    EXPECT_FALSE(parse("").isPossibleMatch("anything", false));
    EXPECT_FALSE(parse(": zzz").isPossibleMatch("anything", false));
    // The minus-word command makes it a name test.
    EXPECT_TRUE(parse("-draft").isPossibleMatch("anything", false));
    EXPECT_FALSE(parse("-draft").isPossibleMatch("my draft", false));
    EXPECT_TRUE(parse("screenshot OR : tag red").isPossibleMatch("anything", false));
    EXPECT_TRUE(parse("a : tag red OR tag blue").isPossibleMatch("zzz", false));
    // Both sides must hold here, so a name without an a is ruled out before the tag is looked at;
    // the OR between two tags in the row above keeps zzz possible.
    EXPECT_FALSE(parse("a : tag red").isPossibleMatch("zzz", false));
    EXPECT_TRUE(parse("a : tag red").isPossibleMatch("abc", false));
}

TEST_F(NameMatchingTest, WholeWordsOfNames) {
    using Strings = std::vector<std::string>;
    // Underscores, hyphens and full stops cut a name, and a run of blanks gives no empty word.
    EXPECT_EQ(QueryContainer::wholeWordsFromFileName("Report_2023-final.pdf"), (Strings{"Report", "2023", "final", "pdf"}));
    EXPECT_EQ(QueryContainer::wholeWordsFromFileName("a  b"), (Strings{"a", "b"}));
    // Symbols and the Unicode line and paragraph separators cut too; letters of any script do not.
    EXPECT_EQ(QueryContainer::wholeWordsFromFileName("\xC3\xA9t\xC3\xA9+caf\xC3\xA9\xE2\x80\xA8x\xC2\x85y"),
              (Strings{"\xC3\xA9t\xC3\xA9", "caf\xC3\xA9", "x", "y"}));
}

TEST_F(NameMatchingTest, PathsInTheLocation) {
    const auto home = testing::folderLocation({"/home/a"});
    EXPECT_TRUE(parse("x", home).pathIsInQueryLocation("/home/a/b"));
    // The text /home/ab begins with /home/a but is a sibling folder, so a plain prefix comparison
    // would be wrong.
    EXPECT_FALSE(parse("x", home).pathIsInQueryLocation("/home/ab"));
    EXPECT_TRUE(parse("x").pathIsInQueryLocation("/anywhere"));
    EXPECT_TRUE(parse("x : remembered k", home).pathIsInQueryLocation("/elsewhere"));

    platform::UserDefaults::standard().set("showAppsFoundAnywhere", platform::PropertyValue(true));
    EXPECT_TRUE(parse("calculator", home).pathIsInQueryLocation("/usr/Calculator.app"));
    // The application exception needs the whole query to fit the name, and the next check shows
    // that the .app ending is compared with its case.
    EXPECT_FALSE(parse("calculator 2", home).pathIsInQueryLocation("/usr/Calculator.app"));
    EXPECT_FALSE(parse("calculator", home).pathIsInQueryLocation("/usr/Calculator.APP"));
    platform::UserDefaults::standard().removeObject("showAppsFoundAnywhere");
}

}  // namespace
}  // namespace corvix
