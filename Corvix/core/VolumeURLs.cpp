/*
 * Answers questions about a URL's volume from the shared mount table. Where a question concerns
 * the volume that holds a path, the path is resolved first and the mount covering it is taken;
 * where it concerns a mount point, only a mount at that very path counts. No state of its own
 * outlives a call but the constant URL of "/", and the boot-volume rewrites hand their input
 * straight back.
 */
#include "Corvix/core/VolumeURLs.h"

#include "Corvix/core/URLValues.h"
#include "platform/foundation/BlockDevices.h"
#include "platform/foundation/MountTable.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>

namespace corvix {
namespace {
// realpath fails for a path that does not exist; the text then goes on unchanged, so the table can
// still be asked about it. PATH_MAX bytes is the room realpath needs in a caller's buffer.
std::string resolvedOrGiven(const std::string& path) {
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer) == nullptr) return path;
    return buffer;
}
}  // namespace

std::optional<platform::URL> bootVolumeURL() {
    static const platform::URL root = platform::URL::fileURL("/", true);
    return root;
}

platform::URL disk(const platform::URL& url) {
    const auto volumeURL = volume(url);
    if (!volumeURL) return url;
    // A volume at "/" is answered with the one shared boot URL, so disk() and bootVolumeURL()
    // agree on its form.
    if (volumeURL->path() == "/") return bootVolumeURL().value_or(*volumeURL);
    return *volumeURL;
}

std::optional<std::string> volumeName(const platform::URL& url) {
    if (!url.isFileURL()) return std::nullopt;
    const auto table = platform::MountTable::shared();
    const auto* mount = table->mountFor(resolvedOrGiven(url.path()));
    if (!mount) return std::nullopt;
    // A label that is not empty wins. Without one, a mount at /media/usb gives "usb".
    if (auto label = platform::fileSystemLabel(*mount); label && !label->empty()) return label;
    if (mount->mountPoint == "/") return std::nullopt;
    return platform::URL::fileURL(mount->mountPoint, true).lastPathComponent();
}

bool isDiskURL(const platform::URL& url) {
    const auto path = url.path();
    if (path == "/") return true;
    const auto table = platform::MountTable::shared();
    // The path goes in as given, whereas diskFormatRaw resolves links before it asks.
    const auto* mount = table->entryAt(path);
    return mount && !platform::MountTable::isPseudoFileSystem(mount->fileSystemType);
}

std::optional<std::string> diskFormatRaw(const platform::URL& url) {
    const auto table = platform::MountTable::shared();
    const auto* mount = table->entryAt(resolvedOrGiven(url.path()));
    if (!mount || mount->fileSystemType.empty()) return std::nullopt;
    return mount->fileSystemType;
}

bool isMacFormatted(const platform::URL& url) {
    const auto table = platform::MountTable::shared();
    const auto* mount = table->mountFor(resolvedOrGiven(url.path()));
    return mount && isMacFileSystemType(mount->fileSystemType);
}

bool isMacFileSystemType(std::string_view type) { return type == "hfs" || type == "hfsplus" || type == "apfs"; }

bool isNativeFileSystemType(std::string_view type) {
    static constexpr std::array<std::string_view, 11> kNative = {"ext2", "ext3",  "ext4", "btrfs",  "xfs",     "f2fs",
                                                                 "zfs",  "jfs",   "reiserfs", "bcachefs", "nilfs2"};
    // The match is exact and case-sensitive: "ext4" passes, "EXT4" does not.
    return std::find(kNative.begin(), kNative.end(), type) != kNative.end();
}

std::string correctRootBasedPath(std::string_view path) { return std::string(path); }

platform::URL correctRootBasedURL(const platform::URL& url) { return url; }

std::vector<platform::URL> fixBootVolumeURLs(std::vector<platform::URL> urls) { return urls; }

std::vector<platform::URL> namedBootVolumeURLsToSlashRoot(std::vector<platform::URL> urls) { return urls; }

}  // namespace corvix
