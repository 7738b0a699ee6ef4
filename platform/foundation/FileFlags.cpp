#include "platform/foundation/FileFlags.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace platform {

std::optional<bool> isImmutable(const std::string& path) {
    struct statx info {};
    // Only the attribute word is wanted; a network file system need not be asked afresh.
    if (::statx(AT_FDCWD, path.c_str(), AT_STATX_DONT_SYNC, 0, &info) != 0) return std::nullopt;
    if ((info.stx_attributes_mask & STATX_ATTR_IMMUTABLE) == 0) return std::nullopt;
    return (info.stx_attributes & STATX_ATTR_IMMUTABLE) != 0;
}

}  // namespace platform
