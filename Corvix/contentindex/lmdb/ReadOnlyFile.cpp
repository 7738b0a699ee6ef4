/*
 * Opens a file read-only and reads from it at explicit offsets, turning failures into errno values
 * for the caller.
 */
#include "Corvix/contentindex/lmdb/ReadOnlyFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace corvix::lmdb {

ReadOnlyFile::ReadOnlyFile(const std::string& path) : descriptor_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    // Saved at once, before another call can overwrite errno.
    if (!descriptor_.isOpen()) openError_ = errno;
}

long long ReadOnlyFile::readAt(void* buffer, std::size_t size, std::uint64_t offset, int& error) const {
    auto* bytes = static_cast<char*>(buffer);
    std::size_t total = 0;
    while (total < size) {
        // pread() leaves the file position alone, so calls do not depend on each other.
        const ssize_t count = ::pread(descriptor_.get(), bytes + total, size - total, static_cast<off_t>(offset + total));
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            error = errno;
            return -1;
        }
        // End of file: the shorter total is returned, not an error.
        if (count == 0) break;
        total += static_cast<std::size_t>(count);
    }
    return static_cast<long long>(total);
}

}  // namespace corvix::lmdb
