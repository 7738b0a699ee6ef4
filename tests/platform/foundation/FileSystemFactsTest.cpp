/*
 * Checks what the platform code reports about mounts and extended attributes. The mount tests feed
 * made-up mountinfo text to MountTable::parse and compare the resulting tables, while the watcher
 * and the shared table are also run against the machine's real mounts. The attribute tests write
 * to a real file in the build folder, since user attributes depend on the file system, and skip
 * themselves where these are refused. The UTF-8 check is tested by itself, and its effect shows in
 * the tag test, where a tag of invalid bytes is dropped.
 */
#include "platform/foundation/ExtendedAttributes.h"
#include "platform/foundation/MountTable.h"
#include "platform/foundation/MountWatcher.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

using namespace platform;
using quorvel::testing::TemporaryDirectory;

namespace {
// Builds one line in the kernel's mountinfo layout, with the id used as the minor device number
// too: 2, "/data", "ext4" and "/dev/sdb1" give "2 1 8:2 / /data rw,relatime - ext4 /dev/sdb1 rw".
// The mount point is not escaped, so it must hold no blanks.
std::string mountLine(int id, std::string_view point, std::string_view type, std::string_view source) {
    return std::to_string(id) + " 1 8:" + std::to_string(id) + " / " + std::string(point) + " rw,relatime - " +
           std::string(type) + " " + std::string(source) + " rw\n";
}

// Keeps the order of the entries, so the comparisons below check the order of the reported changes
// as well.
std::vector<std::string> mountPoints(const std::vector<MountEntry>& entries) {
    std::vector<std::string> points;
    for (const auto& entry : entries) points.push_back(entry.mountPoint);
    return points;
}
}  // namespace

TEST(MountWatcher, DifferenceIsKeyedByMountPointAndSeesReplacedMounts) {
    const auto before = MountTable::parse(mountLine(1, "/", "ext4", "/dev/sda1") +
                                          mountLine(2, "/media/u/Stick", "vfat", "/dev/sdb1") +
                                          mountLine(3, "/media/u/Old", "vfat", "/dev/sdc1") +
                                          mountLine(4, "/mnt/Over", "ext4", "/dev/sdd1"));
    // Old is gone, New appeared, a second file system was mounted over /mnt/Over,
    // and the root is the same mount as before.
    const auto after = MountTable::parse(mountLine(1, "/", "ext4", "/dev/sda1") +
                                         mountLine(2, "/media/u/Stick", "vfat", "/dev/sdb1") +
                                         mountLine(4, "/mnt/Over", "ext4", "/dev/sdd1") +
                                         mountLine(5, "/media/u/New", "exfat", "/dev/sde1") +
                                         mountLine(6, "/mnt/Over", "xfs", "/dev/sdf1"));
    const auto changes = MountWatcher::difference(before, after);
    EXPECT_EQ(mountPoints(changes.mounted), (std::vector<std::string>{"/media/u/New", "/mnt/Over"}));
    // Stops the test here if the count is wrong, because the next line reads the second element.
    ASSERT_EQ(changes.mounted.size(), 2u);
    EXPECT_EQ(changes.mounted[1].fileSystemType, "xfs");
    EXPECT_EQ(mountPoints(changes.unmounted), (std::vector<std::string>{"/media/u/Old"}));

    EXPECT_TRUE(MountWatcher::difference(after, after).empty());
    // Taking the upper mount off /mnt/Over shows the lower one again: a change.
    const auto back = MountWatcher::difference(after, before);
    // /mnt/Over goes from the xfs mount with id 6 back to the ext4 one with id 4, so it counts as
    // mounted. It is not among the unmounted ones, since something is still mounted there.
    EXPECT_EQ(mountPoints(back.mounted), (std::vector<std::string>{"/media/u/Old", "/mnt/Over"}));
    EXPECT_EQ(mountPoints(back.unmounted), (std::vector<std::string>{"/media/u/New"}));
}

