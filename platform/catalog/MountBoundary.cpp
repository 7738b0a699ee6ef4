/*
 * Turns the mount table into a set of paths spelled as the scan spells them, and tells which file
 * system types a scan may not start on.
 */
#include "platform/catalog/MountBoundary.h"

namespace platform {

MountBoundary::MountBoundary(std::string_view root, std::string_view resolvedRoot, const MountTable& table) {
    for (const auto& entry : table.entries()) {
        const std::string_view mountPoint = entry.mountPoint;
        if (mountPoint == resolvedRoot || !pathIsInside(mountPoint, resolvedRoot)) continue;
        // resolvedRoot "/" leaves the leading "/" of the mount point in place.
        const auto relative = mountPoint.substr(resolvedRoot == "/" ? 0 : resolvedRoot.size());
        // With root /link and resolvedRoot /data/a, mount point /data/a/usb is stored as
        // /link/usb. Root "/" becomes empty, since relative already begins with a slash.
        std::string path = root == "/" ? std::string() : std::string(root);
        path.append(relative);
        mountPoints_.insert(std::move(path));
    }
}

bool MountBoundary::isVirtualFileSystem(std::string_view type) {
    if (type == "overlay" || type == "squashfs" || type == "ramfs") return false;
    return MountTable::isPseudoFileSystem(type);
}

}  // namespace platform
