#pragma once
// The user's ignore list: folders and file extensions that searches never
// report, kept in the user defaults as "ignoreFolders" and "ignoreExtensions"
// (arrays of strings). Each user (a search, the settings pane, a menu action)
// makes its own instance, which reads the stored lists when made and does not
// see later changes made through another instance.
//
// A folder entry is a name ("node_modules": that exact component anywhere), an
// absolute path ("/home/me/Build": that folder and everything below it, never
// "/home/me/Builds"), or a relative run of names ("src/gen": those components
// in a row anywhere). Entries are stored exactly as entered; paths are only
// normalised (and resolved through symbolic links) for comparing.
//
// Threads: changed only by its owner on one thread; an instance nobody changes
// may be read from several threads at once (the search manager's filter queues).

#include "platform/foundation/UUID.h"

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace corvix {

enum class IgnoreItemType { pathComponent, pathExtension, displayGroup };

// One entry, or a heading row of the settings table (displayGroup, never stored).
struct IgnoreItem {
    IgnoreItemType type = IgnoreItemType::pathComponent;
    platform::UUID id;  // valid within one instance only; never stored
    std::string text;   // the folder entry, the extension without ".", or a heading

    // Items are the same entry when their ids are.
    bool operator==(const IgnoreItem& other) const { return id == other.id; }
};

class IgnoreItems {
public:
    static constexpr const char* kFoldersKey = "ignoreFolders";
    static constexpr const char* kExtensionsKey = "ignoreExtensions";
    static constexpr const char* kFirstLoadKey = "firstIgnoreItemsLoad";

    // Reads both lists from the standard user defaults; a missing list or one
    // that is not an array of strings reads as empty. Each entry gets a new id.
    IgnoreItems();

    const std::vector<IgnoreItem>& pathComponents() const { return pathComponents_; }
    const std::vector<IgnoreItem>& pathExtensions() const { return pathExtensions_; }

    // Writes both lists' texts, in order, to the user defaults.
    void save() const;

    // Whether a folder entry (an extension entry) is exactly this text; letter case counts.
    bool containsPath(std::string_view text) const;
    bool containsExtension(std::string_view extension) const;

    // Whether searches ignore the path: a folder entry matches it (see the top
    // of the file), or one of its components has an ignored extension (so an
    // ignored "app" also ignores what lies inside "Tool.app"). Letter case counts.
    bool includesFolder(std::string_view path) const;

    // Appends the folder entry unchanged and saves, unless it is already listed.
    void addPath(const std::string& text);
    // Drops one leading "."; appends and saves unless that leaves nothing or the
    // extension is already listed.
    void addFileExtension(std::string_view extension);

    // The rows of the settings table: a heading "Extensions", the extensions as
    // ".ext" sorted, a heading "Files & Folders", the folder entries sorted (code
    // point order of the composed form, upper case first). Headings get new ids
    // on every call.
    std::vector<IgnoreItem> itemsForDisplay() const;
    // Edits the entry shown in row `index` of itemsForDisplay(): a folder takes
    // `newValue` as it is; an extension takes it without surrounding white space
    // and leading dots ("tar.gz" and "c++" stay whole), and is left unchanged
    // when that is empty or holds "/". Saves when `save` is set, even for a
    // heading row. A row outside the table changes nothing.
    void changeDisplayItemValue(std::size_t index, const std::string& newValue, bool save);
    // Removes the entry shown in that row and saves; a heading or a row outside
    // the table changes nothing but still saves.
    void deleteDisplayItem(std::size_t index);

    // At launch: marks "firstIgnoreItemsLoad". Nothing is seeded; a new user
    // starts with both lists empty.
    static void startup();

private:
    void deleteItem(const platform::UUID& id);
    void rebuildMatchers();

    std::vector<IgnoreItem> pathComponents_;
    std::vector<IgnoreItem> pathExtensions_;

    // What includesFolder() compares against, made from the entries.
    std::unordered_set<std::string> names_;
    std::vector<std::string> absoluteFolders_;  // folded, and again resolved when that differs
    std::vector<std::vector<std::string>> componentRuns_;
    std::unordered_set<std::string> extensions_;
};

}  // namespace corvix
