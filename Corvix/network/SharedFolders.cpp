/*
 * Decides which paths a paired device may reach. The offered folders are resolved once at
 * construction, and each later question resolves the asked path and compares it with those roots,
 * so a link cannot lead out of them unnoticed. An unresolvable path becomes an empty string, which
 * the common check refuses.
 */
#include "Corvix/network/SharedFolders.h"

#include "Corvix/core/FSUtilities.h"
#include "Corvix/search/RealPath.h"

#include <climits>
#include <cstdlib>

namespace corvix {

namespace {

// The real path of an existing item, links included; "" when it cannot be had.
std::string resolvedPath(std::string_view path) {
    if (path.empty() || path.front() != '/') return {};
    char resolved[PATH_MAX];
    if (::realpath(std::string(path).c_str(), resolved) == nullptr) return {};
    return resolved;
}

}  // namespace

SharedFolders::SharedFolders(std::vector<std::string> offeredPaths) {
    for (auto& path : offeredPaths) {
        auto root = resolvedPath(path);
        if (root.empty()) continue;
        roots_.push_back(std::move(root));
        offered_.push_back(std::move(path));
    }
}

// The character after the prefix must be a slash, so "/data" holds "/data/a" but not "/database".
// "/" needs its own case because its slash is already part of the prefix.
bool SharedFolders::isInside(std::string_view folder, std::string_view path) {
    if (folder == "/") return path.starts_with('/');
    return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

bool SharedFolders::admitsRealPath(std::string_view realPath) const {
    if (realPath.empty() || realPath.front() != '/') return false;
    for (const auto& root : roots_) {
        if (!isInside(root, realPath)) continue;
        // One root is enough: an item hidden below "/a" may still be admitted through another
        // root, "/a/.b".
        if (realPath.size() == root.size() || !FSUtilities::shared().isHiddenInSearchOf(root, realPath)) return true;
    }
    return false;
}

std::optional<std::string> SharedFolders::admittedFolder(std::string_view path) const {
    auto real = resolvedPath(path);
    if (!admitsRealPath(real)) return std::nullopt;
    return real;
}

bool SharedFolders::admitsItem(std::string_view path) const {
    if (path.empty() || path.front() != '/') return false;
    return admitsRealPath(realItemPath(path));
}

std::optional<std::string> SharedFolders::admittedTarget(std::string_view path) const {
    if (!admitsItem(path)) return std::nullopt;
    auto real = resolvedPath(path);
    if (!admitsRealPath(real)) return std::nullopt;
    return real;
}

}  // namespace corvix
