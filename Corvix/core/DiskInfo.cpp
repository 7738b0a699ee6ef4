/*
 * Keeps a list of the mounted volumes a user would browse, each with traits such as local,
 * internal or disk image. The list is built from a mount table and then altered by mount and
 * unmount events, which the shared manager takes from a watcher thread and passes to the main
 * queue. Each event first changes the locked list and then posts its notifications. Queries work
 * on a copy of the list, so they hold no lock while sorting or filtering.
 */
#include "Corvix/core/DiskInfo.h"

#include "Corvix/core/FSUtilities.h"
#include "Corvix/core/Locks.h"
#include "Corvix/core/VolumeURLs.h"
#include "platform/foundation/BlockDevices.h"
#include "platform/foundation/MountWatcher.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"

#include <sys/stat.h>

#include <algorithm>

namespace corvix {
namespace {
// lstat does not follow links, so a link whose target is gone still counts. Any failure, a denied
// folder included, reads as absent.
bool entryExists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool isBrowsable(const platform::MountEntry& mount) {
    // Tested before the file system type, so the root is listed whatever it is mounted from.
    if (mount.mountPoint == "/") return true;
    if (platform::MountTable::isPseudoFileSystem(mount.fileSystemType)) return false;
    // Mounts inside system folders (/boot/efi, /run/user, /tmp) and hidden folders
    // are the system's or a program's, not volumes the user browses.
    return !FSUtilities::shared().isHidden(mount.mountPoint);
}

DiskInfo makeDiskInfo(const platform::MountEntry& mount) {
    DiskInfo info;
    info.url = platform::URL::fileURL(mount.mountPoint, true);
    // Ends in exactly one slash: "/media/usb" gives "/media/usb/System" below, and "/" gives
    // "/System".
    const std::string root = mount.mountPoint == "/" ? std::string("/") : mount.mountPoint + "/";
    info.isMacFS = isMacFileSystemType(mount.fileSystemType);
    // The boot volume is this computer's whatever it is kept in (an overlay in a container).
    info.isNativeFS = mount.mountPoint == "/" || isNativeFileSystemType(mount.fileSystemType);
    // isMacFS must be set by now. It also keeps the backup check, like the folder checks for
    // isSystemDisk, from running on other file systems.
    info.isBackup = info.isMacFS && FSUtilities::isBackupDisk(info.url);
    info.isLocal = !platform::MountTable::isNetworkFileSystem(mount.fileSystemType);
    // A device whose place is unknown counts as not internal, so externalDisks() can list it.
    info.isInternal = platform::isInternalDevice(mount).value_or(false);
    info.isSystemDisk = info.isMacFS && entryExists(root + "System") && entryExists(root + "Applications");
    info.isDiskImage = platform::isLoopDevice(mount);
    return info;
}
}  // namespace

// Held by shared_ptr so that queued operations can keep weak references and do nothing once the
// manager is gone.
struct DiskInfoManager::State {
    Locked<std::vector<DiskInfo>> disks;
    std::function<std::shared_ptr<const platform::MountTable>()> table;

    void add(const platform::MountEntry& mount) {
        if (!isBrowsable(mount)) return;
        // Made before the list is locked, so that file system checks on a slow volume do not hold
        // up readers.
        auto info = makeDiskInfo(mount);
        disks.access([&](std::vector<DiskInfo>& list) {
            const auto path = info.url.path();
            auto existing = std::find_if(list.begin(), list.end(), [&](const DiskInfo& disk) { return disk.url.path() == path; });
            // One entry per path: a second mount at the same place replaces the first and keeps
            // its position.
            if (existing != list.end()) {
                *existing = std::move(info);
            } else {
                list.push_back(std::move(info));
            }
        });
    }

    void remove(const std::string& mountPoint) {
        // Goes through the same URL conversion as makeDiskInfo, so both sides of the comparison
        // have the same form. A path not in the list changes nothing.
        const auto path = platform::URL::fileURL(mountPoint, true).path();
        disks.access([&](std::vector<DiskInfo>& list) {
            std::erase_if(list, [&](const DiskInfo& disk) { return disk.url.path() == path; });
        });
    }

    // The list changes first, so an observer that asks for the volumes finds the new one. The
    // notifications go out even for a mount that add() leaves out.
    void mounted(const platform::MountEntry& mount) {
        add(mount);
        platform::NotificationCenter::defaultCenter().post(kVolumeDidMountNotification, nullptr, {{"path", mount.mountPoint}});
        postRebuildLocationPopupNotification();
    }

    void unmounted(const std::string& mountPoint) {
        remove(mountPoint);
        platform::NotificationCenter::defaultCenter().post(kVolumeDidUnmountNotification, nullptr, {{"path", mountPoint}});
        postRebuildLocationPopupNotification();
    }

