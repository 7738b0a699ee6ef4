/*
 * Builds the tree of results with its item model, header and cells, and keeps it in step with a
 * node model. Changes arrive through the observer; displayNodes() swaps the rows and puts
 * selection and expansion back, since a reset loses both. The tree gets its top-level rows in
 * steps, so a row further down must be shown before its index is asked for. Selection and
 * expansion also travel back, from the tree's signals into the nodes and, for selection, to the
 * owner. The settings and child-loading callbacks test alive_ before touching the list, which may
 * be gone by then.
 */
#include "Corvix/results/views/ResultsOutlineViewVC.h"

#include "Corvix/core/Logger.h"
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/results/views/ResultColumns.h"
#include "Corvix/results/views/ResultsDateCell.h"
#include "Corvix/results/views/ResultsItemModel.h"
#include "Corvix/results/views/ResultsNameCell.h"
#include "Corvix/results/views/ResultsOutlineView.h"
#include "Corvix/results/views/ResultsRankCell.h"
#include "Corvix/results/views/ResultsTextCell.h"
#include "Corvix/results/views/ResultsTableViewHeader.h"
#include "Corvix/results/views/ResultsTagsCell.h"
#include "platform/foundation/OperationQueue.h"

#include <QMenu>
#include <QTimer>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <unordered_set>

