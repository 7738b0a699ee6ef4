#pragma once
// The desktop's shared list of recently used files, "recently-used.xbel" in the
// XDG data folder, which file managers, players and editors keep. Read only:
// this program never writes it. Any thread.

#include "platform/foundation/Date.h"

#include <filesystem>
#include <string>
#include <unordered_map>

namespace platform {

// The XDG data folder's "recently-used.xbel".
std::filesystem::path recentlyUsedFilesPath();

// Local file path -> when the file was last used (the later of the entry's
// "visited" and "modified" stamps, else its "added" stamp). An absent, oversized
// or unreadable list gives an empty table; entries that are no local file, or
// carry no readable stamp, are left out.
std::unordered_map<std::string, Date> lastUsedDatesByPath(const std::filesystem::path& file = recentlyUsedFilesPath());

}  // namespace platform