TEST(MountWatcher, ReadsTheTableAndStopsPromptly) {
    // The clock starts before the watcher is made and is read after the inner block has destroyed
    // it, so a destructor that waited long for its watching to end would fail the limit of two
    // seconds.
    const auto started = std::chrono::steady_clock::now();
    {
        MountWatcher watcher([](const MountWatcher::Changes&) {});
        EXPECT_TRUE(watcher.isWatching());
        EXPECT_NE(watcher.initialTable().mountFor("/"), nullptr);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

TEST(MountTable, SharedTableIsReusedWhileNothingChangesAndFindsExactMountPoints) {
    const auto first = MountTable::shared();
    const auto second = MountTable::shared();
    // Compares the pointers, not the contents: the second call must hand out the very same table.
    // This holds as long as nothing is mounted or unmounted between the two calls.
    EXPECT_EQ(first.get(), second.get());
    ASSERT_NE(first->mountFor("/"), nullptr);

    const auto table = MountTable::parse(mountLine(1, "/", "ext4", "/dev/sda1") + mountLine(2, "/data", "ext4", "/dev/sdb1") +
                                         mountLine(3, "/data", "xfs", "/dev/sdc1"));
    ASSERT_NE(table.entryAt("/data"), nullptr);
    // Two entries share /data, and the later line wins, as it is the mount lying on top. The
    // lookups after it show that neither a shorter name nor a path inside the mount matches.
    EXPECT_EQ(table.entryAt("/data")->fileSystemType, "xfs");
    EXPECT_EQ(table.entryAt("/dat"), nullptr);
    EXPECT_EQ(table.entryAt("/data/x"), nullptr);
}

TEST(ExtendedAttributes, TagsRoundTripAndMissingAttributeMeansNoTags) {
    TemporaryDirectory dir(quorvel::testing::buildDirectory());
    const auto file = dir.write("tagged.txt", "x").string();
    // Serves as a probe for support, and leaves behind an attribute that is no tag: the tags must
    // still read as empty, and the listing at the end must find it.
    if (const int error = writeExtendedAttribute(file, "user.quorvel.probe", "1"); error != 0) {
        GTEST_SKIP() << "the build folder's file system refuses user attributes: " << std::strerror(error);
    }
    auto tags = readTagNames(file);
    ASSERT_TRUE(tags);
    EXPECT_TRUE(tags->empty());

    // Split at the commas this gives five pieces. Blanks around a name are trimmed, the empty
    // piece and the one with the invalid bytes FF FE are dropped, and three tags remain in their
    // order.
    ASSERT_EQ(writeExtendedAttribute(file, kTagsAttribute, "Red, Work,,  \xff\xfe ,Übersicht"), 0);
    tags = readTagNames(file);
    ASSERT_TRUE(tags);
    EXPECT_EQ(*tags, (std::vector<std::string>{"Red", "Work", "Übersicht"}));

    ASSERT_EQ(writeTagNames(file, {"Blue", "Home"}), 0);
    EXPECT_EQ(readTagNames(file).value_or(std::vector<std::string>{}), (std::vector<std::string>{"Blue", "Home"}));
    // Writing an empty list must read back as no tags, not as an error; value() would throw if the
    // reading had failed.
    ASSERT_EQ(writeTagNames(file, {}), 0);
    EXPECT_TRUE(readTagNames(file).value().empty());

    const auto names = listExtendedAttributes(file);
    EXPECT_NE(std::find(names.begin(), names.end(), "user.quorvel.probe"), names.end());
}

TEST(ExtendedAttributes, UnreadableItemsAreErrorsButFileSystemsWithoutAttributesAreUntagged) {
    int error = 0;
    // An item that cannot be read gives no value and sets the error, which keeps it apart from an
    // item without tags, whose list is present but empty.
    EXPECT_FALSE(readTagNames("/no/such/item", &error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_TRUE(listExtendedAttributes("/no/such/item").empty());

    // /proc keeps no user attributes at all.
    error = -1;
    const auto tags = readTagNames("/proc/self/status", &error);
    ASSERT_TRUE(tags) << std::strerror(error);
    EXPECT_TRUE(tags->empty());
    // It was set to -1 beforehand, so 0 proves that a successful reading resets the error.
    EXPECT_EQ(error, 0);
}

TEST(ExtendedAttributes, Utf8Validation) {
    EXPECT_TRUE(isValidUTF8("plain"));
    EXPECT_TRUE(isValidUTF8("Ünïcödé ✓"));
    // C3 announces a second byte that never comes.
    EXPECT_FALSE(isValidUTF8("\xc3"));
    EXPECT_FALSE(isValidUTF8("\xed\xa0\x80"));  // a surrogate
    // Long ASCII runs are read eight bytes at a time: what follows one still counts.
    for (std::size_t run : {7U, 8U, 9U, 15U, 16U, 17U}) {
        // The lengths lie just below, at and just above 8 and 16, so the bytes that follow fall at
        // the end of an eight-byte block, at its start or one further on.
        const std::string ascii(run, 'a');
        EXPECT_TRUE(isValidUTF8(ascii)) << run;
        EXPECT_TRUE(isValidUTF8(ascii + "\xc3\xa9" + ascii)) << run;
        EXPECT_FALSE(isValidUTF8(ascii + "\xc3")) << run;
        EXPECT_FALSE(isValidUTF8(ascii + "\xff" + ascii)) << run;
        // A lone continuation byte after a second run: the check must go on to the end even after
        // a valid two-byte character.
        EXPECT_FALSE(isValidUTF8(ascii + "\xc3\xa9" + ascii + "\x80")) << run;
    }
}