namespace corvix {
namespace {

// What a row was before a display update, for findTopRows().
constexpr int kWasSelected = 1;
// Separate bits, so that one row can carry both: a row that was selected and expanded is reported
// once, with 3.
constexpr int kWasExpanded = 2;

// Climbs to the outermost ancestor: for a child of top-level row 7 the answer is 7, whatever the
// child's own row. The index must be valid, or the result is -1.
int topLevelRow(QModelIndex index) {
    while (index.parent().isValid()) index = index.parent();
    return index.row();
}

}  // namespace

// Forwards the model's reports to the list while the list exists: the model
// holds its views weakly, and the list is a widget owned by its window.
class ResultsOutlineViewVC::ModelObserver : public UINodeModelDelegate {
public:
    explicit ModelObserver(ResultsOutlineViewVC* list) : list_(list) {}
    void displayChanged() override {
        if (list_) list_->displayChanged();
    }
    void reloadNode(const UINodePtr& node) override {
        if (list_) list_->reloadNode(node);
    }
    // Called by the list's destructor. Someone may still hold the observer after that, and its
    // reports then do nothing.
    void detach() { list_ = nullptr; }

private:
    ResultsOutlineViewVC* list_;
};

// The order matters: the tree's selection model and the header's sections come with the item
// model, so setModel() must precede the selectionChanged connection and the section widths.
ResultsOutlineViewVC::ResultsOutlineViewVC(QWidget* parent)
    : QWidget(parent), observer_(std::make_shared<ModelObserver>(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    resultsOutlineView_ = new ResultsOutlineView(*this, this);
    resultsOutlineView_->setObjectName(QStringLiteral("resultsOutlineView"));
    layout->addWidget(resultsOutlineView_);
    itemModel_ = new ResultsItemModel(this);
    header_ = new ResultsTableViewHeader(resultsOutlineView_);
    resultsOutlineView_->setHeader(header_);
    resultsOutlineView_->setModel(itemModel_);

    auto* view = resultsOutlineView_;
    // The tree measures one row and takes its height for all, which spares it measuring every row;
    // no cell may therefore need a height of its own.
    view->setUniformRowHeights(true);
    view->setSortingEnabled(false);
    // Turning the view's own sorting off also makes its header unclickable;
    // the list sorts on header clicks itself (headerClicked()).
    header_->setSectionsClickable(true);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setAllColumnsShowFocus(true);
    view->setDragEnabled(true);
    view->setDragDropMode(QAbstractItemView::DragOnly);
    view->setDefaultDropAction(Qt::CopyAction);
    // A double click goes to the owner instead, through outlineResultsDoubleClickAction(); it must
    // not open the row's children as well.
    view->setExpandsOnDoubleClick(false);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    // The cell for the columns without one of their own; a column's delegate goes before this one.
    view->setItemDelegate(new ResultsTextCell(this));
    view->setItemDelegateForColumn(listColumnIndex(Column::name), new ResultsNameCell(this));
    for (const Column date : {Column::modDate, Column::created, Column::lastAccessDate}) {
        view->setItemDelegateForColumn(listColumnIndex(date), new ResultsDateCell(this));
    }
    view->setItemDelegateForColumn(listColumnIndex(Column::tags), new ResultsTagsCell(this));
    // The cell gets a function instead of a number, so it can read the value of the latest display
    // update without being replaced.
    view->setItemDelegateForColumn(listColumnIndex(Column::rank),
                                   new ResultsRankCell([this] { return highestRank_; }, this));
    // Widths to start from; the user's own widths are the owner's to restore.
    for (const auto& [column, width] : std::initializer_list<std::pair<Column, int>>{
             {Column::name, 230}, {Column::size, 70}, {Column::modDate, 150}, {Column::created, 150},
             {Column::lastAccessDate, 150}, {Column::kind, 110}, {Column::inside, 100}, {Column::tags, 120},
             {Column::path, 240}, {Column::rank, 90}}) {
        header_->resizeSection(listColumnIndex(column), width);
    }
    applyListTextSize();

    connect(view, &QAbstractItemView::doubleClicked, this, [this] { outlineResultsDoubleClickAction(); });
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { outlineViewSelectionDidChange(); });
    // Also emitted when displayNodes() expands rows again, which is how expandedNodes_ is refilled
    // after an update.
    connect(view, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        if (auto node = itemModel_->sharedNodeAt(index)) outlineViewItemWillExpand(node);
    });
    connect(view, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (auto node = itemModel_->sharedNodeAt(index)) outlineViewItemDidCollapse(node);
    });
    connect(header_, &QHeaderView::sectionClicked, this, [this](int section) { headerClicked(section); });
    // Near the end of the rows the tree has, it gets the next step of them.
    // Queued: the scroll bar changes in the middle of the tree's layout.
    const auto nearTheEnd = [this] {
        QMetaObject::invokeMethod(this, [this] { showMoreRowsNearTheEnd(); }, Qt::QueuedConnection);
    };
    // Both signals are needed: the value changes on scrolling, the range when rows are added or
    // the view is resized. A list too short to fill the view thus goes on asking for rows without
    // being scrolled.
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, nearTheEnd);
    connect(view->verticalScrollBar(), &QScrollBar::rangeChanged, this, nearTheEnd);
    connect(view, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // Kept before the menu opens, so that its commands find the row through clickedItem() and
        // relevantItems().
        clickedNode_ = itemModel_->sharedNodeAt(resultsOutlineView_->indexAt(at));
        if (rowMenu_) rowMenu_->popup(resultsOutlineView_->viewport()->mapToGlobal(at));
    });

    setupColumns();
    setupVisibleItemsCheck();
    // Settings may change on any thread (the content-index list saves on its
    // own); the list is touched on the main queue only.
    preferencesObserver_ = platform::ObserverRegistration(
        platform::NotificationCenter::defaultCenter(),
        platform::NotificationCenter::defaultCenter().addObserver(
            Preferences::DidChangeNotification, nullptr, &platform::OperationQueue::main(),
            [alive = std::weak_ptr<bool>(alive_), this](const platform::Notification&) {
                // A notification queued before the list was destroyed can run after it; the weak
                // pointer is tested before any member is read.
                if (alive.lock()) preferencesDidChange();
            }));
}

// alive_ goes first, so that late callbacks stop at their test, and the observer lets go of the
// list before the rest is taken down.
ResultsOutlineViewVC::~ResultsOutlineViewVC() {
    alive_.reset();
    observer_->detach();
    preferencesObserver_.reset();
    // The nodes are shared and may outlive the list, so their selected flags are taken back here.
    for (const auto& node : lastSelectedNodes_) node->setSelected(false);
    if (Logger::shouldLog.load(std::memory_order_relaxed)) logFunc(__FILE__, __LINE__, "deinit", "");
}

