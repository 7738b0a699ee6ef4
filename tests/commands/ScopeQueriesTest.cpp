// What whole queries make of the scope and modifier commands: the example
// queries, the search location an inside-command narrows (never beyond the
// caller's allowed roots), and what the modifiers switch on.

#include "Corvix/Language/QueryContainer.h"
#include "Corvix/commands/GlobalModifierCommands.h"
#include "Corvix/commands/InsideCommand.h"
#include "Corvix/commands/UTICommand.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace corvix {
namespace {

// Parses whole query strings into QueryContainer objects and checks what each one holds
// afterwards: its commands, search words, leftover command words, search location and matching
// switches. Location tests pass in a one-folder location built by the first helper, let an
// inside-command act on it, and read the result back as a plain path through the second. The
// folders are created on disk, because whether a named path exists as a folder decides the
// outcome.
SearchLocation locationOf(const std::filesystem::path& folder) {
    return SearchLocation({SearchTarget::url(platform::URL::fileURL(folder.string(), true))});
}

// Turns every unexpected shape into a marker text, so a missing location, several targets or a
// target without a folder URL shows up as an ordinary mismatch in EXPECT_EQ. The order of the
// checks matters: front() is reached only once the list is known to hold one target.
std::string onlyFolderOf(const std::optional<SearchLocation>& location) {
    if (!location || location->allTargets().size() != 1 || !location->allTargets().front().folderURL()) return "(not one folder)";
    return location->allTargets().front().folderURL()->path();
}

TEST(ScopeQueriesTest, TheExampleQueries) {
    // The colon splits the query: "chili" before it becomes the search word, and "inside recipies"
    // after it becomes the single command.
    const QueryContainer chili("chili : inside recipies");
    ASSERT_EQ(chili.commandsFoundInQuery.size(), 1u);
    const auto recipes = chili.findCommand<InsideCommand>();
    ASSERT_TRUE(recipes);
    EXPECT_EQ(recipes->insidePath(), "recipies");
    EXPECT_FALSE(recipes->isAbsolutePath());
    EXPECT_EQ(chili.searchWords, (std::vector<std::string>{"chili"}));
    EXPECT_TRUE(chili.invalidCommandAreaWords.empty());
    EXPECT_FALSE(chili.whereLocation()) << "a folder text does not narrow the location";
    EXPECT_TRUE(chili.isWordBasedSearch());

    const QueryContainer manual("manual : is pdf inside Documents");
    // Both commands share one command area without a separator, and no word may be left over as
    // invalid.
    ASSERT_EQ(manual.commandsFoundInQuery.size(), 2u);
    EXPECT_TRUE(manual.findCommand<UTICommand>());
    const auto inside = manual.findCommand<InsideCommand>();
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->insidePath(), "Documents");
    EXPECT_TRUE(manual.invalidCommandAreaWords.empty());
}

TEST(ScopeQueriesTest, AnInsideFolderNarrowsTheLocationWithinTheAllowedRoots) {
    quorvel::testing::TemporaryDirectory folder;
    // canonical() resolves links and dot segments, so the expected strings still match when the
    // temporary directory itself is reached through a link.
    const auto shared = std::filesystem::canonical(folder.makeFolder("shared"));
    const auto inner = std::filesystem::canonical(folder.makeFolder("shared/inner"));
    const auto privateFolder = std::filesystem::canonical(folder.makeFolder("private"));
    folder.write("shared/file.txt");
    const SearchLocation passed = locationOf(shared);

    // No allowed roots are set here, so the named folder takes the place of the passed location
    // although it lies outside it.
    const QueryContainer local("x : inside " + privateFolder.string(), passed);
    EXPECT_EQ(onlyFolderOf(local.whereLocation()), privateFolder.string());
    EXPECT_EQ(local.whereLocation()->locationName(), "private");

    QueryContainer::Settings peer;
    peer.allowedRoots = std::vector<std::string>{shared.string()};
    const QueryContainer outside("x : inside " + privateFolder.string(), passed, false, peer);
    EXPECT_EQ(onlyFolderOf(outside.whereLocation()), shared.string()) << "never beyond the allowed roots";
    EXPECT_FALSE(outside.pathIsInQueryLocation((privateFolder / "a.txt").string()));
    // As text this path begins with the allowed root, yet it resolves to the parent of that root.
    // A plain prefix comparison would let it through; the location has to stay at the shared
    // folder.
    const QueryContainer upward("x : inside " + shared.string() + "/inner/../..", passed, false, peer);
    EXPECT_EQ(onlyFolderOf(upward.whereLocation()), shared.string());
    const QueryContainer within("x : inside " + inner.string(), passed, false, peer);
    EXPECT_EQ(onlyFolderOf(within.whereLocation()), inner.string());

    // A file, a missing folder and a folder text leave the location as passed;
    // of two inside-commands the first existing folder wins.
    EXPECT_EQ(onlyFolderOf(QueryContainer("x : inside " + (shared / "file.txt").string(), passed).whereLocation()), shared.string());
    EXPECT_EQ(onlyFolderOf(QueryContainer("x : inside " + (shared / "gone").string(), passed).whereLocation()), shared.string());
    // With no location passed in there is nothing to fall back on, so a missing folder leaves the
    // optional empty.
    EXPECT_FALSE(QueryContainer("x : inside " + (shared / "gone").string()).whereLocation());
    // The missing folder is skipped, the inner one is taken, and the private one after it has no
    // effect although it exists.
    const QueryContainer two("x : inside " + (shared / "gone").string() + " inside " + inner.string() + " inside " +
                             privateFolder.string());
    EXPECT_EQ(onlyFolderOf(two.whereLocation()), inner.string());
}

TEST(ScopeQueriesTest, WhatTheModifiersSwitchOn) {
    const QueryContainer plain("Report");
    EXPECT_FALSE(plain.matchIsCaseSensitive);
    EXPECT_FALSE(plain.matchWholeWords);
    EXPECT_FALSE(plain.wantsInvisibleItems());

    const QueryContainer all("Report : case sensitive whole words show invisible items");
    EXPECT_TRUE(all.matchIsCaseSensitive);
    EXPECT_TRUE(all.matchWholeWords);
    EXPECT_TRUE(all.wantsInvisibleItems());
    // The same search word fails here on its capital letter and two lines further on because
    // "Reporting" continues the word. Only "Report.pdf" satisfies both switches.
    EXPECT_FALSE(all.fsItemNameStringIncludesWordsFromQuery("report.pdf", false));
    EXPECT_TRUE(all.fsItemNameStringIncludesWordsFromQuery("Report.pdf", false));
    EXPECT_FALSE(all.fsItemNameStringIncludesWordsFromQuery("Reporting.pdf", false));

    // Repeating a modifier leaves one command in the query, not two.
    EXPECT_EQ(QueryContainer(": case sensitive case sensitive").commandsFoundInQuery.size(), 1u);
    // Modifiers that are only filters do not make a query word-based by themselves.
    EXPECT_FALSE(QueryContainer(": show invisible items").isWordBasedSearch());
    EXPECT_FALSE(QueryContainer(": case sensitive").isWordBasedSearch());
    // No search word precedes the colon in these queries, so the answer depends on the command
    // alone.
    EXPECT_TRUE(QueryContainer(": show all files").isWordBasedSearch());
    EXPECT_FALSE(QueryContainer(": whole words").isWordBasedSearch());
    EXPECT_FALSE(QueryContainer(": max depth 2").isWordBasedSearch());
    EXPECT_TRUE(QueryContainer(": excluding folder build").isWordBasedSearch());
}

}  // namespace
}  // namespace corvix
