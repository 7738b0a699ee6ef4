/*
 * Lists a folder from the first content index whose target covers it, using a lister that is kept
 * behind a lock and can be replaced at run time.
 */
#include "Corvix/results/CachedFolderChildren.h"

#include "Corvix/contentindex/ContentIndexManager.h"
#include "Corvix/core/Locks.h"
#include "Corvix/core/Logger.h"
#include "platform/foundation/MountTable.h"

#include <exception>

namespace corvix {
namespace {
Locked<IndexFolderLister>& folderLister() {
    static Locked<IndexFolderLister> lister(
        [](ContentIndex& index, const platform::URL& folder) { return index.loadChildren(folder); });
    return lister;
}
}  // namespace

void setIndexFolderLister(IndexFolderLister lister) {
    folderLister().access([&](IndexFolderLister& held) { held = std::move(lister); });
}

std::vector<platform::URL> loadChildrenFromCache(const platform::URL& directory) {
    // The call below uses this local copy, so replacing the lister during a slow read does not
    // affect the read.
    const IndexFolderLister lister = folderLister().value();
    if (!lister) return {};
    const std::string path = directory.path();
    for (const auto& index : ContentIndexManager::shared().indexes()) {
        const auto target = index->targetURL();
        if (!target || !platform::pathIsInside(path, target->path())) continue;
        try {
            // The first covering index decides: neither an empty list nor a failed read makes the
            // loop try a later one.
            return lister(*index, directory);
        } catch (const std::exception& error) {
            LogFunc(std::string("cannot read the folder from its index: ") + error.what());
            return {};
        }
    }
    return {};
}

}  // namespace corvix
