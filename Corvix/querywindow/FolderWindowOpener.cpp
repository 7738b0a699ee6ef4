/*
 * Keeps one process-wide opener in a function-local static, empty until one is installed; rows are
 * handed to it only when it is set.
 */
#include "Corvix/querywindow/FolderWindowOpener.h"

namespace corvix {
namespace {

FolderWindowOpener& opener() {
    static FolderWindowOpener installed;
    return installed;
}

}  // namespace

void setFolderWindowOpener(FolderWindowOpener installed) { opener() = std::move(installed); }

void openInFolderWindows(const std::vector<UINodePtr>& nodes) {
    if (const auto& open = opener()) open(nodes);
}

}  // namespace corvix