// Size and columns are brought up to date even without a model; what follows needs one.
void ResultsOutlineViewVC::preferencesDidChange() {
    applyListTextSize();
    setupColumns();
    toggleVisibleColumnsBasedOnPreferences();
    auto model = nodeModel();
    if (!model) return;
    if (Preferences::defaults().boolForKey("tagsIsVisible")) {
        // An order by tags depends on the tags of rows off screen too, so all nodes are queued;
        // with another sort column the rows in view are enough.
        if (model->currentColumn() == Column::tags) model->enqueueAllNodesForTags();
        else recheckVisibleItemsAfterSearch();
    } else {
        model->resortResults();
    }
}

void ResultsOutlineViewVC::applyListTextSize() {
    QFont font = resultsOutlineView_->font();
    font.setPixelSize(listTextSize());
    resultsOutlineView_->setFont(font);
    // Row heights follow the text size, so the rows are laid out again at once.
    resultsOutlineView_->doItemsLayout();
}

void ResultsOutlineViewVC::setModel(const std::shared_ptr<UINodeModel>& model) {
    nodeModel_ = model;
    if (model) model->addDelegate(observer_);
    // The model takes the saved sort, and the header shows it, from the start.
    setupColumns();
    // The model may already hold rows and would not report them again, so they are fetched here. A
    // null model empties the list.
    displayChanged();
}

void ResultsOutlineViewVC::setMenu(QMenu* menu) {
    // The former menu's hiding must no longer clear the row clicked for the new one.
    if (rowMenu_) disconnect(rowMenu_, &QMenu::aboutToHide, this, nullptr);
    rowMenu_ = menu;
    if (!menu) return;
    // The clicked row counts while its menu is open and for the item chosen in
    // it, which is run right after the menu hides; later commands act on the
    // selection again.
    connect(menu, &QMenu::aboutToHide, this, [this] {
        QTimer::singleShot(0, this, [this] { clickedNode_.reset(); });
    });
}

// Counts what the model displays, not the rows the tree has been given so far; 0 without a model.
int ResultsOutlineViewVC::numberOfItems() const {
    auto model = nodeModel();
    return model ? static_cast<int>(model->displayCount()) : 0;
}

void ResultsOutlineViewVC::displayChanged() {
    auto model = nodeModel();
    // The model's rows are kept as they are, not copied.
    displayNodes(model ? model->sharedDisplayItems() : nullptr);
}

// Passes the item model the range of top-level rows on screen as the place to look first. With row
// 40 at the top and row 65 at the bottom that is 40 to 65; when the rows end above the bottom
// edge, it is 40 to 140.
void ResultsOutlineViewVC::reloadNode(const UINodePtr& node) {
    if (!node) return;
    itemModel_->clearIconOverride(*node);
    // A reloaded row is nearly always one on screen: looked for there first.
    const QRect area = resultsOutlineView_->viewport()->rect();
    const QModelIndex top = resultsOutlineView_->indexAt(area.topLeft());
    // QRect's bottom is the last line inside it: 599 for a viewport 600 pixels high.
    const QModelIndex bottom = resultsOutlineView_->indexAt(QPoint(0, area.bottom()));
    // The row at the edge may be a child, while the range counts top-level rows.
    const int first = top.isValid() ? topLevelRow(top) : 0;
    const int last = bottom.isValid() ? topLevelRow(bottom) : first + 100;
    itemModel_->rowChanged(*node, first, last);
}

