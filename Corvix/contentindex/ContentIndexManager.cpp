#include "Corvix/contentindex/ContentIndexManager.h"

#include "Corvix/core/FSUtilities.h"
#include "platform/foundation/MountTable.h"

#include <algorithm>

namespace corvix {

ContentIndexManager& ContentIndexManager::shared() {
    static ContentIndexManager manager;
    return manager;
}

std::vector<std::shared_ptr<ContentIndex>> ContentIndexManager::indexes() const { return indexes_.value(); }

void ContentIndexManager::add(std::shared_ptr<ContentIndex> index) {
    indexes_.access([&index](auto& list) {
        const auto it = std::find_if(list.begin(), list.end(), [&index](const auto& listed) { return listed->id() == index->id(); });
        if (it != list.end()) *it = std::move(index); else list.push_back(std::move(index));
    });
}

void ContentIndexManager::remove(const platform::UUID& id) {
    indexes_.access([&id](auto& list) { std::erase_if(list, [&id](const auto& listed) { return listed->id() == id; }); });
}

std::shared_ptr<ContentIndex> ContentIndexManager::cacheWithID(const platform::UUID& id) const {
    return indexes_.access([&id](const auto& list) -> std::shared_ptr<ContentIndex> {
        const auto it = std::find_if(list.begin(), list.end(), [&id](const auto& listed) { return listed->id() == id; });
        return it == list.end() ? nullptr : *it;
    });
}

std::vector<std::shared_ptr<ContentIndex>> ContentIndexManager::cachesForItem(
    const platform::URL& url, const std::optional<std::string>& knownDiskKey) const {
    const auto path = url.resolvingSymlinksInPath().path();
    std::optional<std::string> diskKey = knownDiskKey;
    if (!diskKey || diskKey->empty()) diskKey = FSUtilities::keyForDisk(url);

    std::vector<std::shared_ptr<ContentIndex>> covering;
    for (const auto& index : indexes()) {
        if (!FSUtilities::diskKeysAreEqual(index->diskKey(), *diskKey)) continue;
        const bool covers = std::any_of(index->targetFolders().begin(), index->targetFolders().end(), [&path](const auto& folder) {
            return platform::pathIsInside(path, folder.resolvingSymlinksInPath().path());
        });
        if (covers) covering.push_back(index);
    }
    return covering;
}

}  // namespace corvix
