/*
 * Judges an item by its permission bits, read from a link's target, and then by the extension of
 * the path as given.
 */
#include "Corvix/core/RunsWhenOpened.h"

#include <sys/stat.h>

namespace corvix {

bool runsWhenOpened(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    // Folders carry execute bits too, as the right to enter them, so they must leave before the
    // bit test.
    if (S_ISDIR(info.st_mode)) return false;
    if ((info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) return true;
    return path.extension() == ".desktop";
}

}  // namespace corvix
