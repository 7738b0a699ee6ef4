// Renaming in place without ever replacing an item: real files and folders in a
// temporary folder, both through renameat2 and through the fallback for file
// systems that refuse its no-replace flag.

#include "platform/foundation/FileRename.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

using platform::FileNameProblem;
using quorvel::testing::readFile;
using quorvel::testing::TemporaryDirectory;
namespace fs = std::filesystem;

namespace {

// The limit is 255 bytes, not characters, so the cases sit on both sides of it: 255 times "x"
// passes and 256 times "x" is too long. Dots are refused only when they make up the whole name as
// "." or "..", so "..." and ".hidden" pass, and markup or outer blanks are ordinary bytes.
TEST(FileRename, NamesThatCannotBeGiven) {
    const std::string e = "\xC3\xA9";  // two bytes
    std::string utf8At256;
    // 128 characters of two bytes each make 256 bytes, one over the limit, though a count of
    // characters would let the name through.
    for (int i = 0; i < 128; ++i) utf8At256 += e;
    const struct {
        std::string name;
        FileNameProblem problem;
    } cases[] = {
        {"", FileNameProblem::empty},
        {"a/b", FileNameProblem::containsSlash},
        {"/", FileNameProblem::containsSlash},
        {"../up", FileNameProblem::containsSlash},
        {std::string("a\0b", 3), FileNameProblem::containsNul},
        {".", FileNameProblem::dotOrDotDot},
        {"..", FileNameProblem::dotOrDotDot},
        {std::string(256, 'x'), FileNameProblem::tooLong},
        {utf8At256, FileNameProblem::tooLong},
        {std::string(255, 'x'), FileNameProblem::none},
        {"...", FileNameProblem::none},
        {".hidden", FileNameProblem::none},
        {" spaced ", FileNameProblem::none},
        {"<b>Report<br>&amp;.txt", FileNameProblem::none},
    };
    for (const auto& [name, problem] : cases) EXPECT_EQ(platform::fileNameProblem(name), problem) << name;
}

// Both ways of renaming: renameat2 with RENAME_NOREPLACE, and the fallback.
using RenameWay = std::function<int(const fs::path& item, const std::string& newName)>;

// Gives back 0 or an errno value, as renameItem does, so both ways can be compared with the same
// codes. The folder is opened with O_PATH because it only serves as the base for the two names,
// which are passed relative to it.
int renameByFallback(const fs::path& item, const std::string& newName) {
    const int folder = ::open(item.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return errno;
    const int error = platform::renameWithoutReplacing(folder, item.filename().c_str(), newName.c_str());
    ::close(folder);
    return error;
}

// The parameter picks the way: false goes through renameItem, true straight to the fallback, which
// would otherwise run only on a file system that refuses the flag.
class FileRenameWays : public ::testing::TestWithParam<bool> {
protected:
    int rename(const fs::path& item, const std::string& newName) const {
        return GetParam() ? renameByFallback(item, newName) : platform::renameItem(item.string(), newName);
    }
};

TEST_P(FileRenameWays, RenamesFilesFoldersAndLinksInTheirFolder) {
    TemporaryDirectory dir;
    const auto file = dir.write("report.txt", "report");
    const auto folder = dir.makeFolder("Projects");
    dir.write("Projects/inside.txt", "inside");
    const auto target = dir.write("target.txt", "target");
    fs::create_symlink(target, dir.path() / "link");

    EXPECT_EQ(rename(file, "report 2024.txt"), 0);
    EXPECT_EQ(readFile(dir.path() / "report 2024.txt"), "report");
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(rename(folder, "Archive"), 0);
    EXPECT_EQ(readFile(dir.path() / "Archive/inside.txt"), "inside");
    EXPECT_FALSE(fs::exists(folder));
    // The link itself must take the new name. is_symlink looks at the link without following it,
    // and the target is read under its old name to show that it did not move.
    EXPECT_EQ(rename(dir.path() / "link", "renamed link"), 0);
    EXPECT_TRUE(fs::is_symlink(dir.path() / "renamed link"));
    EXPECT_EQ(readFile(target), "target");
    EXPECT_EQ(rename(dir.path() / "gone.txt", "other.txt"), ENOENT);
}

// A plain rename would replace second.txt with first.txt, and would also put a folder over
// "other", because that one is empty. The two mixed pairs would fail with EISDIR or ENOTDIR there,
// so expecting EEXIST for all four shows that the taken name itself is what stops the renaming.
TEST_P(FileRenameWays, AnExistingNameIsNeverReplaced) {
    TemporaryDirectory dir;
    const auto first = dir.write("first.txt", "first");
    const auto second = dir.write("second.txt", "second");
    const auto folder = dir.makeFolder("folder");
    dir.write("folder/inside.txt", "inside");
    const auto otherFolder = dir.makeFolder("other");
    const struct {
        fs::path item;
        std::string newName;
    } cases[] = {{first, "second.txt"}, {first, "folder"}, {folder, "other"}, {folder, "second.txt"}};
    for (const auto& [item, newName] : cases) EXPECT_EQ(rename(item, newName), EEXIST) << item << " to " << newName;
    EXPECT_EQ(readFile(first), "first");
    EXPECT_EQ(readFile(second), "second");
    EXPECT_EQ(readFile(folder / "inside.txt"), "inside");
    // Had "folder" been moved over it, inside.txt would now be in here.
    EXPECT_TRUE(fs::is_empty(otherFolder));
}

// Bool() yields false and true, so each TEST_P above runs twice, and the lambda turns the
// parameter into a readable suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(RenameAndFallback, FileRenameWays, ::testing::Bool(),
                         [](const auto& way) { return way.param ? "fallback" : "renameat2"; });

TEST(FileRename, BadNamesMoveNothingAndTheSameNameIsNoChange) {
    TemporaryDirectory dir;
    const auto file = dir.write("notes.txt", "notes");
    dir.makeFolder("sub");
    for (const std::string& name : {std::string("sub/notes.txt"), std::string("../notes.txt"), std::string(".."),
                                    std::string(), std::string(300, 'n')}) {
        // The bad name has to be refused before it is used as a path: "sub/notes.txt" names a free
        // place in a real folder, so a rename given it unchecked would move the file there.
        EXPECT_EQ(platform::renameItem(file.string(), name), EINVAL) << name;
    }
    // The name is taken, but by the item itself, so the answer is 0 and not EEXIST.
    EXPECT_EQ(platform::renameItem(file.string(), "notes.txt"), 0);
    EXPECT_EQ(readFile(file), "notes");
    EXPECT_TRUE(fs::is_empty(dir.path() / "sub"));
}

TEST(FileRename, AnImmutableItemKeepsItsName) {
    TemporaryDirectory dir(quorvel::testing::buildDirectory());
    const auto locked = dir.write("locked.txt", "locked");
    // Declared after the folder, so it is destroyed first, while the file it was made for still
    // exists.
    const quorvel::testing::ImmutableScope lockedFlag(locked);
    if (lockedFlag.error() != 0) {
        GTEST_SKIP() << "cannot set the immutable flag here (" << std::strerror(lockedFlag.error()) << ")";
    }
    EXPECT_EQ(platform::renameItem(locked.string(), "free.txt"), EPERM);
    EXPECT_EQ(renameByFallback(locked, "free.txt"), EPERM);
    EXPECT_EQ(readFile(locked), "locked");
    EXPECT_FALSE(fs::exists(dir.path() / "free.txt"));
}

}  // namespace
