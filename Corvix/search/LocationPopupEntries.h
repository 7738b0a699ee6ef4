#pragma once
// The volume and content-index entries of a search window's location popup, as
// plain data: the popup turns each into an item (title, grey state text after
// it, icon, Ctrl+digit shortcut) that carries the entry's location. Made afresh
// for every rebuild; nothing is remembered between calls. Any thread.

#include "Corvix/search/SearchLocation.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvix {

struct LocationPopupEntry {
    std::string title;
    // Shown in grey after the title (" (Caching)", " (Cached 3/4/26)"); "" for none.
    std::string stateText;
    // 0..9 for the first ten named volumes (Ctrl+digit picks it), none after.
    std::optional<int> shortcutDigit;
    // A freedesktop icon name ("drive-harddisk", "folder").
    std::string iconName;
    SearchLocation location;
};

// One entry per volume, in the order given; a volume without a name (`nameOf`
// answers none) is left out and takes no digit. A volume whose disk is being
// indexed (`isIndexing`) shows " (Caching)".
std::vector<LocationPopupEntry> volumeEntries(
    const std::vector<platform::URL>& volumes,
    const std::function<std::optional<std::string>(const platform::URL&)>& nameOf,
    const std::function<bool(const platform::URL&)>& isIndexing);
// The mounted volumes of the all-disks preset, named by their labels (the boot
// volume without one is "Computer"), with the content indexes' build states.
std::vector<LocationPopupEntry> volumeEntries();

// One entry per content index of the program's list, in list order: its name,
// then its state ("Queued", "Updating", or when it was cached) in parentheses;
// the location searches the index alone.
std::vector<LocationPopupEntry> cachedLocationEntries();

}  // namespace corvix
