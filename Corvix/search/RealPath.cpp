/*
 * Brings absolute paths to one comparable form in two stages: foldedPath works on the text alone,
 * and realFolderPath passes that text to realpath() and keeps it when the call fails. A relative
 * path gives an empty string from both.
 */
#include "Corvix/search/RealPath.h"

#include <climits>
#include <cstdlib>
#include <vector>

namespace corvix {

std::string foldedPath(std::string_view path) {
    if (!path.starts_with('/')) return {};
    std::vector<std::string_view> components;
    std::size_t start = 0;
    while (start < path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const auto component = path.substr(start, end - start);
        if (component == "..") {
            // "/a/b/../c" drops "b" here and ends as "/a/c"; with nothing left to drop, the path
            // stays at the root.
            if (!components.empty()) components.pop_back();
        } else if (!component.empty() && component != ".") {
            components.push_back(component);
        }
        start = end + 1;
    }
    if (components.empty()) return "/";
    std::string folded;
    folded.reserve(path.size());
    for (const auto component : components) folded.append(1, '/').append(component);
    return folded;
}

std::string realFolderPath(std::string_view path) {
    auto folded = foldedPath(path);
    if (folded.empty()) return {};
    char buffer[PATH_MAX];
    if (::realpath(folded.c_str(), buffer) != nullptr) return buffer;
    return folded;
}

}  // namespace corvix
