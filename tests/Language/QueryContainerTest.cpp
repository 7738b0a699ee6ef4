/*
 * Pins down what a QueryContainer holds once it is built from a query string: word lists,
 * commands, the boolean and match expressions, pre-filter arguments, location and settings. Most
 * tests parse through a ProbeLanguage, whose small command set makes the outcome depend on the
 * parser rather than on the program's commands. Name words stand before the colon and command
 * phrases after it. The thread suite compares concurrent results with a single-threaded run, and
 * the last suite builds its query with the default settings.
 */
#include "Corvix/Language/QueryContainer.h"

#include "Corvix/Language/WildcardWords.h"
#include "Corvix/commands/NotIncludingWords.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/Language/LanguageTestSupport.h"
#include "tests/Language/QueryTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <atomic>
#include <fstream>
#include <thread>

namespace corvix {
namespace {

using testing::commandTexts;
using testing::texts;
using Strings = std::vector<std::string>;
using Groups = std::vector<std::vector<std::string>>;

class QueryContainerTest : public ::testing::Test {
protected:
    // Leaves the sound-alike flag at its default; tests that need the flag or changed settings go
    // through probes_ instead.
    QueryContainer parse(const std::string& text, std::optional<SearchLocation> location = std::nullopt) const {
        return probes_.parse(text, std::move(location));
    }
    testing::ProbeLanguage probes_;
};

TEST_F(QueryContainerTest, NameWordsOrAndACommand) {
    const QueryContainer q = parse("invoice OR receipt : after 2023");
    // The colon is in none of the word lists; it only separates the name words from the command
    // area.
    EXPECT_EQ(texts(q.allWords()), (Strings{"invoice", "OR", "receipt", "after", "2023"}));
    EXPECT_EQ(commandTexts(q.commandsFoundInQuery), (Strings{"after 2023"}));
    EXPECT_EQ(texts(q.searchWordParts()), (Strings{"invoice", "OR", "receipt"}));
    EXPECT_EQ(texts(q.wordsBeforeColon()), (Strings{"invoice", "OR", "receipt"}));
    EXPECT_EQ(texts(q.searchWordsWithoutMinus), (Strings{"invoice", "OR", "receipt"}));
    EXPECT_EQ(texts(q.booleanOperatorWords), (Strings{"OR"}));
    EXPECT_TRUE(q.structuralParenWords.empty());
    EXPECT_TRUE(q.invalidCommandAreaWords.empty());
    EXPECT_TRUE(q.searchWordsWithMinus.empty());
    // Operators stay in the part lists above but drop out here, so that OR is not looked for in a
    // name.
    EXPECT_EQ(q.searchWords, (Strings{"invoice", "receipt"}));
    EXPECT_TRUE(q.includesORStatement());
    EXPECT_EQ(q.orStringGroups, (Groups{{"invoice"}, {"receipt"}}));
    // The number in command(0) is an index into commandsFoundInQuery.
    EXPECT_EQ(q.booleanExpr.description(), "and(or(\"invoice\", \"receipt\"), command(0))");
    EXPECT_EQ(q.matchExpr.description(), q.booleanExpr.description());
    // The command is not under the or, so it narrows; no word is required by every match.
    ASSERT_TRUE(q.querySearchArguments.modificationDate);
    // The probe command turns its argument straight into a Date value, so "after 2023" gives the
    // upper bound Date(2023), a bare number and not a calendar year.
    EXPECT_EQ(q.querySearchArguments.modificationDate->upperBound, platform::Date(2023));
    EXPECT_EQ(q.querySearchArguments.word, std::nullopt);
    EXPECT_TRUE(q.wordRangesNotRecognisedByCommands().empty());
}

TEST_F(QueryContainerTest, ParenthesesShapeTheExpressionAndTheGroups) {
    const QueryContainer q = parse("invoice (2023 OR 2024) : tag red");
    EXPECT_EQ(texts(q.structuralParenWords), (Strings{"(", ")"}));
    EXPECT_EQ(texts(q.searchWordParts()), (Strings{"invoice", "2023", "OR", "2024"}));
    EXPECT_EQ(q.searchWords, (Strings{"invoice", "2023", "2024"}));
    // The groups are the expression multiplied out: invoice and (2023 or 2024) becomes two
    // alternatives, each holding all the words a name needs to match that way.
    EXPECT_EQ(q.orStringGroups, (Groups{{"invoice", "2023"}, {"invoice", "2024"}}));
    EXPECT_EQ(q.booleanExpr.description(), "and(and(\"invoice\", or(\"2023\", \"2024\")), command(0))");
    // Only invoice occurs in both groups. Taking 2023 as the pre-filter word would lose the names
    // that match through 2024.
    EXPECT_EQ(q.querySearchArguments.word, "invoice");
}

TEST_F(QueryContainerTest, OperatorWordsNeverBecomeNameWordsOrPreFilters) {
    const QueryContainer cats = parse("cats and dogs");
    EXPECT_EQ(cats.searchWords, (Strings{"cats", "dogs"}));
    EXPECT_EQ(texts(cats.booleanOperatorWords), (Strings{"and"}));
    EXPECT_EQ(cats.booleanExpr.description(), "and(\"cats\", \"dogs\")");
    // Both words are required here, so one of them can serve as the pre-filter word.
    EXPECT_EQ(cats.querySearchArguments.word, "cats");

    const QueryContainer notDraft = parse("NOT draft : after 5");
    EXPECT_EQ(notDraft.searchWords, (Strings{"draft"}));
    EXPECT_EQ(notDraft.querySearchArguments.word, std::nullopt);  // not "not", and not the negated word

    // A negation or a command under an or leaves no name groups to push.
    EXPECT_TRUE(parse("report OR NOT draft").orStringGroups.empty());
    // The trailing OR joins the name word to the command, so an item tagged red matches under any
    // name and a name filter would wrongly drop it.
    EXPECT_TRUE(parse("screenshot OR : tag red").orStringGroups.empty());
    // A repeated operator counts once, and below an operator with no left operand is ignored.
    EXPECT_EQ(parse("a or or b").orStringGroups, (Groups{{"a"}, {"b"}}));
    EXPECT_EQ(parse("or a").orStringGroups, (Groups{{"a"}}));

    // Quotes make an operator an ordinary word, which is then searched for like any other.
    const QueryContainer quoted = parse("\"or\" cats");
    EXPECT_FALSE(quoted.includesORStatement());
    EXPECT_EQ(quoted.searchWords, (Strings{"or", "cats"}));
}

TEST_F(QueryContainerTest, MinusAndWildcardWordsGetCommandsOfTheirOwn) {
    const QueryContainer q = parse("holiday -work doc* \"-kept\" : tag red");
    EXPECT_EQ(texts(q.searchWordsWithMinus), (Strings{"-work"}));
    // The star is stripped from doc*, the minus word is left out, and the quoted "-kept" keeps its
    // minus as part of the word.
    EXPECT_EQ(q.searchWords, (Strings{"holiday", "doc", "-kept"}));
    // The parsed command tag red comes first at index 0; the minus and wildcard commands made from
    // name words follow at 1 and 2.
    ASSERT_EQ(q.commandsFoundInQuery.size(), 3u);
    const auto* minus = dynamic_cast<const NotIncludingWords*>(q.commandsFoundInQuery[1].get());
    ASSERT_NE(minus, nullptr);
    EXPECT_EQ(minus->rawWords(), (Strings{"-work"}));
    // This command is built from words before the colon and not from a recognised command phrase,
    // so it has no consumed parts.
    EXPECT_TRUE(minus->commandConsumedParts().empty());
    const auto* wildcard = dynamic_cast<const WildcardWords*>(q.commandsFoundInQuery[2].get());
    ASSERT_NE(wildcard, nullptr);
    EXPECT_EQ(wildcard->prefixes(), (Strings{"doc"}));
    // Minus and wildcard words appear as terms of their own, not(...) and "doc"*, and not as
    // command leaves. Only tag red is a command leaf.
    EXPECT_EQ(q.booleanExpr.description(),
              "and(and(and(and(\"holiday\", not(\"work\")), \"doc\"*), \"-kept\"), command(0))");

    const QueryContainer plain = parse("report");
    EXPECT_TRUE(plain.commandsFoundInQuery.empty());
}

TEST_F(QueryContainerTest, CommandWordsNoPhraseTookAreInvalid) {
    const QueryContainer q = parse("report : tag red sizzle and ( \"q\"");
    // The unclosed parenthesis is not listed as an invalid word, but the unrecognised ranges below
    // do count it, hence two entries here and three there.
    EXPECT_EQ(texts(q.invalidCommandAreaWords), (Strings{"sizzle", "q"}));
    EXPECT_EQ(texts(q.booleanOperatorWords), (Strings{"and"}));
    EXPECT_EQ(q.wordRangesNotRecognisedByCommands().size(), 3u);  // sizzle, ( and q

    // The second of two equal commands is dropped: its words were recognised
    // but consumed by no command.
    const QueryContainer twice = parse("x : tag red tag red");
    EXPECT_EQ(commandTexts(twice.commandsFoundInQuery), (Strings{"tag red"}));
    EXPECT_EQ(texts(twice.invalidCommandAreaWords), (Strings{"tag", "red"}));
    EXPECT_TRUE(twice.wordRangesNotRecognisedByCommands().empty());
}

TEST_F(QueryContainerTest, TextEqualityLocationAndSettings) {
    // The line break is replaced by a space, so it separates words as a typed space would.
    const QueryContainer q = parse("a\nb");
    EXPECT_EQ(q.baseString(), "a b");
    EXPECT_EQ(q.searchWords, (Strings{"a", "b"}));

    const QueryContainer empty = parse("");
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_TRUE(empty.booleanExpr.isEmpty());
    EXPECT_TRUE(QueryContainer().isEmpty());

    // A new location or sound-alike flag is a new query, even for the same text.
    EXPECT_EQ(parse("a", testing::folderLocation({"/tmp"})), parse("a", testing::folderLocation({"/tmp"})));
    EXPECT_FALSE(parse("a", testing::folderLocation({"/tmp"})) == parse("a", testing::folderLocation({"/usr"})));
    EXPECT_FALSE(parse("a") == parse("a", testing::folderLocation({"/tmp"})));
    EXPECT_FALSE(probes_.parse("a", std::nullopt, true) == parse("a"));

    // Leading spaces are skipped, after which the text must begin with a slash; a slash further on
    // does not count.
    EXPECT_TRUE(parse("  /usr/lib").isLiveDirectoryPrompt());
    EXPECT_FALSE(parse("usr /lib").isLiveDirectoryPrompt());

    // The probe language has no shortcut template, so the keyword is found without any matching
    // command. The name runs over several words and keeps its case.
    const QueryContainer shortcut = parse(": shortcut Make PDF");
    EXPECT_TRUE(shortcut.mentionsShortcutKeyword());
    EXPECT_EQ(shortcut.shortcutKeywordName, "Make PDF");
    EXPECT_TRUE(parse(": shortcut").mentionsShortcutKeyword());
    // The keyword alone counts as a mention but gives no name, and before the colon it is just a
    // name word.
    EXPECT_EQ(parse(": shortcut").shortcutKeywordName, std::nullopt);
    EXPECT_FALSE(parse("shortcut").mentionsShortcutKeyword());
}

TEST_F(QueryContainerTest, PreferencesAreReadWhenTheQueryIsBuilt) {
    // The query is built while the setting is true and asked after it turns false. It still
    // accepts an app outside /home, whereas a query built after the change refuses it.
    auto& defaults = platform::UserDefaults::standard();
    defaults.set("showAppsFoundAnywhere", platform::PropertyValue(true));
    const QueryContainer q = parse("calculator", testing::folderLocation({"/home"}));
    defaults.set("showAppsFoundAnywhere", platform::PropertyValue(false));
    EXPECT_TRUE(q.pathIsInQueryLocation("/opt/Calculator.app"));
    EXPECT_FALSE(parse("calculator", testing::folderLocation({"/home"})).pathIsInQueryLocation("/opt/Calculator.app"));
    // The defaults are shared by the whole process, so the key is removed to keep it from
    // affecting later tests.
    defaults.removeObject("showAppsFoundAnywhere");
}

TEST_F(QueryContainerTest, ModifiersAndTheSearchOrder) {
    const QueryContainer q = parse("Report : content x tag red ext pdf case sensitive");
    // Commands are held in search order, not typing order: the extension test moves to the front
    // and the content search to the end, while tag red and case sensitive keep their relative
    // order.
    EXPECT_EQ(commandTexts(q.commandsFoundInQuery), (Strings{"ext pdf", "tag red", "caseSensitive", "content x"}));
    EXPECT_TRUE(q.matchIsCaseSensitive);
    EXPECT_FALSE(q.matchWholeWords);
    // Highlight strings keep their capitals only in a case-sensitive query; otherwise they are
    // lowercased, as the next check shows.
    EXPECT_EQ(q.searchWordsHighlightStrings, (Strings{"Report"}));
    EXPECT_EQ(parse("Report").searchWordsHighlightStrings, (Strings{"report"}));

    const QueryContainer exact = parse("annual report : exact");
    EXPECT_TRUE(exact.matchExactName);
    // An exact match compares the whole name, so matchExpr fuses the words into one phrase while
    // booleanExpr keeps them apart. The modifier itself is a leaf in neither.
    EXPECT_EQ(exact.matchExpr.description(), "\"annual report\"");
    EXPECT_EQ(exact.booleanExpr.description(), "and(\"annual\", \"report\")");
}

TEST_F(QueryContainerTest, ExtraSearchStringsAndPreFiltersOfCommandsUnderAnOr) {
    const QueryContainer anded = parse("a : extra zz after 9");
    // The extra string zz becomes a search word because the command must hold for every match;
    // highlighting uses the command's separate string hl-zz.
    EXPECT_EQ(anded.searchWords, (Strings{"a", "zz"}));
    EXPECT_EQ(anded.searchWordsHighlightStrings, (Strings{"a", "hl-zz"}));
    EXPECT_TRUE(anded.querySearchArguments.modificationDate);

    const QueryContainer ored = parse("a : extra zz OR after 9");
    // Under an or, an item can match through after 9 without containing zz, or through zz with any
    // date. Neither may therefore narrow the search, though highlighting still applies.
    EXPECT_EQ(ored.searchWords, (Strings{"a"}));
    EXPECT_EQ(ored.searchWordsHighlightStrings, (Strings{"a", "hl-zz"}));
    EXPECT_FALSE(ored.querySearchArguments.modificationDate);

    // Without name words the first extra string is the word to search for.
    EXPECT_EQ(parse(": extra zz").querySearchArguments.word, "zz");
}

TEST_F(QueryContainerTest, AnInsideFolderReplacesTheLocationWhenItIsAFolder) {
    const quorvel::testing::TemporaryDirectory folder;
    const std::string path = folder.path().string();
    // A regular file inside the folder serves below as a path that exists but is not a folder.
    std::ofstream(folder.path() / "file") << "x";
    const auto passed = testing::folderLocation({"/usr"});

    const QueryContainer inside = parse("a : inside " + path, passed);
    ASSERT_TRUE(inside.whereLocation());
    EXPECT_EQ(inside.whereLocation()->allTargets().size(), 1u);
    EXPECT_EQ(inside.whereLocation()->allTargets()[0].folderURL()->path(), path);
    // The location takes its name from the last component of the folder's path.
    EXPECT_EQ(inside.whereLocation()->locationName(), folder.path().filename().string());

    // A regular file and a missing path are both turned down, and the location passed in stays as
    // it was.
    for (const std::string& notAFolder : {path + "/file", path + "/missing"}) {
        const QueryContainer q = parse("a : inside " + notAFolder, passed);
        EXPECT_EQ(q.whereLocation()->allTargets(), passed.allTargets()) << notAFolder;
    }
    // With no location passed in there is nothing to fall back on, so the query has none.
    EXPECT_FALSE(parse("a : inside " + path + "/missing").whereLocation());
}

TEST_F(QueryContainerTest, AllowedRootsHoldAgainstEveryWideningRule) {
    const quorvel::testing::TemporaryDirectory root;
    const quorvel::testing::TemporaryDirectory outside;
    std::filesystem::create_directory(root.path() / "sub");
    // The link's own path lies under the root while its target lies outside, so only resolving the
    // link reveals where it leads.
    std::filesystem::create_directory_symlink(outside.path(), root.path() / "escape");
    // settings() returns a copy, so the restriction applies only to the queries built with it
    // here.
    auto settings = probes_.settings();
    settings.allowedRoots = std::vector<std::string>{root.path().string()};
    const auto location = testing::folderLocation({root.path().string()});

    // An inside-command may narrow the location, never leave the roots.
    const QueryContainer narrowed("a : inside " + (root.path() / "sub").string(), location, false, settings);
    EXPECT_EQ(narrowed.whereLocation()->allTargets()[0].folderURL()->path(), (root.path() / "sub").string());
    const QueryContainer widened("a : inside " + outside.path().string(), location, false, settings);
    EXPECT_EQ(widened.whereLocation()->allTargets(), location.allTargets());

    // Paths through a link out of the roots, and the rules that skip the location check, stay outside.
    const QueryContainer remembered("a : remembered x", location, false, settings);
    // The remembered command turns the location check off, which alone would admit a path from
    // anywhere; the allowed roots must still hold.
    EXPECT_FALSE(remembered.querySearchArguments.checkPathForResults);
    EXPECT_TRUE(remembered.pathIsInQueryLocation((root.path() / "sub" / "f").string()));
    EXPECT_FALSE(remembered.pathIsInQueryLocation((root.path() / "escape" / "f").string()));
    EXPECT_FALSE(remembered.pathIsInQueryLocation((outside.path() / "f").string()));
    // This sibling path begins with the same characters as the root, so a plain string prefix test
    // would let it in. The comparison has to end at a path separator.
    EXPECT_FALSE(remembered.pathIsInQueryLocation(root.path().string() + "2/f"));
}

}  // namespace
}  // namespace corvix

