#pragma once
// Deleting files and folders for good (not to a trash), as `rm -r` does, but
// never following a symbolic link and never entering another mounted file
// system. Any thread; no shared state.

#include <optional>
#include <string>

namespace platform {

// The entry a removal stopped at.
struct RemovalFailure {
    std::string path;  // the item itself, or the entry inside it that could not be removed
    int error = 0;     // its errno; EBUSY for a mount point met on the way
};

// Removes the file, link or folder at `path` (an absolute path), a folder with
// everything in it, depth first. A symbolic link is removed, never what it
// points to. A mount point (the item itself or a folder inside it) is neither
// entered nor removed: the removal stops there with EBUSY. An item that is
// already gone, or goes while the removal runs, counts as removed. Stops at the
// first entry that cannot be removed and answers it; what was removed before
// stays removed. None when everything is gone.
std::optional<RemovalFailure> removeItem(const std::string& path);

}  // namespace platform
