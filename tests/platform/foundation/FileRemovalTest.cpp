// Deleting trees for good: real files, links and folders in a temporary folder;
// a real failing item (an immutable file) and real mount points in a mount
// namespace of the test's own.

#include "platform/foundation/FileRemoval.h"
#include "tests/support/MountNamespace.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

using platform::removeItem;
using quorvel::testing::TemporaryDirectory;
namespace fs = std::filesystem;

namespace {

bool isThere(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

TEST(FileRemoval, RemovesFilesFoldersAndLinksButNothingALinkPointsTo) {
    TemporaryDirectory dir;
    const auto outsideFile = dir.write("outside/keep.txt", "kept");
    const auto outsideFolder = dir.makeFolder("outside/folder");
    dir.write("outside/folder/inside.txt");
    const auto tree = dir.makeFolder("tree");
    dir.write("tree/a.txt", "a");
    dir.write("tree/.hidden");
    dir.write("tree/sub/b.txt");
    dir.makeFolder("tree/sub/empty");
    fs::create_symlink(outsideFolder, tree / "link-to-folder");
    fs::create_symlink(outsideFile, tree / "sub/link-to-file");
    fs::create_symlink(dir.path() / "nowhere", tree / "dangling");
    ASSERT_EQ(::mkfifo((tree / "sub/fifo").c_str(), 0600), 0);

    const auto failure = removeItem(tree.string());
    EXPECT_FALSE(failure) << failure->path << ": " << std::strerror(failure->error);
    EXPECT_FALSE(isThere(tree));
    EXPECT_EQ(quorvel::testing::readFile(outsideFile), "kept");
    EXPECT_TRUE(isThere(outsideFolder / "inside.txt"));

    // A link given as the item is removed itself, never its target.
    const auto topLink = dir.path() / "top-link";
    fs::create_symlink(outsideFolder, topLink);
    EXPECT_FALSE(removeItem(topLink.string()));
    EXPECT_FALSE(isThere(topLink));
    EXPECT_TRUE(isThere(outsideFolder / "inside.txt"));
    EXPECT_FALSE(removeItem(outsideFile.string()));
    EXPECT_FALSE(isThere(outsideFile));
}

TEST(FileRemoval, ATreeDeeperThanTheOpenListingsIsRemovedWhole) {
    // Each level holds a file, a folder with a file beside the way down, and the
    // way down: every level's listing is read again after its deep child.
    TemporaryDirectory dir;
    const auto top = dir.makeFolder("deep");
    fs::path level = top;
    for (int depth = 0; depth < 130; ++depth) {
        fs::create_directories(level / "b");
        std::ofstream(level / "f.txt") << "f";
        std::ofstream(level / "b/g.txt") << "g";
        level /= "a";
    }
    fs::create_directories(level);
    const auto failure = removeItem(top.string() + "/");
    EXPECT_FALSE(failure) << failure->path << ": " << std::strerror(failure->error);
    EXPECT_FALSE(isThere(top));
}

TEST(FileRemoval, AnItemAlreadyGoneCountsAsRemoved) {
    TemporaryDirectory dir;
    const auto folder = dir.makeFolder("folder");
    const auto inner = dir.write("folder/inner.txt");
    // A folder and an item inside it, in that order, in one deletion.
    EXPECT_FALSE(removeItem(folder.string()));
    EXPECT_FALSE(removeItem(inner.string()));
    EXPECT_FALSE(removeItem((dir.path() / "never/was/here").string()));
}

TEST(FileRemoval, BadPathsAreRefused) {
    for (const char* path : {"", "relative", "/tmp/.", "/tmp/.."}) {
        const auto failure = removeItem(path);
        ASSERT_TRUE(failure) << path;
        EXPECT_EQ(failure->error, EINVAL) << path;
    }
    const auto root = removeItem("/");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->error, EBUSY);
}

TEST(FileRemoval, StopsAtTheFirstEntryThatCannotBeRemoved) {
    TemporaryDirectory dir(quorvel::testing::buildDirectory());
    const auto folder = dir.makeFolder("folder");
    const auto locked = dir.write("folder/locked.txt", "still here");
    const quorvel::testing::ImmutableScope lockedFlag(locked);
    if (lockedFlag.error() != 0) {
        GTEST_SKIP() << "cannot set the immutable flag here (" << std::strerror(lockedFlag.error())
                     << "): it needs root with CAP_LINUX_IMMUTABLE on a file system that keeps it";
    }
    const auto failure = removeItem(folder.string());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->path, locked.string());
    EXPECT_EQ(failure->error, EPERM);
    EXPECT_EQ(quorvel::testing::readFile(locked), "still here");
    const auto itself = removeItem(locked.string());
    ASSERT_TRUE(itself);
    EXPECT_EQ(itself->path, locked.string());
}

// Mount points: a child process mounts a tmpfs inside a tree in a mount
// namespace of its own and runs FileRemovalMountChild there, which also
// bind-mounts a folder from outside the tree into it.
constexpr const char* kTreeVariable = "QUORVEL_REMOVAL_MOUNT_TREE";

TEST(FileRemovalMountChild, NeverEntersOrRemovesAMountedFileSystem) {
    const char* root = std::getenv(kTreeVariable);
    if (root == nullptr) GTEST_SKIP() << "runs only in the child of FileRemovalMount";
    const fs::path tree(root);
    const auto mountPoint = tree / "invoice-mount";
    const auto outside = tree.parent_path() / "outside";
    fs::create_directories(outside);
    { std::ofstream(outside / "keep.txt") << "kept"; }
    const auto bindPoint = tree / "sub/bind";
    fs::create_directories(bindPoint);
    ASSERT_EQ(::mount(outside.c_str(), bindPoint.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);

    for (const auto& item : {mountPoint, bindPoint}) {
        const auto failure = removeItem(item.string());
        ASSERT_TRUE(failure) << item;
        EXPECT_EQ(failure->path, item.string());
        EXPECT_EQ(failure->error, EBUSY);
    }
    const auto inSub = removeItem((tree / "sub").string());
    ASSERT_TRUE(inSub);
    EXPECT_EQ(inSub->path, bindPoint.string());
    EXPECT_EQ(inSub->error, EBUSY);
    const auto whole = removeItem(tree.string());
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->error, EBUSY);
    EXPECT_TRUE(whole->path == mountPoint.string() || whole->path == bindPoint.string()) << whole->path;
    EXPECT_TRUE(isThere(mountPoint / "invoice-inside.txt"));
    EXPECT_EQ(quorvel::testing::readFile(outside / "keep.txt"), "kept");
    EXPECT_TRUE(isThere(bindPoint / "keep.txt"));
}

TEST(FileRemovalMount, MountPointsStopTheRemovalAndWhatIsMountedStays) {
    const int status = quorvel::testing::runTestsWithMountedTree(kTreeVariable, "FileRemovalMountChild.*");
    if (status == quorvel::testing::kNoMountNamespace) GTEST_SKIP() << "no mount namespace could be made here";
    EXPECT_EQ(status, 0) << "the removal in the child failed (see its output above)";
}

}  // namespace
