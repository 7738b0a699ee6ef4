/*
 * Locates and creates the program's cache, data and scripts folders, and deletes items on request.
 * The cache and data folders share a helper that rethrows a filesystem_error as corvix::Error with
 * its code and text. The scripts folder is built on the data folder, but turns that Error into
 * none and keeps its first answer.
 */
#include "Corvix/core/AppFolders.h"

#include "Corvix/core/Error.h"
#include "platform/foundation/AppDirectories.h"

#include <filesystem>

namespace corvix::FileManager {
namespace {
platform::URL applicationFolderIn(const std::filesystem::path& base) {
    try {
        return platform::URL::fileURL(platform::xdg::applicationFolder(base).string(), true);
    } catch (const std::filesystem::filesystem_error& error) {
        throw Error(Error::kPOSIXDomain, error.code().value(), error.what());
    }
}
}  // namespace

platform::URL appCachesDirectory() { return applicationFolderIn(platform::xdg::cacheHome()); }

platform::URL applicationSupportDirectory() { return applicationFolderIn(platform::xdg::dataHome()); }

const std::optional<platform::URL>& applicationScriptsDirectory() {
    static const std::optional<platform::URL> folder = []() -> std::optional<platform::URL> {
        try {
            auto support = applicationSupportDirectory();
            auto scripts = std::filesystem::path(support.path()) / "Scripts";
            std::error_code error;
            if (!platform::xdg::createDirectories(scripts, 0700, error)) return std::nullopt;
            return platform::URL::fileURL(scripts.string(), true);
        } catch (const Error&) {
            return std::nullopt;
        }
    }();
    return folder;
}

bool removeItem_NoThrow(const platform::URL& url) {
    std::error_code error;
    const auto removed = std::filesystem::remove_all(url.path(), error);
    // Both tests are needed: on failure remove_all returns the largest uintmax_t, which would pass
    // as a count, and a missing item gives 0 without an error, so it yields false.
    return !error && removed > 0;
}

}  // namespace corvix::FileManager
