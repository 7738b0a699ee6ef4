#pragma once
// The result list: a tree of the window's result rows (UINodeModel) with one
// column per kind of file information. It shows the model's display rows and
// keeps the user's selection across every update, restores a position after
// a folder listing is refreshed, sorts the model on header clicks (saving the
// sort in the settings), shows and hides columns from the settings, reports
// the rows on screen to the model so it loads their details, tints the icons
// of labelled files once a second while the application is active, and tells
// its owner about selection, double clicks and keys.
//
// GUI thread only. The model and the owner are held weakly. A change of the
// settings ("preferencesDidChange") may be posted on any thread; the list
// handles it on the main queue, never on the posting thread.

#include "Corvix/results/UINodeModel.h"
#include "Corvix/results/views/ResultsOutlineViewVCDelegate.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UUID.h"

#include <QModelIndex>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QMenu;
class QTimer;

namespace corvix {

class ResultsItemModel;
class ResultsOutlineView;
class ResultsTableViewHeader;

class ResultsOutlineViewVC : public QWidget {
public:
    // A position in the list, by file: the first visible row and the selected rows.
    struct RestoreAnchor {
        std::optional<platform::URL> firstVisibleURL;
        std::vector<platform::URL> selectedURLs;
    };

    explicit ResultsOutlineViewVC(QWidget* parent = nullptr);
    ~ResultsOutlineViewVC() override;

    ResultsOutlineView* resultsOutlineView() const { return resultsOutlineView_; }
    ResultsItemModel& itemModel() const { return *itemModel_; }
    ResultsTableViewHeader& header() const { return *header_; }

    // ---- Owner and model

    std::shared_ptr<UINodeModel> nodeModel() const { return nodeModel_.lock(); }
    // Shows the model's rows from now on (observing it) and reloads.
    void setModel(const std::shared_ptr<UINodeModel>& model);
    std::shared_ptr<ResultsOutlineViewVCDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<ResultsOutlineViewVCDelegate>& delegate) { delegate_ = delegate; }
    // The context menu of the rows (the owner's commands on the selection); not owned.
    void setMenu(QMenu* menu);
    // The count of the model's display rows; 0 without a model.
    int numberOfItems() const;

    // ---- Display

    // The model's display rows were replaced.
    void displayChanged();
    // One row's details changed.
    void reloadNode(const UINodePtr& node);
    // Shows `nodes` (kept, not copied; none: no rows) as the top level, keeping
    // the selected rows (by id, or by the id they replaced) selected, then
    // applies a pending anchor and queues a visible-rows report.
    void displayNodes(std::shared_ptr<const DisplayRows> nodes);

    // ---- Selection

    // The row last clicked with the right button (context menu); null when none.
    UINodePtr clickedItem() const;
    // The rows of the selection, in row order.
    std::vector<UINodePtr> allSelectedNodes() const;
    std::vector<UINodePtr> selectedFileSystemItemNodes() const { return allSelectedNodes(); }
    // What a command acts on: the clicked row when it is not selected, else the selection.
    std::vector<UINodePtr> relevantItems() const;
    // The rows shown expanded, in row order (children after their parent); none,
    // not an empty list, when no row is expanded.
    std::optional<std::vector<UINodePtr>> expandedItems() const;

    // ---- Positions

    RestoreAnchor captureRestoreAnchor() const;
    // Applied (and cleared) by the next display update.
    std::optional<RestoreAnchor> pendingRestoreAnchor;
    // Scrolls to the first row named `firstVisibleRow` and selects the first
    // named `lastSelectedRow` (names: last path components).
    void restore(const std::optional<std::string>& firstVisibleRow, const std::optional<std::string>& lastSelectedRow);

    // ---- Columns

