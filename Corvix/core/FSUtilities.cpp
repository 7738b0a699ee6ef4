#include "Corvix/core/FSUtilities.h"

#include "Corvix/core/URLValues.h"
#include "Corvix/stores/LabelTagManager.h"
#include "platform/foundation/AppDirectories.h"
#include "platform/foundation/BlockDevices.h"
#include "platform/foundation/ExtendedAttributes.h"
#include "platform/foundation/SystemLog.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cassert>
#include <climits>
#include <cstdlib>
#include <vector>

namespace corvix {
namespace {
// Folders of the system and of installed software, judged by whole components
// ("/var" holds "/var/log", not "/various"). "/home" is not among them: it holds
// the users' own folders.
constexpr std::array<std::string_view, 18> kSystemPrefixes = {
    "/bin", "/boot", "/dev", "/etc", "/lib", "/lib32", "/lib64", "/libx32", "/lost+found",
    "/opt", "/proc", "/run", "/sbin", "/snap", "/sys", "/tmp", "/usr", "/var"};
// Folders that only hold mount points (the volumes inside them are the user's),
// and "/User", kept from the program's first platform.
constexpr std::array<std::string_view, 5> kSystemRoots = {"/", "/media", "/mnt", "/run/media", "/User"};
// Removable media mounted by udisks on some systems, inside the system's "/run".
constexpr std::string_view kRemovableMediaFolder = "/run/media";
// The installed applications' desktop entries lie inside system folders; they are
// what the user launches, not system files.
constexpr std::array<std::string_view, 4> kApplicationFolders = {
    "/usr/share/applications", "/usr/local/share/applications", "/var/lib/flatpak/exports/share/applications",
    "/var/lib/snapd/desktop/applications"};

bool startsWithComponents(std::string_view path, std::string_view base) {
    return platform::pathIsInside(path, base);
}

std::optional<std::string> resolvedPath(const std::string& path) {
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer) == nullptr) return std::nullopt;
    return std::string(buffer);
}

bool entryExists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The non-empty components of a path, in order ("/" has none).
std::vector<std::string_view> pathComponents(std::string_view path) {
    std::vector<std::string_view> components;
    std::size_t start = 0;
    while (start < path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) components.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return components;
}

constexpr std::size_t componentCount(std::string_view path) {
    std::size_t count = 0;
    for (std::size_t index = 0; index < path.size(); ++index) {
        if (path[index] != '/' && (index == 0 || path[index - 1] == '/')) ++count;
    }
    return count;
}

// The most components of a system folder or root ("/run/media" has two).
constexpr std::size_t kMostSystemFolderComponents = [] {
    std::size_t most = 0;
    for (auto folder : kSystemPrefixes) most = std::max(most, componentCount(folder));
    for (auto folder : kSystemRoots) most = std::max(most, componentCount(folder));
    return most;
}();

// The path as "/" and its non-empty components joined by "/".
std::string joinedComponents(std::string_view path) {
    std::string joinedPath = "/";
    for (const auto component : pathComponents(path)) {
        if (joinedPath.size() > 1) joinedPath += '/';
        joinedPath += component;
    }
    return joinedPath;
}

std::string joined(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (path.empty() || path.back() != '/') path.push_back('/');
    path += name;
    return path;
}
}  // namespace

std::string pathExtension(std::string_view path) {
    const auto name = lastPathComponent(path);
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

std::string lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path == "/") return "/";
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string deletingLastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path == "/") return "/";
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

FSUtilities::FSUtilities() = default;

FSUtilities& FSUtilities::shared() {
    static FSUtilities instance;
    return instance;
}

std::string FSUtilities::userHomeDirectory() { return platform::xdg::homeDirectory().string(); }

const std::vector<LabelColor>& FSUtilities::fileLabelColors() {
    static const std::vector<LabelColor> colors = {
        {"Gray", 0x8E, 0x8E, 0x93},   {"Green", 0x34, 0xC7, 0x59}, {"Purple", 0xAF, 0x52, 0xDE},
        {"Blue", 0x00, 0x7A, 0xFF},   {"Yellow", 0xFF, 0xCC, 0x00}, {"Red", 0xFF, 0x3B, 0x30},
        {"Orange", 0xFF, 0x95, 0x00},
    };
    return colors;
}

