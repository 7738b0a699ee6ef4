#pragma once
// Handing items to the desktop: showing files in the file manager and opening
// URLs with their default application. Paths travel as arguments, never through
// a shell.

#include "platform/foundation/URL.h"

#include <string>
#include <vector>

namespace platform::Workspace {

// Asks the file manager (org.freedesktop.FileManager1.ShowItems over D-Bus) to
// show the items selected; falls back to opening the folder of the first one.
// Answers whether a request could be sent.
bool revealItems(const std::vector<URL>& items);

// Opens the URL with the desktop's default application (xdg-open).
bool openURL(const URL& url);

// Starts a program with exactly these arguments, not waiting for it; standard
// input and output go to /dev/null. Answers whether it could be started.
bool spawnDetached(const std::vector<std::string>& argv);

}  // namespace platform::Workspace
