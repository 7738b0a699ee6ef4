#pragma once
// One directory read with getdents64 into a large buffer that the reader owns
// and reuses, so that a listing costs a few system calls per directory and no
// allocation per entry: names are handed over straight out of that buffer.
// The file type comes from the entry itself (d_type); a status call is needed
// only where the file system does not tell it, or where sizes or dates matter
// (statEntry).

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <string_view>
#include <type_traits>

namespace platform {

enum class EntryType : std::uint8_t { unknown, regularFile, directory, symbolicLink, other };

struct DirectoryEntry {
    // Valid until the reader reads on or closes; name.data() is NUL-terminated,
    // so it can be handed to the *at() calls with the reader's fd().
    std::string_view name;
    EntryType type = EntryType::unknown;  // unknown where the file system does not tell
    std::uint64_t inode = 0;
};

// What statEntry found. Times are those of the item itself (never of a link's target).
struct EntryAttributes {
    EntryType type = EntryType::unknown;
    std::uint64_t size = 0;
    std::uint64_t inode = 0;
    std::uint32_t deviceMajor = 0;
    std::uint32_t deviceMinor = 0;
    std::timespec modifyTime{0, 0};
    std::timespec accessTime{0, 0};
    std::timespec createTime{0, 0};
    bool hasCreateTime = false;  // false where the file system keeps no birth time
};

// Which attributes a status call must read; the type, inode and device always come.
enum EntryAttributeMask : unsigned {
    kEntryTypeOnly = 0,
    kEntrySize = 1u << 0,
    kEntryModifyTime = 1u << 1,
    kEntryAccessTime = 1u << 2,
    kEntryCreateTime = 1u << 3,
    kEntryAllAttributes = kEntrySize | kEntryModifyTime | kEntryAccessTime | kEntryCreateTime,
};

// One statx of `name` inside the open directory `directoryFd`, never following a
// symbolic link and never triggering an automount. Answers 0 or the errno.
int statEntry(int directoryFd, const char* name, unsigned mask, EntryAttributes& attributes);

// open(2) of an absolute path of any length with `flags`: a path the kernel
// refuses whole for its length (PATH_MAX bytes or more) is opened through its
// folders, a stretch of whole names below PATH_MAX at a time, following links
// on the way as a path-based open would. Answers the descriptor (the caller's),
// or -1 with errno set.
int openPath(std::string_view path, int flags);

EntryType entryTypeFromMode(unsigned mode);

class DirectoryReader {
public:
    static constexpr std::size_t kDefaultBufferSize = 128 * 1024;

    // Allocates the buffer (std::bad_alloc when that fails). Owned by one thread at a time.
    explicit DirectoryReader(std::size_t bufferSize = kDefaultBufferSize);
    ~DirectoryReader();
    DirectoryReader(const DirectoryReader&) = delete;
    DirectoryReader& operator=(const DirectoryReader&) = delete;

    // Opens a directory for reading (closing one opened before): 0, or the errno of
    // open(). With followSymlink false a symbolic link at `path` is refused (ENOTDIR),
    // so that a directory swapped for a link after it was listed is not entered.
    // A path of PATH_MAX bytes or more is opened too (see openPath).
    int open(std::string_view path, bool followSymlink = true);
    void close();
    int fd() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }

    // Calls visit(const DirectoryEntry&) for every entry of the open directory but
    // "." and "..", in the order the file system returns them; a visitor that
    // answers a bool stops the listing by answering false. Answers 0 at the end of
    // the directory (or when stopped), or the errno of the getdents64 call that
    // failed (the entries read before it were visited). Requires: isOpen().
    template <class Visit>
    int forEach(Visit&& visit);

private:
    // Bytes read into the buffer, 0 at the end, or -errno.
    long fill();

    std::unique_ptr<unsigned char[]> buffer_;
    std::size_t bufferSize_;
    int fd_ = -1;
};

namespace detail {
// A getdents64 record: u64 d_ino, s64 d_off, u16 d_reclen, u8 d_type, then the
// NUL-terminated name, padded to 8 bytes.
inline constexpr std::size_t kDirentLengthOffset = 16;
inline constexpr std::size_t kDirentTypeOffset = 18;
inline constexpr std::size_t kDirentNameOffset = 19;
EntryType entryTypeFromDirent(std::uint8_t type);
}  // namespace detail

template <class Visit>
int DirectoryReader::forEach(Visit&& visit) {
    for (;;) {
        const long filled = fill();
        if (filled == 0) return 0;
        if (filled < 0) return static_cast<int>(-filled);
        const auto size = static_cast<std::size_t>(filled);
        for (std::size_t offset = 0; offset + detail::kDirentNameOffset < size;) {
            const unsigned char* record = buffer_.get() + offset;
            std::uint64_t inode;
            std::uint16_t recordLength;
            std::memcpy(&inode, record, sizeof inode);
            std::memcpy(&recordLength, record + detail::kDirentLengthOffset, sizeof recordLength);
            if (recordLength == 0 || offset + recordLength > size) break;  // never seen; guards the walk
            const auto* name = reinterpret_cast<const char*>(record + detail::kDirentNameOffset);
            const std::size_t nameLength = ::strnlen(name, recordLength - detail::kDirentNameOffset);
            offset += recordLength;
            if (name[0] == '.' && (nameLength == 1 || (nameLength == 2 && name[1] == '.'))) continue;
            DirectoryEntry entry;
            entry.name = std::string_view(name, nameLength);
            entry.type = detail::entryTypeFromDirent(record[detail::kDirentTypeOffset]);
            entry.inode = inode;
            if constexpr (std::is_same_v<decltype(visit(static_cast<const DirectoryEntry&>(entry))), bool>) {
                if (!visit(static_cast<const DirectoryEntry&>(entry))) return 0;
            } else {
                visit(static_cast<const DirectoryEntry&>(entry));
            }
        }
    }
}

}  // namespace platform
