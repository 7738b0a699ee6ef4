/*
 * Answers single questions about a file URL from the file system and the mount table.
 * fetchResourceValue() first makes sure with lstat that the item exists, so even answers taken
 * from the name alone are none for an absent item. Links are described as themselves, except that
 * the writable and volume answers follow them.
 */
#include "Corvix/core/URLValues.h"

#include "platform/foundation/MountTable.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace corvix {
namespace {
// The mount table is searched by path, so links must be resolved first: a link in /home to /mnt/x
// belongs to the volume of /mnt/x. A dangling link gives none.
std::optional<std::string> resolvedPath(const platform::URL& url) {
    char buffer[PATH_MAX];
    if (::realpath(url.path().c_str(), buffer) == nullptr) return std::nullopt;
    return std::string(buffer);
}
}  // namespace

bool isReachable(const platform::URL& url) {
    if (!url.isFileURL()) return false;
    struct stat info {};
    return ::lstat(url.path().c_str(), &info) == 0;
}

std::optional<URLResourceValue> fetchResourceValue(const platform::URL& url, URLValues key) {
    if (!url.isFileURL()) return std::nullopt;
    const std::string path = url.path();
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;

    switch (key) {
    case URLValues::customIconKey:
    case URLValues::effectiveIconKey:
        return std::nullopt;
    case URLValues::isDirectoryKey:
        return S_ISDIR(info.st_mode);
    case URLValues::isHiddenKey: {
        const auto name = url.lastPathComponent();
        // The length test keeps a lone "." from counting as hidden.
        return name.size() > 1 && name.front() == '.';
    }
    case URLValues::isPackageKey:
        return false;  // Linux presents no folder as a single document
    case URLValues::isVolumeKey: {
        // The root has no parent folder on another device to compare with, so it is answered ahead
        // of the test.
        if (path == "/") return true;
        struct stat parent {};
        if (::stat(url.deletingLastPathComponent().path().c_str(), &parent) != 0) return std::nullopt;
        // A folder whose device number differs from its parent's is taken as the top of a mounted
        // file system.
        return S_ISDIR(info.st_mode) && parent.st_dev != info.st_dev;
    }
    case URLValues::isWritableKey:
        return ::access(path.c_str(), W_OK) == 0;
    case URLValues::localizedNameKey:
        return url.lastPathComponent();
    case URLValues::parentDirectoryURLKey:
        return url.deletingLastPathComponent();
    case URLValues::volumeIsLocalKey:
    case URLValues::volumeIsReadOnlyKey:
    case URLValues::volumeLocalizedFormatDescriptionKey:
    case URLValues::volumeURLKey: {
        const auto resolved = resolvedPath(url);
        if (!resolved) return std::nullopt;
        const auto table = platform::MountTable::shared();
        const auto* mount = table->mountFor(*resolved);
        if (!mount) return std::nullopt;
        if (key == URLValues::volumeIsLocalKey) return !platform::MountTable::isNetworkFileSystem(mount->fileSystemType);
        if (key == URLValues::volumeIsReadOnlyKey) return mount->isReadOnly();
        if (key == URLValues::volumeLocalizedFormatDescriptionKey) return mount->fileSystemType;
        return platform::URL::fileURL(mount->mountPoint, true);
    }
    }
    // Every case above returns, so only a value outside the enumeration gets here.
    return std::nullopt;
}

}  // namespace corvix
