/*
 * Turns volumes and content indexes into popup entries, each carrying a ready-made search
 * location. The volume list is built by a function that takes its name and indexing lookups as
 * arguments; the overload without arguments supplies the real ones. Index entries are built
 * separately and get no shortcut digit.
 */
#include "Corvix/search/LocationPopupEntries.h"

#include "Corvix/contentindex/ContentIndex.h"
#include "Corvix/contentindex/ContentIndexManager.h"
#include "Corvix/core/CommonExtensions.h"
#include "Corvix/core/VolumeURLs.h"

namespace corvix {

std::vector<LocationPopupEntry> volumeEntries(
    const std::vector<platform::URL>& volumes,
    const std::function<std::optional<std::string>(const platform::URL&)>& nameOf,
    const std::function<bool(const platform::URL&)>& isIndexing) {
    std::vector<LocationPopupEntry> entries;
    int digit = 0;
    for (const auto& volume : volumes) {
        const auto name = nameOf(volume);
        if (!name || name->empty()) continue;
        std::optional<int> shortcut;
        // The digit advances only for a volume that gets an entry: if the second of three has no
        // name, the others get 0 and 1. After 9 the shortcut stays unset.
        if (digit < 10) shortcut = digit++;
        entries.push_back({*name, isIndexing(volume) ? " (Caching)" : "", shortcut, "drive-harddisk",
                           SearchLocation(std::vector<platform::URL>{volume}, displayName(volume))});
    }
    return entries;
}

std::vector<LocationPopupEntry> volumeEntries() {
    return volumeEntries(
        urls(SearchLocationURLSet::allDisks),
        [](const platform::URL& volume) -> std::optional<std::string> {
            // A label takes precedence, even for the root volume; the fixed name below is only the
            // fallback.
            if (auto name = volumeName(volume)) return name;
            // Most Linux root file systems carry no label; the boot volume still
            // needs an entry of its own, under the file managers' name for it
            // ("this computer" is all of the computer's disks).
            if (volume.path() == "/") return std::string("File System");
            return std::nullopt;
        },
        [](const platform::URL& volume) { return ContentIndexManager::shared().isIndexing(volume); });
}

std::vector<LocationPopupEntry> cachedLocationEntries() {
    std::vector<LocationPopupEntry> entries;
    for (const auto& index : ContentIndexManager::shared().indexes()) {
        std::string state;
        switch (index->state()) {
        case ContentIndexLMDBState::none: state = index->displayCacheInfoForLocationMenu(); break;
        case ContentIndexLMDBState::waitingToBuild: state = "Queued"; break;
        case ContentIndexLMDBState::building: state = "Updating"; break;
        }
        const auto target = index->targetURL();
        // An index without a target counts as covering a whole disk, and testing that first keeps
        // the empty optional from being dereferenced. Otherwise the target must itself be its
        // disk's root; a folder below it gets the folder icon.
        const bool wholeDisk = !target || disk(*target) == *target;
        const auto name = index->displayName();
        entries.push_back({name, " (" + state + ")", std::nullopt, wholeDisk ? "drive-harddisk" : "folder",
                           SearchLocation(std::vector<SearchTarget>{SearchTarget::offline(index, true)}, name)});
    }
    return entries;
}

}  // namespace corvix
