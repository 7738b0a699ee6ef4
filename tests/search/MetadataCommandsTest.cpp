/*
 * Checks the metadata search commands without running a search: how factories build them from
 * parsed tokens, how they print, copy and replace one another, and what predicate text their data
 * sources produce. A command's text has to survive a round trip, so what commandToString gives is
 * parsed again and must yield the same command. Predicate texts are handed to
 * platform::MetadataPredicate::parse, which shows whether the engine's grammar takes them and not
 * merely whether the strings look right.
 */
#include "Corvix/Language/LanguageParse.h"
#include "Corvix/Language/QueryContainer.h"
#include "Corvix/search/ShowAppsCommand.h"
#include "Corvix/search/SpotlightAuthorSearch.h"
#include "Corvix/search/SpotlightMetadataSearch.h"
#include "Corvix/search/SpotlightUserQueryCommand.h"
#include "platform/metadata/MetadataPredicate.h"

#include <gtest/gtest.h>

namespace corvix {
namespace {

// The quotes keep a text with blanks, such as Red Car, together as one component, which front()
// then takes.
SentenceComponent token(const std::string& text) { return SentenceWords("\"" + text + "\"").front(); }

// Arguments are passed as std::any, so a test can also hand a factory values of the wrong type.
std::shared_ptr<Command> create(const CommandFactory& factory, const std::string& name, std::vector<std::any> args) {
    return factory.create(name, args, {});
}

TEST(MetadataCommands, FactoriesTakeTheFirstTokenAsText) {
    const SpotlightMetadataSearchCommandFactory metadata;
    const SpotlightAuthorSearchFactory author;
    const SpotlightUserQueryCommandFactory user;
    EXPECT_EQ(metadata.commandNames(), std::vector<std::string>{"spotlightMetadata"});
    EXPECT_EQ(author.commandNames(), std::vector<std::string>{"author"});
    EXPECT_EQ(user.commandNames(), std::vector<std::string>{"spotlightUserQuery"});

    // "x" is not a name this factory lists, yet a command comes out: here the token decides, not
    // the name. The content is put into lower case.
    const auto red = std::dynamic_pointer_cast<SpotlightMetadataSearch>(create(metadata, "x", {token("Red Car")}));
    ASSERT_TRUE(red);
    EXPECT_EQ(red->content(), "red car");
    EXPECT_EQ(red->commandToString(), "metadata \"red car\"");
    EXPECT_EQ(red->commandExample(), "metadata \"**red car**\"");

    const auto mara = std::dynamic_pointer_cast<SpotlightAuthorSearch>(create(author, "author", {token("Mara Quell")}));
    ASSERT_TRUE(mara);
    EXPECT_EQ(mara->content(), "mara quell");
    EXPECT_EQ(mara->commandToString(), "author \"mara quell\"");
    EXPECT_EQ(mara->commandExample(), "author \"**mara quell**\"");

    // Unlike the other two commands, a user query keeps its letter case, since 'PDF' is part of an
    // expression and not a plain search word.
    const auto kind = std::dynamic_pointer_cast<SpotlightUserQueryCommand>(create(user, "x", {token("kind == 'PDF'")}));
    ASSERT_TRUE(kind);
    EXPECT_EQ(kind->content(), "kind == 'PDF'");
    EXPECT_EQ(kind->commandToString(), "spotlight \"kind == 'PDF'\"");

    // The first argument must be a token. A number in front gives null even when a usable token
    // follows it.
    for (const CommandFactory* factory : std::initializer_list<const CommandFactory*>{&metadata, &author, &user}) {
        EXPECT_FALSE(create(*factory, "x", {}));
        EXPECT_FALSE(create(*factory, "x", {std::string("not a token")}));
        EXPECT_FALSE(create(*factory, "x", {std::int64_t(3), token("later")}));
    }
}

TEST(MetadataCommands, ShowAppsCategories) {
    const ShowAppsCommandFactory factory;
    EXPECT_EQ(factory.commandNames(), (std::vector<std::string>{"listGames", "listApps"}));
    const auto apps = std::dynamic_pointer_cast<ShowAppsCommand>(create(factory, "listApps", {}));
    const auto games = std::dynamic_pointer_cast<ShowAppsCommand>(create(factory, "listGames", {}));
    ASSERT_TRUE(apps && games);
    EXPECT_EQ(apps->category(), ShowAppsCommand::Category::apps);
    EXPECT_EQ(games->category(), ShowAppsCommand::Category::games);
    EXPECT_EQ(apps->commandToString(), "apps");
    EXPECT_EQ(games->commandToString(), "games");
    EXPECT_EQ(games->commandExample(), "show apps");
    // Here the name selects the category, so it has to match exactly, letter case included.
    EXPECT_FALSE(create(factory, "ListApps", {}));
    EXPECT_FALSE(create(factory, "listapps", {}));
    // The category plays no part in replacing: a games command can take the place of an apps
    // command and the other way round.
    EXPECT_TRUE(apps->isReplaceableWith(*games));
    EXPECT_TRUE(games->isReplaceableWith(*apps));
    EXPECT_TRUE(apps->commandStopsWordBasedSearches());
    const auto copy = std::dynamic_pointer_cast<ShowAppsCommand>(games->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->category(), ShowAppsCommand::Category::games);
    EXPECT_NE(copy->id(), games->id());
    // Every copy brings the one shared listing.
    ASSERT_EQ(copy->suppliedDataSources().size(), 1u);
    EXPECT_EQ(copy->suppliedDataSources().front(), apps->suppliedDataSources().front());
    SearchResult any;
    const QueryContainer query;
    // An empty result gets skip, so this command neither accepts nor excludes it.
    EXPECT_EQ(apps->commandImpApply(any, nullptr, query), CommandApplyResult::skip);
}

TEST(MetadataCommands, CopiesAreIndependentAndReplaceOnlyTheirKind) {
    const auto metadata = SpotlightMetadataSearch::make("red");
    const auto author = SpotlightAuthorSearch::make("red");
    const auto user = SpotlightUserQueryCommand::make("title == 'x'");
    // Consumed parts are set on the original so that the empty list on the copy proves they are
    // not carried over.
    metadata->setCommandConsumedParts({token("red")});
    const auto copy = std::dynamic_pointer_cast<SpotlightMetadataSearch>(metadata->copy());
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->id(), metadata->id());
    EXPECT_TRUE(copy->commandConsumedParts().empty());
    EXPECT_EQ(copy->content(), "red");
    // A copy brings a data source of its own, in contrast to ShowAppsCommand, whose copies share
    // one listing.
    EXPECT_NE(copy->suppliedDataSources().front(), metadata->suppliedDataSources().front());
    copy->setContent("blue");
    EXPECT_EQ(metadata->content(), "red");

