/*
 * Turns the kernel's mountinfo text into a list of entries and answers which mount holds a path.
 * Reading through a fresh open or through a descriptor the caller holds ends in parse(), which
 * splits a line into views of the text and copies the wanted fields into entries_. That list keeps
 * the order of the text, and the lookups depend on it: among mounts on the same point the later
 * entry wins. shared() keeps one descriptor and one table for the whole process behind a mutex.
 */
#include "platform/foundation/MountTable.h"

#include "platform/foundation/AtomicFile.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <mutex>

namespace platform {
namespace {
std::string unescape(std::string_view field) {
    // mountinfo writes blanks, tabs, newlines and backslashes as three octal digits.
    auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // A backslash that is not followed by three octal digits is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) && isOctal(field[i + 2]) &&
            isOctal(field[i + 3])) {
            // The digits are base 8: "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a blank. Skipping three
            // here leaves the loop's own ++i to pass the last digit.
            out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
            i += 3;
            continue;
        }
        out.push_back(field[i]);
    }
    return out;
}

// The fields are views into the text behind `line`, which must outlive them. A run of blanks
// counts as one separator, so no field is empty.
std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (start < line.size()) {
        while (start < line.size() && line[start] == ' ') ++start;
        if (start >= line.size()) break;
        auto end = line.find(' ', start);
        if (end == std::string_view::npos) end = line.size();
        fields.push_back(line.substr(start, end - start));
        start = end;
    }
    return fields;
}

// Accepts the text only when the number takes up all of it: "8x", an empty field and a value too
// large for T all fail.
template <class T>
bool parseNumber(std::string_view text, T& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}
}  // namespace

// The kernel writes "ro" or "rw" as the first option, so only the start of each list is tested,
// and the comma keeps a longer word that begins with "ro" from matching. Either list is enough:
// one mount can be read-only on a writable file system.
bool MountEntry::isReadOnly() const {
    return options == "ro" || options.starts_with("ro,") || superOptions == "ro" || superOptions.starts_with("ro,");
}

MountTable MountTable::current() {
    std::string text;
    if (!readWholeFile("/proc/self/mountinfo", text)) return {};
    return parse(text);
}

std::shared_ptr<const MountTable> MountTable::shared() {
    // The kernel flags an open mountinfo file with POLLPRI once the namespace's
    // mounts have changed since the last poll of that file, so a poll of zero
    // timeout before each use tells whether the cached table is still current.
    struct Cache {
        std::mutex mutex;
        int fd = -1;
        std::shared_ptr<const MountTable> table;
    };
    // Never destroyed: threads may still ask while the program exits.
    static Cache* const cache = new Cache;
    // Held across the poll and the read, because callers share the descriptor's file offset and
    // its poll state as well as the table.
    std::lock_guard lock(cache->mutex);
    int& fd = cache->fd;
    auto& table = cache->table;
    if (fd < 0) fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::make_shared<const MountTable>(current());
    pollfd request{fd, POLLPRI, 0};
    const int ready = ::poll(&request, 1, 0);
    const bool changed = ready > 0 && (request.revents & (POLLPRI | POLLERR)) != 0;
    if (table && !changed) return table;
    // The poll came before this read, so a change made in between is flagged at the next call and
    // costs at most one extra read. A new table replaces the old one instead of altering it, so
    // callers still holding the old one keep a consistent view.
    table = std::make_shared<const MountTable>(readFrom(fd));
    return table;
}

MountTable MountTable::readFrom(int fd) {
    std::string text;
    if (::lseek(fd, 0, SEEK_SET) != 0) return {};
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof(buffer));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        text.append(buffer, static_cast<std::size_t>(count));
    }
    return parse(text);
}

