// The inside, exclude-folder and maximum-depth commands on the path tables of
// their rules, and the four global modifiers.

#include "Corvix/commands/ExcludeFolderCommand.h"
#include "Corvix/commands/GlobalModifierCommands.h"
#include "Corvix/commands/InsideCommand.h"
#include "Corvix/commands/MaxDepthCommand.h"
#include "Corvix/Language/QueryWord.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/commands/CommandsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace corvix {
namespace {

using testing::resultWith;
constexpr auto accept = CommandApplyResult::accept;
constexpr auto exclude = CommandApplyResult::exclude;

// One row of a verdict table. The command is text to be parsed, so a row tests the query language
// together with the rule.
struct PathCase {
    const char* command;  // the command part of a query
    const char* path;
    bool isDirectory;
    CommandApplyResult verdict;
};

// Each command text must parse to exactly one command. An ASSERT that fails here leaves this
// helper and skips the rows after it, but the calling test goes on.
void expectVerdicts(const std::vector<PathCase>& cases) {
    for (const auto& c : cases) {
        const auto commands = testing::commandsFor(c.command);
        ASSERT_EQ(commands.size(), 1u) << c.command;
        EXPECT_EQ(testing::apply(*commands.front(), resultWith(c.path, c.isDirectory)), c.verdict)
            << c.command << " on " << c.path;
    }
}

// A path beginning with "/" is compared by whole components and with case, so Documents does not
// take in Documents2, and a closing slash changes nothing. Other texts, even "Projects/2024", are
// looked for without regard to case in the path of the item's folder: "documents" is found in
// /home/me/OldDocuments/x, but not in /home/me, the folder of Documents itself.
TEST(InsideCommandTest, AbsoluteFoldersByWholeComponentsBareTextsAnywhereInTheFolderPath) {
    expectVerdicts({
        {"inside /home/me/Documents", "/home/me/Documents", true, accept},  // the folder itself
        {"inside /home/me/Documents", "/home/me/Documents/a.txt", false, accept},
        {"inside /home/me/Documents/", "/home/me/Documents/x/y/z.txt", false, accept},
        {"inside /home/me/Documents", "/home/me/Documents2/a.txt", false, exclude},
        {"inside /home/me/Documents", "/home/me/a.txt", false, exclude},
        {"inside /home/me/Documents/", "/home/me/Documents2/a.txt", false, exclude},
        {"inside /USERS/Me", "/users/me/a.txt", false, exclude},  // case counts in a path
        {"inside /users/me", "/users/me/A.txt", false, accept},
        {"inside /", "/anything/at/all", false, accept},
        {"inside /", "/", true, accept},
        {"inside /home/me/./Documents/../Documents", "/home/me/Documents/a", false, accept},
        {"inside Documents", "/home/me/Documents/a.txt", false, accept},
        {"inside Documents", "/home/me/OldDocuments/x/b.txt", false, accept},
        {"inside Documents", "/home/me/Documents", true, exclude},  // its own folder is /home/me
        {"inside doc", "/home/me/Documents/a.txt", false, accept},
        {"inside Documents", "/home/me/Documents.txt", false, exclude},  // the item's name does not count
        {"inside Projects/2024", "/srv/Projects/2024/plan.md", false, accept},
    });
}

TEST(InsideCommandTest, PathsAreFixedWhenMadeAndNarrowTheLocationOnlyToExistingFolders) {
    quorvel::testing::TemporaryDirectory folder;
    // The command resolves links in the path it is given. The temporary folder may itself be
    // reached through a link, so the expected path has to be resolved too.
    const auto real = std::filesystem::canonical(folder.makeFolder("real"));
    const auto file = folder.write("real/a.txt");
    std::filesystem::create_directory_symlink(real, folder.path() / "link");
    const std::string linked = (folder.path() / "link").string();

    // The typed path's links are resolved, the items' never.
    InsideCommand throughLink(linked + "/");
    EXPECT_TRUE(throughLink.isAbsolutePath());
    // Both the link and the typed closing slash are gone from the stored path.
    EXPECT_EQ(throughLink.absoluteScopePath(), real.string());
    ASSERT_TRUE(throughLink.absoluteScopeURL());
    EXPECT_EQ(throughLink.absoluteScopeURL()->path(), real.string());
    EXPECT_TRUE(throughLink.absoluteScopeURL()->hasDirectoryPath());
    EXPECT_EQ(testing::apply(throughLink, resultWith((real / "a.txt").string())), accept);
    // The item names the same file as the line above, but through the link. Items are compared by
    // their path as it stands, so this one lies outside.
    EXPECT_EQ(testing::apply(throughLink, resultWith(linked + "/a.txt")), exclude);

    EXPECT_FALSE(InsideCommand(file.string()).absoluteScopeURL()) << "a file is no folder to search";
    EXPECT_FALSE(InsideCommand((folder.path() / "gone").string()).absoluteScopeURL());
    // A missing folder gives no URL to narrow the search with, yet the command still filters: it
    // has an absolute path, and this item is not below it.
    EXPECT_EQ(testing::apply(InsideCommand((folder.path() / "gone").string()), resultWith(file.string())), exclude);
    EXPECT_FALSE(InsideCommand("real").absoluteScopePath());

    // "~" is the home folder; the canonical text keeps what was typed.
    const std::string home = std::getenv("HOME");
    // std::filesystem::canonical fails on a path that does not exist, so the folder is made before
    // the expected value is worked out below.
    std::filesystem::create_directories(std::filesystem::path(home) / "Documents");
    const auto tilde = testing::onlyCommand<InsideCommand>("inside ~/Documents");
    ASSERT_TRUE(tilde);
    EXPECT_TRUE(tilde->isAbsolutePath());
    EXPECT_EQ(tilde->absoluteScopePath(), std::filesystem::canonical(std::filesystem::path(home) / "Documents").string());
    EXPECT_EQ(tilde->commandToString(), "inside ~/Documents");
    EXPECT_TRUE(InsideCommand("~").isAbsolutePath());

    // An edit changes the text and the bare-text test at once; the folder of an
    // absolute path stays until the command is copied.
    InsideCommand edited(real.string());
    edited.setInsidePath("elsewhere");
    EXPECT_EQ(edited.commandToString(), "inside elsewhere");
    // After the edit the text and the stored folder disagree on purpose: the text says "elsewhere"
    // while the old folder is still held.
    EXPECT_EQ(edited.absoluteScopePath(), real.string());
    const auto copy = std::dynamic_pointer_cast<InsideCommand>(edited.copy());
    ASSERT_TRUE(copy);
    // The copy is built from the edited text, so it is a bare-text command with no trace of the
    // old folder.
    EXPECT_FALSE(copy->isAbsolutePath());
    EXPECT_NE(copy->id(), edited.id());
}

// The test needs a file system that tells case apart; elsewhere "Work" and "work" would be one
// folder and the two verdicts could not differ.
TEST(InsideCommandTest, FoldersWhoseNamesDifferOnlyInCaseAreTwoFolders) {
    quorvel::testing::TemporaryDirectory folder;
    const auto upper = std::filesystem::canonical(folder.makeFolder("Work"));
    const auto lower = std::filesystem::canonical(folder.makeFolder("work"));
    const auto inUpper = testing::resultWith(folder.write("Work/plan.txt").string());
    const auto inLower = testing::resultWith(folder.write("work/plan.txt").string());

    // queryWord writes the path in a form that the query reads back as one word, whatever
    // characters the temporary path holds.
    const auto upperOnly = testing::onlyCommand<InsideCommand>("inside " + queryWord(upper.string()));
    ASSERT_TRUE(upperOnly);
    EXPECT_EQ(upperOnly->absoluteScopePath(), upper.string());
    ASSERT_TRUE(upperOnly->absoluteScopeURL());
    EXPECT_EQ(upperOnly->absoluteScopeURL()->path(), upper.string());
    EXPECT_EQ(testing::apply(*upperOnly, inUpper), accept);
    EXPECT_EQ(testing::apply(*upperOnly, inLower), exclude);
    EXPECT_EQ(testing::apply(InsideCommand(lower.string()), inLower), accept);
    EXPECT_EQ(testing::apply(InsideCommand(lower.string()), inUpper), exclude);

    // The bare folder text still ignores case.
    for (const char* text : {"Work", "work", "WORK"}) {
        EXPECT_EQ(testing::apply(InsideCommand(text), inUpper), accept) << text;
        EXPECT_EQ(testing::apply(InsideCommand(text), inLower), accept) << text;
    }
}

TEST(InsideCommandTest, FactoryAndReplacement) {
    const InsideCommandFactory factory;
    EXPECT_FALSE(factory.create("inside", {}, {}));
    // A plain string is refused even though its text would do; the factory wants a token from the
    // query, as SentenceWords makes it below.
    EXPECT_FALSE(factory.create("inside", {std::string("Documents")}, {})) << "only a query token";
    const auto made = factory.create("inside", {SentenceWords("Documents").front()}, {});
    ASSERT_TRUE(made);
    EXPECT_EQ(made->commandToString(), "inside Documents");
    EXPECT_EQ(made->commandExample(), "inside **folder**");
    EXPECT_TRUE(made->commandSupportsBooleanCombination());
    EXPECT_FALSE(made->commandIsOnlyAFilter()) << "it makes a query word-based";
    EXPECT_TRUE(made->isReplaceableWith(InsideCommand("Documents")));
    // Replacement compares the text exactly, although a bare text ignores case when it is matched
    // against a folder.
    EXPECT_FALSE(made->isReplaceableWith(InsideCommand("documents")));
    EXPECT_FALSE(made->isReplaceableWith(ExcludeFolderCommand("Documents")));
    EXPECT_EQ(made->helpFileName(), AvailableHelpFileNames::Inside);
    EXPECT_EQ(InsideCommand("My Files").commandToString(), "inside \"My Files\"");
}

// This is a plain text search, ignoring case, in the path of the item's folder, also for texts
// beginning with "/". Hence "/home/me/Work" drops items in Workshop as well, and a closing slash
// is needed to mean that one folder. For /src/test/a.c the folder path is taken as /src/test/ with
// its slash, or "/test/" would not be found in it.
TEST(ExcludeFolderCommandTest, DropsWhatLiesBelowFoldersWhosePathHoldsTheText) {
    expectVerdicts({
        {"excluding folder Library", "/home/me/Library/Caches/a", false, exclude},
        {"excluding folder Library", "/home/me/Library/x", false, exclude},
        {"excluding folder Library", "/home/me/Library", true, accept},  // the folder itself stays
        {"excluding folder Library", "/home/me/Documents/Library.txt", false, accept},
        {"excluding folder LIBRARY", "/home/me/library/x", false, exclude},
        {"excluding folder test", "/src/latest/a.c", false, exclude},  // part of a longer name
        {"excluding folder /test/", "/src/latest/a.c", false, accept},
        {"excluding folder /test/", "/src/test/a.c", false, exclude},
        {"excluding folder \"/home/me/Work\"", "/home/me/Workshop/a", false, exclude},
        {"excluding folder \"/home/me/Work/\"", "/home/me/Workshop/a", false, accept},
        {"excluding folder ~/Downloads", "/home/me/Downloads/a", false, accept},  // no "~" expansion
        {"not inside node_modules", "/p/node_modules/x/index.js", false, exclude},
    });
    ExcludeFolderCommand emptied("x");
    // An ordinary text search finds the empty string everywhere, which would drop every item; the
    // emptied command must let items through.
    emptied.setInsidePath("");
    EXPECT_EQ(testing::apply(emptied, resultWith("/a/b")), accept) << "an empty text is in no path";
}

TEST(ExcludeFolderCommandTest, AMinusKeyStandsForThatFavouriteFolder) {
    auto& defaults = platform::UserDefaults::standard();
    // One folder is stored without a closing slash and one with it. Both come out with exactly
    // one, so that a favourite cannot match a longer name such as Workshop.
    defaults.set("RememberedFolders", platform::PropertyValue::Dictionary{{"work", std::string("/home/me/Work")},
                                                                         {"docs", std::string("/home/me/Documents/")}});
    const auto work = testing::onlyCommand<ExcludeFolderCommand>("excluding folder -work");
    ASSERT_TRUE(work);
    EXPECT_EQ(work->insidePath(), "/home/me/Work/");
    // The canonical text holds the folder found, not the key, so reading it back no longer depends
    // on the favourites.
    EXPECT_EQ(work->commandToString(), "excluding folder \"/home/me/Work/\"");
    EXPECT_EQ(testing::apply(*work, resultWith("/home/me/Work/a.txt")), exclude);
    EXPECT_EQ(testing::apply(*work, resultWith("/home/me/Workshop/a.txt")), accept) << "only that folder";
    EXPECT_EQ(ExcludeFolderCommand("-docs").insidePath(), "/home/me/Documents/");
    EXPECT_EQ(ExcludeFolderCommand("-Work").insidePath(), "-Work") << "keys compare exactly";
    // A key that is not among the favourites stays as ordinary text, with its minus.
    EXPECT_EQ(ExcludeFolderCommand("-none").insidePath(), "-none");

    // A copy looks the key up again; an edited path is kept as it is.
    ExcludeFolderCommand edited("-none");
    // The key is added after the command was made with it unknown, so the command still holds
    // "-none". The copy is what picks up the new folder.
    defaults.set("RememberedFolders", platform::PropertyValue::Dictionary{{"none", std::string("/srv/none/")}});
    const auto copy = std::dynamic_pointer_cast<ExcludeFolderCommand>(edited.copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->insidePath(), "/srv/none/");
    // The defaults are shared by the process, so the favourites are taken out again before other
    // tests run.
    defaults.removeObject("RememberedFolders");

    EXPECT_TRUE(ExcludeFolderCommand("a").isReplaceableWith(ExcludeFolderCommand("a")));
    EXPECT_FALSE(ExcludeFolderCommand("a").isReplaceableWith(ExcludeFolderCommand("A")));
    EXPECT_EQ(ExcludeFolderCommand("a\"b").commandToString(), "excluding folder \"a\\\"b\"");
    EXPECT_FALSE(ExcludeFolderFactory().create("excludingFolder", {}, {}));
}

// The depth is the number of path components, less the last one when dropLast is set:
// /Users/me/a.txt has three, so its depth is 2. The root stays at 0 and does not fall to -1.
TEST(MaxDepthTest, DepthCountsFoldersBelowTheRoot) {
    struct DepthCase {
        const char* path;
        bool dropLast;
        std::int64_t depth;
    };
    // "/Volumes" is an ordinary folder here, and a mounted disk no root of its own.
    for (const auto& c : {DepthCase{"/", true, 0}, DepthCase{"/a.txt", true, 0}, DepthCase{"/Users/me/a.txt", true, 2},
                          DepthCase{"/Users/me", false, 2}, DepthCase{"/Volumes/Disk/Photos/2024/b.jpg", true, 4},
                          DepthCase{"/Volumes/Disk/a.txt", true, 2}, DepthCase{"/Volumes/Disk", true, 1},
                          DepthCase{"/Volumes/Disk", false, 2}, DepthCase{"/media/me/Disk/a.txt", true, 3}}) {
        EXPECT_EQ(MaxDepth::calcPathDepth(c.path, c.dropLast), c.depth) << c.path << " " << c.dropLast;
    }
    // An item passes while its depth is no greater than the limit: /Users/me/Documents/b.txt has
    // depth 3 and fails a limit of 2. A limit of 0 or below means no limit, as the last two rows
    // show with a depth of 5.
    expectVerdicts({
        {"max depth 2", "/Users/me/a.txt", false, accept},
        {"max depth 2", "/Users/me/Documents/b.txt", false, exclude},
        {"max depth 2", "/Volumes/Disk/c.txt", false, accept},
        {"max depth 2", "/Volumes/Disk/x/c.txt", false, exclude},
        {"max depth 1", "/a.txt", false, accept},
        {"max depth 0", "/a/b/c/d/e/f", false, accept},
        {"max depth -3", "/a/b/c/d/e/f", false, accept},
    });
}

TEST(MaxDepthTest, FactoryTextAndReplacement) {
    const MaxDepthFactory factory;
    const auto none = std::dynamic_pointer_cast<MaxDepth>(factory.create("maxDepth", {}, {}));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->maxDepth(), 0);
    const auto notANumber = std::dynamic_pointer_cast<MaxDepth>(factory.create("maxDepth", {std::string("3")}, {}));
    ASSERT_TRUE(notANumber);
    // The text "3" is not converted. Without an integer argument the command is still made, with
    // 0, and so limits nothing.
    EXPECT_EQ(notANumber->maxDepth(), 0);
    const auto three = factory.create("maxDepth", {std::int64_t{3}}, {});
    ASSERT_TRUE(three);
    EXPECT_EQ(three->commandToString(), "max depth 3");
    EXPECT_EQ(three->commandExample(), "max depth **3**");
    EXPECT_TRUE(three->commandIsOnlyAFilter());
    // The number plays no part in replacement: a limit of 7 can take the place of one of 3.
    EXPECT_TRUE(three->isReplaceableWith(MaxDepth(7)));
    EXPECT_FALSE(three->isReplaceableWith(InsideCommand("x")));
    EXPECT_EQ(three->helpFileName(), AvailableHelpFileNames::MaxFolderDepth);
}

