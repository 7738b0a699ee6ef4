#pragma once
// The item models of the Cache Viewer's two columns, over the vectors a section
// model publishes (never a widget per row): the entries, flat up to a threshold
// and in collapsed groups beyond it, and the paths of the selected entry.
// Main thread.

#include "Corvix/databaseviewer/CacheSectionModel.h"

#include <QAbstractItemModel>
#include <QIcon>

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvix {

class EntryListModel : public QAbstractItemModel {
public:
    static constexpr std::size_t kWordsGroupingThreshold = 10000;
    static constexpr std::size_t kNamesGroupingThreshold = 100000;

    explicit EntryListModel(const CacheSectionModel& source);

    std::size_t groupingThreshold() const { return threshold_; }
    // Whether the filtered entries are shown in groups.
    bool isGrouped() const { return grouped_; }
    // Takes the model's filtered lists again.
    void reload();
    // The entry of a row; none for a group header.
    std::optional<std::string> entryAt(const QModelIndex& index) const;
    // The row of an entry; invalid when it is not shown in the list's rows.
    QModelIndex indexOf(const std::string& entry) const;
    // The group header of a key; invalid when there is none.
    QModelIndex groupIndex(const std::string& key) const;
    std::string groupKey(const QModelIndex& index) const;
    // Rows of entries that can be seen: every entry of a flat list, else the
    // members of the expanded groups.
    std::size_t visibleCount(const std::set<std::string>& expandedKeys) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    const CacheSectionModel& source_;
    std::size_t threshold_;
    bool grouped_ = false;
};

class PathListModel : public QAbstractListModel {
public:
    void setItems(std::vector<FSPathItem> items);
    const std::vector<FSPathItem>& items() const { return items_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // A folder's own icon; a file's from its extension alone, with no look at the file.
    static QIcon iconFor(const FSPathItem& item);

private:
    std::vector<FSPathItem> items_;
};

}  // namespace corvix
