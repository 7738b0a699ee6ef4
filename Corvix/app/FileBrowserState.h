#pragma once
// What the folder browser keeps in its store (openBrowsingMetadataDatabase()):
// one record per shown folder in the family "fileSystemMetaData", under the
// folder's state key (its volume key, ":", its path), and the list of the
// windows open at termination under "FileBrowserWC" in the default family.
//
// Every operation opens its own connection and drops it when done, so nothing
// is shared between operations and no lock is needed. A store that cannot be
// opened makes the operation do nothing; a failing write is skipped and the
// next one tried. Keys and values are always bound, never put into SQL text.
// Main thread.

#include "Corvix/stores/HierarchicalDB.h"
#include "platform/foundation/URL.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvix {

// One folder's window as it was left.
struct FileBrowserWindowState {
    std::optional<Rect> windowPosition;  // the window's geometry (Qt, top-left origin)
    std::optional<std::string> firstVisibleRowName;  // last path component of the top visible row
    // Last path component of the selected row; none when nothing was selected,
    // which deletes the stored name (a deselection is remembered too).
    std::optional<std::string> lastSelectedRowName;
    std::vector<std::pair<std::string, double>> columnWidths;  // column identifier, width
    // Full paths of the expanded rows, top-down (a folder before the folders in it).
    std::vector<std::string> expandedItems;
};

namespace FileBrowserState {

inline constexpr const char* kOpenWindowsKey = "FileBrowserWC";
inline constexpr const char* kOpenWindowPathsField = "openWindowPaths";
inline constexpr const char* kColumnWidthPrefix = "columnWidth.";

// A new connection to the store, or null when it cannot be opened.
std::unique_ptr<SQLite> metadata();

// The volume key of the folder, ":" and its path.
std::string stateKey(const platform::URL& folder);

// Writes the frame, row names and widths in one transaction, then the expanded
// rows. Nothing when the store does not open.
void saveWindowState(const std::string& key, const FileBrowserWindowState& state);
// What is stored under the key (expandedItems empty when absent or not a list
// of strings); none when the store does not open. `columnIdentifiers` are the
// columns whose widths are read.
std::optional<FileBrowserWindowState> readWindowState(const std::string& key,
                                                      const std::vector<std::string>& columnIdentifiers);

// The folders recorded at the last termination; empty when none or unreadable.
std::vector<std::string> openWindowPaths();

// A JSON array of strings; none for any other text.
std::optional<std::vector<std::string>> decodePathList(const std::string& text);

}  // namespace FileBrowserState
}  // namespace corvix