std::vector<LabelColor> FSUtilities::colorsForFile(const platform::URL& url) {
    std::vector<LabelColor> colors;
    for (const auto& tag : LabelTagManager::shared().labels(url)) {
        for (const auto& label : fileLabelColors()) {
            if (label.name == tag) {
                colors.push_back(label);
                break;
            }
        }
    }
    return colors;
}

std::vector<std::string> FSUtilities::listExtendedAttributes(const std::string& path) {
    return platform::listExtendedAttributes(path);
}

bool FSUtilities::isHidden(std::string_view path) {
    return isInsideOSDirectory(path, {}) || isInvisibleOrInsidePackage(path, 0);
}

bool FSUtilities::isHiddenInSearchOf(std::string_view searchedFolder, std::string_view path) {
    while (searchedFolder.size() > 1 && searchedFolder.back() == '/') searchedFolder.remove_suffix(1);
    assert(startsWithComponents(path, searchedFolder));
    // Asked for every item of a search: a system folder counts only strictly
    // inside the searched folder, so below a folder as deep as the deepest of
    // them (a home, the temporary folder's "/tmp/x") none can.
    const auto depth = componentCount(searchedFolder);
    return (depth < kMostSystemFolderComponents && isInsideOSDirectory(path, searchedFolder)) ||
           isInvisibleOrInsidePackage(path, depth);
}

bool FSUtilities::isInsideOSDirectory(std::string_view path, std::string_view searchedFolder) {
    // The searched folder itself, and every folder that holds it, is the user's choice.
    const auto counts = [searchedFolder](std::string_view systemFolder) {
        return searchedFolder.empty() || (systemFolder != searchedFolder && startsWithComponents(systemFolder, searchedFolder));
    };
    if (startsWithComponents(path, kRemovableMediaFolder) && path.size() > kRemovableMediaFolder.size()) return false;
    for (auto folder : kApplicationFolders) {
        if (startsWithComponents(path, folder) && path.size() > folder.size()) return false;
    }
    for (auto prefix : kSystemPrefixes) {
        if (startsWithComponents(path, prefix) && counts(prefix)) return true;
    }
    for (auto root : kSystemRoots) {
        if (path == root && counts(root)) return true;
    }
    return false;
}

std::optional<bool> FSUtilities::packageExtensionCacheItem(std::string_view extension) const {
    std::shared_lock lock(packageExtensionMutex_);
    const auto found = packageExtensionCache_.find(extension);
    if (found == packageExtensionCache_.end()) return std::nullopt;
    return found->second;
}

bool FSUtilities::isPackageByExtension(std::string_view folder, std::string_view extension) {
    if (const auto cached = packageExtensionCacheItem(extension)) return *cached;
    // The answer for the first folder with this extension stands for all later
    // ones; two threads may both ask, and the later answer stays.
    const auto isPackage = value<bool>(platform::URL::fileURL(joinedComponents(folder), true), URLValues::isPackageKey).value_or(false);
    std::unique_lock lock(packageExtensionMutex_);
    packageExtensionCache_.insert_or_assign(std::string(extension), isPackage);
    return isPackage;
}

bool FSUtilities::isInvisibleOrInsidePackage(std::string_view path, std::size_t componentsPassedOver) {
    // Every item of a search passes here: the components are read in place, and
    // the folder's path text is made only for an extension not seen before.
    std::size_t index = 0;  // among the non-empty components
    for (std::size_t start = 0; start < path.size();) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start && index++ >= componentsPassedOver) {
            const auto component = path.substr(start, end - start);
            if (component.front() == '.') return true;
            if (const auto dot = component.rfind('.'); dot != std::string_view::npos) {
                const auto extension = component.substr(dot + 1);
                if (extension == "framework") return true;
                // Only what lies inside a package is left out, not the package itself.
                const bool isLast = path.find_first_not_of('/', end) == std::string_view::npos;
                if (!isLast && isPackageByExtension(path.substr(0, end), extension)) return true;
            }
        }
        start = end + 1;
    }
    return false;
}

bool FSUtilities::hasPackageExtension(std::string_view path) {
    const auto extension = pathExtension(path);
    if (extension.empty()) return false;
    return isPackageByExtension(path, extension);
}

bool FSUtilities::isBackupDisk(const platform::URL& volumeURL) {
    const auto root = volumeURL.path();
    return entryExists(joined(root, "Backups.backupdb")) || entryExists(joined(root, "backup_manifest.plist"));
}

