#pragma once
// Volume facts of a URL: the volume that holds it, its name and file-system type,
// and the rewrites between the boot volume's two names.
//
// On Linux the boot volume has one name, "/": bootVolumeURL() is "/" and the
// rewrites between a root-based and a named form leave paths and lists as they are.
// Any thread.

#include "platform/foundation/URL.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvix {

// The boot volume's root, the folder URL of "/".
std::optional<platform::URL> bootVolumeURL();

// The root of the volume that holds the URL (the mount point of the innermost
// mount); the URL itself when that cannot be read.
platform::URL disk(const platform::URL& url);

// The file-system label of the volume that holds the URL, else the last component
// of its mount point; none for an unlabelled "/" or when the volume cannot be read.
std::optional<std::string> volumeName(const platform::URL& url);

// True when the URL's path is "/" or the mount point of a real (not pseudo) file system.
bool isDiskURL(const platform::URL& url);

// The file-system type of the volume mounted exactly at the URL ("ext4", "btrfs",
// "apfs"); none for any other path.
std::optional<std::string> diskFormatRaw(const platform::URL& url);

// True when the file system that holds the URL is HFS, HFS+ or APFS.
bool isMacFormatted(const platform::URL& url);
// True for the mount-table types of those file systems.
bool isMacFileSystemType(std::string_view type);
// True for the mount-table types of the file systems Linux keeps its own disks
// in ("ext4", "btrfs", "xfs" ...), as against those of other systems ("vfat",
// "exfat", "ntfs3", "hfsplus") and network and pseudo file systems.
bool isNativeFileSystemType(std::string_view type);

// Identities on Linux (see above).
std::string correctRootBasedPath(std::string_view path);
platform::URL correctRootBasedURL(const platform::URL& url);
std::vector<platform::URL> fixBootVolumeURLs(std::vector<platform::URL> urls);
std::vector<platform::URL> namedBootVolumeURLsToSlashRoot(std::vector<platform::URL> urls);

}  // namespace corvix
