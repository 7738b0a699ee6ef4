/*
 * Presents a section model's filtered entries and the selected entry's paths to Qt's item views.
 * The entry model copies no entries: it reads the source's lists on each call and keeps only the
 * choice between flat and grouped, made in reload(). In grouped form it is a tree of two levels,
 * where an index's internal id tells a header from a member and leads back to the member's group.
 * The path model owns its rows and picks their icons.
 */
#include "Corvix/databaseviewer/CacheViewerLists.h"

#include "platform/ui/SymbolIcons.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeDatabase>

namespace corvix {
namespace {

constexpr quintptr kTopLevel = 0;  // a child's internal id is its group's row + 1

}  // namespace

EntryListModel::EntryListModel(const CacheSectionModel& source)
    : source_(source),
      threshold_(source.kind() == CacheSectionModel::Kind::words ? kWordsGroupingThreshold : kNamesGroupingThreshold) {}

// Must follow each change of the filtered lists, since rows come straight from the source while
// grouped_ dates from the last call. The limit itself stays flat: 10000 words are a plain list,
// 10001 are grouped.
void EntryListModel::reload() {
    beginResetModel();
    grouped_ = source_.filteredEntries().size() > threshold_;
    endResetModel();
}

std::optional<std::string> EntryListModel::entryAt(const QModelIndex& modelIndex) const {
    if (!modelIndex.isValid()) return std::nullopt;
    if (!grouped_) {
        const auto& list = source_.filteredEntries();
        const auto row = static_cast<std::size_t>(modelIndex.row());
        // The row is checked against the current list, which may have shrunk since the index was
        // made.
        return row < list.size() ? std::optional<std::string>(list[row]) : std::nullopt;
    }
    if (modelIndex.internalId() == kTopLevel) return std::nullopt;
    const auto& groups = source_.groupedFilteredEntries();
    // Undoes the + 1 of index(): internal id 3 means the group at row 2.
    const auto group = static_cast<std::size_t>(modelIndex.internalId() - 1);
    const auto row = static_cast<std::size_t>(modelIndex.row());
    if (group >= groups.size() || row >= groups[group].second.size()) return std::nullopt;
    return groups[group].second[row];
}

// A linear search in both forms. In a grouped list the result is a member's index whose parent may
// still be collapsed in the view.
QModelIndex EntryListModel::indexOf(const std::string& entry) const {
    if (!grouped_) {
        const auto& list = source_.filteredEntries();
        const auto it = std::find(list.begin(), list.end(), entry);
        return it == list.end() ? QModelIndex() : index(static_cast<int>(it - list.begin()), 0);
    }
    const auto& groups = source_.groupedFilteredEntries();
    for (std::size_t group = 0; group < groups.size(); ++group) {
        const auto& members = groups[group].second;
        const auto it = std::find(members.begin(), members.end(), entry);
        if (it != members.end()) return createIndex(static_cast<int>(it - members.begin()), 0, static_cast<quintptr>(group) + 1);
    }
    return {};
}

QModelIndex EntryListModel::groupIndex(const std::string& key) const {
    if (!grouped_) return {};
    const auto& groups = source_.groupedFilteredEntries();
    for (std::size_t group = 0; group < groups.size(); ++group) {
        if (groups[group].first == key) return index(static_cast<int>(group), 0);
    }
    return {};
}

std::string EntryListModel::groupKey(const QModelIndex& modelIndex) const {
    // A member, an invalid index and any row of a flat list all give an empty key.
    if (!grouped_ || !modelIndex.isValid() || modelIndex.internalId() != kTopLevel) return {};
    const auto& groups = source_.groupedFilteredEntries();
    const auto row = static_cast<std::size_t>(modelIndex.row());
    return row < groups.size() ? groups[row].first : std::string();
}

std::size_t EntryListModel::visibleCount(const std::set<std::string>& expandedKeys) const {
    if (!grouped_) return source_.filteredEntries().size();
    std::size_t count = 0;
    for (const auto& [key, members] : source_.groupedFilteredEntries()) {
        // Headers are not counted: with groups of 3 and 5 members and only the second expanded,
        // the answer is 5.
        if (expandedKeys.contains(key)) count += members.size();
    }
    return count;
}

QModelIndex EntryListModel::index(int row, int column, const QModelIndex& parent) const {
    // rowCount gives 0 below a flat entry or a group member, so this test also refuses children
    // where there can be none.
    if (row < 0 || column != 0 || row >= rowCount(parent)) return {};
    if (!parent.isValid()) return createIndex(row, 0, kTopLevel);
    // The parent's row is stored plus one because 0 marks the top level: members of the group at
    // row 0 carry 1.
    return createIndex(row, 0, static_cast<quintptr>(parent.row()) + 1);
}

// The reverse of index(): a member with id 3 has the header at row 2 as its parent. Both must keep
// the same numbering, or views would lose their place in the tree.
QModelIndex EntryListModel::parent(const QModelIndex& child) const {
    if (!grouped_ || !child.isValid() || child.internalId() == kTopLevel) return {};
    return createIndex(static_cast<int>(child.internalId() - 1), 0, kTopLevel);
}

int EntryListModel::rowCount(const QModelIndex& parent) const {
    if (!grouped_) return parent.isValid() ? 0 : static_cast<int>(source_.filteredEntries().size());
    const auto& groups = source_.groupedFilteredEntries();
    if (!parent.isValid()) return static_cast<int>(groups.size());
    // Members are leaves. Without this, a member's row would be taken for a group's row and give
    // it children.
    if (parent.internalId() != kTopLevel) return 0;
    const auto row = static_cast<std::size_t>(parent.row());
    return row < groups.size() ? static_cast<int>(groups[row].second.size()) : 0;
}

int EntryListModel::columnCount(const QModelIndex&) const { return 1; }

QVariant EntryListModel::data(const QModelIndex& modelIndex, int role) const {
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    // A header has no entry, so it falls through to its group key.
    if (const auto entry = entryAt(modelIndex)) return QString::fromStdString(*entry);
    const auto key = groupKey(modelIndex);
    return key.empty() ? QVariant() : QVariant(QString::fromStdString(key));
}

Qt::ItemFlags EntryListModel::flags(const QModelIndex& modelIndex) const {
    if (!modelIndex.isValid()) return Qt::NoItemFlags;
    // Enabled so that a header can be expanded, but not selectable, as it stands for no entry.
    if (grouped_ && modelIndex.internalId() == kTopLevel) return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// ---- Paths

void PathListModel::setItems(std::vector<FSPathItem> items) {
    beginResetModel();
    items_ = std::move(items);
    endResetModel();
}

int PathListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

QVariant PathListModel::data(const QModelIndex& modelIndex, int role) const {
    const auto row = static_cast<std::size_t>(modelIndex.row());
    // An invalid index has row -1, which turns into a huge number in the cast above; either test
    // refuses it.
    if (!modelIndex.isValid() || row >= items_.size()) return {};
    const auto& item = items_[row];
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return QString::fromStdString(item.url.string());
    if (role == Qt::DecorationRole) return iconFor(item);
    return {};
}

// The icon provider, the map and the MIME database are shared by all calls and live until the
// program ends; the map has no lock, so calls belong on one thread.
QIcon PathListModel::iconFor(const FSPathItem& item) {
    if (item.isDirectory) {
        static QFileIconProvider provider;
        const QIcon own = provider.icon(QFileInfo(QString::fromStdString(item.url.string())));
        return own.isNull() ? platform::symbolIcon("folder") : own;
    }
    static std::unordered_map<std::string, QIcon> byExtension;
    const std::string name = item.url.filename().string();
    const auto dot = name.rfind('.');
    // Takes what follows the last dot: "a.tar.gz" gives "gz". "README" and ".profile" give an
    // empty extension, as a leading dot only hides a file.
    const std::string extension = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
    auto [it, added] = byExtension.try_emplace(extension);
    // Only the first file of an extension asks the MIME database. Keys keep their case, so "JPG"
    // and "jpg" are looked up separately.
    if (added) {
        static QMimeDatabase mimes;
        // The made-up name "x.pdf" stands in for every PDF; matching by extension needs no such
        // file to exist.
        const auto type = mimes.mimeTypeForFile(QString::fromStdString("x." + extension), QMimeDatabase::MatchExtension);
        // Tries the type's own icon in the theme, then its generic one, then the document symbol.
        it->second = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName(), platform::symbolIcon("doc")));
    }
    return it->second;
}

}  // namespace corvix