// Replaces all rows in a fixed order: note what was selected and expanded, reset the item model,
// find those rows among the new ones, give the tree enough rows to reach them, then expand and
// select. What is noted must be read before the reset, as the old indexes mean nothing after it.
void ResultsOutlineViewVC::displayNodes(std::shared_ptr<const DisplayRows> nodes) {
    // Selected top-level rows stay selected (a reset loses the children's places).
    std::vector<UINodePtr> selected;
    for (const auto& index : resultsOutlineView_->selectionModel()->selectedRows(0)) {
        if (index.parent().isValid()) continue;
        if (auto node = itemModel_->sharedNodeAt(index)) selected.push_back(std::move(node));
    }
    calculateHighestRank();
    // Rows expanded before stay expanded when they are still shown.
    std::unordered_map<platform::UUID, UINodePtr> expanded;
    // Leaves expandedNodes_ empty. Each row expanded again below enters itself through the
    // expanded signal, so rows no longer shown drop out.
    expanded.swap(expandedNodes_);

    {
        // Keeps the owner from hearing of an empty selection halfway through; selectRows() reports
        // the final one.
        const QSignalBlocker blocker(resultsOutlineView_->selectionModel());
        const auto model = nodeModel();
        // The expandable marks belong to the model's own rows and fit no other list, so the two
        // must be the same object, not merely equal. Compared here because nodes is moved away in
        // the next call.
        const bool modelRows = model && nodes && nodes.get() == &model->shownRows();
        itemModel_->setRows(std::move(nodes), modelRows ? model->displayExpandable() : std::vector<char>{});
    }
    std::vector<QModelIndex> reselect;
    std::vector<QModelIndex> reexpand;
    if (!selected.empty() || !expanded.empty()) {
        std::vector<std::pair<UINodePtr, int>> wanted;
        for (auto& node : selected) wanted.emplace_back(std::move(node), kWasSelected);
        // A row both selected and expanded is listed twice here; findTopRows() joins the two
        // entries.
        for (auto& [id, node] : expanded) wanted.emplace_back(std::move(node), kWasExpanded);
        std::vector<std::pair<std::size_t, int>> found;
        findTopRows(wanted, [&](std::size_t row, int was) { found.emplace_back(row, was); });
        // A row kept selected or expanded is one the tree has.
        std::size_t last = 0;
        for (const auto& [row, was] : found) last = std::max(last, row);
        // Must come before the indexes are made. If rows 4 and 5200 were found, the tree is given
        // everything through 5200.
        if (!found.empty()) itemModel_->showTopRowsThrough(last);
        for (const auto& [row, was] : found) {
            const QModelIndex index = itemModel_->index(static_cast<int>(row), 0);
            if (was & kWasSelected) reselect.push_back(index);
            if (was & kWasExpanded) reexpand.push_back(index);
        }
    }
    for (const auto& index : reexpand) resultsOutlineView_->expand(index);
    // Called even with nothing to reselect: the flags of rows that have gone are cleared there,
    // and the owner is told.
    selectRows(reselect);
    if (pendingRestoreAnchor) {
        const auto anchor = std::move(*pendingRestoreAnchor);
        // Cleared before use, so an anchor serves one update only. It is applied after the kept
        // selection and replaces it if any of its rows is found.
        pendingRestoreAnchor.reset();
        applyRestoreAnchor(anchor);
    }
    if (auto model = nodeModel()) model->clearLastVisibleNodes();
    scheduleVisibleItemsCheck();
}

// Calls `found` with the row number and joined flags of each wanted node. Rows matched by address
// come first and those matched by id after them, so the numbers as a whole need not ascend;
// displayNodes() takes their maximum for that reason.
void ResultsOutlineViewVC::findTopRows(const std::vector<std::pair<UINodePtr, int>>& wanted,
                                       const std::function<void(std::size_t, int)>& found) const {
    // The rows are nearly always the very rows shown before: looked for by
    // address, which reads the row list only. (Reading each row's id would
    // touch a million rows apart in memory at each display update.)
    const auto& rows = itemModel_->rows();
    std::unordered_map<const UINode*, int> byAddress;
    // Joins the flags of a node listed more than once: 1 and 2 become 3.
    for (const auto& [node, flags] : wanted) byAddress[node.get()] |= flags;
    std::unordered_set<const UINode*> seen;
    // For a few nodes, comparing each row with a short list costs less than a hash lookup per row.
    // Both loops stop once every node is seen: with only row 3 wanted, rows 0 to 3 are read.
    if (byAddress.size() <= 16) {
        const std::vector<std::pair<const UINode*, int>> few(byAddress.begin(), byAddress.end());
        for (std::size_t i = 0; i < rows.size() && seen.size() < few.size(); ++i) {
            const UINode* row = rows.row(i);
            for (const auto& [node, flags] : few) {
                if (node == row) {
                    seen.insert(node);
                    found(i, flags);
                }
            }
        }
    } else {
        for (std::size_t i = 0; i < rows.size() && seen.size() < byAddress.size(); ++i) {
            if (const auto at = byAddress.find(rows.row(i)); at != byAddress.end()) {
                seen.insert(at->first);
                found(i, at->second);
            }
        }
    }
    // The usual end: every node was found by address, and no row's id has to be read.
    if (seen.size() == byAddress.size()) return;
    // A row was replaced (renamed, or found again with other details): the
    // new one is known by its id, or by the id it replaced.
    std::unordered_map<platform::UUID, int> byID;
    for (const auto& [node, flags] : wanted) {
        if (!seen.contains(node.get())) byID[node->id()] |= flags;
    }
    // Goes through to the last row without an early stop, since a wanted id can match a row by
    // either of two ids.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const UINode* row = rows.row(i);
        // Already reported by address; a second report would select or expand it twice.
        if (seen.contains(row)) continue;
        auto at = byID.find(row->id());
        // Example: the row selected had id A, and the row in its place has id B and replaced A. B
        // is not found, A is, and the new row takes over the flags.
        if (at == byID.end() && row->replacedID()) at = byID.find(*row->replacedID());
        if (at != byID.end()) found(i, at->second);
    }
}

