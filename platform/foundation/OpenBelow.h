#pragma once
// Opening a file that lies below a folder without a race: every step of the path
// is resolved inside the folder's own descriptor, so a link, or a folder swapped
// for a link between a check and the open, cannot lead out of it. For the servers
// that hand files to peers: they check nothing by path and serve only the
// descriptor this returns. Any thread.

#include "platform/foundation/FileDescriptor.h"

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class LinksBelow {
    refused,     // no symbolic link anywhere on the path below the root
    keptInside,  // links are followed while they lead to a place below the root
};

struct FileBelow {
    FileDescriptor file;  // open for reading, blocking, close-on-exec
    struct stat status {};  // of that descriptor: a regular file
};

// The part of the absolute `path` below the absolute folder `root`, by whole
// components ("" when they are the same folder); none when `path` does not lie
// below `root` or names a "." or ".." step.
std::optional<std::string> pathBelow(std::string_view root, std::string_view path);

// Opens `relative` (as pathBelow gives it) below the folder `root` for reading,
// as a regular file only: a FIFO, a device, a socket or a folder is refused
// without blocking. `root` itself may be reached through links (the user chose
// it); nothing below it leaves it. Where the kernel cannot resolve below a folder
// by itself (before Linux 5.6) the path is walked a component at a time and
// every link is refused, whatever `links` allows.
// Returns none with errno set: EXDEV or ELOOP when the path leaves the root or
// crosses a refused link, EINVAL when it is no regular file, ENOENT, EACCES and
// the rest as the system gives them.
std::optional<FileBelow> openRegularFileBelow(const std::string& root, std::string_view relative, LinksBelow links);

}  // namespace platform
