/*
 * Serves a large, changing result list to a Qt tree as stable snapshots. setRows() installs a new
 * top level inside a model reset and drops what was derived from the old one; the show methods
 * then widen the part of it that rowCount() admits to. Child lists are fetched by childrenOf() on
 * first need, which also records each child's parent, and parent(), rowWithin() and sharedNodeAt()
 * rely on that record: a row without an entry counts as top-level. refreshChildren() and
 * rowChanged() carry later changes of single rows to the views, and data() reads cell values
 * straight from the nodes.
 */
#include "Corvix/results/views/ResultsItemModel.h"

#include "Corvix/results/UINodeIconCache.h"
#include "Corvix/results/views/ResultColumns.h"
#include "platform/foundation/Allocator.h"
#include "platform/foundation/DispatchQueue.h"

#include <QApplication>
#include <QMimeData>
#include <QStyle>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <numeric>
#include <unordered_set>
#include <utility>

namespace corvix {

ResultsItemModel::ResultsItemModel(QObject* parent) : QAbstractItemModel(parent) {}

// The swap, the new counts and the clearing of every derived table happen between
// beginResetModel() and endResetModel(), so a view that asks again after the reset meets only the
// new state.
void ResultsItemModel::setRows(std::shared_ptr<const DisplayRows> rows, std::vector<char> expandable) {
    beginResetModel();
    // A null `rows` becomes an empty list, so rows_ is never null and the other methods
    // dereference it without a test.
    auto old = std::exchange(rows_, rows ? std::move(rows) : std::make_shared<const DisplayRows>());
    // The list may hold the last reference to a large search's rows (the
    // result model has moved on to a new one): letting go of a million rows
    // touches each of them, which is not the main thread's to wait for. (Not
    // at background priority: a busy machine would leave their memory taken.)
    if (old.use_count() == 1 && old->size() >= kRowsReleasedElsewhere) {
        platform::DispatchQueue::global(platform::QualityOfService::utility).async([old = std::move(old)]() mutable {
            // The rows are let go of before the memory is handed back; left to the closure's own
            // destruction, they would still be held at that point.
            old.reset();
            platform::returnFreedMemory();
        });
    }
    // The target outlives updates but not an empty list. With a step of 100,000 and a target
    // scrolled up to 300,000, an update of 500,000 rows shows 300,000 at once; after an empty
    // update the next one starts at 100,000 again.
    if (rows_->empty()) shownTarget_ = step_;
    shownTop_ = std::min(rows_->size(), shownTarget_);
    // The caller's flags are plain yes or no and are recoded to 2 and 1, since 0 means "not known
    // yet" here. A vector of another length cannot be matched to the rows, so every flag starts
    // unknown. Either way topExpandable_ ends up exactly as long as rows_.
    if (expandable.size() == rows_->size()) {
        for (char& each : expandable) each = each ? 2 : 1;
        topExpandable_ = std::move(expandable);
    } else {
        topExpandable_.assign(rows_->size(), 0);
    }
    // These tables are keyed by node address or row number of the old snapshot. Once old nodes are
    // freed a new one may get the same address, and a leftover entry would then give it a wrong
    // parent or icon.
    topRowsByAddress_.clear();
    topRowsValid_ = false;
    children_.clear();
    parents_.clear();
    iconOverrides_.clear();
    endResetModel();
}

// Rounds up to whole steps, capped by the row count. With a step of 100,000, 280,000 rows and
// 100,000 shown, row 250,000 gives 3 steps, so 300,000, cut to 280,000; rows 100,000 to 279,999
// are announced. The early return guarantees that at least one row is added, as Qt needs a
// non-empty range.
void ResultsItemModel::showTopRowsThrough(std::size_t row) {
    if (row < shownTop_ || shownTop_ >= rows_->size()) return;
    const std::size_t steps = row / step_ + 1;
    const std::size_t shown = std::min(rows_->size(), steps * step_);
    beginInsertRows(QModelIndex(), static_cast<int>(shownTop_), static_cast<int>(shown) - 1);
    // Changed only after beginInsertRows(), because rowCount() reads it and has to give the old
    // count until then.
    shownTop_ = shown;
    shownTarget_ = std::max(shownTarget_, shown);
    endInsertRows();
}

// shownTop_ is the number of the first row not given yet, so asking for it brings in the rest of
// its step; when all rows are shown the call does nothing.
void ResultsItemModel::showMoreTopRows() { showTopRowsThrough(shownTop_); }

void ResultsItemModel::showAllTopRows() {
    if (!rows_->empty()) showTopRowsThrough(rows_->size() - 1);
}

// Rows beyond shownTop_ count as absent, so no index is made for a row the views have not been
// told of.
int ResultsItemModel::topRowOf(const UINode& node) const {
    const int row = topRowAmongAll(node);
    return row >= 0 && static_cast<std::size_t>(row) < shownTop_ ? row : -1;
}

// Sorts row numbers by node address once per snapshot, then searches by halves. Rows at addresses
// 30, 10 and 20 give the order 1, 2, 0; looking for 20 finds the middle entry, row 2. The order
// stays valid because the snapshot does not change until setRows() clears topRowsValid_.
int ResultsItemModel::topRowAmongAll(const UINode& node) const {
    const auto address = [this](std::uint32_t row) -> const UINode* { return rows_->row(row); };
    if (!topRowsValid_) {
        topRowsByAddress_.resize(rows_->size());
        std::iota(topRowsByAddress_.begin(), topRowsByAddress_.end(), 0u);
        std::sort(topRowsByAddress_.begin(), topRowsByAddress_.end(), [&](std::uint32_t a, std::uint32_t b) {
            // std::less gives a total order even for pointers into unrelated objects, which the
            // built-in < does not promise; the search below has to use the same order.
            return std::less<const UINode*>()(address(a), address(b));
        });
        topRowsValid_ = true;
    }
    const auto found = std::lower_bound(topRowsByAddress_.begin(), topRowsByAddress_.end(), &node,
                                        [&](std::uint32_t row, const UINode* wanted) {
                                            return std::less<const UINode*>()(address(row), wanted);
                                        });
    if (found == topRowsByAddress_.end() || address(*found) != &node) return -1;
    return static_cast<int>(*found);
}

UINode* ResultsItemModel::rowOf(const UINode* parentNode, std::size_t row) const {
    if (!parentNode) return row < rows_->size() ? rows_->row(row) : nullptr;
    const auto& siblings = childrenOf(*parentNode);
    return row < siblings.size() ? siblings[row].get() : nullptr;
}

// An empty child list is stored as well, so a node is asked once until refreshChildren() or
// setRows(). The returned reference survives later insertions, as an unordered_map does not move
// its elements when it grows.
const std::vector<UINodePtr>& ResultsItemModel::childrenOf(const UINode& node) const {
    auto found = children_.find(&node);
    if (found == children_.end()) {
        found = children_.emplace(&node, node.children()).first;
        for (const auto& child : found->second) parents_[child.get()] = &node;
    }
    return found->second;
}

// Answers -1 for a node that is neither listed as a child nor among the top-level rows shown.
// Children are found by a linear walk through their siblings.
int ResultsItemModel::rowWithin(const UINode& node) const {
    const auto parent = parents_.find(&node);
    if (parent == parents_.end()) {
        return topRowOf(node);
    }
    const auto siblings = children_.find(parent->second);
    if (siblings == children_.end()) return -1;
    for (std::size_t i = 0; i < siblings->second.size(); ++i) {
        if (siblings->second[i].get() == &node) return static_cast<int>(i);
    }
    return -1;
}

QModelIndex ResultsItemModel::indexOf(const UINode& node, int column) const {
    const int row = rowWithin(node);
    if (row < 0) return {};
    return createIndex(row, column, const_cast<UINode*>(&node));
}

// The index may be older than the snapshots, so its pointer is first only compared with what now
// stands at that row, and the node itself is used only when the two agree.
UINodePtr ResultsItemModel::sharedNodeAt(const QModelIndex& index) const {
    const UINode* node = nodeAt(index);
    if (!node) return nullptr;
    const auto parent = parents_.find(node);
    const auto row = static_cast<std::size_t>(index.row());
    if (rowOf(parent == parents_.end() ? nullptr : parent->second, row) != node) return nullptr;
    return nodeAt(index)->shared_from_this();
}

// Removal and insertion are announced as two separate changes, each with its own begin and end
// call. A node without a valid index is left alone.
void ResultsItemModel::refreshChildren(const UINode& node) {
    const QModelIndex parent = indexOf(node);
    if (!parent.isValid()) return;
    auto existing = children_.find(&node);
    if (existing != children_.end() && !existing->second.empty()) {
        // The descendants are gathered as bare addresses and used only as keys, since erasing a
        // child list may free the nodes in it. Each node's children are pushed before its list is
        // erased, so the walk reaches every listed level.
        beginRemoveRows(parent, 0, static_cast<int>(existing->second.size()) - 1);
        // The removed rows' own children go with them.
        std::vector<const UINode*> gone;
        for (const auto& child : existing->second) gone.push_back(child.get());
        while (!gone.empty()) {
            const UINode* each = gone.back();
            gone.pop_back();
            parents_.erase(each);
            iconOverrides_.erase(each);
            if (auto grand = children_.find(each); grand != children_.end()) {
                for (const auto& child : grand->second) gone.push_back(child.get());
                children_.erase(grand);
            }
        }
        // The list is emptied but its entry kept: without the entry, a rowCount() call during
        // endRemoveRows() would make childrenOf() fetch the new children before they are
        // announced.
        existing->second.clear();
        endRemoveRows();
    }
    auto fresh = node.children();
    // Returns before beginInsertRows(), whose last row would be -1 for an empty list.
    if (fresh.empty()) {
        children_[&node] = {};
        return;
    }
    beginInsertRows(parent, 0, static_cast<int>(fresh.size()) - 1);
    for (const auto& child : fresh) parents_[child.get()] = &node;
    children_[&node] = std::move(fresh);
    endInsertRows();
}

void ResultsItemModel::rowChanged(const UINode& node, int first, int last) {
    QModelIndex changed;
    const int rows = static_cast<int>(shownTop_);
    // Trying the rows on screen first mostly spares the sort in topRowAmongAll(), which the first
    // lookup after each update has to pay for. With the default range of 0 to -1 the loop does not
    // run and indexOf() does the work.
    for (int row = std::max(0, first); row <= std::min(last, rows - 1); ++row) {
        if (rows_->row(static_cast<std::size_t>(row)) == &node) {
            changed = createIndex(row, 0, const_cast<UINode*>(&node));
            break;
        }
    }
    if (!changed.isValid()) changed = indexOf(node, 0);
    if (!changed.isValid()) {
        // A top-level row the tree is not given yet: told right when it is.
        if (!parents_.contains(&node)) {
            if (const int row = topRowAmongAll(node); row >= 0) {
                topExpandable_[static_cast<std::size_t>(row)] = node.isLeaf() ? 1 : 2;
            }
        }
        return;
    }
    // The flag is renewed before dataChanged() goes out, because views react by asking flags() and
    // hasChildren(), which read it.
    if (!changed.parent().isValid()) topExpandable_[static_cast<std::size_t>(changed.row())] = node.isLeaf() ? 1 : 2;
    emit dataChanged(changed, changed.siblingAtColumn(columnCount() - 1));
}

// The override is kept even when the node has no index at the moment; data() finds it once the row
// is shown.
void ResultsItemModel::setIconOverride(const UINode& node, QIcon icon) {
    iconOverrides_[&node] = std::move(icon);
    const QModelIndex index = indexOf(node, 0);
    if (index.isValid()) emit dataChanged(index, index, {Qt::DecorationRole});
}

// Emits no dataChanged(), so the row's own icon appears when the cell is next painted.
void ResultsItemModel::clearIconOverride(const UINode& node) { iconOverrides_.erase(&node); }

// Built at the first call and then shared. It needs a running QApplication, for the theme and
// style lookups as well as for the pixmap.
const QIcon& ResultsItemModel::unknownIcon() {
    static const QIcon icon = [] {
        QIcon theme = QIcon::fromTheme(QStringLiteral("unknown"));
        if (theme.isNull()) theme = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
        return QIcon(theme.pixmap(QSize(16, 16)));
    }();
    return icon;
}

QModelIndex ResultsItemModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= static_cast<int>(kListColumns.size())) return {};
    const UINode* parentNode = nodeAt(parent);
    // Rows past shownTop_ exist in rows_, but an index to one would contradict rowCount().
    if (!parentNode && static_cast<std::size_t>(row) >= shownTop_) return {};
    UINode* node = rowOf(parentNode, static_cast<std::size_t>(row));
    if (!node) return {};
    return createIndex(row, column, node);
}

