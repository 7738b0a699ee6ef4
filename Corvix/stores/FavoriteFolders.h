#pragma once
// The user's favourite folders (quick folders), each under a short key the user
// can type in a query to search that folder. One dictionary from key to path in
// the user defaults under "RememberedFolders"; every change writes all of it and
// posts "FavoriteFolders.DidChange". Objects are short-lived copies: each reads
// the store when made.
//
// Main thread only.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvix {

class FavoriteFolders {
public:
    static constexpr const char* DidChange = "FavoriteFolders.DidChange";
    // The title under which the sidebar shows the list.
    static constexpr const char* displayName = "Favorites";

    // Reads the stored dictionary; entries whose path is not a text are left out.
    FavoriteFolders();
    explicit FavoriteFolders(std::map<std::string, std::string> folders) : keyFolderPairs(std::move(folders)) {}

    std::map<std::string, std::string> keyFolderPairs;  // key -> folder path as added

    bool contains(const std::string& path) const;
    std::vector<std::string> paths() const;        // in key order
    std::vector<std::string> folderNames() const;  // the keys
    // All entries sorted by path (plain, case-sensitive, stable); the settings
    // pane addresses entries by their position here.
    std::vector<std::pair<std::string, std::string>> displayItems() const;

    // Replaces the entry at the position with the new key and path, then saves.
    // A position outside the list changes nothing.
    void changeDisplayItem(std::size_t index, const std::string& newName, const std::string& newPath);
    // Removes the entry at the position, then saves; outside the list nothing.
    void deleteDisplayItem(std::size_t index);
    // Removes the key's entry (if any), then saves.
    void deleteKey(const std::string& key);
    // Adds the path under a key made from its folder name: the name up to its
    // first blank, lower-cased; when taken, that key up to its first "-" followed
    // by "-1", "-2", ... Saves, and answers the key used.
    std::string add(const std::string& path);

    // The key of the Downloads entry: the key stored under
    // "RememberedFoldersDownloadsFolderName" (else "downloads") when listed; else
    // the entry of the user's Downloads folder; else the first entry, by path,
    // whose path contains "downloads". None when there is none.
    std::optional<std::string> downloadsName() const;

    // At launch: seeds the Desktop folder on the first run, then makes sure a
    // Downloads entry exists.
    static void startup();
    // Adds the user's Downloads folder when no Downloads entry exists, and
    // remembers its key as the Downloads entry.
    static void ensureDownloadsExists();

private:
    void save() const;
};

}  // namespace corvix
