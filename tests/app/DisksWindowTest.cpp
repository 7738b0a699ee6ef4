// The Disks window over this machine's own mount table.

#include "Corvix/app/DisksWindow.h"
#include "platform/foundation/MountTable.h"
#include "tests/support/UiTestSupport.h"

#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

using corvix::DisksWindow;

TEST(DisksWindow, OnlyWholeVolumesCount) {
    // Fills in the fields that vary between the cases, the root and the superblock options; the
    // mount point is the same for all four.
    const auto mount = [](std::string root, std::string superOptions) {
        platform::MountEntry entry;
        entry.root = std::move(root);
        entry.mountPoint = "/mnt/x";
        entry.superOptions = std::move(superOptions);
        return entry;
    };
    const struct {
        platform::MountEntry entry;
        bool volume;
    } cases[] = {
        {mount("/", "rw"), true},
        {mount("/@home", "rw,ssd,subvolid=257,subvol=/@home"), true},    // a btrfs subvolume of its own
        {mount("/@home/ann/work", "rw,subvol=/@home"), false},           // a folder of it, bound elsewhere
        {mount("/srv/share", "rw,errors=remount-ro"), false},             // a bind mount of an ext4 folder
    };
    // A root of / counts as a volume. Any other root counts when it equals the subvol option:
    // /@home matches subvol=/@home, while /@home/ann/work does not, and /srv/share has no such
    // option to match.
    for (const auto& each : cases) EXPECT_EQ(DisksWindow::isWholeVolume(each.entry), each.volume) << each.entry.root;
}

TEST(DisksWindow, ListsTheRootVolumeWithItsSizeAndFreeSpace) {
    // Qt needs its application object before the first widget is made.
    quorvel::testing::uiApplication();
    auto* window = DisksWindow::show();
    ASSERT_TRUE(window);
    const auto volumes = DisksWindow::volumes();
    ASSERT_FALSE(volumes.empty());
    EXPECT_EQ(volumes.front().mountPoint, "/") << "the boot volume first";
    // Both values are optional and are dereferenced below, so the test stops here if either is
    // absent.
    ASSERT_TRUE(volumes.front().capacity && volumes.front().available);
    EXPECT_GT(*volumes.front().capacity, 0u);
    EXPECT_LE(*volumes.front().available, *volumes.front().capacity);
    const auto table = platform::MountTable::shared();
    // Each listed volume is looked up again in the mount table, so the list is checked against the
    // same rule as in the test above on whatever machine runs it.
    for (const auto& volume : volumes) {
        const auto* entry = table->entryAt(volume.mountPoint);
        ASSERT_TRUE(entry) << volume.mountPoint;
        EXPECT_TRUE(DisksWindow::isWholeVolume(*entry)) << volume.mountPoint;
        EXPECT_FALSE(platform::MountTable::isPseudoFileSystem(entry->fileSystemType)) << volume.mountPoint;
    }
    QTreeWidget* list = window->list();
    ASSERT_EQ(list->topLevelItemCount(), int(volumes.size()));
    const auto* root = list->topLevelItem(0);
    EXPECT_EQ(root->text(DisksWindow::mountPointColumn), "/");
    // The root volume has both numbers, as asserted above, so neither column may show the dashes.
    EXPECT_NE(root->text(DisksWindow::sizeColumn), "--");
    EXPECT_NE(root->text(DisksWindow::freeColumn), "--");
    EXPECT_EQ(DisksWindow::show(), window) << "one window";
    window->close();
    // The window goes away through events that follow close, so they are run before shared is
    // expected to be null.
    quorvel::testing::processUiEvents();
    EXPECT_EQ(DisksWindow::shared(), nullptr);
}

}  // namespace
