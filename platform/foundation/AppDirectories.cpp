/*
 * Works out the user's base folders from the environment, falling back to places under the home
 * folder, and creates the program's own folder inside one of them. The base-folder functions only
 * compute paths, reading the environment on each call; they create nothing, so applicationFolder
 * has to run before a file can be written there. The one piece of shared state is a flag that
 * limits the missing-home message to a single log entry.
 */
#include "platform/foundation/AppDirectories.h"

#include "QuorvelBuildInfo.h"
#include "platform/foundation/SystemLog.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <vector>

namespace platform::xdg {
namespace {
std::optional<std::filesystem::path> absoluteEnvironmentPath(const char* name) {
    const char* value = std::getenv(name);
    // The XDG rules ignore relative paths.
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return std::filesystem::path(value);
}
}  // namespace

std::filesystem::path homeDirectory() {
    if (auto home = absoluteEnvironmentPath("HOME")) return *home;
    long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when the system names no size, so a fixed buffer stands in.
    if (bufferSize <= 0) bufferSize = 16384;
    std::vector<char> buffer(static_cast<std::size_t>(bufferSize));
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir &&
        result->pw_dir[0] == '/') {
        // pw_dir points into `buffer`; the path built here copies it before the buffer goes.
        return result->pw_dir;
    }
    static std::atomic<bool> reported{false};
    // exchange hands back the previous value, so of several threads arriving together just one
    // logs.
    if (!reported.exchange(true)) systemLog("No home folder: neither $HOME nor the password entry names one; using /");
    return "/";
}

std::filesystem::path configHome() {
    return absoluteEnvironmentPath("XDG_CONFIG_HOME").value_or(homeDirectory() / ".config");
}

std::filesystem::path cacheHome() {
    return absoluteEnvironmentPath("XDG_CACHE_HOME").value_or(homeDirectory() / ".cache");
}

std::filesystem::path dataHome() {
    return absoluteEnvironmentPath("XDG_DATA_HOME").value_or(homeDirectory() / ".local" / "share");
}

std::filesystem::path runtimeDirectory() {
    return absoluteEnvironmentPath("XDG_RUNTIME_DIR").value_or(cacheHome());
}

bool createDirectories(const std::filesystem::path& path, unsigned mode, std::error_code& error) {
    error.clear();
    std::filesystem::path partial;
    // For "/a/b" the components are "/", "a" and "b": the root is skipped, then "/a" and "/a/b"
    // are made in turn.
    for (const auto& component : path) {
        partial /= component;
        if (partial == partial.root_path()) continue;
        if (::mkdir(partial.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
            error = std::error_code(errno, std::generic_category());
            return false;
        }
    }
    // EEXIST above is also what a plain file of that name gives, so the end result is checked.
    // stat follows links, so a link to a folder passes.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = std::make_error_code(std::errc::not_a_directory);
        return false;
    }
    return true;
}

std::filesystem::path applicationFolder(const std::filesystem::path& base) {
    auto folder = base / buildinfo::kBundleIdentifier;
    std::error_code error;
    if (!createDirectories(folder, 0700, error)) {
        throw std::filesystem::filesystem_error("cannot create the application folder", folder, error);
    }
    return folder;
}

}  // namespace platform::xdg
