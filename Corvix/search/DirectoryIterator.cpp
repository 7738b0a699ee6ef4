#include "Corvix/search/DirectoryIterator.h"

#include "Corvix/core/Logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <string>

namespace corvix {
namespace {
FileSystemID fileSystemID(std::uint32_t deviceMajor, std::uint32_t deviceMinor) {
    FileSystemID id;
    id.val[0] = static_cast<std::int32_t>(deviceMajor);
    id.val[1] = static_cast<std::int32_t>(deviceMinor);
    return id;
}

// Folders are listed as given, "/" included; one trailing "/" is dropped elsewhere.
std::string_view folderPathOf(std::string_view path) {
    if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}
}  // namespace

DirectoryIterator::DirectoryIterator() : reader_(attrBufferSize), user_(::geteuid()) {}

DirectoryIterator::Listing DirectoryIterator::contentsOfDirectoryAtPath(std::string_view path, const std::function<bool()>&) {
    return filteredContentsOfDirectoryAtPath(path, [](std::string_view, bool) { return Need::attributes; });
}

DirectoryIterator::Listing DirectoryIterator::contentsOfDirectoryAtPath_galb(std::string_view path,
                                                                            const std::function<bool()>& hasCanceled) {
    return contentsOfDirectoryAtPath(path, hasCanceled);
}

namespace {

// Adds the entry `name` of the listed folder to `listing` as the test asks
// (or as `decided`, where the caller has asked it already); `statName` names
// it for a status call relative to `at`. `inode` is none for an entry known
// from a record.
void takeEntry(DirectoryIterator::Listing& listing, const std::string& folder, const DirectoryIterator::EntryTest& test,
               std::string_view name, platform::EntryType type, std::optional<std::uint64_t> inode, int at,
               const char* statName, std::optional<DirectoryIterator::Need> decided = std::nullopt) {
    using Need = DirectoryIterator::Need;
    platform::EntryAttributes attributes;
    bool haveAttributes = false;
    if (type == platform::EntryType::unknown) {
        if (platform::statEntry(at, statName, platform::kEntryAllAttributes, attributes) != 0) return;
        haveAttributes = true;
        type = attributes.type;
    }
    if (type != platform::EntryType::regularFile && type != platform::EntryType::directory) return;
    const bool isDirectory = type == platform::EntryType::directory;
    const Need need = decided ? *decided : test(name, isDirectory);
    if (need == Need::skip) return;
    if (need == Need::attributes && !haveAttributes) {
        const int error = platform::statEntry(at, statName, platform::kEntryAllAttributes, attributes);
        if (error == ENOENT) return;  // gone since the listing was read
        // Refused (a folder readable but not searchable): the record keeps its defaults.
        haveAttributes = error == 0;
        if (haveAttributes && attributes.type != type) return;  // replaced by something else meanwhile
    }
    FSItemAndAttrs item;
    item.name.assign(name);
    item.fullPath = FSItemAndAttrs::makeFullPath(folder, name);
    item.isDirectory = isDirectory;
    item.object = inode;
    item.fileSystem = listing.fileSystem;
    if (need == Need::attributes && haveAttributes) {
        item.fileSize = isDirectory ? 0 : attributes.size;
        item.modifyTime = attributes.modifyTime;
        item.accessTime = attributes.accessTime;
        item.createTime = attributes.createTime;
        item.object = attributes.inode;
        item.fileSystem = fileSystemID(attributes.deviceMajor, attributes.deviceMinor);
    }
    listing.items.push_back(std::move(item));
}

void takeKnownEntry(DirectoryIterator::Listing& listing, const std::string& folder,
                    const DirectoryIterator::EntryTest& test, const DirectoryIterator::KnownEntry& entry, int folderFd,
                    std::optional<DirectoryIterator::Need> decided = std::nullopt) {
    takeEntry(listing, folder, test, entry.name,
              entry.isDirectory ? platform::EntryType::directory : platform::EntryType::regularFile, std::nullopt,
              folderFd, entry.name.data(), decided);
}

// Looks at the known folder (`relativePath` from `at`) by its path rather
// than opening it, which costs three times as much, unless another thread has
// looked already or is looking (then this one looks for itself, not waiting).
std::optional<FileSystemID> seeKnownFolder(const DirectoryIterator::KnownContents& known, uid_t user, int at,
                                           const char* relativePath) {
    using Freshness = DirectoryIterator::Freshness;
    FileSystemID seenFileSystem;
    switch (known.seen(seenFileSystem)) {
        case Freshness::current: return seenFileSystem;
        case Freshness::stale: return std::nullopt;
        case Freshness::unchecked: break;
    }
    const bool mine = known.look && known.look->claim();
    const auto fileSystem = DirectoryIterator::lookAtKnownFolder(at, relativePath, known.modificationSeconds, user);
    if (mine) known.look->publish(fileSystem);
    return fileSystem;
}

// The listing of `folder` from its known entries where none of them needs a
// status call: none unless the folder is still the one they were recorded
// for, with the date they were recorded at, and a listing of it would be read
// (it may be opened for reading). The folder is not entered through a link,
// however it was named.
std::optional<DirectoryIterator::Listing> knownListing(const std::string& folder,
                                                       const DirectoryIterator::KnownContents& known,
                                                       const DirectoryIterator::EntryTest& test, uid_t user,
                                                       int at, const char* relativePath,
                                                       std::vector<DirectoryIterator::Need>& needs) {
    // Each entry's test is asked once: a name search's test is its hot path.
    needs.clear();
    for (const auto& entry : known.entries) {
        needs.push_back(test(entry.name, entry.isDirectory));
        if (needs.back() == DirectoryIterator::Need::attributes) return std::nullopt;
    }
    const auto fileSystem = seeKnownFolder(known, user, at, relativePath);
    if (!fileSystem) return std::nullopt;
    DirectoryIterator::Listing listing;
    listing.fileSystem = fileSystem;
    listing.items.reserve(known.entries.size());
    for (std::size_t i = 0; i < known.entries.size(); ++i) {
        takeKnownEntry(listing, folder, test, known.entries[i], AT_FDCWD, needs[i]);
    }
    return listing;
}

}  // namespace

DirectoryIterator::Freshness DirectoryIterator::SharedLook::seen(FileSystemID& fileSystem) const {
    switch (state_.load(std::memory_order_acquire)) {
        case kCurrent: fileSystem = fileSystem_; return Freshness::current;
        case kStale: return Freshness::stale;
        default: return Freshness::unchecked;
    }
}

bool DirectoryIterator::SharedLook::claim() {
    std::uint8_t unclaimed = kUnclaimed;
    return state_.load(std::memory_order_relaxed) == kUnclaimed &&
           state_.compare_exchange_strong(unclaimed, kClaimed, std::memory_order_relaxed);
}

void DirectoryIterator::SharedLook::publish(const std::optional<FileSystemID>& fileSystem) {
    if (fileSystem) fileSystem_ = *fileSystem;
    state_.store(fileSystem ? kCurrent : kStale, std::memory_order_release);
}

std::optional<FileSystemID> DirectoryIterator::lookAtKnown(const std::string& folder, const KnownContents& known) const {
    const bool below = anchor_ >= 0 && folder.size() > anchorPrefix_.size() && folder.starts_with(anchorPrefix_);
    return seeKnownFolder(known, user_, below ? anchor_ : AT_FDCWD,
                          below ? folder.c_str() + anchorPrefix_.size() : folder.c_str());
}

std::optional<FileSystemID> DirectoryIterator::lookAtKnownFolder(int at, const char* relativePath,
                                                                 std::int64_t modificationSeconds, uid_t user) {
    struct statx status {};
    constexpr int kFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC;
    if (::statx(at, relativePath, kFlags, STATX_TYPE | STATX_MODE | STATX_UID | STATX_MTIME, &status) != 0 ||
        !S_ISDIR(status.stx_mode) || static_cast<std::int64_t>(status.stx_mtime.tv_sec) != modificationSeconds) {
        return std::nullopt;
    }
    // The owner's bits decide for the owner, access lists or not; anyone else
    // asks the kernel.
    const bool readable = status.stx_uid == user ? (status.stx_mode & S_IRUSR) != 0
                                                 : ::faccessat(at, relativePath, R_OK, AT_EACCESS) == 0;
    if (!readable) return std::nullopt;
    return fileSystemID(status.stx_dev_major, status.stx_dev_minor);
}

DirectoryIterator::Listing DirectoryIterator::filteredContentsOfDirectoryAtPath(std::string_view path, const EntryTest& test,
                                                                              bool followSymlinkAtPath,
                                                                              const KnownContents* known) {
    Listing listing;
    const std::string folder(folderPathOf(path));
    if (folder.empty()) return listing;
    const bool maybeKnown = known && known->modificationSeconds != 0;
    if (maybeKnown) {
        const bool below = anchor_ >= 0 && folder.size() > anchorPrefix_.size() && folder.starts_with(anchorPrefix_);
        const int at = below ? anchor_ : AT_FDCWD;
        const char* relativePath = below ? folder.c_str() + anchorPrefix_.size() : folder.c_str();
        if (auto fromRecords = knownListing(folder, *known, test, user_, at, relativePath, needs_)) return std::move(*fromRecords);
    }
    if (const int error = reader_.open(folder.c_str(), followSymlinkAtPath); error != 0) {
        LogFunc("open error: " + folder + " " + std::to_string(error));
        listing.error = error;
        return listing;
    }
    struct stat status {};
    const bool haveStatus = ::fstat(reader_.fd(), &status) == 0;
    if (haveStatus) listing.fileSystem = fileSystemID(major(status.st_dev), minor(status.st_dev));
    const int fd = reader_.fd();
    if (maybeKnown && haveStatus && static_cast<std::int64_t>(status.st_mtim.tv_sec) == known->modificationSeconds) {
        // Opened for the entries' status calls: only the reading is saved.
        listing.items.reserve(known->entries.size());
        for (const auto& entry : known->entries) takeKnownEntry(listing, folder, test, entry, fd);
    } else {
        listing.items.reserve(128);
        listing.error = reader_.forEach([&](const platform::DirectoryEntry& entry) {
            takeEntry(listing, folder, test, entry.name, entry.type, entry.inode, fd, entry.name.data());
        });
    }
    reader_.close();
    return listing;
}

void DirectoryIterator::checkKnownFoldersBelow(int descriptor, std::string_view folder) {
    anchor_ = descriptor;
    anchorPrefix_.assign(folderPathOf(folder));
    if (anchorPrefix_.empty() || anchorPrefix_.back() != '/') anchorPrefix_.push_back('/');
}

DirectoryIterator::URLContents DirectoryIterator::urlContentsOfDirectory(const platform::URL& folder) {
    // On Linux the boot volume is "/" itself, so no path stands in for another here.
    URLContents contents;
    const std::string path(folderPathOf(folder.path()));
    if (path.empty()) return contents;
    platform::DirectoryReader reader(attrBufferSize);
    if (reader.open(path.c_str()) != 0) return contents;
    const int fd = reader.fd();
    reader.forEach([&](const platform::DirectoryEntry& entry) {
        platform::EntryType type = entry.type;
        if (type == platform::EntryType::unknown) {
            platform::EntryAttributes attributes;
            if (platform::statEntry(fd, entry.name.data(), platform::kEntryTypeOnly, attributes) != 0) return;  // unreadable: skipped
            type = attributes.type;
        }
        const bool isDirectory = type == platform::EntryType::directory;
        auto url = platform::URL::fileURL(FSItemAndAttrs::makeFullPath(path, entry.name), isDirectory);
        (isDirectory ? contents.directories : contents.files).push_back(std::move(url));
    });
    return contents;
}

}  // namespace corvix
