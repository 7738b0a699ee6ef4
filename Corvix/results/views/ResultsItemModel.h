#pragma once
// The result list's rows as a Qt item model: the top level is a snapshot of the
// result model's display rows, taken at each display update (the result
// model's own, which it never changes); the children of a
// row are a snapshot of its children, taken when the list first asks for them
// and renewed when they load or are purged. Snapshots keep the rows Qt sees
// stable between two updates, whatever the result model does meanwhile.
//
// Each index carries its row (a UINode) as its internal pointer; the snapshots
// keep the rows alive. GUI thread only.

#include "Corvix/results/Column.h"
#include "Corvix/results/DisplayRows.h"
#include "Corvix/results/UINode.h"

#include <QAbstractItemModel>
#include <QIcon>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace corvix {

class ResultsItemModel : public QAbstractItemModel {
public:
    enum Role {
        DateSecondsRole = Qt::UserRole + 1,  // a date column's seconds since 1970 (0: none)
        TagNamesRole,                        // the tags column's names (QStringList)
        ColumnRole,                          // the cell's Column, as an int
    };
    // What headerData() answers for the rank column under Qt::AccessibleTextRole.
    static constexpr const char* kRankHeaderAccessibilityIdentifier = "rankColumnHeader";

    explicit ResultsItemModel(QObject* parent = nullptr);

    // Replaces the top level with `rows` (kept, not copied; none: no rows) and
    // whether each expands (as many; else each row is asked when needed);
    // every child snapshot is dropped.
    void setRows(std::shared_ptr<const DisplayRows> rows, std::vector<char> expandable = {});
    // Every top-level row, those the tree is not given yet included.
    const DisplayRows& rows() const { return *rows_; }

    // The tree lays out every row it has at each change of the rows (some
    // 50 ns a row), which at a million rows would hold the main thread for
    // longer than a frame at each update of a running search. It is given
    // the top-level rows a step at a time: the first step at once, the next
    // when the list nears the end of those it has (scrolling, the End key),
    // and all of them for Select All. The count given stays across updates
    // until the rows are emptied (a new search).
    static constexpr std::size_t kTopRowsPerStep = 100'000;
    // Another step (tests use a small one); takes effect at the next setRows().
    void setTopRowsPerStep(std::size_t step) { step_ = shownTarget_ = std::max<std::size_t>(1, step); }
    // The count of top-level rows the tree is given.
    std::size_t shownTopRowCount() const { return shownTop_; }
    bool hasMoreTopRows() const { return shownTop_ < rows_->size(); }
    // Gives the tree the next step of rows, if any.
    void showMoreTopRows();
    // Gives the tree the rows up to `row` (and the rest of its step).
    void showTopRowsThrough(std::size_t row);
    void showAllTopRows();

    // Takes the row's present children as its child rows (after they loaded,
    // or after a collapse purged them).
    void refreshChildren(const UINode& node);
    // Tells the views that a row's cells changed (its details were replaced).
    // A top-level row is looked for among the rows `first` to `last` (those on
    // screen) before the others.
    void rowChanged(const UINode& node, int first = 0, int last = -1);

    // The row of an index; null for the root.
    static UINode* nodeAt(const QModelIndex& index) { return static_cast<UINode*>(index.internalPointer()); }
    UINodePtr sharedNodeAt(const QModelIndex& index) const;
    // The index of a row in `column`; invalid when the row is not in the list.
    QModelIndex indexOf(const UINode& node, int column = 0) const;

    // The icon the name column shows instead of the row's own (the label tint);
    // cleared by clearIconOverride() and by every display update.
    void setIconOverride(const UINode& node, QIcon icon);
    void clearIconOverride(const UINode& node);
    bool hasIconOverride(const UINode& node) const { return iconOverrides_.count(&node) > 0; }

    // The generic icon of an unknown item at 16 pixels, for rows without an icon.
    static const QIcon& unknownIcon();

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;

private:
    const std::vector<UINodePtr>& childrenOf(const UINode& node) const;
    // The sibling at `row` of the rows of `parentNode` (the top level when null).
    UINode* rowOf(const UINode* parentNode, std::size_t row) const;
    int rowWithin(const UINode& node) const;
    // The top-level row number of `node`; -1 when it is not a top-level row.
    int topRowOf(const UINode& node) const;
    // The same among all top-level rows, those the tree is not given yet included.
    int topRowAmongAll(const UINode& node) const;
    // The expandable flag of a top-level row's index (read from its row when
    // not known yet); null for any other index.
    char* topExpandableOf(const QModelIndex& index) const;

    // Rows from this many up are let go of off the main thread.
    static constexpr std::size_t kRowsReleasedElsewhere = 10'000;

    std::shared_ptr<const DisplayRows> rows_ = std::make_shared<const DisplayRows>();
    std::size_t shownTop_ = 0;
    // How many the tree is to be given at the next update.
    std::size_t step_ = kTopRowsPerStep;
    std::size_t shownTarget_ = kTopRowsPerStep;
    // Whether each top-level row expands: the tree asks for every row at each
    // layout, and reading a million rows' kinds would touch every row. 0 not
    // known yet (read when asked), 1 no, 2 yes.
    mutable std::vector<char> topExpandable_;
    // Built on first need after each update: the top-level row numbers ordered by
    // their rows' addresses, found by binary search (4 bytes a row, where a hash
    // map of a million rows takes 40).
    mutable std::vector<std::uint32_t> topRowsByAddress_;
    mutable bool topRowsValid_ = false;
    mutable std::unordered_map<const UINode*, std::vector<UINodePtr>> children_;
    mutable std::unordered_map<const UINode*, const UINode*> parents_;
    std::unordered_map<const UINode*, QIcon> iconOverrides_;
};

}  // namespace corvix
