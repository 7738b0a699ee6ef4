#pragma once
// The mounted volumes with a few facts about each, kept current by watching the
// mount table, and the "RebuildLocationPopup" broadcast that tells the search
// window's location popup to rebuild its list of places.

#include "platform/foundation/MountTable.h"
#include "platform/foundation/URL.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class MountWatcher;
}

namespace corvix {

// One mounted volume; every field is fixed when the record is made.
struct DiskInfo {
    platform::URL url;          // folder URL of the mount point ("/" for the boot volume)
    bool isMacFS = false;       // HFS, HFS+ or APFS
    bool isNativeFS = false;    // the boot volume, or a format Linux keeps its own disks in (ext4, btrfs, xfs ...)
    bool isBackup = false;      // a Mac file system holding a backup database
    bool isLocal = true;        // not a network file system
    bool isSystemDisk = false;  // a Mac file system holding "System" and "Applications"
    bool isInternal = false;    // on a fixed disk; false when that cannot be told
    bool isDiskImage = false;   // a loop device (a mounted image file)
};

class DiskInfoManager {
public:
    static constexpr const char* kRebuildLocationPopupNotification = "RebuildLocationPopup";
    // Posted on the main thread for every mount and every unmount the manager hears
    // of, just before "RebuildLocationPopup", with the mount point as user info
    // "path" (std::string). Observers without a queue run inside the post.
    static constexpr const char* kVolumeDidMountNotification = "VolumeDidMountNotification";
    static constexpr const char* kVolumeDidUnmountNotification = "VolumeDidUnmountNotification";

    // Created on first use from any thread: lists the volumes of the mount table
    // and from then on follows every mount and unmount.
    static DiskInfoManager& shared();
    // A manager over a fixed table that watches nothing, for tests and tools.
    static std::unique_ptr<DiskInfoManager> makeUnwatched(platform::MountTable table);
    ~DiskInfoManager();
    DiskInfoManager(const DiskInfoManager&) = delete;
    DiskInfoManager& operator=(const DiskInfoManager&) = delete;

    // The volumes sorted by path (code point order), the boot volume first. Any thread.
    std::vector<DiskInfo> volumes() const;
    // The volumes that are local, not internal and not disk images. Any thread.
    std::vector<DiskInfo> externalDisks() const;
    // True when the path lies outside "/Applications/" and "/System/" and the volume
    // holding it is known and holds a Mac system. Any thread.
    bool isAppOnNonRootButBootableDisk(std::string_view path) const;

    // Posts "RebuildLocationPopup" on the main queue (no object, no user info);
    // returns at once. Any thread.
    static void postRebuildLocationPopupNotification();
    // Runs `call` on the main queue after every "RebuildLocationPopup", for the run.
    static void didChange(std::function<void()> call);

    // What the watcher's report of a mount or an unmount does, on the main thread:
    // records the volume (replacing a record of the same mount point; a pseudo file
    // system or one mounted in a hidden or system location is not recorded), or
    // removes the record of that mount point; then posts the volume notification and
    // "RebuildLocationPopup".
    void mountNotification(const platform::MountEntry& mount);
    void didUnmountNotification(const std::string& mountPoint);

private:
    struct State;

    DiskInfoManager(std::shared_ptr<State> state, std::unique_ptr<platform::MountWatcher> watcher);

    std::shared_ptr<State> state_;
    std::unique_ptr<platform::MountWatcher> watcher_;  // stopped before state_ goes
};

}  // namespace corvix
