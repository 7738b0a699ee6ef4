#pragma once
// The children of a folder that is no longer on disk, as the content index that
// covers it recorded them: what a folder row found by the content index shows
// when it is expanded while its disk is not connected.

#include "platform/foundation/URL.h"

#include <functional>
#include <vector>

namespace corvix {

class ContentIndex;

// How one index lists a recorded folder's children; throws when the index
// cannot be opened or read. ContentIndex::loadChildren() unless replaced; with
// none installed (null) no folder has cached children.
using IndexFolderLister = std::function<std::vector<platform::URL>(ContentIndex& index, const platform::URL& folder)>;
void setIndexFolderLister(IndexFolderLister lister);

// The children recorded by the first index of ContentIndexManager::shared()
// whose target folder holds `directory` (by whole path components: the index of
// "/mnt/Arch" does not serve "/mnt/Archive"); an index without a target holds
// nothing. Empty when no index matches or its read throws. Any thread.
std::vector<platform::URL> loadChildrenFromCache(const platform::URL& directory);

}  // namespace corvix
