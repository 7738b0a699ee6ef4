#pragma once
// Paths in the form the search engine compares them: absolute, "." and ".."
// folded, and resolved through symbolic links where the disk says so. Any thread.

#include <string>
#include <string_view>

namespace corvix {

// "." and ".." folded and repeated or trailing "/" dropped, without reading the
// disk (".." above the root stays at the root). "" for a relative path.
std::string foldedPath(std::string_view path);

// The real path of a folder: symbolic links resolved where it exists, else only
// folded. "" for a relative path. Reads the disk.
std::string realFolderPath(std::string_view path);

// The real path of an item without resolving the item itself (a link found in a
// folder is that link): its folder resolved as realFolderPath(), then its name.
// `realFolder` lets a caller remember folders it has resolved. "" for a
// relative path.
template <class RealFolder>
std::string realItemPath(std::string_view path, RealFolder&& realFolder) {
    auto folded = foldedPath(path);
    if (folded.size() <= 1) return folded;
    const auto slash = folded.rfind('/');
    const std::string folder = slash == 0 ? std::string("/") : folded.substr(0, slash);
    std::string real = realFolder(folder);
    if (real.empty() || real.back() != '/') real.push_back('/');
    real.append(folded, slash + 1);
    return real;
}
inline std::string realItemPath(std::string_view path) {
    return realItemPath(path, [](const std::string& folder) { return realFolderPath(folder); });
}

}  // namespace corvix
