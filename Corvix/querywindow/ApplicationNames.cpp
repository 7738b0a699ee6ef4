#include "Corvix/querywindow/ApplicationNames.h"

#include "Corvix/search/ShowAppsCommandDataSource.h"
#include "platform/desktop/DesktopEntry.h"

#include <filesystem>
#include <map>
#include <set>

namespace corvix {

std::vector<std::string> applicationNames(const ShowAppsCommandDataSource& source) {
    // Each keystroke asks: the entries are not read again.
    static std::map<std::string, std::string> nameOfEntry;
    std::set<std::string> names;
    for (const auto& path : source.pathsOfAllApps()) {
        auto known = nameOfEntry.find(path);
        if (known == nameOfEntry.end()) {
            const auto entry = platform::desktop::DesktopEntry::read(path, std::filesystem::path(path).filename().string());
            known = nameOfEntry.emplace(path, entry && !entry->noDisplay ? entry->name : std::string()).first;
        }
        if (!known->second.empty()) names.insert(known->second);
    }
    return {names.begin(), names.end()};
}

}  // namespace corvix
