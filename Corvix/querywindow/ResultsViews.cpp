// The results views: the result list (ResultsOutlineViewVC) and the icon
// grid (ResultsCollectionVC), each with its owner side that passes their
// reports to the window and runs the preview panel over their selection.
#include "Corvix/querywindow/ResultsViews.h"

#include "Corvix/results/UINodeModel.h"
#include "Corvix/results/views/ColumnPreviewManger.h"
#include "Corvix/results/views/HoverPreviewVC.h"
#include "Corvix/results/views/PreviewPanel.h"
#include "Corvix/results/views/ResultsCollectionVC.h"
#include "Corvix/results/views/ResultsCollectionView.h"
#include "Corvix/results/views/ResultsOutlineView.h"
#include "Corvix/results/views/ResultsOutlineViewVC.h"

#include <QMenu>
#include <QPointer>

#include <algorithm>

namespace corvix {

namespace {

// The owner side of the icon grid: the window's callbacks, and the preview
// panel over the grid's selection (Space in the grid, keys in the panel).
class CollectionOwner final : public ResultsCollectionVCDelegate, public QuicklookSupporter {
public:
    // Each callback may be empty, so every method tests its own before calling it and a missing
    // one is simply skipped.
    explicit CollectionOwner(ResultsViewCallbacks callbacks) : callbacks_(std::move(callbacks)) {}
    // Given separately because the owner is made before the grid. The QPointer does not own the
    // grid and turns null when the grid is destroyed, which the methods below rely on.
    void attach(ResultsCollectionVC* grid) { grid_ = grid; }

    void resultsDoubleClick() override {
        if (callbacks_.doubleClicked) callbacks_.doubleClicked();
    }
    void selectionDidChange() override {
        // The window hears of the change first; the preview panel then reloads if it is showing.
        if (callbacks_.selectionDidChange) callbacks_.selectionDidChange();
        quicklookReloadIfVisible();
    }
    // Joins the two bases: the grid's request to its delegate is answered by the preview support.
    // The qualified name is needed, as a plain call would come straight back to this override.
    void showQuickLookPanel() override { QuicklookSupporter::showQuickLookPanel(); }
    void tabKeyPressedFromResultsCollection() override {
        if (callbacks_.tabPressed) callbacks_.tabPressed();
    }
    bool showsResultsCollection() const override {
        // Without a callback to ask, the grid counts as shown.
        return callbacks_.showsResultsCollection ? callbacks_.showsResultsCollection() : true;
    }

    // Counts the grid's current selection afresh on each call; once the grid is gone the answer is
    // 0, so no index is valid.
    int numberOfPreviewItems() const override { return grid_ ? int(grid_->selectedItems().size()) : 0; }
    // The index must be from 0 to numberOfPreviewItems() - 1, and the grid must still exist;
    // neither is checked here.
    platform::URL previewItem(int index) const override { return grid_->selectedItems()[std::size_t(index)]->fileURL(); }
    void previewPanelHandleKey(QKeyEvent& event) override {
        ResultsCollectionVC* const grid = grid_.data();
        // Keys pressed in the panel are handled as if typed in the grid. If one moves the
        // selection, the grid's report comes back through selectionDidChange, which reloads the
        // panel.
        if (grid) grid->resultsCollectionView()->keyPressEvent(&event);
    }

private:
    ResultsViewCallbacks callbacks_;
    QPointer<ResultsCollectionVC> grid_;
};

class CollectionResultsView final : public ResultsView {
public:
    // The owner is attached before the grid receives its delegate and model, so a report sent
    // during setModel already finds both sides connected. The grid starts without a parent.
    CollectionResultsView(const std::shared_ptr<UINodeModel>& model, ResultsViewCallbacks callbacks)
        : owner_(std::make_shared<CollectionOwner>(std::move(callbacks))), grid_(new ResultsCollectionVC) {
        owner_->attach(grid_);
        grid_->setDelegate(owner_);
        grid_->setModel(model);
    }
    ~CollectionResultsView() override {
        // A grid that was placed in a window belongs to its parent and is left to it; the pointer
        // is null if the parent has already destroyed it. Only a grid without a parent is deleted
        // here.
        ResultsCollectionVC* const grid = grid_.data();
        if (grid && !grid->parent()) delete grid;  // never placed in a window
    }