    // Restores the saved sort into the model, installs the header cells,
    // applies the columns' visibility and installs the header's menu.
    void setupColumns();
    void toggleVisibleColumnsBasedOnPreferences();
    void setupHeaderContextMenu();
    // Refreshes the menu's check marks from the settings.
    void menuNeedsUpdate();
    // The header menu's items: inverts identifier + "IsVisible" and, 0.01
    // seconds later, announces the change. An item without identifier does nothing.
    void columnVisibilityAction(const std::string& identifier);
    // Stores the sort column and direction.
    void saveColumns();
    // A content search starts: the rank column is shown, second from the left.
    void prepareForContentSearch();
    // Any other search starts: the rank column is hidden.
    void endContentSearch();
    bool rankColumnVisible() const { return rankColumnVisible_; }
    void calculateHighestRank();
    std::int64_t highestRank() const { return highestRank_; }
    // A click on a column's header: sorts by it, or reverses it when it is the sort column.
    void headerClicked(int logicalIndex);
    QMenu* headerMenu() const { return headerMenu_; }

    // ---- Visible rows

    // The rows on screen, top to bottom (none while the list is not shown).
    std::vector<QModelIndex> visibleRows() const;
    // Queues one report of the rows on screen on the main queue.
    void scheduleVisibleItemsCheck();
    // Makes the next report count every visible row as new, and queues it.
    void recheckVisibleItemsAfterSearch();
    // A report now (the list scrolled or was resized).
    void loadIconsForResultsController();
    void visibleItemsApplicationDidBecomeActiveNotification();
    void visibleItemsApplicationDidResignActiveNotification();
    bool isTintTimerRunning() const;
    // One tick of the label tint: advances each labelled visible row's colour.
    void animationLoop();

    // ---- From the tree

    void outlineResultsDoubleClickAction();
    void outlineViewSelectionDidChange();
    // A row expands: its children are loaded (and then reported visible).
    void outlineViewItemWillExpand(const UINodePtr& node);
    void outlineViewItemDidCollapse(const UINodePtr& node);

private:
    class ModelObserver;
    void setupVisibleItemsCheck();
    void createAnimationTimer();
    void informNodesBecameVisible();
    void applyRestoreAnchor(const RestoreAnchor& anchor);
    // Gives the tree the top-level rows through the last one `wanted` accepts.
    void showTopRowsThroughLastOf(const std::function<bool(const UINode&)>& wanted);
    void selectRows(const std::vector<QModelIndex>& rows);
    // Gives the tree the next step of rows when the list shows the last of those it has.
    void showMoreRowsNearTheEnd();
    // Calls `found` with the top-level row number of each of `wanted` that is
    // among the shown rows, itself or as the row that replaced it, and the
    // flags it was wanted with (of all its entries).
    void findTopRows(const std::vector<std::pair<UINodePtr, int>>& wanted,
                     const std::function<void(std::size_t, int)>& found) const;
    // Every row of the tree in order, expanded children included.
    std::vector<QModelIndex> allRows() const;
    void applyListTextSize();
    void spanSummaryRows(const UINode& parent);
    void preferencesDidChange();

    ResultsOutlineView* resultsOutlineView_ = nullptr;
    ResultsItemModel* itemModel_ = nullptr;
    ResultsTableViewHeader* header_ = nullptr;
    std::weak_ptr<UINodeModel> nodeModel_;
    std::weak_ptr<ResultsOutlineViewVCDelegate> delegate_;
    std::shared_ptr<ModelObserver> observer_;
    QPointer<QMenu> rowMenu_;
    QMenu* headerMenu_ = nullptr;
    std::int64_t highestRank_ = 0;
    QTimer* visibleItemsAnimation_ = nullptr;
    bool rankColumnVisible_ = false;
    UINodePtr clickedNode_;
    // The rows selected last, whose selected flag is set.
    std::unordered_set<UINodePtr> lastSelectedNodes_;
    // Rows the user expanded, expanded again after a display update.
    std::unordered_map<platform::UUID, UINodePtr> expandedNodes_;
    platform::ObserverRegistration preferencesObserver_;
    // Cleared in the destructor: queued reports look at it before touching the list.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace corvix
