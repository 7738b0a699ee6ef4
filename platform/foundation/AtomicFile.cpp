/*
 * Replaces files by writing a temporary neighbour and renaming it into place, and reads whole
 * files back. The order carries the guarantee: mode, content, flush, close, and only then the
 * rename, so the final name never leads to a half-written file. Each failure before the rename
 * completes removes the temporary file.
 */
#include "platform/foundation/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace platform {
namespace {
bool fail(std::string* error, const std::string& what) {
    // Reads errno, so a caller that cleans up first must put the original value back.
    if (error) *error = what + ": " + std::strerror(errno);
    return false;
}
}  // namespace

bool writeFileAtomically(const std::filesystem::path& path, std::string_view content, unsigned mode,
                         std::string* error, WriteDurability durability) {
    const bool flush = durability == WriteDurability::survivesSystemCrash;
    // The temporary file sits in the same folder because rename cannot cross file systems.
    std::string temporary = path.string() + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return fail(error, "cannot create " + temporary);
    auto abandon = [&](const std::string& what) {
        // close and unlink may overwrite errno, which must still describe the step that failed.
        const int saved = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        errno = saved;
        return fail(error, what);
    };
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) return abandon("cannot set the mode of " + temporary);
    const char* data = content.data();
    std::size_t left = content.size();
    // write may accept fewer bytes than asked or be interrupted by a signal; the loop carries on
    // from where it stopped.
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return abandon("cannot write " + temporary);
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (flush && ::fsync(fd) != 0) return abandon("cannot flush " + temporary);
    if (::close(fd) != 0) {
        ::unlink(temporary.c_str());
        return fail(error, "cannot close " + temporary);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int saved = errno;
        ::unlink(temporary.c_str());
        errno = saved;
        return fail(error, "cannot rename " + temporary + " to " + path.string());
    }
    if (flush) syncFolder(path.parent_path());  // make the rename itself durable
    return true;
}

void syncFolder(const std::filesystem::path& folder) {
    // A bare file name such as "notes" has an empty parent path, which means the current folder.
    const int descriptor = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return;
    ::fsync(descriptor);
    ::close(descriptor);
}

bool readWholeFile(const std::filesystem::path& path, std::string& content) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) return false;
    std::ostringstream buffer;
    // An empty file sets failbit on `buffer`, not on `stream`, so it still reads as empty content
    // and true.
    buffer << stream.rdbuf();
    if (stream.bad()) return false;
    content = std::move(buffer).str();
    return true;
}

}  // namespace platform