// Checks what the modifiers have in common, with T as the command and Factory as its maker. What
// differs between them is passed in: the text, whether it is just a filter, and the help page, if
// there is one.
template <class T, class Factory>
void expectModifier(const char* text, bool isOnlyAFilter, std::optional<AvailableHelpFileNames> help) {
    // The name, argument and flag are meaningless on purpose: the factory must make its command
    // whatever it is given.
    const auto made = Factory().create("whatever", {std::string("ignored")}, {{"x", "y"}});
    ASSERT_TRUE(std::dynamic_pointer_cast<T>(made)) << text;
    EXPECT_EQ(made->commandToString(), text);
    EXPECT_EQ(made->commandExample(), text);
    EXPECT_EQ(made->commandIsOnlyAFilter(), isOnlyAFilter) << text;
    EXPECT_FALSE(made->commandSupportsBooleanCombination()) << text;
    EXPECT_EQ(made->helpFileName(), help) << text;
    // A modifier refuses no item by itself; even a hidden folder is accepted, also by those that
    // have nothing to do with hidden items.
    EXPECT_EQ(testing::apply(*made, resultWith("/a/.hidden", true)), accept) << text;
    const auto copy = made->copy();
    EXPECT_TRUE(std::dynamic_pointer_cast<T>(copy)) << text;
    EXPECT_NE(copy->id(), made->id());
    EXPECT_TRUE(made->isReplaceableWith(*copy)) << text;
    // The canonical text, typed as a query, has to lead back to the same type of command.
    const auto typed = testing::commandsFor(text);
    ASSERT_EQ(typed.size(), 1u) << text;
    EXPECT_TRUE(std::dynamic_pointer_cast<T>(typed.front())) << text;
}

TEST(GlobalModifiersTest, OneFamily) {
    expectModifier<WholeWords, WholeWordsFactory>("whole words", true, AvailableHelpFileNames::WholeWords);
    // This one differs from the other three: it is more than a filter and has no help page.
    expectModifier<ShowAllFiles, ShowAllFilesFactory>("show all files", false, std::nullopt);
    expectModifier<ShowInvisibleItems, ShowInvisibleItemsFactory>("show invisible items", true,
                                                                  AvailableHelpFileNames::ShowInvisibleItems);
    expectModifier<CaseSensitive, CaseSensitiveFactory>("case sensitive", true, AvailableHelpFileNames::CaseSensitivity);
    // Sharing one family does not make them interchangeable; a modifier gives way to its own type,
    // as the helper checks, but not to another.
    EXPECT_FALSE(CaseSensitive().isReplaceableWith(WholeWords()));
    EXPECT_FALSE(ShowAllFiles().isReplaceableWith(ShowInvisibleItems()));
}

}  // namespace
}  // namespace corvix