    void buildAll(const platform::MountTable& mounts) {
        for (const auto& entry : mounts.entries()) {
            // A mount point that was mounted over shows only its last mount.
            if (mounts.entryAt(entry.mountPoint) == &entry) add(entry);
        }
    }
};

DiskInfoManager::DiskInfoManager(std::shared_ptr<State> state, std::unique_ptr<platform::MountWatcher> watcher)
    : state_(std::move(state)), watcher_(std::move(watcher)) {}

// Ends the watcher while state_ still exists, before the members are destroyed.
DiskInfoManager::~DiskInfoManager() { watcher_.reset(); }

DiskInfoManager& DiskInfoManager::shared() {
    static DiskInfoManager* instance = [] {
        auto state = std::make_shared<State>();
        state->table = [] { return platform::MountTable::shared(); };
        std::weak_ptr<State> weakState = state;
        // Unmounts are queued ahead of mounts. When one disk replaces another at the same mount
        // point, the opposite order would remove the new entry, since entries are matched by path
        // alone.
        auto watcher = std::make_unique<platform::MountWatcher>([weakState](const platform::MountWatcher::Changes& changes) {
            // The watcher's thread: the list changes on the main thread only.
            for (const auto& gone : changes.unmounted) {
                if (platform::MountTable::isPseudoFileSystem(gone.fileSystemType)) continue;
                // The mount point is copied, because the operation can run after this callback has
                // returned.
                platform::OperationQueue::main().addOperation([weakState, mountPoint = gone.mountPoint] {
                    if (auto alive = weakState.lock()) alive->unmounted(mountPoint);
                });
            }
            for (const auto& mounted : changes.mounted) {
                if (platform::MountTable::isPseudoFileSystem(mounted.fileSystemType)) continue;
                platform::OperationQueue::main().addOperation([weakState, mounted] {
                    if (auto alive = weakState.lock()) alive->mounted(mounted);
                });
            }
        });
        // Starts from the watcher's own first table, not from a second read that might already
        // differ from it.
        state->buildAll(watcher->initialTable());
        // Kept for the run: the watcher's thread must not be stopped during exit.
        return new DiskInfoManager(std::move(state), std::move(watcher));
    }();
    return *instance;
}

// The table stays as given: later calls to mountNotification and didUnmountNotification change the
// list, but not the table that isAppOnNonRootButBootableDisk looks paths up in.
std::unique_ptr<DiskInfoManager> DiskInfoManager::makeUnwatched(platform::MountTable table) {
    auto state = std::make_shared<State>();
    auto fixed = std::make_shared<const platform::MountTable>(std::move(table));
    state->table = [fixed] { return fixed; };
    state->buildAll(*fixed);
    return std::unique_ptr<DiskInfoManager>(new DiskInfoManager(std::move(state), nullptr));
}

void DiskInfoManager::mountNotification(const platform::MountEntry& mount) { state_->mounted(mount); }

void DiskInfoManager::didUnmountNotification(const std::string& mountPoint) { state_->unmounted(mountPoint); }

std::vector<DiskInfo> DiskInfoManager::volumes() const {
    auto list = state_->disks.value();
    // Sorted by path, then the boot volume is moved to the front with the rest left in order: with
    // /media/b as boot volume, a, b, c under /media becomes b, a, c.
    std::stable_sort(list.begin(), list.end(),
                     [](const DiskInfo& a, const DiskInfo& b) { return a.url.path() < b.url.path(); });
    if (const auto boot = bootVolumeURL()) {
        std::stable_partition(list.begin(), list.end(), [&](const DiskInfo& disk) { return disk.url == *boot; });
    }
    return list;
}

std::vector<DiskInfo> DiskInfoManager::externalDisks() const {
    auto list = volumes();
    std::erase_if(list, [](const DiskInfo& disk) { return !disk.isLocal || disk.isInternal || disk.isDiskImage; });
    return list;
}

bool DiskInfoManager::isAppOnNonRootButBootableDisk(std::string_view path) const {
    if (path.starts_with("/Applications/") || path.starts_with("/System/")) return false;
    // Finds the volume that holds the path, then looks for it in the list. A volume that is not
    // listed gives false.
    const auto volumePath = FSUtilities::diskPathFromFullPath(path, *state_->table());
    const auto list = state_->disks.value();
    const auto found =
        std::find_if(list.begin(), list.end(), [&](const DiskInfo& disk) { return disk.url.path() == volumePath; });
    return found != list.end() && found->isSystemDisk;
}

// Queued rather than posted directly, so observers are called from the main queue whichever thread
// asks.
void DiskInfoManager::postRebuildLocationPopupNotification() {
    platform::OperationQueue::main().addOperation(
        [] { platform::NotificationCenter::defaultCenter().post(kRebuildLocationPopupNotification); });
}

void DiskInfoManager::didChange(std::function<void()> call) {
    platform::NotificationCenter::defaultCenter().addObserver(
        kRebuildLocationPopupNotification, nullptr, &platform::OperationQueue::main(),
        [call = std::move(call)](const platform::Notification&) { call(); });
}

}  // namespace corvix