    EXPECT_TRUE(metadata->isReplaceableWith(*copy));
    EXPECT_FALSE(metadata->isReplaceableWith(*author));
    EXPECT_FALSE(author->isReplaceableWith(*user));
    // The temporary copy lives until the end of the full expression, long enough for the
    // comparison.
    EXPECT_TRUE(user->isReplaceableWith(*user->copy()));
    for (const Command* command : std::initializer_list<const Command*>{metadata.get(), author.get(), user.get()}) {
        EXPECT_TRUE(command->commandStopsWordBasedSearches());
        EXPECT_EQ(command->helpFileName(), AvailableHelpFileNames::Spotlight);
        ASSERT_EQ(command->suppliedDataSources().size(), 1u);
        EXPECT_EQ(command->suppliedDataSources().front()->type(), SearchResultSupplier::spotlight);
    }
    EXPECT_EQ(author->suppliedDataSources().front()->debugDescription(), "Author");
}

TEST(MetadataCommands, CanonicalTextsReadBackAsTheSameCommand) {
    const LanguageParse parse;
    // Two of the texts contain double quotes. commandToString has to escape them, or the parser
    // would end the quoted part too early and the text would not read back.
    const std::vector<std::shared_ptr<Command>> commands = {
        SpotlightMetadataSearch::make("red car"),
        SpotlightAuthorSearch::make("mara quell"),
        SpotlightUserQueryCommand::make("kind == 'PDF'"),
        SpotlightUserQueryCommand::make(R"(title == "Budget" && authors == "a\"b")"),
        SpotlightAuthorSearch::make(R"(o"neil)"),
        std::make_shared<ShowAppsCommand>(ShowAppsCommand::Category::apps),
        std::make_shared<ShowAppsCommand>(ShowAppsCommand::Category::games),
    };
    for (const auto& command : commands) {
        const std::string text = command->commandToString();
        // The leading ": " marks what follows as commands, as in a typed query.
        const auto result = parse.makeCommands(SentenceComponent::parseWords(": " + text, std::nullopt, true));
        ASSERT_EQ(result.commands.size(), 1u) << text;
        EXPECT_EQ(result.commands.front()->commandToString(), text);
        // Equal text alone would not prove the same kind of command, so the kinds are compared
        // through isReplaceableWith as well.
        EXPECT_TRUE(command->isReplaceableWith(*result.commands.front())) << text;
    }
}

TEST(MetadataSources, PredicatesTryEveryAttributeWithEveryWord) {
    const std::string metadata = SpotlightMetadataSearchDataSource::predicate("red car");
    // Attributes form the outer loop and words the inner one: both words are tried on the first
    // attribute before the next attribute begins.
    EXPECT_TRUE(metadata.starts_with(R"(kMDItemAcquisitionMake like[cd] "*red*" || kMDItemAcquisitionMake like[cd] "*car*" || )"));
    EXPECT_TRUE(metadata.ends_with(R"(kMDItemTitle like[cd] "*car*")"));
    const auto parsed = platform::MetadataPredicate::parse(metadata);
    ASSERT_TRUE(parsed) << "every searched attribute is one the engine knows";
    EXPECT_EQ(parsed->attributes().size(), 45u);
    std::size_t terms = 0;
    // Counts the operator once per term by searching on from one character past the last hit. With
    // 45 attributes and two words this gives 90.
    for (std::size_t at = metadata.find("like[cd]"); at != std::string::npos; at = metadata.find("like[cd]", at + 1)) ++terms;
    EXPECT_EQ(terms, 90u);
    // Blank text holds no words, so there is no term and the predicate is empty.
    EXPECT_EQ(SpotlightMetadataSearchDataSource::predicate("   "), "");

    const std::string author = SpotlightAuthorSearchDataSource::predicate("mara  quell");
    EXPECT_TRUE(author.starts_with(R"(kMDItemAuthors like[cd] "*mara*" || kMDItemAuthors like[cd] "*quell*" || )"
                                   R"(kMDItemAuthorAddresses like[cd] "*mara*")"));
    EXPECT_TRUE(author.ends_with(R"(kMDItemLyricist like[cd] "*quell*")"));
    // Two blanks in a row must not produce an empty word, whose pattern would be "**".
    EXPECT_EQ(author, SpotlightAuthorSearchDataSource::predicate("mara quell"));
    EXPECT_TRUE(platform::MetadataPredicate::parse(author));
    // A quote and a backslash in the searched name have to be escaped for the predicate to parse.
    EXPECT_TRUE(platform::MetadataPredicate::parse(SpotlightAuthorSearchDataSource::predicate(R"(a"b\c)")));
}

TEST(MetadataSources, UserQueriesTranslateWholeShortNamesOnly) {
    // A short name is replaced, whatever its letter case, when it stands between blanks and
    // outside quotes. Hence "title=='x'" and "(title" stay as typed, and after an unclosed quote
    // everything up to the end counts as quoted. Tabs and line breaks separate words too and are
    // kept. The short name is the singular "instantmessageaddress", so the plural is left alone.
    const std::pair<std::string, std::string> cases[] = {
        {"title == 'Budget*'cd", "kMDItemTitle == 'Budget*'cd"},
        {"AUTHORS == 'x' || Authors == 'y' && authors == 'z'",
         "kMDItemAuthors == 'x' || kMDItemAuthors == 'y' && kMDItemAuthors == 'z'"},
        {"'title' == title", "'title' == kMDItemTitle"},
        {"kind == 'unclosed title fssize", "kMDItemKind == 'unclosed title fssize"},
        {"instantmessageaddress == 'a'", "kMDItemInstantMessageAddresses == 'a'"},
        {"instantmessageaddresses == 'a'", "instantmessageaddresses == 'a'"},
        {"title=='x'", "title=='x'"},
        {"(title == 'x')", "(title == 'x')"},
        {"fssize\t>\n100", "kMDItemFSSize\t>\n100"},
        {"musicalinstrumentcate == \"x\"", "kMDItemMusicalInstrumentCategory == \"x\""},
        {"", ""},
    };
    for (const auto& [typed, translated] : cases)
        EXPECT_EQ(SpotlightUserQueryDataSource::spotlightQueryString(typed), translated) << typed;
    // What the translation leaves as typed is refused by the grammar: an invalid query, never passed on.
    EXPECT_FALSE(platform::MetadataPredicate::parse(SpotlightUserQueryDataSource::spotlightQueryString("title=='x'")));
    // "nosuch" is no short name, so it reaches the grammar unchanged and is refused there.
    EXPECT_FALSE(platform::MetadataPredicate::parse(SpotlightUserQueryDataSource::spotlightQueryString("nosuch == 1")));
    EXPECT_TRUE(platform::MetadataPredicate::parse(SpotlightUserQueryDataSource::spotlightQueryString("fssize > 100")));
}

}  // namespace
}  // namespace corvix
