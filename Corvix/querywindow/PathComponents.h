#pragma once
// The arithmetic of the path bar, apart from any widget: which folders a path
// shows, the path each name links to, the first name that differs from the
// path shown before, how the names wrap onto lines and how high the bar is.
// Plain functions; any thread.

#include <string>
#include <string_view>
#include <vector>

namespace corvix::pathbar {

// The pieces of a path between "/" characters, empty pieces dropped.
std::vector<std::string> components(std::string_view path);

// The folder that holds the item at `fullPath`: the path without its last
// component ("/" for an item at the top). A leading "/Volumes" would be cut on
// the other platform; on Linux the mount points are real folders and stay.
std::string displayPath(std::string_view fullPath);

// The path of every component of `fullPath` from the top down, the item's own
// path last; empty for "/" or an empty path.
std::vector<std::string> allPathsFrom(std::string_view fullPath);

// The index of the first component of `oldPath` that `newPath` does not have
// at the same place; the number of old components when all are there (so a
// new path that is an ancestor of the old one marks nothing). An empty old
// path gives 0.
std::size_t firstNonMatchingPathInDisplayString(std::string_view oldPath, std::string_view newPath);

// The line each run starts: runs are laid out left to right, each `widths[i]`
// wide, and a run that would pass `available` starts a new line. A run never
// starts a line empty-handed: the first run of a line stays on it however wide.
struct Wrapping {
    std::vector<int> lineOfRun;  // per run
    int lines = 1;               // at least one, also for no runs
};
Wrapping wrap(const std::vector<double>& widths, double available);

// The bar's height for `lines` lines of a font whose line height is `lineHeight`.
double barHeight(int lines, double lineHeight);

}  // namespace corvix::pathbar
