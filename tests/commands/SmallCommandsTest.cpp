// The length, locked, file-or-folder and exact-name commands on real files.

#include "Corvix/commands/ExactNameCommand.h"
#include "Corvix/commands/FileOrFolderCommand.h"
#include "Corvix/commands/LengthCommands.h"
#include "Corvix/commands/LockedCommand.h"
#include "tests/commands/CommandsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace corvix {
namespace {

// Applies four small commands to real files, folders and made-up results, and checks their
// factories alongside. Most commands are parsed from query text; the limits that depend on a path
// and the locked checks on immutable items are built directly. Each part pairs a verdict with its
// opposite, such as a limit just met and one just missed, or locked and not locked on the same
// item. The factory checks cover which names, arguments and flags produce a command, and the
// replacement checks cover which commands may stand in for one another.
TEST(LengthCommandsTest, LimitsIncludeTheCount) {
    quorvel::testing::TemporaryDirectory folder;
    const auto twenty = testing::resultFor(folder.write(std::string(16, 'a') + ".txt"));  // 20 characters
    // "é" written as e and a combining accent, and a family emoji: one character each.
    const auto clusters = testing::resultFor(folder.write("e\xcc\x81\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7"));
    // The root has no file name in the usual sense, yet its name counts as one character: a
    // maximum of 0 excludes it and a maximum of 1 accepts it.
    const auto root = testing::resultWith("/", true);
    struct Case {
        const char* query;
        // A reference, so the results above must outlive the table of cases.
        const SearchResult& item;
        CommandApplyResult verdict;
    };
    // The clusters name is 21 bytes long and counts as 2, so the limits go by visible characters
    // and not by bytes or code points. Negative limits are legal: as no count lies below zero, a
    // minimum of -5 accepts the item and a maximum of -5 excludes it.
    const Case cases[] = {
        {"max name length 20", twenty, CommandApplyResult::accept},  {"max name length 19", twenty, CommandApplyResult::exclude},
        {"min name length 20", twenty, CommandApplyResult::accept},  {"min name length 21", twenty, CommandApplyResult::exclude},
        {"max name length 2", clusters, CommandApplyResult::accept}, {"min name length 3", clusters, CommandApplyResult::exclude},
        {"max name length 0", root, CommandApplyResult::exclude},    {"min name length 0", root, CommandApplyResult::accept},
        {"max name length 1", root, CommandApplyResult::accept},     {"min name length -5", twenty, CommandApplyResult::accept},
        {"max name length -5", twenty, CommandApplyResult::exclude},
    };
    for (const auto& c : cases) {
        const auto commands = testing::commandsFor(c.query);
        ASSERT_EQ(commands.size(), 1u) << c.query;
        EXPECT_EQ(testing::apply(*commands.front(), c.item), c.verdict) << c.query << " on " << c.item.path();
    }
    // Taken from the item itself, because the length of the temporary folder's path differs
    // between machines.
    const auto pathLength = static_cast<std::int64_t>(twenty.path().size());
    EXPECT_EQ(testing::apply(PathLengthCommand(pathLength, PathLengthCommand::Choice::max), twenty), CommandApplyResult::accept);
    EXPECT_EQ(testing::apply(PathLengthCommand(pathLength + 1, PathLengthCommand::Choice::min), twenty),
              CommandApplyResult::exclude);
}

TEST(LengthCommandsTest, Factories) {
    const NameLengthCommandFactory names;
    const PathLengthCommandFactory paths;
    // Three ways to be refused: no argument, a number given as text, and a name that belongs to
    // the other length command.
    EXPECT_FALSE(names.create("nameMaxLength", {}, {}));
    EXPECT_FALSE(names.create("nameMaxLength", {std::string("20")}, {}));
    EXPECT_FALSE(paths.create("nameMaxLength", {std::int64_t{20}}, {}));
    const auto max = names.create("nameMaxLength", {std::int64_t{20}}, {});
    ASSERT_TRUE(max);
    EXPECT_EQ(max->commandToString(), "max name length 20");
    EXPECT_EQ(max->commandExample(), "max name length **20**");
    EXPECT_EQ(paths.create("pathMinLength", {std::int64_t{10}}, {})->commandToString(), "min path length 10");
    // The number plays no part in replacement, but the choice of minimum or maximum and the class
    // must both agree, as the next two lines show.
    EXPECT_TRUE(max->isReplaceableWith(NameLengthCommand(5, NameLengthCommand::Choice::max)));
    EXPECT_FALSE(max->isReplaceableWith(NameLengthCommand(20, NameLengthCommand::Choice::min)));
    EXPECT_FALSE(max->isReplaceableWith(PathLengthCommand(20, PathLengthCommand::Choice::max)));
    EXPECT_NE(max->copy()->id(), max->id());

    // "longer than" and "shorter than" exclude their number: the flag moves the count past it.
    const CommandFlags exclusive = {{"exclusive", "1"}};
    // More than 20 characters means at least 21, so a minimum moves up by one; a maximum moves
    // down, from 5 to 4.
    EXPECT_EQ(names.create("nameMinLength", {std::int64_t{20}}, exclusive)->commandToString(), "min name length 21");
    EXPECT_EQ(paths.create("pathMaxLength", {std::int64_t{5}}, exclusive)->commandToString(), "max path length 4");
    // The flag's value counts, not its mere presence: "0" leaves the limit at 20.
    EXPECT_EQ(names.create("nameMinLength", {std::int64_t{20}}, {{"exclusive", "0"}})->commandToString(),
              "min name length 20");
    // Moving the highest value up or the lowest value down by one would be signed overflow, which
    // is undefined. At both ends the number must stay as given.
    constexpr auto kHighest = std::numeric_limits<std::int64_t>::max();
    constexpr auto kLowest = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(names.create("nameMinLength", {kHighest}, exclusive)->commandToString(),
              "min name length " + std::to_string(kHighest))
        << "no overflow at the ends of the range";
    EXPECT_EQ(names.create("nameMaxLength", {kLowest}, exclusive)->commandToString(),
              "max name length " + std::to_string(kLowest));
}

TEST(LockedCommandTest, UnlockedAndMissingItems) {
    quorvel::testing::TemporaryDirectory folder;
    const auto file = testing::resultFor(folder.write("plain"));
    // Nothing is created at this path. An item whose flags cannot be read counts as not locked, so
    // "not locked" accepts it.
    const auto gone = testing::resultWith((folder.path() / "gone").string());
    const auto locked = testing::onlyCommand<LockedCommand>("locked");
    const auto unlocked = testing::onlyCommand<LockedCommand>("not locked");
    ASSERT_TRUE(locked && unlocked);
    for (const auto* item : {&file, &gone}) {
        EXPECT_EQ(testing::apply(*locked, *item), CommandApplyResult::exclude) << item->path();
        EXPECT_EQ(testing::apply(*unlocked, *item), CommandApplyResult::accept) << item->path();
    }
    EXPECT_EQ(unlocked->commandExample(), "**not locked**");
    // Replacement depends on the two commands agreeing on "not": locked replaces locked, but never
    // its opposite.
    EXPECT_TRUE(locked->isReplaceableWith(LockedCommand(false)));
    EXPECT_FALSE(locked->isReplaceableWith(*unlocked));
    const LockedCommandFactory factory;
    // The factory does not insist on a particular name, and without flags it makes the plain, not
    // inverted form.
    const auto other = std::dynamic_pointer_cast<LockedCommand>(factory.create("other", {}, {}));
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->inverted());
}

