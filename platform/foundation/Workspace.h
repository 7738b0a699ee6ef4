#pragma once
// Handing items to the desktop: opening URLs with their default application.
// Paths travel as arguments, never through a shell. (Showing items in the file
// manager is platform::revealInFileManager.)

#include "platform/foundation/URL.h"

#include <string>
#include <vector>

namespace platform::Workspace {

// Opens the URL with the desktop's default application (xdg-open).
bool openURL(const URL& url);

// Starts a program with exactly these arguments, not waiting for it; standard
// input and output go to /dev/null. Answers whether it could be started.
bool spawnDetached(const std::vector<std::string>& argv);

}  // namespace platform::Workspace
