/*
 * Parses the main group of a freedesktop .desktop file into a small record and works out which
 * folders count as application folders. The reader goes line by line, passes over what it does not
 * know and gives nothing when the file is unsuitable or has no such group. The metadata function
 * builds on it and passes on categories and name. The folder list is made separately and handed to
 * the path check by the caller, so one list can serve many paths.
 */
#include "platform/metadata/DesktopEntry.h"

#include "platform/foundation/AppDirectories.h"
#include "platform/foundation/MountTable.h"
#include "platform/metadata/DocumentReaders.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>
#include <sys/stat.h>

namespace platform {
namespace {

// In bytes, so 1048576; a larger file is not opened at all.
constexpr std::uintmax_t kMaxEntrySize = 1 << 20;

// Carriage returns count as blanks because lines are split at the newline only, and files with
// CRLF endings leave one behind. The result points into the caller's text and must not outlive it.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Values are separated by ";" and a backslash escapes the next character.
std::vector<std::string> splitList(std::string_view value) {
    // "Game;Board\;Card;;" gives "Game" and "Board;Card": the escaped semicolon stays in the text
    // and the empty part is dropped. A backslash at the very end has nothing to escape and is kept
    // as it is.
    std::vector<std::string> parts;
    std::string current;
    for (std::size_t index = 0; index < value.size(); ++index) {
        const char c = value[index];
        if (c == '\\' && index + 1 < value.size()) {
            current.push_back(value[++index]);
        } else if (c == ';') {
            if (!current.empty()) parts.push_back(std::move(current));
            // A moved-from string has no guaranteed content, so it is emptied before the next
            // part.
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) parts.push_back(std::move(current));
    return parts;
}

}  // namespace

bool DesktopEntry::isGame() const {
    return std::find(categories.begin(), categories.end(), "Game") != categories.end();
}

std::optional<DesktopEntry> readDesktopEntry(const std::string& path) {
    struct stat info {};
    // Checked before opening, since opening a named pipe could block until a writer appears. stat
    // follows links, so a link to a regular file is accepted.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || std::uintmax_t(info.st_size) > kMaxEntrySize)
        return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::optional<DesktopEntry> entry;
    bool inGroup = false;
    std::string line;
    while (std::getline(file, line)) {
        const std::string_view text = trimmed(line);
        if (text.empty() || text.front() == '#') continue;
        // Groups ahead of [Desktop Entry] are passed over; a header after it ends the reading, so
        // the Name in a later action group cannot replace the entry's own.
        if (text.front() == '[') {
            if (inGroup) break;  // only the first group counts
            inGroup = text == "[Desktop Entry]";
            if (inGroup) entry.emplace();
            continue;
        }
        if (!inGroup) continue;
        // Split at the first equals sign, so a value may contain more of them.
        const auto equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = trimmed(text.substr(0, equals));
        const std::string_view value = trimmed(text.substr(equals + 1));
        // Keys must match in full, so a translated "Name[de]" is ignored. When a key is repeated,
        // the last one wins.
        if (key == "Type") {
            entry->type = std::string(value);
        } else if (key == "Name") {
            entry->name = std::string(value);
        } else if (key == "Categories") {
            entry->categories = splitList(value);
        } else if (key == "Hidden") {
            entry->hidden = value == "true";
        } else if (key == "NoDisplay") {
            entry->noDisplay = value == "true";
        }
    }
    return entry;
}

// The user's own data folder comes first, then the system ones in their given order; a folder met
// twice keeps its first place.
std::vector<std::string> xdgApplicationFolders() {
    std::vector<std::string> folders;
    auto add = [&](std::string folder) {
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        if (folder.empty() || folder.front() != '/') return;  // relative entries are ignored, as the XDG rules say
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
    };
    add((xdg::dataHome() / "applications").string());
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    // An empty variable is treated like an unset one.
    std::string list = dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share";
    std::stringstream stream(list);
    std::string folder;
    while (std::getline(stream, folder, ':')) {
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        // The root is handled apart because appending to it would give "//applications".
        // "/usr/share/" becomes "/usr/share/applications".
        if (!folder.empty()) add(folder == "/" ? "/applications" : folder + "/applications");
    }
    add("/var/lib/flatpak/exports/share/applications");
    add("/var/lib/snapd/desktop/applications");
    return folders;
}

bool isInsideApplicationsFolder(std::string_view path, const std::vector<std::string>& folders) {
    for (const auto& folder : folders) {
        // The length test rules out the folder itself; only something below it counts.
        if (path.size() <= folder.size() || !pathIsInside(path, folder)) continue;
        // Skips the folder and its slash, so "/usr/share/applications/kde/a.desktop" leaves
        // "kde/a.desktop". The root already ends in its slash, hence 1.
        const std::string_view below = path.substr(folder == "/" ? 1 : folder.size() + 1);
        // A name starting with a dot at any level below the folder rules the path out for this
        // folder, but a later folder in the list may still accept it.
        if (!below.starts_with('.') && below.find("/.") == std::string_view::npos) return true;
    }
    return false;
}

// Hidden, NoDisplay and Type play no part here; an entry with any of them set still gives its name
// and categories.
void readDesktopEntryAttributes(const std::string& path, MetadataAttributeValues& out) {
    const auto entry = readDesktopEntry(path);
    if (!entry) return;
    if (!entry->categories.empty()) out.emplace_back(MetadataAttribute::AppStoreCategoryType, entry->categories);
    if (!entry->name.empty()) out.emplace_back(MetadataAttribute::Title, entry->name);
}

}  // namespace platform