// Works because a child's index is made through childrenOf(), which records the parent first. The
// answer is in column 0, the only column whose indexes have children here.
QModelIndex ResultsItemModel::parent(const QModelIndex& child) const {
    const UINode* node = nodeAt(child);
    if (!node) return {};
    const auto parent = parents_.find(node);
    if (parent == parents_.end()) return {};
    return indexOf(*parent->second, 0);
}

int ResultsItemModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() && parent.column() != 0) return 0;
    const UINode* node = nodeAt(parent);
    // Counting a node's rows fetches its child snapshot; hasChildren() answers without doing so,
    // and a collapsed row's children stay unread.
    return static_cast<int>(node ? childrenOf(*node).size() : shownTop_);
}

int ResultsItemModel::columnCount(const QModelIndex&) const { return static_cast<int>(kListColumns.size()); }

char* ResultsItemModel::topExpandableOf(const QModelIndex& index) const {
    // The tree asks for every row at each layout: a top-level row is told by
    // its place in the rows (no lookup of its parent) while no row has
    // children listed, which is the case throughout a search.
    const auto row = static_cast<std::size_t>(index.row());
    // A child may have the same row number as a top-level row, so the node at that place must
    // match too. The parent test then covers a node that is listed both at the top level and as a
    // child.
    if (row >= topExpandable_.size() || rows_->row(row) != nodeAt(index)) return nullptr;
    if (!parents_.empty() && parent(index).isValid()) return nullptr;
    char& expandable = topExpandable_[row];
    if (expandable == 0) expandable = nodeAt(index)->isLeaf() ? 1 : 2;
    return &expandable;
}