TEST(LockedCommandTest, ImmutableFilesAndFolders) {
    // Placed in the build directory because the test depends on a file system that can store the
    // immutable flag.
    quorvel::testing::TemporaryDirectory folder(quorvel::testing::buildDirectory());
    const auto file = folder.write("locked file");
    const auto directory = folder.makeFolder("locked folder");
    // Declared after the temporary folder and so destroyed before it. That order matters, as an
    // immutable entry cannot be deleted when the folder is cleaned up.
    const quorvel::testing::ImmutableScope lockedFile(file);
    if (lockedFile.error() != 0) {
        GTEST_SKIP() << "cannot set the immutable flag here (" << std::strerror(lockedFile.error())
                     << "): it needs root with CAP_LINUX_IMMUTABLE on a file system that keeps it";
    }
    const quorvel::testing::ImmutableScope lockedFolder(directory);
    // A failure, not a skip: the file beside it has just taken the flag, so the folder must be
    // able to take it too.
    ASSERT_EQ(lockedFolder.error(), 0);
    for (const auto& path : {file, directory}) {
        EXPECT_EQ(testing::apply(LockedCommand(false), testing::resultFor(path)), CommandApplyResult::accept) << path;
        EXPECT_EQ(testing::apply(LockedCommand(true), testing::resultFor(path)), CommandApplyResult::exclude) << path;
    }
}