namespace corvix {
namespace {

TEST(QueryContainerThreadsTest, ParsingAndMatchingOnManyThreadsAgreeWithOneThread) {
    const testing::ProbeLanguage probes;
    // The queries mix accented and full-width letters, operators and modifiers. The last literal
    // is in two pieces because b and c are hex digits and would otherwise be read as part of the
    // escape before them.
    const std::vector<std::string> queries = {"caf\xC3\xA9 OR th\xC3\xA9 : tag red", "a -b c* : after 3 OR size 4",
                                              "(x OR y) NOT z : case sensitive", "\xEF\xBC\xA1" "bc : exact"};
    const std::vector<std::string> names = {"Cafe.txt", "the a c.txt", "X.pdf", "abc"};
    // Parses anew on each call and packs both expressions plus a 1 or 0 for each name into one
    // string, so a single comparison covers parsing and matching.
    auto describe = [&](const std::string& text) {
        const QueryContainer q = probes.parse(text);
        std::string line = q.booleanExpr.description() + "|" + q.matchExpr.description();
        for (const auto& name : names) line += q.fsItemNameStringIncludesWordsFromQuery(name, true) ? "1" : "0";
        return line;
    };
    // Filled before any thread starts and only read afterwards, so the threads can share it
    // without a lock.
    std::vector<std::string> expected;
    for (const auto& query : queries) expected.push_back(describe(query));

    std::vector<std::thread> threads;
    // The threads only count, and the total is checked once at the end. Four threads, 20 rounds
    // and four queries make 320 comparisons.
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 20; ++round) {
                for (std::size_t i = 0; i < queries.size(); ++i) {
                    if (describe(queries[i]) != expected[i]) ++mismatches;
                }
            }
        });
    }
    // Joining comes before the counter is read, and before the locals that the threads hold by
    // reference go out of scope.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace corvix

namespace corvix {
namespace {

TEST(QueryContainerProgramTest, TheProgramsCommandClassesShapeTheQuery) {
    const QueryContainer q("annual report : after 2023 .pdf exact");
    ASSERT_EQ(q.commandsFoundInQuery.size(), 3u);
    EXPECT_EQ(q.commandsFoundInQuery[0]->commandToString(), ".pdf");  // the extension test goes first
    EXPECT_TRUE(q.matchExactName);
    // Leaves stand in text order; their indexes are those of the search order.
    EXPECT_EQ(q.matchExpr.description(), "and(\"annual report\", and(command(2), command(0)))");
    EXPECT_TRUE(q.fsItemNameStringIncludesWordsFromQuery("Annual Report", false));
    // Letter case was ignored above, but exact demands the whole name, so the trailing 2 is enough
    // to fail.
    EXPECT_FALSE(q.fsItemNameStringIncludesWordsFromQuery("annual report 2", false));
    EXPECT_TRUE(q.invalidCommandAreaWords.empty());
}

}  // namespace
}  // namespace corvix
