/*
 * Reduces dropped items to folders by asking the disk what each one is. folder() resolves one
 * item, searchLocations() runs it over the list and skips repeats, and liveDirectoryTarget() takes
 * that answer only when a single folder is left.
 */
#include "Corvix/querywindow/DroppedItems.h"

#include <algorithm>
#include <filesystem>
#include <string>

namespace corvix::DroppedItems {

namespace {

bool isFile(const platform::URL& item) {
    std::error_code error;
    const auto status = std::filesystem::status(item.path(), error);  // follows links
    // A missing item, a dangling link or a failed look-up is not a file, so folder() returns such
    // an item unchanged.
    return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

}  // namespace

platform::URL folder(const platform::URL& item) {
    if (!isFile(item)) return item;
    auto parent = std::filesystem::path(item.path()).parent_path().string();
    if (parent.empty()) parent = "/";
    return platform::URL::fileURL(parent, true);
}

std::vector<platform::URL> searchLocations(const std::vector<platform::URL>& items) {
    std::vector<platform::URL> folders;
    std::vector<std::string> paths;
    for (const auto& item : items) {
        auto holder = folder(item);
        auto path = holder.path();
        // /tmp/a.txt and /tmp/b.txt both give /tmp, so the second is skipped.
        if (std::find(paths.begin(), paths.end(), path) != paths.end()) continue;
        paths.push_back(std::move(path));
        folders.push_back(std::move(holder));
    }
    return folders;
}

std::optional<platform::URL> liveDirectoryTarget(const std::vector<platform::URL>& items) {
    auto folders = searchLocations(items);
    // No items give no folders, so an empty drop ends here too.
    if (folders.size() != 1) return std::nullopt;
    return folders.front();
}

std::optional<platform::URL> fileToReveal(const std::vector<platform::URL>& items) {
    if (items.size() != 1 || !isFile(items.front())) return std::nullopt;
    return items.front();
}

}  // namespace corvix::DroppedItems
