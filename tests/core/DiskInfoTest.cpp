#include "Corvix/core/DiskInfo.h"
#include "Corvix/core/FSUtilities.h"
#include "Corvix/core/VolumeURLs.h"
#include "platform/foundation/MainRunLoop.h"
#include "platform/foundation/MountWatcher.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace corvix;
using quorvel::testing::TemporaryDirectory;
namespace fs = std::filesystem;

namespace {
std::string escaped(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == ' ') {
            out += "\\040";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string mountLine(int id, const std::string& point, const std::string& type, const std::string& source) {
    return std::to_string(id) + " 1 0:" + std::to_string(100 + id) + " / " + escaped(point) + " rw - " + type + " " +
           source + " rw\n";
}

std::vector<std::string> paths(const std::vector<DiskInfo>& disks) {
    std::vector<std::string> result;
    for (const auto& disk : disks) result.push_back(disk.url.path());
    return result;
}

// Counts "RebuildLocationPopup" posts reaching the main queue.
struct RebuildCounter {
    std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
    platform::ObserverRegistration registration;
    RebuildCounter() {
        auto& center = platform::NotificationCenter::defaultCenter();
        registration = platform::ObserverRegistration(
            center, center.addObserver(DiskInfoManager::kRebuildLocationPopupNotification, nullptr,
                                       &platform::OperationQueue::main(),
                                       [counter = count](const platform::Notification&) { ++*counter; }));
    }
};

// Some tests need folders outside every system location, which a build folder
// under /tmp is not, and nothing made on the real disk outside it: they run
// again in a child process with a private mount namespace (made as root, or
// inside a user namespace of its own otherwise) whose /mnt is a tmpfs of its
// own. The child sees kInPrivateNamespace set and reports through its exit.
constexpr const char* kInPrivateNamespace = "QUORVEL_TEST_PRIVATE_MOUNTS";
constexpr int kNoNamespace = 77;

bool mountTmpfs(const std::string& point) {
    return ::mount("quorvel-test", point.c_str(), "tmpfs", 0, "size=1m") == 0;
}

bool inPrivateNamespace() { return std::getenv(kInPrivateNamespace) != nullptr; }

// Only async-signal-safe calls: the child of a threaded process.
bool writeWhole(const char* path, const std::string& text) {
    const int descriptor = ::open(path, O_WRONLY | O_CLOEXEC);
    if (descriptor < 0) return false;
    const bool written = ::write(descriptor, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(descriptor);
    return written;
}

enum class Rerun { passed, failed, noNamespace };

// Runs the current test again in such a child and waits for it.
Rerun rerunInPrivateNamespace() {
    // Everything the child needs is made before fork: only async-signal-safe calls follow.
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    std::string program = fs::read_symlink("/proc/self/exe").string();
    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable) environment.emplace_back(*variable);
    environment.push_back(std::string(kInPrivateNamespace) + "=1");
    std::vector<char*> argv = {program.data(), filter.data(), nullptr};
    std::vector<char*> envp;
    for (auto& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    const bool root = ::geteuid() == 0;
    // Without root, this user becomes root of a user namespace, which owns the mount namespace.
    const std::string uidMap = "0 " + std::to_string(::geteuid()) + " 1";
    const std::string gidMap = "0 " + std::to_string(::getegid()) + " 1";
    const pid_t child = ::fork();
    if (child < 0) return Rerun::failed;
    if (child == 0) {
        const bool made =
            root ? ::unshare(CLONE_NEWNS) == 0
                 : ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && writeWhole("/proc/self/setgroups", "deny") &&
                       writeWhole("/proc/self/uid_map", uidMap) && writeWhole("/proc/self/gid_map", gidMap);
        if (!made || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(kNoNamespace);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return Rerun::failed;
    if (WEXITSTATUS(status) == kNoNamespace) return Rerun::noNamespace;
    return WEXITSTATUS(status) == 0 ? Rerun::passed : Rerun::failed;
}

// Volume folders made under the build folder, or, where that lies in a system
// location (under /tmp, say) and would never count as a volume, under the /mnt
// of a private mount namespace.
class DiskInfoFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (!FSUtilities().isHidden(quorvel::testing::buildDirectory().string())) {
            dir = std::make_unique<TemporaryDirectory>(quorvel::testing::buildDirectory());
            return;
        }
        if (inPrivateNamespace()) {
            ASSERT_TRUE(mountTmpfs("/mnt")) << std::strerror(errno);
            dir = std::make_unique<TemporaryDirectory>("/mnt");
            return;
        }
        const auto outcome = rerunInPrivateNamespace();
        if (outcome == Rerun::noNamespace) {
            GTEST_SKIP() << "the build folder lies in a system or hidden location and no private mount namespace "
                            "can be made here for the fixture";
        }
        EXPECT_EQ(outcome, Rerun::passed) << "the test failed in its private mount namespace (output above)";
        ranInTheChild = true;
    }
    std::string folder(const std::string& name) const { return dir->makeFolder(name).string(); }

    // The test ran in the child; the parent's body has nothing left to do.
    bool ranInTheChild = false;
    std::unique_ptr<TemporaryDirectory> dir;
};
}  // namespace

TEST_F(DiskInfoFixture, VolumesAreSortedWithTheBootVolumeFirstAndFactsComeFromTheMount) {
    if (ranInTheChild) return;
    const auto upper = folder("Zeta");
    const auto lower = folder("alpha");
    const auto mac = folder("Mac HD");
    dir->makeFolder("Mac HD/System");
    dir->makeFolder("Mac HD/Applications");
    dir->write("Mac HD/Backups.backupdb/x");
    const auto network = folder("Share");
    const auto table = platform::MountTable::parse(
        mountLine(1, "/", "ext4", "/dev/sda1") + mountLine(2, lower, "vfat", "/dev/nonesuch1") +
        mountLine(3, upper, "exfat", "/dev/nonesuch2") + mountLine(4, mac, "hfsplus", "/dev/nonesuch3") +
        mountLine(5, network, "nfs4", "server:/export") + mountLine(6, dir->path().string() + "/proc", "proc", "proc") +
        mountLine(7, dir->path().string() + "/.cache/fuse", "fuse.sshfs", "host:/x") +
        mountLine(8, "/boot/efi", "vfat", "/dev/nonesuch4"));
    const auto manager = DiskInfoManager::makeUnwatched(table);

    const auto volumes = manager->volumes();
    // Code-point order puts "M" and "S" and "Z" before "a"; "/" leads anyway.
    EXPECT_EQ(paths(volumes), (std::vector<std::string>{"/", mac, network, upper, lower}));
    const auto& macDisk = volumes[1];
    EXPECT_TRUE(macDisk.isMacFS);
    EXPECT_TRUE(macDisk.isSystemDisk);
    EXPECT_TRUE(macDisk.isBackup);
    EXPECT_FALSE(volumes[2].isLocal);
    EXPECT_FALSE(volumes[3].isMacFS);
    EXPECT_FALSE(volumes[3].isSystemDisk);
    // This computer's own formats: the boot volume's, not the Mac's, FAT's or exFAT's.
    EXPECT_TRUE(volumes[0].isNativeFS);
    EXPECT_FALSE(macDisk.isNativeFS);
    EXPECT_FALSE(volumes[3].isNativeFS);
    EXPECT_FALSE(volumes[4].isNativeFS);
    // In a container the boot volume may be an overlay: this computer's all the same.
    const auto container = DiskInfoManager::makeUnwatched(
        platform::MountTable::parse(mountLine(1, "/", "overlay", "overlay") + mountLine(2, lower, "btrfs", "/dev/nonesuch1")));
    ASSERT_EQ(container->volumes().size(), 2u);
    for (const auto& volume : container->volumes()) EXPECT_TRUE(volume.isNativeFS) << volume.url.path();

    // Local, not internal (no device of these made-up mounts tells otherwise, the
    // root's included), not an image; the network share is out.
    EXPECT_EQ(paths(manager->externalDisks()), (std::vector<std::string>{"/", mac, upper, lower}));

    EXPECT_TRUE(manager->isAppOnNonRootButBootableDisk(mac + "/Applications/A.app"));
    EXPECT_FALSE(manager->isAppOnNonRootButBootableDisk(upper + "/Applications/A.app"));
    EXPECT_FALSE(manager->isAppOnNonRootButBootableDisk("/Applications/A.app"));
    EXPECT_FALSE(manager->isAppOnNonRootButBootableDisk("/System/Applications/A.app"));
}

TEST_F(DiskInfoFixture, RemountsReplaceTheirRecordAndUnmountsRemoveItWhateverTheSlash) {
    if (ranInTheChild) return;
    const auto stick = folder("Stick");
    const auto manager = DiskInfoManager::makeUnwatched(platform::MountTable::parse(mountLine(1, "/", "ext4", "/dev/sda1")));
    RebuildCounter rebuilds;

    const auto first = platform::MountTable::parse(mountLine(2, stick, "vfat", "/dev/nonesuch1"));
    const auto second = platform::MountTable::parse(mountLine(3, stick + "/", "hfsplus", "/dev/nonesuch1"));
    manager->mountNotification(first.entries().front());
    manager->mountNotification(first.entries().front());  // a duplicate report
    manager->mountNotification(second.entries().front());
    auto volumes = manager->volumes();
    ASSERT_EQ(paths(volumes), (std::vector<std::string>{"/", stick}));
    EXPECT_TRUE(volumes[1].isMacFS);  // the later mount's record

    manager->didUnmountNotification(stick + "/");
    EXPECT_EQ(paths(manager->volumes()), (std::vector<std::string>{"/"}));

    // A hidden mount and an unmount of something never added change nothing but
    // still tell the location popup.
    const auto hidden = platform::MountTable::parse(mountLine(4, dir->path().string() + "/.snapshots", "btrfs", "/dev/x"));
    manager->mountNotification(hidden.entries().front());
    manager->didUnmountNotification(dir->path().string() + "/Never");
    EXPECT_EQ(paths(manager->volumes()), (std::vector<std::string>{"/"}));
    EXPECT_TRUE(quorvel::testing::runMainUntil([&] { return *rebuilds.count == 6; }));
}

TEST(DiskInfo, DidChangeCallbacksRunOnTheMainQueue) {
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto onMain = std::make_shared<std::atomic<bool>>(true);
    DiskInfoManager::didChange([calls, onMain] {
        if (!platform::MainRunLoop::isMainThread()) *onMain = false;
        ++*calls;
    });
    std::thread([] { DiskInfoManager::postRebuildLocationPopupNotification(); }).join();
    EXPECT_TRUE(quorvel::testing::runMainUntil([&] { return *calls >= 1; }));
    EXPECT_TRUE(*onMain);
}

// Mounts are seen only inside a private mount namespace (rerunInPrivateNamespace()).
namespace {
std::vector<std::string> volumePaths() { return paths(DiskInfoManager::shared().volumes()); }

bool lists(const std::string& path) {
    const auto all = volumePaths();
    return std::find(all.begin(), all.end(), path) != all.end();
}
}  // namespace

TEST(DiskInfoMounts, TmpfsMountsAndUnmountsAreFollowed) {
    if (!inPrivateNamespace()) {
        const auto outcome = rerunInPrivateNamespace();
        if (outcome == Rerun::noNamespace) GTEST_SKIP() << "no private mount namespace here (unshare refused)";
        EXPECT_EQ(outcome, Rerun::passed) << "the test failed in its private mount namespace (output above)";
        return;
    }

    // In the child: /mnt is covered by a tmpfs of this namespace, so nothing
    // is created on the real disk, and the volumes go inside it.
    ASSERT_TRUE(fs::is_directory("/mnt"));
    ASSERT_TRUE(mountTmpfs("/mnt")) << std::strerror(errno);
    fs::create_directories("/mnt/Quorvel Disk");
    fs::create_directories("/mnt/.hidden");
    fs::create_directories("/mnt/Second");
    RebuildCounter rebuilds;
    const auto rootKey = FSUtilities::keyForDisk(platform::URL::fileURL("/", true));
    EXPECT_FALSE(lists("/mnt"));  // a folder of mount points, not a volume

    ASSERT_TRUE(mountTmpfs("/mnt/Quorvel Disk")) << std::strerror(errno);
    ASSERT_TRUE(quorvel::testing::runMainUntil([] { return lists("/mnt/Quorvel Disk"); }));
    ASSERT_TRUE(mountTmpfs("/mnt/Second"));
    ASSERT_TRUE(quorvel::testing::runMainUntil([] { return lists("/mnt/Second"); }));

    const auto diskKey = FSUtilities::keyForDisk(platform::URL::fileURL("/mnt/Quorvel Disk", true));
    const auto secondKey = FSUtilities::keyForDisk(platform::URL::fileURL("/mnt/Second", true));
    EXPECT_EQ(diskKey, "/mnt/Quorvel Disk 1048576 tmpfs");
    EXPECT_FALSE(FSUtilities::diskKeysAreEqual(diskKey, secondKey));
    EXPECT_FALSE(FSUtilities::diskKeysAreEqual(diskKey, rootKey));
    EXPECT_EQ(FSUtilities::diskPathFromFullPath("/mnt/Quorvel Disk/a/b"), "/mnt/Quorvel Disk");
    fs::create_directories("/mnt/Quorvel Disk/inside");
    const auto inside = platform::URL::fileURL("/mnt/Quorvel Disk/inside", true);
    EXPECT_EQ(disk(inside).path(), "/mnt/Quorvel Disk");
    EXPECT_EQ(volumeName(inside), "Quorvel Disk");
    EXPECT_TRUE(isDiskURL(platform::URL::fileURL("/mnt/Quorvel Disk", true)));
    EXPECT_EQ(diskFormatRaw(platform::URL::fileURL("/mnt/Quorvel Disk", true)), "tmpfs");

    // Mounted over: still one record.
    ASSERT_TRUE(mountTmpfs("/mnt/Second"));
    const int before = *rebuilds.count;
    ASSERT_TRUE(quorvel::testing::runMainUntil([&] { return *rebuilds.count > before; }));
    const auto afterOverMount = volumePaths();
    EXPECT_EQ(std::count(afterOverMount.begin(), afterOverMount.end(), "/mnt/Second"), 1);

    const int beforeHidden = *rebuilds.count;
    ASSERT_TRUE(mountTmpfs("/mnt/.hidden"));
    ASSERT_TRUE(quorvel::testing::runMainUntil([&] { return *rebuilds.count > beforeHidden; }));
    EXPECT_FALSE(lists("/mnt/.hidden"));

    ASSERT_EQ(::umount("/mnt/Quorvel Disk"), 0) << std::strerror(errno);
    ASSERT_TRUE(quorvel::testing::runMainUntil([] { return !lists("/mnt/Quorvel Disk"); }));
    EXPECT_TRUE(lists("/mnt/Second"));
    EXPECT_TRUE(lists("/"));
}