std::string FSUtilities::diskPathFromFullPath(std::string_view path) {
    return diskPathFromFullPath(path, *platform::MountTable::shared());
}

std::string FSUtilities::diskPathFromFullPath(std::string_view path, const platform::MountTable& table) {
    const auto* mount = table.mountFor(path);
    return mount ? mount->mountPoint : std::string("/");
}

std::optional<platform::URL> FSUtilities::diskURLFromFullPath(std::string_view path) {
    return platform::URL::fileURL(diskPathFromFullPath(path), true);
}

std::string FSUtilities::diskKeyName(const platform::MountEntry& mount, const std::string& deviceLinks) {
    if (auto label = platform::fileSystemLabel(mount, deviceLinks); label && !label->empty()) return *label;
    if (auto uuid = platform::fileSystemUUID(mount, deviceLinks); uuid && !uuid->empty()) return *uuid;
    // A device node or a network source names the file system from run to run;
    // "tmpfs" and the like name only a kind, so the mount point stands in.
    const bool sourceNamesDevice = mount.source.starts_with("/") ||
                                   (platform::MountTable::isNetworkFileSystem(mount.fileSystemType) &&
                                    !mount.source.empty());
    return sourceNamesDevice ? mount.source : mount.mountPoint;
}

std::string FSUtilities::keyForDisk(const platform::URL& url) {
    if (!url.isFileURL()) return {};
    const auto resolved = resolvedPath(url.path());
    if (!resolved) return {};
    const auto table = platform::MountTable::shared();
    const auto* mount = table->mountFor(*resolved);
    if (!mount) return {};
    struct statvfs info {};
    if (::statvfs(resolved->c_str(), &info) != 0) return {};
    const auto capacity = static_cast<unsigned long long>(info.f_blocks) * info.f_frsize;
    const std::string kind = mount->fileSystemType.empty() ? std::string("unknown") : mount->fileSystemType;
    return diskKeyName(*mount) + " " + std::to_string(capacity) + " " + kind;
}

bool FSUtilities::diskKeysAreEqual(std::string_view first, std::string_view second) {
    return !first.empty() && first == second;
}

std::optional<bool> FSUtilities::isDiskAPFS(const std::string& path) {
    const auto resolved = resolvedPath(path);
    if (!resolved) return std::nullopt;
    const auto table = platform::MountTable::shared();
    const auto* mount = table->mountFor(*resolved);
    if (!mount || mount->fileSystemType.empty()) return std::nullopt;
    return mount->fileSystemType == "apfs";
}

namespace {

// The file system's figures of the volume whose root the URL is; none for any other path.
std::optional<struct statvfs> volumeStatistics(const platform::URL& volumeURL) {
    const auto resolved = resolvedPath(volumeURL.path());
    if (!resolved || !platform::MountTable::shared()->entryAt(*resolved)) return std::nullopt;
    struct statvfs info {};
    if (::statvfs(resolved->c_str(), &info) != 0) return std::nullopt;
    return info;
}

}  // namespace

std::optional<VolumeSpace> FSUtilities::volumeSpace(const platform::URL& volumeURL) {
    const auto info = volumeStatistics(volumeURL);
    if (!info) return std::nullopt;
    const std::uint64_t unit = info->f_frsize != 0 ? info->f_frsize : info->f_bsize;
    return VolumeSpace{static_cast<std::uint64_t>(info->f_blocks) * unit, static_cast<std::uint64_t>(info->f_bavail) * unit};
}

std::optional<VolumeObjectCounts> FSUtilities::volumeObjectCounts(const platform::URL& volumeURL) {
    const auto info = volumeStatistics(volumeURL);
    if (!info || info->f_files == 0) return std::nullopt;
    VolumeObjectCounts counts;
    counts.objects = static_cast<std::int64_t>(info->f_files - info->f_ffree);
    return counts;
}

std::string FSUtilitiesDiskKeyCache::keyForDisk(const platform::URL& url) {
    const auto volumePath = FSUtilities::diskPathFromFullPath(url.path());
    if (const auto found = diskKeyCache.find(volumePath); found != diskKeyCache.end()) return found->second;
    auto key = FSUtilities::keyForDisk(platform::URL::fileURL(volumePath, true));
    diskKeyCache.emplace(volumePath, key);
    return key;
}

}  // namespace corvix