void ResultsOutlineViewVC::showMoreRowsNearTheEnd() {
    if (!itemModel_->hasMoreTopRows() || !resultsOutlineView_->isVisible()) return;
    // (Asking for a row's place lays the tree out first, if an update left it to do.)
    const QModelIndex last = itemModel_->index(static_cast<int>(itemModel_->shownTopRowCount()) - 1, 0);
    const QRect place = resultsOutlineView_->visualRect(last);
    // In a viewport 600 pixels high, a last row starting at 590 brings more rows and one at 900
    // does not. The added rows change the scroll range, which leads back here until the last row
    // lies below the view.
    if (place.isValid() && place.top() < resultsOutlineView_->viewport()->height()) itemModel_->showMoreTopRows();
}

void ResultsOutlineViewVC::selectRows(const std::vector<QModelIndex>& rows) {
    QItemSelection selection;
    for (const auto& index : rows) {
        if (index.isValid()) selection.select(index, index);
    }
    // One call with the whole selection, so the selection changes once and not row by row. An
    // empty list clears it.
    resultsOutlineView_->selectionModel()->select(
        selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // A reset leaves the selection model silent; the flags follow it here.
    outlineViewSelectionDidChange();
}

UINodePtr ResultsOutlineViewVC::clickedItem() const { return clickedNode_; }

// The selection model lists rows in no promised order, so each gets its path of row numbers as a
// sort key. Paths compare number by number, and a parent's is the start of its child's: {2}, {2,
// 0}, {10}.
std::vector<UINodePtr> ResultsOutlineViewVC::allSelectedNodes() const {
    auto rows = resultsOutlineView_->selectionModel()->selectedRows(0);
    std::vector<UINodePtr> nodes;
    // In row order: top-level rows by row number, children after their parent.
    std::vector<std::pair<std::vector<int>, UINodePtr>> keyed;
    for (const auto& index : rows) {
        auto node = itemModel_->sharedNodeAt(index);
        if (!node) continue;
        std::vector<int> path;
        // Collected from the row upwards: child 1 of top-level row 4 gives 1, 4, turned round to
        // {4, 1}.
        for (QModelIndex at = index; at.isValid(); at = at.parent()) path.push_back(at.row());
        std::reverse(path.begin(), path.end());
        keyed.emplace_back(std::move(path), std::move(node));
    }
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [path, node] : keyed) nodes.push_back(std::move(node));
    return nodes;
}

// A menu opened on a row outside the selection acts on that row alone; opened on a selected row,
// it acts on the whole selection.
std::vector<UINodePtr> ResultsOutlineViewVC::relevantItems() const {
    auto selected = selectedFileSystemItemNodes();
    if (clickedNode_ && std::find(selected.begin(), selected.end(), clickedNode_) == selected.end()) {
        return {clickedNode_};
    }
    return selected;
}

// None, not an empty list, when no row is expanded.
std::optional<std::vector<UINodePtr>> ResultsOutlineViewVC::expandedItems() const {
    std::vector<UINodePtr> expanded;
    for (const auto& index : allRows()) {
        if (!resultsOutlineView_->isExpanded(index)) continue;
        if (auto node = itemModel_->sharedNodeAt(index)) expanded.push_back(std::move(node));
    }
    if (expanded.empty()) return std::nullopt;
    return expanded;
}

