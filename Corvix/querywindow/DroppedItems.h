#pragma once
// What a search window does with the files and folders dropped on it, judged
// from the dropped items alone (whether each exists and is a folder): the
// folders to search inside, the one folder to list, the one file to select in
// that listing. A file stands for the folder holding it; a folder, a package or
// a path where nothing exists stands for itself. Any thread.

#include "platform/foundation/URL.h"

#include <optional>
#include <vector>

namespace corvix::DroppedItems {

// The folder that stands for one dropped item.
platform::URL folder(const platform::URL& item);
// The folders of the items in drop order, each once (its first place wins).
std::vector<platform::URL> searchLocations(const std::vector<platform::URL>& items);
// The one folder to list: only when all the items stand for the same folder.
std::optional<platform::URL> liveDirectoryTarget(const std::vector<platform::URL>& items);
// The file to select in that listing: only when exactly one item, a file, was dropped.
std::optional<platform::URL> fileToReveal(const std::vector<platform::URL>& items);

}  // namespace corvix::DroppedItems
