#include "platform/foundation/SetAside.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Clock.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>

namespace platform {
namespace {

std::string localStamp() {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(Clock::current()->wallNow());
    std::tm parts{};
    localtime_r(&seconds, &parts);
    char buffer[32];
    const auto length = std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &parts);
    return std::string(buffer, length);
}

// Taken also by a dangling symbolic link or an entry we may not look at: a move
// onto it would fail or replace something.
bool entryExists(const std::filesystem::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 || errno != ENOENT;
}

}  // namespace

std::optional<std::string> freeAsideName(std::string_view base, std::string_view extension,
                                         const std::function<bool(const std::string&)>& isTaken) {
    const std::string dated = std::string(base) + "-" + localStamp();
    for (int attempt = 1; attempt <= kMaxAsideNamesPerSecond; ++attempt) {
        std::string name = dated;
        if (attempt > 1) name += "-" + std::to_string(attempt);
        name += extension;
        if (!isTaken(name)) return name;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> setFileAside(const std::filesystem::path& file, std::string_view asideBase,
                                                  std::string_view extension) {
    const auto folder = file.parent_path();
    const auto taken = [&folder](const std::string& name) { return entryExists(folder / name); };
    // Another program setting its own file aside may take the free name first.
    for (int race = 0; race < 3; ++race) {
        const auto name = freeAsideName(asideBase, extension, taken);
        if (!name) return std::nullopt;
        const auto aside = folder / *name;
        int moved = ::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE);
        if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without moves that refuse to replace: the name was free a moment ago.
            moved = ::rename(file.c_str(), aside.c_str());
        }
        if (moved == 0) {
            syncFolder(folder);
            return aside;
        }
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace platform