// Lists the rows in screen order with a stack in place of recursion. Rows are pushed last to
// first, so the first comes off first: with row 0 expanded over two children, the result is 0, its
// two children, then 1. Children of collapsed rows are left out.
std::vector<QModelIndex> ResultsOutlineViewVC::allRows() const {
    std::vector<QModelIndex> rows;
    std::vector<QModelIndex> pending;
    for (int row = itemModel_->rowCount() - 1; row >= 0; --row) pending.push_back(itemModel_->index(row, 0));
    while (!pending.empty()) {
        const QModelIndex index = pending.back();
        pending.pop_back();
        rows.push_back(index);
        if (resultsOutlineView_->isExpanded(index)) {
            for (int row = itemModel_->rowCount(index) - 1; row >= 0; --row) {
                pending.push_back(itemModel_->index(row, 0, index));
            }
        }
    }
    return rows;
}

// Keeps URLs instead of indexes or nodes, so the place can be found again after the rows have been
// replaced.
ResultsOutlineViewVC::RestoreAnchor ResultsOutlineViewVC::captureRestoreAnchor() const {
    RestoreAnchor anchor;
    const auto visible = visibleRows();
    if (!visible.empty()) {
        if (const UINode* node = ResultsItemModel::nodeAt(visible.front())) anchor.firstVisibleURL = node->fileURL();
    } else if (const UINode* node = ResultsItemModel::nodeAt(resultsOutlineView_->indexAt(QPoint(1, 1)))) {
        anchor.firstVisibleURL = node->fileURL();
    }
    for (const auto& node : allSelectedNodes()) anchor.selectedURLs.push_back(node->fileURL());
    return anchor;
}

// Looks only at top-level rows the tree does not have yet, and through to the end, because the
// last match decides: with 1000 rows given and matches at 1500 and 4000, it gets the rows through
// 4000. Without a match nothing is added.
void ResultsOutlineViewVC::showTopRowsThroughLastOf(const std::function<bool(const UINode&)>& wanted) {
    const auto& top = itemModel_->rows();
    std::optional<std::size_t> last;
    for (std::size_t i = itemModel_->shownTopRowCount(); i < top.size(); ++i) {
        if (wanted(*top[i])) last = i;
    }
    if (last) itemModel_->showTopRowsThrough(*last);
}

void ResultsOutlineViewVC::applyRestoreAnchor(const RestoreAnchor& anchor) {
    // A row named may lie beyond those the tree has been given.
    showTopRowsThroughLastOf([&](const UINode& node) {
        const platform::URL url = node.fileURL();
        return (anchor.firstVisibleURL && url == *anchor.firstVisibleURL) ||
               std::find(anchor.selectedURLs.begin(), anchor.selectedURLs.end(), url) != anchor.selectedURLs.end();
    });
    // Taken after the rows above were added, as it lists only rows the tree has.
    const auto rows = allRows();
    std::vector<QModelIndex> selected;
    for (const auto& url : anchor.selectedURLs) {
        for (const auto& index : rows) {
            const UINode* node = ResultsItemModel::nodeAt(index);
            if (node && node->fileURL() == url) {
                selected.push_back(index);
                break;
            }
        }
    }
    // When none of the URLs is found, the present selection stays.
    if (!selected.empty()) selectRows(selected);
    if (anchor.firstVisibleURL) {
        for (const auto& index : rows) {
            const UINode* node = ResultsItemModel::nodeAt(index);
            if (node && node->fileURL() == *anchor.firstVisibleURL) {
                resultsOutlineView_->scrollTo(index, QAbstractItemView::PositionAtTop);
                break;
            }
        }
    }
}

