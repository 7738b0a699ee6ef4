/*
 * Checks what a command does when it overrides only what RecordingCommand overrides, and how
 * copies and identities behave. It also covers the plain path of a search result and the file
 * names behind help topics.
 */
#include "Corvix/Language/Command.h"
#include "Corvix/search/SearchResult.h"
#include "tests/Language/LanguageTestSupport.h"

#include <gtest/gtest.h>

namespace corvix {
namespace {

using testing::RecordingCommand;

TEST(CommandTest, DefaultsAddNothingAndNarrowNothing) {
    RecordingCommand command("plain", {}, {});
    EXPECT_TRUE(command.commandImpExtraSearchStrings().empty());
    EXPECT_TRUE(command.commandExtraHighlightStrings().empty());
    EXPECT_TRUE(command.suppliedDataSources().empty());
    EXPECT_FALSE(command.commandSupportsBooleanCombination());
    EXPECT_FALSE(command.commandStopsWordBasedSearches());
    EXPECT_FALSE(command.commandIsOnlyAFilter());
    command.commandsStarting();

    QuerySearchArguments arguments;
    command.commandImpQuerySearchArguments(arguments);
    // The arguments must come back equal to freshly built ones, so a command without its own
    // criteria leaves the search as it was.
    EXPECT_EQ(arguments, QuerySearchArguments());
    EXPECT_TRUE(arguments.checkPathForResults);
    EXPECT_FALSE(arguments.word || arguments.modificationDate || arguments.creationDate || arguments.fileSize);
}

TEST(CommandTest, CopiesAreNewCommands) {
    RecordingCommand command("plain", {}, {});
    // Parts are set before copying, so the empty list in the copy shows that they are not carried
    // over. The text is the same, only the identity is new.
    command.setCommandConsumedParts(SentenceWords("a b"));
    const std::shared_ptr<Command> copy = command.copy();
    EXPECT_NE(copy->id(), command.id());
    EXPECT_TRUE(copy->commandConsumedParts().empty());
    EXPECT_EQ(copy->commandToString(), command.commandToString());
    EXPECT_EQ(command.commandConsumedParts().size(), 2u);
    EXPECT_NE(RecordingCommand("plain", {}, {}).id(), command.id());
}

TEST(CommandTest, SearchResultPathHasNoTrailingSlashAndNoEscapes) {
    SearchResult result;
    // A directory whose name has a space: path() must give the space itself, not its escaped form,
    // and end without a slash.
    result.url = platform::URL::fileURL("/home/me/My Folder", true);
    result.isDirectory = true;
    EXPECT_EQ(result.path(), "/home/me/My Folder");
}

TEST(CommandTest, HelpTopicsNameTheirPages) {
    EXPECT_EQ(rawValue(AvailableHelpFileNames::DateSearches), "Date Searches.html");
    EXPECT_EQ(rawValue(AvailableHelpFileNames::NamePathLength), "Name & Path Length.html");
}

}  // namespace
}  // namespace corvix
