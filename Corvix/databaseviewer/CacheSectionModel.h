#pragma once
// What the Cache Viewer holds of one content index: its words or its file and
// folder names, read, sorted, lower-cased and grouped once per index in the
// background; the entries that pass the filter, filtered in a cancellable
// background task; and the paths of the selected entry, looked up in the
// background. Every call and every field is on the main thread; background work
// captures what it needs and hands its result back through the Qt event loop.
//
// Each load and each lookup is tagged with the index it was asked for (and the
// entry): a result is applied only while it is still the one asked for last, so
// a slow, older load never replaces a newer index's entries.

#include "Corvix/contentindex/ContentIndex.h"
#include "Corvix/databaseviewer/CacheViewerText.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvix {

// One path row: a document or folder.
struct FSPathItem {
    std::filesystem::path url;
    bool isDirectory = false;
    bool operator==(const FSPathItem&) const = default;
};

class CacheSectionModel : public QObject {
public:
    enum class Kind { words, names };
    // What a change notice is about.
    enum class Change { entries, filtered, selection, paths };

    explicit CacheSectionModel(Kind kind);
    ~CacheSectionModel() override;

    Kind kind() const { return kind_; }
    // Every entry of the held index, in entry order: words by the locale's
    // case-insensitive order, names each once in plain order.
    const std::vector<std::string>& entries() const { return entries_; }
    const std::vector<std::string>& filteredEntries() const { return filtered_; }
    const std::vector<EntryGroup>& groupedFilteredEntries() const { return grouped_; }
    const std::optional<std::string>& selectedEntry() const { return selected_; }
    const std::vector<FSPathItem>& paths() const { return paths_; }
    const std::optional<platform::UUID>& loadedCacheID() const { return loadedCacheID_; }

    // Called on every change of the published fields.
    std::function<void(Change)> didChange;
    // Called with true when a piece of background work starts, false when it ends.
    std::function<void(bool)> setLoading;

    // Makes the index's entries current (reusing those held for it); with no
    // index, empties every list.
    void loadEntries(const std::shared_ptr<ContentIndex>& index);
    void applyFilter(const std::string& text, CacheViewerSearchMode mode);
    // Looks up the paths of the selected entry in the index.
    void loadPaths(const std::shared_ptr<ContentIndex>& index);
    void setSelectedEntry(std::optional<std::string> entry);
    void clearPaths();

private:
    void publish(Change change);
    void startLoading();
    void stopLoading();

    const Kind kind_;
    std::vector<std::string> entries_;
    std::optional<std::string> selected_;
    std::vector<FSPathItem> paths_;
    std::vector<std::string> filtered_;
    std::vector<EntryGroup> grouped_;

    std::string lastQuery_;
    CacheViewerSearchMode lastMode_ = CacheViewerSearchMode::startsWith;
    std::optional<platform::UUID> loadedCacheID_;
    std::vector<std::string> cachedAll_;
    std::shared_ptr<const std::vector<EntryGroup>> cachedGroups_;
    std::shared_ptr<const std::unordered_map<std::string, std::string>> normalized_;
    std::shared_ptr<std::atomic<bool>> filterCancel_;

    // The index asked for last, and counters that tag each load and lookup.
    std::optional<platform::UUID> requestedCacheID_;
    std::uint64_t loadGeneration_ = 0;
    std::uint64_t pathsGeneration_ = 0;
    // Expires with the model: background work hands back nothing after that.
    std::shared_ptr<int> alive_;
};

class WordsSectionModel : public CacheSectionModel {
public:
    WordsSectionModel() : CacheSectionModel(Kind::words) {}
};

class FSItemsSectionModel : public CacheSectionModel {
public:
    FSItemsSectionModel() : CacheSectionModel(Kind::names) {}
};

}  // namespace corvix