bool ResultsItemModel::hasChildren(const QModelIndex& parent) const {
    const UINode* node = nodeAt(parent);
    if (!node) return !parent.isValid() && shownTop_ > 0;
    if (parent.column() != 0) return false;
    if (const char* expandable = topExpandableOf(parent)) return *expandable == 2;
    return !node->isLeaf();
}

QVariant ResultsItemModel::data(const QModelIndex& index, int role) const {
    const UINode* node = nodeAt(index);
    const auto column = listColumnAt(index.column());
    if (!node || !column) return {};
    if (role == ColumnRole) return static_cast<int>(*column);
    // Read field by field: a row whose details never changed has none to share,
    // and this runs for every cell and role painted.
    const auto kind = node->kind();
    // A content summary fills the name column alone, and there without an icon.
    if (kind == UINode::Kind::contentSummary && *column != Column::name) return {};
    switch (*column) {
    case Column::name:
        if (role == Qt::DisplayRole) return QString::fromStdString(node->displayName());
        if (role == Qt::DecorationRole && kind != UINode::Kind::contentSummary) {
            // The override goes first, then the node's own icon from the shared cache, and the
            // generic icon when the node names none.
            if (const auto tinted = iconOverrides_.find(node); tinted != iconOverrides_.end()) return tinted->second;
            if (const auto& key = node->displayIcon16x()) return UINodeIconCache::shared().icon16(*key);
            return unknownIcon();
        }
        break;
    case Column::size:
        if (role == Qt::DisplayRole) return QString::fromStdString(node->displayTotalSize());
        break;
    case Column::modDate:
    case Column::created:
    case Column::lastAccessDate:
        // Dates are handed out as raw seconds under this role only; Qt::DisplayRole gets an empty
        // value, so turning them into text is up to the reader.
        if (role == DateSecondsRole) {
            const auto seconds = *column == Column::modDate ? node->modificationDate()
                                 : *column == Column::created ? node->creationDate()
                                                              : node->lastAccessDate();
            return QVariant::fromValue<qlonglong>(seconds);
        }
        break;
    case Column::kind:
        if (role == Qt::DisplayRole) return QString::fromStdString(node->displayKind());
        break;
    case Column::inside:
        if (role == Qt::DisplayRole) return QString::fromStdString(node->displayInside());
        break;
    case Column::path:
        if (role == Qt::DisplayRole) return QString::fromStdString(node->displayPath());
        break;
    case Column::tags:
        if (role == TagNamesRole) {
            QStringList names;
            for (const auto& tag : node->tagNames()) names.push_back(QString::fromStdString(tag));
            return names;
        }
        break;
    case Column::rank:
    case Column::image: break;
    }
    return {};
}