MountTable MountTable::parse(std::string_view text) {
    MountTable table;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const auto fields = splitFields(text.substr(start, end - start));
        start = end + 1;
        // id parent major:minor root mountpoint options [optional...] - type source superoptions
        std::size_t separator = 6;
        while (separator < fields.size() && fields[separator] != "-") ++separator;
        // Six fixed fields come first, then zero or more optional ones up to "-". In "29 1 8:2 / /
        // rw shared:1 - ext4 /dev/sda2 rw" the separator is field 7, the type field 8, the source
        // field 9 and the super options field 10. A line without "-", or without a type and a
        // source after it, is skipped.
        if (fields.size() < 6 || separator + 2 >= fields.size()) continue;
        MountEntry entry;
        const auto colon = fields[2].find(':');
        if (colon == std::string_view::npos || !parseNumber(fields[0], entry.mountId) ||
            !parseNumber(fields[1], entry.parentId) || !parseNumber(fields[2].substr(0, colon), entry.deviceMajor) ||
            !parseNumber(fields[2].substr(colon + 1), entry.deviceMinor)) {
            continue;
        }
        entry.root = unescape(fields[3]);
        entry.mountPoint = unescape(fields[4]);
        entry.options = std::string(fields[5]);
        entry.fileSystemType = std::string(fields[separator + 1]);
        entry.source = unescape(fields[separator + 2]);
        if (separator + 3 < fields.size()) entry.superOptions = std::string(fields[separator + 3]);
        table.entries_.push_back(std::move(entry));
    }
    return table;
}

// The answer points into entries_, so it is valid only while this table lives; a caller of
// shared() must hold on to the shared_ptr. Null when no mount point covers the path.
const MountEntry* MountTable::mountFor(std::string_view path) const {
    const MountEntry* best = nullptr;
    for (const auto& entry : entries_) {
        if (!pathIsInside(path, entry.mountPoint)) continue;
        // Two mount points of equal length that both cover `path` are the same point, so ">=" lets
        // the later mount replace the earlier one; ">" would return the hidden mount.
        if (!best || entry.mountPoint.size() >= best->mountPoint.size()) best = &entry;
    }
    return best;
}

const MountEntry* MountTable::entryAt(std::string_view mountPoint) const {
    const MountEntry* found = nullptr;
    for (const auto& entry : entries_) {
        if (entry.mountPoint == mountPoint) found = &entry;
    }
    return found;
}

bool MountTable::isPseudoFileSystem(std::string_view type) {
    // Types are compared whole, so a FUSE file system is matched by its subtype name and plain
    // "fuse" is not in the list. The array's size is spelled out and must grow with the list.
    static constexpr std::array<std::string_view, 28> kPseudo = {
        "proc", "sysfs", "cgroup", "cgroup2", "devtmpfs", "devpts", "mqueue", "debugfs", "tracefs", "securityfs",
        "pstore", "bpf", "autofs", "hugetlbfs", "configfs", "fusectl", "binfmt_misc", "efivarfs", "nsfs",
        "rpc_pipefs", "selinuxfs", "squashfs", "overlay", "ramfs", "fuse.gvfsd-fuse", "fuse.portal", "nfsd", "rootfs"};
    for (auto pseudo : kPseudo) {
        if (type == pseudo) return true;
    }
    return false;
}

bool MountTable::isNetworkFileSystem(std::string_view type) {
    static constexpr std::array<std::string_view, 11> kNetwork = {
        "nfs", "nfs4", "cifs", "smbfs", "smb3", "afs", "9p", "fuse.sshfs", "ceph", "glusterfs", "davfs"};
    for (auto network : kNetwork) {
        if (type == network) return true;
    }
    return false;
}

bool pathIsInside(std::string_view path, std::string_view base) {
    // "/" needs a case of its own: for "/home" the general test below would look at path[1], which
    // is "h" and not a slash.
    if (base == "/") return !path.empty() && path.front() == '/';
    if (!path.starts_with(base)) return false;
    return path.size() == base.size() || path[base.size()] == '/';
}

}  // namespace platform