    // Null once the grid has been destroyed, since this object does not keep it alive.
    QWidget* widget() override { return grid_; }
    std::vector<UINodePtr> selectedNodes() const override {
        return grid_ ? grid_->selectedItems() : std::vector<UINodePtr>{};
    }
    int maxVisibleItems() const override {
        ResultsCollectionVC* const grid = grid_.data();
        return grid ? grid->maxVisibleItems() : 0;
    }
    void reload() override {
        if (grid_) grid_->displayChanged();
    }
    void clear() override {
        if (grid_) grid_->clear();
    }
    void recheckVisibleItemsAfterSearch() override {
        if (grid_) grid_->recheckVisibleItemsAfterSearch();
    }
    void setMenu(QMenu* menu) override {
        if (grid_) grid_->setMenu(menu);
    }
    void makeFirstResponseAndSelectItem() override {
        if (grid_) grid_->makeFirstResponseAndSelectItem();
    }
    void dispose() override {
        if (grid_) grid_->dispose();
    }

private:
    std::shared_ptr<CollectionOwner> owner_;
    QPointer<ResultsCollectionVC> grid_;
};

// The owner side of the result list: the window's callbacks, and the preview
// panel over the list's selection (Space in the list, keys in the panel).
class OutlineListOwner final : public ResultsOutlineViewVCDelegate, public QuicklookSupporter {
public:
    explicit OutlineListOwner(ResultsViewCallbacks callbacks) : callbacks_(std::move(callbacks)) {}
    void attach(ResultsOutlineViewVC* list) { list_ = list; }

    void showQuickLookPanel() override { QuicklookSupporter::showQuickLookPanel(); }
    void resultsDoubleClick() override {
        if (callbacks_.doubleClicked) callbacks_.doubleClicked();
    }
    void selectionDidChange() override {
        // The order is window first, then the preview panel, then the hover preview. The list
        // pointer is read only at the last step, because it may have been cleared by the calls
        // before it.
        if (callbacks_.selectionDidChange) callbacks_.selectionDidChange();
        quicklookReloadIfVisible();
        if (ResultsOutlineViewVC* const list = list_.data()) ColumnPreviewManger::shared().checkSelectionDidChange(*list);
    }
    void tabKeyPressedFromResultsTable() override {
        if (callbacks_.tabPressed) callbacks_.tabPressed();
    }
    void liveDirectoryDescend(const platform::URL& intoFolder) override {
        // The folder is passed to the window unchanged; the list's owner does no browsing itself.
        if (callbacks_.liveDirectoryDescend) callbacks_.liveDirectoryDescend(intoFolder);
    }
    void liveDirectoryShowParent(const platform::URL& ofFolder) override {
        if (callbacks_.liveDirectoryShowParent) callbacks_.liveDirectoryShowParent(ofFolder);
    }
    void sendOptionLeftToSearchField(const QKeyEvent& event) override {
        if (callbacks_.sendOptionLeftToSearchField) callbacks_.sendOptionLeftToSearchField(event);
    }

    // The count and previewItem must read the same node list, or the panel's indexes would not
    // match. This is not the list that selectedNodes returns, which comes from allSelectedNodes.
    int numberOfPreviewItems() const override { return list_ ? int(list_->selectedFileSystemItemNodes().size()) : 0; }
    platform::URL previewItem(int index) const override {
        // Like the grid's version, this needs a living list and an index below the count above.
        return list_->selectedFileSystemItemNodes()[std::size_t(index)]->fileURL();
    }
    void previewPanelHandleKey(QKeyEvent& event) override {
        // Raw pointers once checked: a QPointer may be cleared between two reads.
        ResultsOutlineViewVC* const list = list_.data();
        ResultsOutlineView* const rows = list ? list->resultsOutlineView() : nullptr;
        if (rows) rows->keyPressEvent(&event);
    }

private:
    ResultsViewCallbacks callbacks_;
    QPointer<ResultsOutlineViewVC> list_;
};

class OutlineResultsView final : public ResultsView {
public:
    // The delegate is set before the model, so what the list reports while taking the model
    // already reaches the window's callbacks.
    OutlineResultsView(const std::shared_ptr<UINodeModel>& model, ResultsViewCallbacks callbacks)
        : owner_(std::make_shared<OutlineListOwner>(std::move(callbacks))), list_(new ResultsOutlineViewVC) {
        list_->setObjectName("resultsOutlineView");
        owner_->attach(list_);
        list_->setDelegate(owner_);
        list_->setModel(model);
        // The window's one hover-preview box, in the list's corner, and the
        // pointer and selection it follows.
        new HoverPreviewVC(list_);
        // The handler is stored in the list's own view, so it captures a QPointer to the list and
        // nothing of this object, which may be destroyed earlier. The optional position is passed
        // on as it comes, empty or not.
        list_->resultsOutlineView()->onMouseMoved = [list = QPointer<ResultsOutlineViewVC>(list_)](std::optional<QPoint> at) {
            if (ResultsOutlineViewVC* const shown = list.data()) ColumnPreviewManger::shared().checkMouseMoved(*shown, at);
        };
    }
    ~OutlineResultsView() override {
        // The same ownership rule as for the grid: a parent deletes the list, and only one without
        // a parent is deleted here.
        ResultsOutlineViewVC* const list = list_.data();
        if (list && !list->parent()) delete list;  // never placed in a window
    }

