/*
 * Stores a folder window's frame, rows and column widths as named fields of a key-value store, and
 * reads them back. saveWindowState() and readWindowState() mirror each other, so a field name, the
 * family or the width prefix must change in both at once. Both start with metadata(), which turns
 * an exception on opening into a null pointer that callers test. The list of open windows is read
 * here too, from another family, and shares decodePathList() with the expanded rows.
 */
#include "Corvix/app/FileBrowserState.h"

#include "Corvix/core/FSUtilities.h"
#include "Corvix/core/Logger.h"

#include "platform/foundation/Json.h"

#include <exception>

namespace corvix::FileBrowserState {
namespace {

// Built on first use and shared by the writer and the reader, so the two cannot drift to different
// families.
const DBFamily& stateFamily() {
    static const DBFamily family{kFileSystemMetaDataFamily};
    return family;
}

// A failing write is skipped: the field keeps its earlier value and time.
void writeIgnoringFailure(SQLite& db, const DBValue& value, const std::string& field, const std::string& key,
                          const DBFamily& family) {
    // The exception ends here, before it can reach db->transaction(): one bad field does not stop
    // the body from trying the next.
    try {
        write(db, value, field, key, family);
    } catch (const std::exception& error) {
        LogFunc("Folder window state: \"" + field + "\" not written: " + error.what());
    }
}

}  // namespace

std::unique_ptr<SQLite> metadata() {
    try {
        return openBrowsingMetadataDatabase();
    } catch (const std::exception& error) {
        LogFunc(std::string("The folder-browser store cannot be opened: ") + error.what());
        return nullptr;
    }
}

std::string stateKey(const platform::URL& folder) { return FSUtilities::keyForDisk(folder) + ":" + folder.path(); }

void saveWindowState(const std::string& key, const FileBrowserWindowState& state) {
    auto db = metadata();
    if (!db) return;
    const auto& family = stateFamily();
    try {
        // An absent position or first row writes nothing, so the stored value stays. An absent
        // selection is written as null, so it does not stay.
        db->transaction([&] {
            if (state.windowPosition) {
                writeIgnoringFailure(*db, DBValue::rect(*state.windowPosition), "windowPosition", key, family);
            }
            if (state.firstVisibleRowName) {
                writeIgnoringFailure(*db, DBValue::string(*state.firstVisibleRowName), "firstVisibleRowName", key,
                                     family);
            }
            // No selection deletes the name: the next opening selects nothing
            // rather than a row the user had deselected.
            writeIgnoringFailure(*db,
                                 state.lastSelectedRowName ? DBValue::string(*state.lastSelectedRowName) : DBValue::null(),
                                 "lastSelectedRowName", key, family);
            // Each column has a field of its own: an identifier "size" gives "columnWidth.size". A
            // column missing from the list keeps its stored width.
            for (const auto& [identifier, width] : state.columnWidths) {
                writeIgnoringFailure(*db, DBValue::double_(width), kColumnWidthPrefix + identifier, key, family);
            }
        });
    } catch (const std::exception& error) {
        LogFunc(std::string("Folder window state: transaction failed: ") + error.what());
    }
    // A path that is not UTF-8 cannot be encoded: the earlier list stays.
    if (auto expanded = platform::toJSON(state.expandedItems)) {
        // Runs outside the transaction, so it is tried even when that failed. An empty list is
        // written too, or folders collapsed since would expand again.
        writeIgnoringFailure(*db, DBValue::json(std::move(*expanded)), "expandedItems", key, family);
    }
}

std::optional<FileBrowserWindowState> readWindowState(const std::string& key,
                                                      const std::vector<std::string>& columnIdentifiers) {
    auto db = metadata();
    if (!db) return std::nullopt;
    const auto& family = stateFamily();
    FileBrowserWindowState state;
    state.windowPosition = read<Rect>(*db, "windowPosition", key, family);
    if (auto expanded = read<std::string>(*db, "expandedItems", key, family)) {
        if (auto paths = decodePathList(*expanded)) state.expandedItems = std::move(*paths);
    }
    state.firstVisibleRowName = read<std::string>(*db, "firstVisibleRowName", key, family);
    state.lastSelectedRowName = read<std::string>(*db, "lastSelectedRowName", key, family);
    // The result follows the order of the identifiers. A column without a stored width gets no
    // entry, which lets the caller leave that column as it is.
    for (const auto& identifier : columnIdentifiers) {
        if (auto width = read<double>(*db, kColumnWidthPrefix + identifier, key, family)) {
            state.columnWidths.emplace_back(identifier, *width);
        }
    }
    return state;
}

std::vector<std::string> openWindowPaths() {
    std::optional<std::string> text;
    // The connection lives just for this statement; the text is held outside it and decoded
    // afterwards.
    if (auto db = metadata()) text = read<std::string>(*db, kOpenWindowPathsField, kOpenWindowsKey);
    if (!text) return {};
    return decodePathList(*text).value_or(std::vector<std::string>{});
}

std::optional<std::vector<std::string>> decodePathList(const std::string& text) {
    return platform::fromJSON<std::vector<std::string>>(text);
}

}  // namespace corvix::FileBrowserState
