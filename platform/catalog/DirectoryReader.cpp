#include "platform/catalog/DirectoryReader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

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

int DirectoryReader::open(const char* path, bool followSymlink) {
    close();
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (!followSymlink) flags |= O_NOFOLLOW;
    fd_ = ::open(path, flags);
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