// A directory whose name ends in ".app" is neither file nor folder to these commands. The rule
// needs both parts: a regular file called script.app is still a file, and the ending is
// case-sensitive, so Tool.APP stays a folder, as does Library.bundle.
TEST(FileOrFolderCommandTest, FilesFoldersAndBundles) {
    quorvel::testing::TemporaryDirectory folder;
    const auto file = testing::resultFor(folder.write("notes.txt"));
    const auto appNamedFile = testing::resultFor(folder.write("script.app"));
    const auto directory = testing::resultFor(folder.makeFolder("docs"));
    const auto bundle = testing::resultFor(folder.makeFolder("Tool.app"));
    const auto capitalBundle = testing::resultFor(folder.makeFolder("Tool.APP"));
    const auto package = testing::resultFor(folder.makeFolder("Library.bundle"));
    const auto isFile = testing::commandsFor("is file");
    const auto isFolder = testing::commandsFor("is folder");
    ASSERT_EQ(isFile.size(), 1u);
    ASSERT_EQ(isFolder.size(), 1u);
    struct Case {
        const SearchResult& item;
        CommandApplyResult asFile;
        CommandApplyResult asFolder;
    };
    for (const Case& c : {Case{file, CommandApplyResult::accept, CommandApplyResult::exclude},
                          Case{appNamedFile, CommandApplyResult::accept, CommandApplyResult::exclude},
                          Case{directory, CommandApplyResult::exclude, CommandApplyResult::accept},
                          Case{bundle, CommandApplyResult::exclude, CommandApplyResult::exclude},
                          Case{capitalBundle, CommandApplyResult::exclude, CommandApplyResult::accept},
                          Case{package, CommandApplyResult::exclude, CommandApplyResult::accept}}) {
        EXPECT_EQ(testing::apply(*isFile.front(), c.item), c.asFile) << c.item.path();
        EXPECT_EQ(testing::apply(*isFolder.front(), c.item), c.asFolder) << c.item.path();
    }
    // The two kinds may replace each other, unlike the minimum and maximum of the length commands.
    EXPECT_TRUE(isFile.front()->isReplaceableWith(*isFolder.front()));
    // The example text is the same for both kinds, so even the file command shows "folder".
    EXPECT_EQ(isFile.front()->commandExample(), "is **folder**");
    // The factory name is case-sensitive here as well, and an unknown one gives null.
    EXPECT_FALSE(FileOrFolderCommandFactry().create("isfile", {}, {}));
    EXPECT_NE(isFile.front()->copy()->id(), isFile.front()->id());
}

TEST(ExactNameCommandTest, AcceptsEveryItemAndOnlyFilters) {
    // Name, arguments and flags are all arbitrary here: this factory ignores them and still makes
    // the command.
    const auto command = ExactNameCommandFactory().create("anything", {std::int64_t{1}}, {{"a", "b"}});
    ASSERT_TRUE(command);
    EXPECT_EQ(command->commandToString(), "exact");
    EXPECT_EQ(command->commandExample(), "exact");
    EXPECT_EQ(testing::apply(*command, testing::resultWith("/a", true)), CommandApplyResult::accept);
    // Being only a filter, the command accepts each item itself, and it takes no part in boolean
    // combinations.
    EXPECT_TRUE(command->commandIsOnlyAFilter());
    EXPECT_FALSE(command->commandSupportsBooleanCombination());
    EXPECT_TRUE(command->isReplaceableWith(ExactNameCommand()));
    EXPECT_FALSE(command->isReplaceableWith(LockedCommand(false)));
}

}  // namespace
}  // namespace corvix