QVariant ResultsItemModel::headerData(int section, Qt::Orientation orientation, int role) const {
    const auto column = listColumnAt(section);
    if (orientation != Qt::Horizontal || !column) return {};
    if (role == Qt::DisplayRole) return QString::fromUtf8(columnTitle(*column).data(), static_cast<int>(columnTitle(*column).size()));
    if (role == Qt::AccessibleTextRole && *column == Column::rank) return QString(kRankHeaderAccessibilityIdentifier);
    if (role == ColumnRole) return static_cast<int>(*column);
    return {};
}

Qt::ItemFlags ResultsItemModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    // Saying so spares the tree, at each layout, a look-up of every leaf row
    // among the expanded ones. A row whose kind changes tells the tree
    // (rowChanged()), which asks again.
    if (index.column() == 0) {
        // Child rows get a null pointer here and so never carry the flag, even when they are
        // leaves.
        if (const char* expandable = topExpandableOf(index); expandable && *expandable == 1) {
            flags |= Qt::ItemNeverHasChildren;
        }
    }
    return flags;
}

QStringList ResultsItemModel::mimeTypes() const { return {QStringLiteral("text/uri-list")}; }

// A selection brings one index per cell, so ten indexes over two rows of five columns have to
// yield two URLs; `seen` lets each node through once.
QMimeData* ResultsItemModel::mimeData(const QModelIndexList& indexes) const {
    QList<QUrl> urls;
    std::unordered_set<const UINode*> seen;
    for (const auto& index : indexes) {
        const UINode* node = nodeAt(index);
        if (!node || !seen.insert(node).second) continue;
        urls.push_back(QUrl::fromLocalFile(QString::fromStdString(node->fileURL().path())));
    }
    auto* data = new QMimeData;  // Qt's drag takes ownership
    data->setUrls(urls);
    return data;
}

// The drop target picks among these. A move takes no row out of this model, as removeRows() is not
// overridden and the base class's version removes nothing.
Qt::DropActions ResultsItemModel::supportedDragActions() const {
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

}  // namespace corvix
