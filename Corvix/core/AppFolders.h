#pragma once
// The program's own folders: caches (log files, the folder-browser store),
// application support (local content-index files) and scripts.

#include "platform/foundation/URL.h"

#include <optional>

namespace corvix::FileManager {

// $XDG_CACHE_HOME/com.tavistrand.Quorvel/, created (mode 0700) when missing.
// Throws corvix::Error when it cannot be created.
platform::URL appCachesDirectory();
// $XDG_DATA_HOME/com.tavistrand.Quorvel/, created when missing. Throws corvix::Error.
platform::URL applicationSupportDirectory();
// $XDG_DATA_HOME/com.tavistrand.Quorvel/Scripts/, looked up (and created) once per
// run; none for the rest of the run when that failed.
const std::optional<platform::URL>& applicationScriptsDirectory();

// Removes the item (a folder with everything in it); false on any error.
bool removeItem_NoThrow(const platform::URL& url);

}  // namespace corvix::FileManager
