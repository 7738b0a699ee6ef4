#pragma once
// Where a scan of one file system must stop: the mount points below the folder
// it starts from (other file systems, pseudo file systems and automount points
// alike), known from the mount table before any of them is opened, so that not
// even an automount is triggered. A mount made after the table was read is still
// caught by the device check of the scan itself.

#include "platform/foundation/MountTable.h"

#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace platform {

class MountBoundary {
public:
    MountBoundary() = default;
    // The mount points strictly below `root`, written under `root` as given (when
    // `root` is reached through a symbolic link, `resolvedRoot` is where it leads;
    // the table names mount points by resolved paths). Both without a trailing "/".
    MountBoundary(std::string_view root, std::string_view resolvedRoot, const MountTable& table);

    // True when `path` (written under the root as given) is a mount point below it.
    bool isMountPoint(std::string_view path) const {
        return !mountPoints_.empty() && mountPoints_.contains(path);
    }
    bool empty() const { return mountPoints_.empty(); }

    // Kernel file systems that hold no files of the user, so that a scan starting
    // on one is refused. Overlay, squashfs and ramfs hold real files (containers,
    // snaps, live systems) and may be scanned.
    static bool isVirtualFileSystem(std::string_view type);

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_set<std::string, Hash, std::equal_to<>> mountPoints_;
};

}  // namespace platform
