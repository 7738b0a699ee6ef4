#include "platform/catalog/DirectoryReader.h"

#include "platform/foundation/FileDescriptor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

namespace platform {
namespace {
std::timespec toTimespec(const struct statx_timestamp& stamp) {
    std::timespec time{};
    time.tv_sec = static_cast<std::time_t>(stamp.tv_sec);
    time.tv_nsec = static_cast<long>(stamp.tv_nsec);
    return time;
}
}  // namespace

EntryType entryTypeFromMode(unsigned mode) {
    switch (mode & S_IFMT) {
    case S_IFREG: return EntryType::regularFile;
    case S_IFDIR: return EntryType::directory;
    case S_IFLNK: return EntryType::symbolicLink;
    case 0: return EntryType::unknown;
    default: return EntryType::other;
    }
}

namespace detail {
EntryType entryTypeFromDirent(std::uint8_t type) {
    switch (type) {
    case DT_REG: return EntryType::regularFile;
    case DT_DIR: return EntryType::directory;
    case DT_LNK: return EntryType::symbolicLink;
    case DT_UNKNOWN: return EntryType::unknown;
    default: return EntryType::other;
    }
}
}  // namespace detail

int statEntry(int directoryFd, const char* name, unsigned mask, EntryAttributes& attributes) {
    unsigned want = STATX_TYPE | STATX_INO;
    if (mask & kEntrySize) want |= STATX_SIZE;
    if (mask & kEntryModifyTime) want |= STATX_MTIME;
    if (mask & kEntryAccessTime) want |= STATX_ATIME;
    if (mask & kEntryCreateTime) want |= STATX_BTIME;
    struct statx status {};
    // Attributes cached by a network file system are good enough for a search.
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC;
    if (::statx(directoryFd, name, flags, want, &status) != 0) return errno;
    attributes.type = entryTypeFromMode(status.stx_mode);
    attributes.inode = status.stx_ino;
    attributes.deviceMajor = status.stx_dev_major;
    attributes.deviceMinor = status.stx_dev_minor;
    attributes.size = attributes.type == EntryType::directory ? 0 : status.stx_size;
    attributes.modifyTime = toTimespec(status.stx_mtime);
    attributes.accessTime = toTimespec(status.stx_atime);
    attributes.hasCreateTime = (status.stx_mask & STATX_BTIME) != 0;
    attributes.createTime = attributes.hasCreateTime ? toTimespec(status.stx_btime) : std::timespec{0, 0};
    return 0;
}

DirectoryReader::DirectoryReader(std::size_t bufferSize)
    // new[] aligns to the fundamental alignment, which the records' 8-byte fields need.
    : buffer_(new unsigned char[bufferSize]), bufferSize_(bufferSize) {}

DirectoryReader::~DirectoryReader() { close(); }

int openPath(std::string_view path, int flags) {
    // PATH_MAX counts the terminating NUL.
    constexpr std::size_t kLongestWholePath = PATH_MAX - 1;
    std::string stretch;
    if (path.size() <= kLongestWholePath) {
        stretch.assign(path);
        return ::open(stretch.c_str(), flags);
    }
    // The kernel refuses a path this long whole (ENAMETOOLONG) however short its
    // names are, while a tree may go on far below it. So it is opened a stretch
    // of whole names at a time, each relative to the folder the one before
    // opened: the longest path any one call is given stays below PATH_MAX.
    FileDescriptor folder;
    while (path.size() > kLongestWholePath) {
        const auto cut = path.rfind('/', kLongestWholePath);
        if (cut == std::string_view::npos || cut == 0) {
            errno = ENAMETOOLONG;  // one name longer than any file system takes
            return -1;
        }
        stretch.assign(path.substr(0, cut));
        FileDescriptor next(::openat(folder.isOpen() ? folder.get() : AT_FDCWD, stretch.c_str(),
                                     O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!next.isOpen()) return -1;
        folder = std::move(next);
        path.remove_prefix(cut + 1);
        while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    }
    stretch.assign(path.empty() ? std::string_view(".") : path);
    return ::openat(folder.get(), stretch.c_str(), flags);
}

int DirectoryReader::open(std::string_view path, bool followSymlink) {
    close();
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (!followSymlink) flags |= O_NOFOLLOW;
    fd_ = openPath(path, flags);
    return fd_ < 0 ? errno : 0;
}

void DirectoryReader::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

long DirectoryReader::fill() {
    for (;;) {
        const ssize_t read = ::getdents64(fd_, buffer_.get(), bufferSize_);
        if (read >= 0) return static_cast<long>(read);
        if (errno != EINTR) return -static_cast<long>(errno);
    }
}

}  // namespace platform
