/*
 * Builds a text key for the volume holding a path from its mount's source, capacity and file
 * system type, or an empty string when a step fails.
 */
#include "Corvix/stores/DiskKeyLookup.h"

#include "platform/foundation/MountTable.h"

#include <sys/statvfs.h>

#include <filesystem>
#include <system_error>

namespace corvix {

std::string diskKeyForVolumeOf(const platform::URL& url) {
    std::error_code error;
    // Symbolic links are resolved first, so the mount found is the target's, not the link's.
    const auto resolved = std::filesystem::canonical(url.path(), error);
    if (error) return {};
    const auto table = platform::MountTable::current();
    const auto* mount = table.mountFor(resolved.string());
    if (!mount) return {};
    struct statvfs volume {};
    if (statvfs(mount->mountPoint.c_str(), &volume) != 0) return {};
    const auto capacity = static_cast<unsigned long long>(volume.f_blocks) * volume.f_frsize;
    return mount->source + " " + std::to_string(capacity) + " " + mount->fileSystemType;
}

}  // namespace corvix
