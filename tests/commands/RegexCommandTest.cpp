// The regular-expression command: names lower-cased and searched unanchored,
// factories and flags, patterns that do not compile, and patterns that would
// backtrack for ever.

#include "Corvix/Language/QueryContainer.h"
#include "Corvix/Language/VariableParsers.h"
#include "Corvix/commands/RegexCommand.h"
#include "Corvix/search/SearchDataSource.h"
#include "tests/commands/CommandsTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvix {
namespace {

using testing::resultWith;
constexpr auto accept = CommandApplyResult::accept;
constexpr auto exclude = CommandApplyResult::exclude;
constexpr auto skip = CommandApplyResult::skip;

TEST(RegexCommandTest, MatchesTheLowerCasedNameAnywhere) {
    struct Case {
        const char* command;
        const char* path;
        CommandApplyResult verdict;
    };
    const Case cases[] = {
        {"regex ^img_", "/photos/IMG_0001.JPG", accept},
        {"regex ^IMG", "/photos/IMG_0001.JPG", accept},  // case-insensitive, though the name is lower-cased
        {"regex ^img_", "/photos/old_img_1.jpg", exclude},
        {"regex \\d{4}", "/a/report 2024.pdf", accept},
        {"regex \\d{4}", "/a/report 202.pdf", exclude},
        {"regex \\.tmp$ not", "/a/b.tmp", exclude},
        {"regex \\.tmp$ not", "/a/b.tmp.txt", accept},
        {"regex \\.tmp$ not", "/a/b.TMP", exclude},
        {"regex ^img_", "/photos/img_1/readme.md", exclude},  // the folders above are no part of the name
        {"regex ^img_", "/photos/img_1", accept},              // a folder by its own name
        {"regex \\bcat\\b", "/a/the cat and dog.jpg", accept},  // (in "cat.jpg" the full stop joins one word)
        {"regex \\bcat\\b", "/a/concatenate.jpg", exclude},
        {"regex \"a b\"", "/x/a b.txt", accept},
        {"matches regex \"^a.*z$\"", "/x/abcz", accept},
        {"not matching regex ^a", "/x/abc", exclude},
        // The pattern runs to the next blank, through the stars and parentheses
        // that cut name words.
        {"regex ^IMG.*jpg$", "/p/IMG_0001.jpg", accept},
        {"regex ^IMG.*jpg$", "/p/IMG_0001.jpg.png", exclude},
        {"regex ab*c", "/p/ac", accept},
        {"regex (jpe?g|png)$", "/p/a.png", accept},
        {"regex (jpe?g|png)$", "/p/a.gif", exclude},
        {"regex notes\\(1\\)", "/p/notes(1).txt", accept},
        {"regex notes\\(1\\)", "/p/notes1.txt", exclude},
        {"regex [(]x", "/p/(x", accept},
    };
    for (const auto& c : cases) {
        const auto commands = testing::commandsFor(c.command);
        ASSERT_EQ(commands.size(), 1u) << c.command;
        EXPECT_EQ(testing::apply(*commands.front(), resultWith(c.path)), c.verdict) << c.command << " on " << c.path;
    }
}

TEST(RegexCommandTest, FactoryFlagsAndReplacement) {
    const RegexCommandFactory factory;
    const SentenceComponent token = SentenceWords("^IMG").front();
    EXPECT_FALSE(factory.create("regex", {}, {}));
    EXPECT_FALSE(factory.create("regex", {std::string("^IMG")}, {}));
    auto regexOf = [&](const std::string& name, CommandFlags flags) {
        return std::dynamic_pointer_cast<RegexCommand>(factory.create(name, {token}, flags));
    };
    EXPECT_FALSE(regexOf("regex", {})->notMatching());
    EXPECT_TRUE(regexOf("regexNot", {})->notMatching());
    EXPECT_TRUE(regexOf("regex", {{"not", "1"}})->notMatching());
    EXPECT_FALSE(regexOf("regex", {{"not", "0"}})->notMatching());
    EXPECT_FALSE(regexOf("regex", {{"not", "true"}})->notMatching());
    EXPECT_EQ(regexOf("regex", {})->regex(), "^IMG") << "the pattern keeps the case typed";

    const RegexCommand matching("^a", false);
    const RegexCommand notMatching("^a", true);
    EXPECT_EQ(matching.commandToString(), "regex ^a");
    EXPECT_EQ(notMatching.commandToString(), "regex ^a not");
    EXPECT_EQ(notMatching.commandExample(), "regex **^a** not");
    EXPECT_EQ(RegexCommand(".*\\.pdf", false).commandToString(), "regex \".*\\.pdf\"");
    EXPECT_TRUE(matching.commandSupportsBooleanCombination());
    EXPECT_FALSE(matching.commandIsOnlyAFilter());
    EXPECT_TRUE(matching.isReplaceableWith(RegexCommand("^a", false)));
    EXPECT_FALSE(matching.isReplaceableWith(notMatching));
    EXPECT_FALSE(matching.isReplaceableWith(RegexCommand("^A", false)));
    EXPECT_EQ(matching.helpFileName(), AvailableHelpFileNames::Regex);
}

TEST(RegexCommandTest, APatternThatDoesNotCompileFiltersNothing) {
    EXPECT_TRUE(testing::commandsFor("regex (").empty()) << "no command from the query text";
    for (const bool notMatching : {false, true}) {
        RegexCommand command("^a", notMatching);
        ASSERT_TRUE(command.isCompiled());
        command.setRegex("(");
        EXPECT_FALSE(command.isCompiled());
        EXPECT_EQ(testing::apply(command, resultWith("/x/abc")), skip);
        EXPECT_EQ(testing::apply(command, resultWith("/x/xyz")), skip);
        command.setRegex("^x");
        EXPECT_EQ(testing::apply(command, resultWith("/x/xyz")), notMatching ? exclude : accept);
    }
    const RegexCommand tooLong(std::string(kMaxRegexPatternLength + 1, 'a'), false);
    EXPECT_FALSE(tooLong.isCompiled());
    EXPECT_TRUE(RegexCommand(std::string(kMaxRegexPatternLength, 'a'), false).isCompiled());
}

// What the whole query makes of a pattern: the word it was typed as, never a
// piece of it; a pattern that does not compile is no command, its words shown
// as not understood; a closing parenthesis the pattern did not open closes the
// query's group.
TEST(RegexCommandTest, APatternIsTheWholeWordTypedInTheQuery) {
    struct Case {
        const char* query;
        std::vector<std::string> patterns;
        std::vector<std::string> notUnderstood;
    };
    const Case cases[] = {
        {"photo : regex ^IMG.*jpg$", {"^IMG.*jpg$"}, {}},
        {": regex .*", {".*"}, {}},
        {": regex notes(", {}, {"regex", "notes"}},
        {": regex ^IMG.*jpg$ not", {"^IMG.*jpg$"}, {}},
        {": (regex ^a OR regex ^b)", {"^a", "^b"}, {}},
        {": regex (a|b) AND is pdf", {"(a|b)"}, {}},
    };
    for (const auto& c : cases) {
        const QueryContainer query(c.query);
        std::vector<std::string> patterns;
        for (const auto& command : query.commandsFoundInQuery) {
            if (const auto* regex = dynamic_cast<const RegexCommand*>(command.get())) patterns.push_back(regex->regex());
        }
        EXPECT_EQ(patterns, c.patterns) << c.query;
        std::vector<std::string> invalid;
        for (const auto& token : query.invalidCommandAreaWords) invalid.push_back(token.textOriginalCase);
        EXPECT_EQ(invalid, c.notUnderstood) << c.query;
    }
}

// Hears the items a filter could not decide.
class UndecidedItems final : public SearchDataSourceDelegate {
public:
    bool shouldStop() const override { return false; }
    bool showHiddenItems() const override { return false; }
    void supplySearchResults(std::vector<SearchResult>, const SearchDataSource&) override {}
    void supplyIncreaseNumberOfFilesContentSearched(int) override {}
    void supplySearchedDirectoriesProgress(int) override {}
    void supplyFileNotRead(const std::string&) override {}
    void supplyItemNotDecided(const std::string& reason) override { reasons.push_back(reason); }
    void searchingInsideFile(const std::string&, bool, float) override {}
    void searchInvalidQuery() override {}

