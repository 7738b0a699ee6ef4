#pragma once
// How the search window's "Open in Window" opens folders: in folder-browser
// windows, which the application shell provides and installs here (the search
// window's library sits below the shell). Main thread.

#include "Corvix/results/UINode.h"

#include <functional>
#include <vector>

namespace corvix {

using FolderWindowOpener = std::function<void(const std::vector<UINodePtr>& nodes)>;

// Replaces the opener (empty: "Open in Window" does nothing).
void setFolderWindowOpener(FolderWindowOpener opener);
// Hands the rows to the opener, which opens each folder among them in its window.
void openInFolderWindows(const std::vector<UINodePtr>& nodes);

}  // namespace corvix
