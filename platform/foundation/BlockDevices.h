#pragma once
// Facts about the block device behind a mount: its file-system label and UUID
// (from udev's /dev/disk/by-label and /dev/disk/by-uuid links), whether it sits
// on an internal disk and whether it is a loop device (a mounted image file).
// Any thread; every answer is read afresh.

#include "platform/foundation/MountTable.h"

#include <optional>
#include <string>

namespace platform {

// The label of the mount's file system; none when it has none or udev's links are
// absent (containers, file systems without a device). `linksFolder` is the folder
// holding "by-label" and "by-uuid".
std::optional<std::string> fileSystemLabel(const MountEntry& mount, const std::string& linksFolder = "/dev/disk");
// The UUID of the mount's file system, as udev names it; none like the label.
std::optional<std::string> fileSystemUUID(const MountEntry& mount, const std::string& linksFolder = "/dev/disk");

// True when the device is on a fixed disk (not removable, not on USB), false when
// it is removable; none when the mount has no block device or sysfs tells nothing.
std::optional<bool> isInternalDevice(const MountEntry& mount);

// True when the mount's device is a loop device backed by a file.
bool isLoopDevice(const MountEntry& mount);

}  // namespace platform
