#pragma once
// XDG desktop entries: the ".desktop" files that name the installed
// applications, and the folders that hold them. Any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct DesktopEntry {
    std::string type;                     // "Application", "Link", "Directory"
    std::string name;                     // Name, untranslated
    std::vector<std::string> categories;  // Categories, in stored order ("Game", "ArcadeGame")
    bool hidden = false;                  // Hidden=true: the entry is deleted for this user
    bool noDisplay = false;               // NoDisplay=true: not shown in menus

    // An application the user may launch from a menu.
    bool isVisibleApplication() const { return type == "Application" && !hidden && !noDisplay; }
    bool isGame() const;
};

// The "[Desktop Entry]" group of the file; none when the file cannot be read,
// is larger than 1 MiB or has no such group.
std::optional<DesktopEntry> readDesktopEntry(const std::string& path);

// The applications folders, most important first, without repeats: the user's
// ($XDG_DATA_HOME/applications), each of $XDG_DATA_DIRS (default
// "/usr/local/share:/usr/share") with "/applications", then the export folders
// of Flatpak and Snap. Folders that do not exist are listed too.
std::vector<std::string> xdgApplicationFolders();

// Whether `path` lies inside one of `folders` (by whole components) with no
// component below that folder starting with ".". No file-system access.
bool isInsideApplicationsFolder(std::string_view path, const std::vector<std::string>& folders);

}  // namespace platform