// Matches by file name alone, unlike applyRestoreAnchor(), which compares whole URLs. Among rows
// of the same name, the first in screen order is taken; a name not found changes nothing.
void ResultsOutlineViewVC::restore(const std::optional<std::string>& firstVisibleRow,
                                   const std::optional<std::string>& lastSelectedRow) {
    showTopRowsThroughLastOf([&](const UINode& node) {
        const std::string name = node.fileURL().lastPathComponent();
        return (firstVisibleRow && name == *firstVisibleRow) || (lastSelectedRow && name == *lastSelectedRow);
    });
    const auto rows = allRows();
    const auto named = [&](const std::string& name) -> QModelIndex {
        for (const auto& index : rows) {
            const UINode* node = ResultsItemModel::nodeAt(index);
            if (node && node->fileURL().lastPathComponent() == name) return index;
        }
        return {};
    };
    if (firstVisibleRow) {
        if (const auto index = named(*firstVisibleRow); index.isValid()) {
            resultsOutlineView_->scrollTo(index, QAbstractItemView::PositionAtTop);
        }
    }
    if (lastSelectedRow) {
        if (const auto index = named(*lastSelectedRow); index.isValid()) selectRows({index});
    }
}

void ResultsOutlineViewVC::outlineResultsDoubleClickAction() {
    if (auto owner = delegate()) owner->resultsDoubleClick();
}

// Carries the tree's selection over to the nodes' own flags. It can run twice for one change, from
// the signal and from selectRows(); the second time the sets are equal and the owner is not told
// again.
void ResultsOutlineViewVC::outlineViewSelectionDidChange() {
    std::unordered_set<UINodePtr> selected;
    for (const auto& index : resultsOutlineView_->selectionModel()->selectedRows(0)) {
        if (auto node = itemModel_->sharedNodeAt(index)) selected.insert(std::move(node));
    }
    for (const auto& node : lastSelectedNodes_) {
        if (selected.count(node) == 0) node->setSelected(false);
    }
    for (const auto& node : selected) node->setSelected(true);
    // Compared before the move below empties `selected`. Nodes compare by address, so a selected
    // row replaced by a new node counts as a change.
    const bool changed = selected != lastSelectedNodes_;
    lastSelectedNodes_ = std::move(selected);
    if (!changed) return;
    if (auto owner = delegate()) owner->selectionDidChange();
}

// Lets a summary child use the full width of the tree instead of the first column alone. The tree
// keeps this per row, so it is set again once the children have loaded.
void ResultsOutlineViewVC::spanSummaryRows(const UINode& parent) {
    const QModelIndex parentIndex = itemModel_->indexOf(parent);
    if (!parentIndex.isValid()) return;
    const int count = itemModel_->rowCount(parentIndex);
    for (int row = 0; row < count; ++row) {
        const UINode* child = ResultsItemModel::nodeAt(itemModel_->index(row, 0, parentIndex));
        if (child && child->kind() == UINode::Kind::contentSummary) {
            resultsOutlineView_->setFirstColumnSpanned(row, parentIndex, true);
        }
    }
}

void ResultsOutlineViewVC::outlineViewItemWillExpand(const UINodePtr& node) {
    // Noted before the leaf test, so that a leaf too is expanded again after an update.
    expandedNodes_.insert_or_assign(node->id(), node);
    if (node->isLeaf()) return;
    auto model = nodeModel();
    // Children take the list's own sort; without a model, by name and not reversed.
    const Column column = model ? model->currentColumn() : Column::name;
    const bool reversed = model && model->currentColumnReversed();
    auto query = model ? model->currentQuery() : nullptr;
    spanSummaryRows(*node);
    // The callback holds the node, so it is still there when loading ends, even if its row has
    // gone.
    node->loadChildren(column, reversed, std::move(query), [alive = std::weak_ptr<bool>(alive_), this, node] {
        if (!alive.lock()) return;
        // Refreshed before the spans are set, because they go by the rows' final places.
        if (node->kind() == UINode::Kind::folder) itemModel_->refreshChildren(*node);
        spanSummaryRows(*node);
        scheduleVisibleItemsCheck();
    });
}

void ResultsOutlineViewVC::outlineViewItemDidCollapse(const UINodePtr& node) {
    // Forgotten here, or the next display update would open the row again.
    expandedNodes_.erase(node->id());
    node->purgeChildren();
    // After the purge, so that a folder's rows are read again without the children just dropped.
    if (node->kind() == UINode::Kind::folder) itemModel_->refreshChildren(*node);
}

}  // namespace corvix