    std::vector<std::string> reasons;
};

TEST(RegexCommandTest, PatternsThatBacktrackForEverStopAtTheirLimits) {
    // Without the limits each of these names would take longer than the age of the universe.
    const std::string name = "/x/" + std::string(60, 'a') + "!";
    RegexCommand matching("(a+)+$", false);
    RegexCommand notMatching("(a|aa)+$", true);
    UndecidedItems undecided;
    const QueryContainer& query = testing::anyQuery();
    for (int item = 0; item < 40; ++item) {
        auto hostile = resultWith(name);
        EXPECT_EQ(matching.commandImpApply(hostile, &undecided, query), exclude) << "a stopped match is no match";
        EXPECT_EQ(notMatching.commandImpApply(hostile, &undecided, query), accept);
    }
    // Every item counts, those after the pattern was given up as well; the
    // reason is the limit that stopped the matches.
    ASSERT_EQ(undecided.reasons.size(), 80u);
    for (const auto& reason : undecided.reasons) {
        EXPECT_TRUE(reason == "the regular expression took too long" ||
                    reason == "the regular expression needed too much memory")
            << reason;
    }
    // Once given up, even a name the pattern would decide at once is not decided.
    auto ordinary = resultWith("/x/aaaa");
    EXPECT_EQ(matching.commandImpApply(ordinary, &undecided, query), exclude);
    EXPECT_EQ(undecided.reasons.size(), 81u);

    // Given up for this object only: a copy, and an ordinary name after, are matched afresh.
    const auto copy = matching.copy();
    EXPECT_EQ(copy->commandImpApply(ordinary, &undecided, query), accept);
    // A name that is decided, matching or not, is no item left undecided.
    auto other = resultWith("/x/bbbb");
    EXPECT_EQ(copy->commandImpApply(other, &undecided, query), exclude);
    EXPECT_EQ(undecided.reasons.size(), 81u);
}

}  // namespace
}  // namespace corvix
