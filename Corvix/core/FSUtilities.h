#pragma once
// Where an item lies: system locations, invisible items and packages; the user's
// real home folder; label colours and attribute names of single files; and the
// volume helpers: the volume a path is on, disk keys, file-system facts.
//
// On Linux "/" is the boot volume and the volumes are the mount points of real
// file systems; a path names its volume through the mount table (the innermost
// mount that holds it), never through the path's own form.

#include "Corvix/core/Locks.h"
#include "platform/foundation/MountTable.h"
#include "platform/foundation/URL.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvix {

// Path text with the platform's rules; no file-system access.
// The text after the last "." of the last component, "" when none (".bashrc" has none).
std::string pathExtension(std::string_view path);
// The last component ("/a/b/" gives "b", "/" gives "/").
std::string lastPathComponent(std::string_view path);
// The path without its last component ("/a/b" gives "/a", "/a" gives "/", "a" gives "").
std::string deletingLastPathComponent(std::string_view path);

// One of the colour labels: tags named after these colours show as labels.
struct LabelColor {
    std::string_view name;
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const LabelColor&) const = default;
};

// How large a volume is and how much of it the user may still fill, in bytes.
struct VolumeSpace {
    std::uint64_t capacity = 0;
    std::uint64_t available = 0;
};

struct VolumeObjectCounts {
    std::int64_t objects = 0;
    // Linux file systems count inodes only; files and folders are not told apart.
    std::optional<std::int64_t> files;
    std::optional<std::int64_t> dirs;
};

class FSUtilities {
public:
    FSUtilities();
    FSUtilities(const FSUtilities&) = delete;
    FSUtilities& operator=(const FSUtilities&) = delete;

    // Created once, on first use from any thread; kept for the run.
    static FSUtilities& shared();

    // True for items in system locations, invisible items (a component starting
    // with ".") and items inside packages. Any thread.
    bool isHidden(std::string_view path);
    // Whether a search of the folder `searchedFolder` leaves out the item at `path`
    // as isHidden() would, judged only by what lies below that folder. A folder
    // the user chose is searched wherever it lies (under /tmp, in a hidden folder,
    // inside a package), and so is all it holds but the system folders, invisible
    // items and packages inside it: a search of "/" leaves out /usr, a search of
    // /usr does not. Requires: `path` lies in `searchedFolder` by whole components.
    // Any thread.
    bool isHiddenInSearchOf(std::string_view searchedFolder, std::string_view path);
    // Whether the path's own extension is known as a package extension. Any thread.
    bool hasPackageExtension(std::string_view path);

    // The current user's home folder, read on every call: $HOME when it is an
    // absolute path (what the user's session says, as for every other program),
    // else the password database entry, else "/" (logged once).
    static std::string userHomeDirectory();
    // The colours of the file's tags that are colour labels, in tag order.
    static std::vector<LabelColor> colorsForFile(const platform::URL& url);
    // The item's extended-attribute names in file-system order; empty on failure.
    static std::vector<std::string> listExtendedAttributes(const std::string& path);
    // The colour labels in label order ("Gray" ... "Orange").
    static const std::vector<LabelColor>& fileLabelColors();

    // True when the volume root holds "Backups.backupdb" or "backup_manifest.plist".
    static bool isBackupDisk(const platform::URL& volumeURL);
    // The mount point of the innermost mounted file system that holds the path
    // (by the mount table only; the path itself is not examined); "/" when the
    // table cannot be read.
    static std::string diskPathFromFullPath(std::string_view path);
    static std::string diskPathFromFullPath(std::string_view path, const platform::MountTable& table);
    static std::optional<platform::URL> diskURLFromFullPath(std::string_view path);
    // The disk key of the volume that holds the item: its name (file-system label,
    // else file-system UUID, else device), a blank, its capacity in bytes, a blank
    // and its file-system type ("unknown" when not told). Empty only when the item
    // is on no readable volume (it does not exist, or statvfs fails).
    static std::string keyForDisk(const platform::URL& url);
    // The name part of a disk key for a mount. `deviceLinks` holds udev's
    // "by-label" and "by-uuid" folders.
    static std::string diskKeyName(const platform::MountEntry& mount, const std::string& deviceLinks = "/dev/disk");
    // Equal, non-empty keys: an empty key names no volume and equals nothing.
    static bool diskKeysAreEqual(std::string_view first, std::string_view second);
    // True when the file system holding the path is APFS; none when the path is on
    // no known mount or the type is not told.
    static std::optional<bool> isDiskAPFS(const std::string& path);
    // Used inodes of the volume whose root the URL is; none for any other path or
    // when the file system does not count them.
    static std::optional<VolumeObjectCounts> volumeObjectCounts(const platform::URL& volumeURL);
    // The space of the volume whose root the URL is; none for any other path or
    // when the file system does not tell.
    static std::optional<VolumeSpace> volumeSpace(const platform::URL& volumeURL);

private:
    // Only system folders that lie strictly inside `searchedFolder` count; with
    // an empty `searchedFolder`, every one does.
    static bool isInsideOSDirectory(std::string_view path, std::string_view searchedFolder);
    // Only the components after the first `componentsPassedOver` are judged.
    bool isInvisibleOrInsidePackage(std::string_view path, std::size_t componentsPassedOver);
    std::optional<bool> packageExtensionCacheItem(std::string_view extension) const;
    // Whether folders with the extension are packages, judged by `folder` (a path as
    // given, its components joined only then) the first time.
    bool isPackageByExtension(std::string_view folder, std::string_view extension);

    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    // Extension (case as found) -> whether the first folder examined with it was
    // a package. Read by every search thread for every item, written rarely.
    mutable std::shared_mutex packageExtensionMutex_;
    std::unordered_map<std::string, bool, TextHash, std::equal_to<>> packageExtensionCache_;
};

// Disk keys for a batch of paths, computed once per volume. Owned by one caller
// on one thread.
struct FSUtilitiesDiskKeyCache {
    std::unordered_map<std::string, std::string> diskKeyCache;  // volume path -> key ("" included)
    std::string keyForDisk(const platform::URL& url);
};

}  // namespace corvix
