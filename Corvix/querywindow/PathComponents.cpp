/*
 * Splits, compares and lists paths as plain text without touching the disk, and works out wrapping
 * and height from given sizes. For an absolute path, components and allPathsFrom run in step:
 * entry i of one is the name at the end of entry i of the other.
 */
#include "Corvix/querywindow/PathComponents.h"

#include <algorithm>

namespace corvix::pathbar {

std::vector<std::string> components(std::string_view path) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        // Leading, doubled and trailing slashes give empty pieces: "/usr//lib/" yields "usr" and
        // "lib".
        if (end > start) pieces.emplace_back(path.substr(start, end - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return pieces;
}

namespace {
// The path without its last component, "/" at the top.
std::string parentOf(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // For "/usr" the slash is at 0, which leaves an empty parent and gives "/"; "/" is thus its
    // own parent.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    std::string_view parent = path.substr(0, slash);
    while (!parent.empty() && parent.back() == '/') parent.remove_suffix(1);
    return parent.empty() ? "/" : std::string(parent);
}
}  // namespace

std::string displayPath(std::string_view fullPath) { return parentOf(fullPath); }

// "/usr/lib/x" is walked upwards as itself, "/usr/lib" and "/usr", then reversed. A path without a
// leading slash gives nothing.
std::vector<std::string> allPathsFrom(std::string_view fullPath) {
    std::vector<std::string> paths;
    std::string path(fullPath);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // Longer than the root "/": the walk goes up to the top folder.
    while (path.size() > 1 && path.front() == '/') {
        paths.push_back(path);
        path = parentOf(path);
    }
    std::reverse(paths.begin(), paths.end());
    return paths;
}

// Old "/a/b/c" gives 1 against "/a/x/c" and 2 against "/a/b".
std::size_t firstNonMatchingPathInDisplayString(std::string_view oldPath, std::string_view newPath) {
    const auto before = components(oldPath);
    const auto after = components(newPath);
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (i >= after.size() || after[i] != before[i]) return i;
    }
    return before.size();
}

Wrapping wrap(const std::vector<double>& widths, double available) {
    Wrapping wrapping;
    wrapping.lineOfRun.reserve(widths.size());
    double x = 0;
    int line = 0;
    bool lineEmpty = true;
    for (const double width : widths) {
        x += width;
        if (x > available && !lineEmpty) {
            ++line;
            x = width;
        }
        lineEmpty = false;
        wrapping.lineOfRun.push_back(line);
    }
    wrapping.lines = line + 1;
    return wrapping;
}

double barHeight(int lines, double lineHeight) {
    lines = std::max(1, lines);
    // With a line height of 13, one line gives 16 + 16 = 32 and two give 32 + 18 = 50.
    return (lineHeight + 3) * lines + (lines == 1 ? 16 : 18);
}

}  // namespace corvix::pathbar
