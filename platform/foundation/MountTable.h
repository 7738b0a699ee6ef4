#pragma once
// The mounted file systems, read from /proc/self/mountinfo.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct MountEntry {
    int mountId = 0;
    int parentId = 0;
    std::uint32_t deviceMajor = 0;
    std::uint32_t deviceMinor = 0;
    std::string root;          // the folder of the file system mounted here
    std::string mountPoint;    // unescaped ("\040" is a blank)
    std::string options;       // per-mount options ("rw,noatime")
    std::string fileSystemType;
    std::string source;        // "/dev/sda2", "server:/export", "tmpfs"
    std::string superOptions;

    bool isReadOnly() const;
};

class MountTable {
public:
    // The table of the calling process now; empty when it cannot be read.
    static MountTable current();
    // The table of the calling process, shared between callers and read again
    // only after the kernel has reported a change of it, so that it costs one
    // poll() per call. Any thread. Empty when the table cannot be read.
    static std::shared_ptr<const MountTable> shared();
    // Reads an open mountinfo file from its start (the poll state of the file is
    // left alone); empty when it cannot be read.
    static MountTable readFrom(int fd);
    // Parses mountinfo text; malformed lines are skipped.
    static MountTable parse(std::string_view text);

    const std::vector<MountEntry>& entries() const { return entries_; }

    // The mount that holds `path` (absolute, already resolved): the entry with the
    // longest mount point that equals the path or is a whole-component prefix of
    // it; the last such mount wins (a later mount hides an earlier one).
    const MountEntry* mountFor(std::string_view path) const;
    // The mount visible at exactly this mount point (the last one mounted there).
    const MountEntry* entryAt(std::string_view mountPoint) const;

    // File systems that hold no user files (proc, sysfs, cgroup, ...).
    static bool isPseudoFileSystem(std::string_view type);
    // File systems reached over a network.
    static bool isNetworkFileSystem(std::string_view type);

private:
    std::vector<MountEntry> entries_;
};

// True when `path` equals `base` or lies below it, compared by whole components
// ("/home/a" covers "/home/a/b", not "/home/ab"). Both must be absolute and
// without trailing "/" (except "/").
bool pathIsInside(std::string_view path, std::string_view base);

}  // namespace platform
