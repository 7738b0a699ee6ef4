/*
 * Checks how the words after a query's colon are matched against template lines and turned into
 * commands. A template line holds the words to match, with variables such as ~integer, and ends in
 * a command name with optional flags. The tests feed small template texts through
 * RecogniserTest::recognise and compare the canonical texts of the commands and the tokens
 * reported as recognised. The last tests cover the choice of factory by name and the registered
 * factory list.
 */
#include "Corvix/Language/LanguageParse.h"
#include "Corvix/Language/TemplateVocabulary.h"
#include "Corvix/Language/VariableParsers.h"
#include "tests/Language/LanguageTestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace corvix {
namespace {

using testing::canonicalTexts;
using testing::RecordingCommand;
using testing::RecordingFactory;
using testing::texts;

// The command tokens of a query: those after its colon.
SentenceComponents commandPart(const std::string& query) {
    // The whole query is split first, because only then do tokens know whether they follow the
    // colon. A query without a colon therefore leaves nothing.
    SentenceComponents tokens = SentenceComponent::parseWords(query, std::nullopt, true);
    std::erase_if(tokens, [](const SentenceComponent& token) { return !token.isAfterAColon; });
    return tokens;
}

class RecogniserTest : public ::testing::Test {
protected:
    // Builds the templates, the parser and the commands afresh on each call. The default factory
    // knows only the four names listed, so a test that uses others has to pass its own.
    CommandRecogniserResult recognise(const std::string& lines, const std::string& query,
                                      FactoryList factories = {std::make_shared<RecordingFactory>(
                                          std::vector<std::string>{"one", "two", "three", "nameMaxLength"})}) {
        cache_ = LanguageParseCache::fromText(lines);
        return LanguageParse(cache_, std::move(factories)).makeCommands(commandPart(query));
    }