    QWidget* widget() override { return list_; }
    std::vector<UINodePtr> selectedNodes() const override {
        return list_ ? list_->allSelectedNodes() : std::vector<UINodePtr>{};
    }
    std::vector<UINodePtr> relevantItems() const override {
        return list_ ? list_->relevantItems() : std::vector<UINodePtr>{};
    }
    void keepPositionThroughNextDisplay() override {
        // The anchor is captured now, before the rows change, and left on the list as pending for
        // the next display.
        if (ResultsOutlineViewVC* const list = list_.data()) list->pendingRestoreAnchor = list->captureRestoreAnchor();
    }
    void forgetKeptPosition() override {
        // Drops a pending anchor, whether it came from keepPositionThroughNextDisplay or from
        // selectThroughNextDisplay, as both use the same field.
        if (ResultsOutlineViewVC* const list = list_.data()) list->pendingRestoreAnchor.reset();
    }
    void selectThroughNextDisplay(const platform::URL& item) override {
        // Replaces any pending anchor with one whose two parts each hold just this item, so the
        // position is not taken from the current rows.
        if (ResultsOutlineViewVC* const list = list_.data()) list->pendingRestoreAnchor = {{item}, {item}};
    }
    int maxVisibleItems() const override {
        ResultsOutlineViewVC* const list = list_.data();
        ResultsOutlineView* const rows = list ? list->resultsOutlineView() : nullptr;
        // No view means 0, while an existing view reports at least 1, so callers can tell the two
        // apart.
        if (!rows) return 0;
        // sizeHintForRow gives -1 when there is no first row; raising it to 1 keeps the division
        // below valid.
        const int rowHeight = std::max(1, rows->sizeHintForRow(0));
        // Integer division leaves out a partly visible last row: a height of 500 with rows of 24
        // gives 20. A viewport of 10 would give 0 and is raised to 1.
        return std::max(1, rows->viewport()->height() / rowHeight);
    }
    void reload() override {
        if (list_) list_->displayChanged();
    }
    void recheckVisibleItemsAfterSearch() override {
        if (list_) list_->recheckVisibleItemsAfterSearch();
    }
    void prepareForContentSearch() override {
        if (list_) list_->prepareForContentSearch();
    }
    void endContentSearch() override {
        if (list_) list_->endContentSearch();
    }
    void toggleVisibleColumnsBasedOnPreferences() override {
        if (list_) list_->toggleVisibleColumnsBasedOnPreferences();
    }
    void setMenu(QMenu* menu) override {
        if (list_) list_->setMenu(menu);
    }
    void makeFirstResponseAndSelectItem() override {
        ResultsOutlineViewVC* const list = list_.data();
        // The call goes to the inner rows view, which is checked separately from the list that
        // holds it.
        if (list && list->resultsOutlineView()) list->resultsOutlineView()->makeFirstResponseAndSelectItem();
    }

private:
    std::shared_ptr<OutlineListOwner> owner_;
    QPointer<ResultsOutlineViewVC> list_;
};

}  // namespace

// Callers receive only the ResultsView interface; the concrete class is private to this file. The
// widget is made along with it, and the caller places it through widget().
std::unique_ptr<ResultsView> makeResultsOutlineView(const std::shared_ptr<UINodeModel>& model,
                                                    ResultsViewCallbacks callbacks) {
    return std::make_unique<OutlineResultsView>(model, std::move(callbacks));
}

std::unique_ptr<ResultsView> makeResultsCollectionView(const std::shared_ptr<UINodeModel>& model,
                                                       ResultsViewCallbacks callbacks) {
    // Takes the same arguments as the list's factory, so the two views are interchangeable for the
    // caller. Calls that the grid does not override fall back to ResultsView's own versions.
    return std::make_unique<CollectionResultsView>(model, std::move(callbacks));
}

}  // namespace corvix
