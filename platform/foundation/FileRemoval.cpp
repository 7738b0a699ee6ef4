#include "platform/foundation/FileRemoval.h"

#include "platform/foundation/FileDescriptor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace platform {
namespace {

// The facts the walk needs of a folder it opened, from the open descriptor.
struct FolderIdentity {
    std::uint64_t inode = 0;
    std::uint32_t deviceMajor = 0;
    std::uint32_t deviceMinor = 0;
    std::optional<std::uint64_t> mountID;  // none on kernels that do not report it
    bool isMountRoot = false;

    bool sameFolder(const FolderIdentity& other) const {
        return inode == other.inode && deviceMajor == other.deviceMajor && deviceMinor == other.deviceMinor;
    }
    bool onSameMount(const FolderIdentity& other) const {
        if (mountID && other.mountID) return *mountID == *other.mountID;
        return deviceMajor == other.deviceMajor && deviceMinor == other.deviceMinor;
    }
};

int identify(int fd, const char* name, int flags, FolderIdentity& identity) {
    struct statx info {};
    if (::statx(fd, name, flags | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_INO | STATX_MNT_ID, &info) != 0) return errno;
    identity.inode = info.stx_ino;
    identity.deviceMajor = info.stx_dev_major;
    identity.deviceMinor = info.stx_dev_minor;
    identity.mountID = (info.stx_mask & STATX_MNT_ID) != 0 ? std::optional<std::uint64_t>(info.stx_mnt_id) : std::nullopt;
    // A bind mount of a folder of the same file system has the same device; the
    // mount-root attribute tells it apart.
    identity.isMountRoot = (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
                           (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    return 0;
}

// Every call is relative to an open folder (openat, unlinkat), so a folder that
// is renamed or replaced by a link while the walk runs can never lead it
// outside the tree it started in.
//
// One folder being emptied. Only the deepest folders keep their listing open,
// so a tree of any depth needs a bounded number of descriptors; a folder whose
// listing was closed is opened again through ".." of its child, checked to be
// the same folder, and listed from its start (what was removed is gone from it).
struct Folder {
    DIR* listing = nullptr;
    FolderIdentity identity;
    std::string name;                 // within its parent
    std::size_t parentPathLength = 0;  // of the walk's path text before this folder was entered
};

constexpr std::size_t kMaxOpenListings = 48;

class Walk {
public:
    Walk(int parentFd, std::string itemName, std::string itemPath)
        : parentFd_(parentFd), itemName_(std::move(itemName)), path_(std::move(itemPath)) {}
    ~Walk() {
        for (auto& folder : folders_) {
            if (folder.listing) ::closedir(folder.listing);
        }
    }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    std::optional<RemovalFailure> removeFolder(const FolderIdentity& parent);

private:
    std::optional<RemovalFailure> failure(int error, std::string_view name = {}) const {
        std::string where = path_;
        if (!name.empty()) where.append("/").append(name);
        return RemovalFailure{std::move(where), error};
    }
    // Opens `name` in the innermost folder as a new innermost folder. Answers
    // 0, ENOENT (gone), ENOTDIR (not a folder now) or the failure's errno.
    int enter(int fd, const char* name);
    std::optional<RemovalFailure> removeEntry(int fd, const char* name, unsigned char type);
    // Closes the innermost folder and removes it from its parent.
    std::optional<RemovalFailure> leave();

    const int parentFd_;
    const std::string itemName_;
    std::string path_;  // of the innermost folder, for the failure's text
    FolderIdentity top_;  // the item's folder; its parent until that is entered
    std::vector<Folder> folders_;
    std::size_t firstOpen_ = 0;
};

int Walk::enter(int fd, const char* name) {
    const int child = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) return errno == ELOOP ? ENOTDIR : errno;  // ELOOP: a link now stands there
    FolderIdentity identity;
    if (const int error = identify(child, "", AT_EMPTY_PATH, identity); error != 0) {
        ::close(child);
        return error;
    }
    // Opening a mount point opens the root of what is mounted there.
    if (identity.isMountRoot || !identity.onSameMount(top_)) {
        ::close(child);
        return EBUSY;
    }
    DIR* listing = ::fdopendir(child);
    if (!listing) {
        const int error = errno;
        ::close(child);
        return error;
    }
    if (folders_.size() - firstOpen_ >= kMaxOpenListings) {
        ::closedir(folders_[firstOpen_].listing);
        folders_[firstOpen_].listing = nullptr;
        ++firstOpen_;
    }
    if (folders_.empty()) top_ = identity;
    folders_.push_back(Folder{listing, identity, name, path_.size()});
    if (folders_.size() > 1) path_.append("/").append(name);
    return 0;
}

std::optional<RemovalFailure> Walk::removeEntry(int fd, const char* name, unsigned char type) {
    if (type != DT_DIR) {
        if (::unlinkat(fd, name, 0) == 0 || errno == ENOENT) return std::nullopt;
        // The entry's type was unknown or out of date: it is a folder.
        if (errno != EISDIR) return failure(errno, name);
    }
    const int error = enter(fd, name);
    if (error == 0 || error == ENOENT) return std::nullopt;
    if (error == ENOTDIR) {  // replaced by a file or a link meanwhile
        if (::unlinkat(fd, name, 0) == 0 || errno == ENOENT) return std::nullopt;
        return failure(errno, name);
    }
    return failure(error, name);
}

std::optional<RemovalFailure> Walk::leave() {
    Folder finished = std::move(folders_.back());
    folders_.pop_back();
    path_.resize(finished.parentPathLength);
    if (folders_.empty()) {
        ::closedir(finished.listing);
        if (::unlinkat(parentFd_, itemName_.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return std::nullopt;
        return failure(errno);
    }
    Folder& parent = folders_.back();
    if (!parent.listing) {
        const int fd = ::openat(::dirfd(finished.listing), "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        FolderIdentity identity;
        int error = fd < 0 ? errno : identify(fd, "", AT_EMPTY_PATH, identity);
        // The tree was moved under the walk: stop rather than delete elsewhere.
        if (error == 0 && !identity.sameFolder(parent.identity)) error = ESTALE;
        if (error == 0 && !(parent.listing = ::fdopendir(fd))) error = errno;
        if (error != 0) {
            if (fd >= 0) ::close(fd);
            ::closedir(finished.listing);
            return failure(error);
        }
        firstOpen_ = folders_.size() - 1;
    }
    ::closedir(finished.listing);
    if (::unlinkat(::dirfd(parent.listing), finished.name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) {
        return std::nullopt;
    }
    return failure(errno, finished.name);
}

std::optional<RemovalFailure> Walk::removeFolder(const FolderIdentity& parent) {
    top_ = parent;  // the item's own folder must lie on its parent's mount
    const int error = enter(parentFd_, itemName_.c_str());
    if (error == ENOENT) return std::nullopt;
    if (error == ENOTDIR) {
        if (::unlinkat(parentFd_, itemName_.c_str(), 0) == 0 || errno == ENOENT) return std::nullopt;
        return failure(errno);
    }
    if (error != 0) return failure(error);
    while (!folders_.empty()) {
        DIR* listing = folders_.back().listing;
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (!entry) {
            if (errno != 0) return failure(errno);
            if (auto failed = leave()) return failed;
            continue;
        }
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        if (auto failed = removeEntry(::dirfd(listing), name, entry->d_type)) return failed;
    }
    return std::nullopt;
}

}  // namespace

std::optional<RemovalFailure> removeItem(const std::string& path) {
    std::string_view trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
    const auto slash = trimmed.rfind('/');
    if (trimmed.empty() || slash == std::string_view::npos) return RemovalFailure{path, EINVAL};
    const std::string name(trimmed.substr(slash + 1));
    if (name.empty()) return RemovalFailure{path, EBUSY};  // "/": the root of a mount
    if (name == "." || name == "..") return RemovalFailure{path, EINVAL};
    const std::string parentPath = slash == 0 ? std::string("/") : std::string(trimmed.substr(0, slash));

    const FileDescriptor parent(::open(parentPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!parent.isOpen()) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;  // gone with its folder
        return RemovalFailure{path, errno};
    }
    struct statx info {};
    if (::statx(parent.get(), name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE, &info) != 0) {
        if (errno == ENOENT) return std::nullopt;
        return RemovalFailure{path, errno};
    }
    if (!S_ISDIR(info.stx_mode)) {
        if (::unlinkat(parent.get(), name.c_str(), 0) == 0 || errno == ENOENT) return std::nullopt;
        // Replaced by a folder since the status call.
        if (errno != EISDIR) return RemovalFailure{path, errno};
    }
    FolderIdentity parentIdentity;
    if (const int error = identify(parent.get(), "", AT_EMPTY_PATH, parentIdentity); error != 0) {
        return RemovalFailure{path, error};
    }
    Walk walk(parent.get(), name, std::string(trimmed));
    return walk.removeFolder(parentIdentity);
}

}  // namespace platform