    // Kept as a member so that it outlives the temporary LanguageParse built on it; the next call
    // to recognise replaces it.
    LanguageParseCache cache_;
};

TEST_F(RecogniserTest, BuildsACommandFromACompleteMatch) {
    const auto result = recognise("max name length ~integer nameMaxLength", "x : max name length 20");
    ASSERT_EQ(result.commands.size(), 1u);
    EXPECT_EQ(result.commands[0]->commandToString(), "nameMaxLength 20");
    EXPECT_EQ(texts(result.commands[0]->commandConsumedParts()),
              (std::vector<std::string>{"max", "name", "length", "20"}));
    EXPECT_EQ(texts(result.recognisedParts), (std::vector<std::string>{"max", "name", "length", "20"}));
}

TEST_F(RecogniserTest, IncompleteMatchesBuildNothing) {
    EXPECT_TRUE(recognise("max name length ~integer nameMaxLength", ": max name length").commands.empty());
    // A spelled-out number also satisfies ~integer, and the surplus "x" does not spoil the match.
    // In the next case "many" is no number, so the variable stays unfilled.
    EXPECT_TRUE(recognise("max name length ~integer nameMaxLength", ": max name length twenty x").commands.size() == 1);
    EXPECT_TRUE(recognise("max name length ~integer nameMaxLength", ": max name length many").commands.empty());
}

TEST_F(RecogniserTest, FlagsReachTheFactory) {
    // Flags follow the command name after a slash, as comma-separated key=value pairs. The quoted
    // "b c" is one token, so it fills the single ~string.
    const auto result = recognise("aa ~string one/without=1,x=y", ": aa \"b c\"");
    ASSERT_EQ(result.commands.size(), 1u);
    const auto& command = dynamic_cast<const RecordingCommand&>(*result.commands[0]);
    EXPECT_EQ(command.flags, (CommandFlags{{"without", "1"}, {"x", "y"}}));
    EXPECT_EQ(command.commandToString(), "one 'b c'");
}

TEST_F(RecogniserTest, TheMatchWithMoreLettersWinsAnOverlap) {
    // "bb ~integer" from the second token overlaps the longer match from the first.
    const auto result = recognise("aa bb ~integer one\nbb ~integer two", ": aa bb 5");
    EXPECT_EQ(canonicalTexts(result.commands), (std::vector<std::string>{"one 5"}));
    EXPECT_EQ(texts(result.recognisedParts), (std::vector<std::string>{"aa", "bb", "5"}));
}

TEST_F(RecogniserTest, OverlappingMatchesWithEqualLettersAreBothKept) {
    // Both matches claim the 5, and each adds one two-letter word, so neither outweighs the other
    // and the number is used twice.
    const auto result = recognise("aa ~integer one\n~integer bb two", ": aa 5 bb");
    EXPECT_EQ(canonicalTexts(result.commands), (std::vector<std::string>{"one 5", "two 5"}));
}

TEST_F(RecogniserTest, MatchesSharingABoundaryDoNotOverlap) {
    const auto result = recognise("aa ~integer one\nbb ~integer two", ": aa 5 bb 6");
    EXPECT_EQ(canonicalTexts(result.commands), (std::vector<std::string>{"one 5", "two 6"}));
}

TEST_F(RecogniserTest, ASingleLetterMatchOverlapsNothing) {
    const auto result = recognise("a one\naa ~integer two", ": a aa 5");
    EXPECT_EQ(canonicalTexts(result.commands), (std::vector<std::string>{"one", "two 5"}));
}

TEST_F(RecogniserTest, RepeatedCanonicalTextsKeepTheFirstCommandAndEveryToken) {
    // Both lines match the same tokens and give the text "one 5". The command of the first line
    // stays, recognisable by its empty flags, while the tokens are reported once for each match.
    const auto result = recognise("aa ~integer one\naa ~integer one/x=1", ": aa 5");
    ASSERT_EQ(result.commands.size(), 1u);
    EXPECT_TRUE(dynamic_cast<const RecordingCommand&>(*result.commands[0]).flags.empty());
    EXPECT_EQ(texts(result.recognisedParts), (std::vector<std::string>{"aa", "5", "aa", "5"}));
}

TEST_F(RecogniserTest, CommandsFollowTheTemplateOrder) {
    // "bb" comes second in the query but first in the templates, so its command comes first.
    const auto result = recognise("bb two\naa one", ": aa bb");
    EXPECT_EQ(canonicalTexts(result.commands), (std::vector<std::string>{"two", "one"}));
}

TEST_F(RecogniserTest, UnknownOrRefusedCommandsLeaveTheirTokensUnrecognised) {
    // The factory lists "two" but returns null for it, whereas "nobody" belongs to no factory.
    // Either way the tokens must stay unrecognised.
    const FactoryList factories = {std::make_shared<RecordingFactory>(std::vector<std::string>{"one", "two"},
                                                                      std::vector<std::string>{"two"})};
    const auto result = recognise("aa nobody\nbb two\ncc one", ": aa bb cc", factories);
    EXPECT_EQ(canonicalTexts(result.commands), (std::vector<std::string>{"one"}));
    EXPECT_EQ(texts(result.recognisedParts), (std::vector<std::string>{"cc"}));
}

// A long command part settles its overlaps as a short one does: each repeat
// holds a match that gives way to a longer one beginning before it (two to
// one), one that gives way to a longer one beginning inside it (four to
// three), and a pair with as many letters, both kept (five and six). How long
// this takes is measured in bench/language.
TEST_F(RecogniserTest, ThousandsOfOverlappingMatchesKeepTheSameWinners) {
    constexpr int kRepeats = 1000;
    std::string query = "x :";
    // Each repeat has its own number, so texts such as "one 10" and "one 11" differ. With a fixed
    // number the repeats would be merged as duplicates and the counts below would be 1.
    for (int i = 10; i < kRepeats + 10; ++i) {
        const std::string n = std::to_string(i);
        query += " aa bb " + n + " cc dd ee " + n + " gg " + n + " hh";
    }
    const auto result = recognise("aa bb ~integer one\nbb ~integer two\ndd ee ~integer three\ncc dd four\n"
                                  "gg ~integer five\n~integer hh six",
                                  query,
                                  {std::make_shared<RecordingFactory>(
                                      std::vector<std::string>{"one", "two", "three", "four", "five", "six"})});
    std::map<std::string, int> made;
    for (const auto& command : result.commands) ++made[dynamic_cast<const RecordingCommand&>(*command).name];
    EXPECT_EQ(made, (std::map<std::string, int>{{"one", kRepeats}, {"three", kRepeats}, {"five", kRepeats}, {"six", kRepeats}}));
    // Every token but "cc" (whose only reading gave way) is recognised; the number of five and six twice.
    EXPECT_EQ(result.recognisedParts.size(), static_cast<std::size_t>(kRepeats) * 10);
}

TEST_F(RecogniserTest, EmptyInputOrNoTemplatesGiveNothing) {
    // There is no colon here, so no command tokens remain even though the word fits the template.
    EXPECT_TRUE(recognise("aa one", "aa").commands.empty());
    EXPECT_TRUE(recognise("", ": aa").commands.empty());
    EXPECT_TRUE(recognise("aa one", ": aa", {}).commands.empty());
}

TEST(FactoryListTest, TheFirstFactoryOfANameWinsAndNamesAreCaseSensitive) {
    const auto first = std::make_shared<RecordingFactory>(std::vector<std::string>{"one"});
    const auto second = std::make_shared<RecordingFactory>(std::vector<std::string>{"one", "two"});
    const LanguageParseCache none;
    // A null entry, as left by an unfilled place, is skipped and must not stop the lookup.
    const LanguageParse parse(none, {nullptr, first, second});
    EXPECT_EQ(parse.findFactory("one"), first);
    EXPECT_EQ(parse.findFactory("two"), second);
    EXPECT_EQ(parse.findFactory("One"), nullptr);
    EXPECT_FALSE(first->implementsCommand("ONE"));
}

TEST(FactoryListTest, RegisteredFactoriesStandAtTheirPlaces) {
    const FactoryList& factories = LanguageParse::factories();
    ASSERT_EQ(factories.size(), kFactoryPlaceCount);
    std::vector<std::string_view> seen;
    for (std::size_t place = 0; place < kFactoryPlaceCount; ++place) {
        for (std::string_view name : factoryPlaces()[place].commandNames) {
            // Since the first factory of a name wins, a name claimed at two places would make the
            // later one unreachable.
            EXPECT_EQ(std::count(seen.begin(), seen.end(), name), 0) << name << " is claimed twice";
            seen.push_back(name);
        }
        // A place may be empty. Where a factory is present, its names must equal the declared ones
        // in order as well as content, because whole vectors are compared.
        if (!factories[place]) continue;
        const auto& names = factories[place]->commandNames();
        EXPECT_EQ(std::vector<std::string_view>(names.begin(), names.end()), factoryPlaces()[place].commandNames)
            << factoryPlaces()[place].factoryName;
    }
}

}  // namespace
}  // namespace corvix
