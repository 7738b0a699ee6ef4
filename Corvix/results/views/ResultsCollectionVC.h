#pragma once
// The icon grid of a search window: the window's result rows (UINodeModel) as
// equal cells of a large image, the name and four lines of text, with the icon
// size slider under it. It reads the model's display rows at every count and
// lookup (it keeps no list of its own), reports the items on screen to the
// model 0.2 seconds after the first of a burst of requests, so their details
// and large images load, and tells its owner about selection changes, double
// clicks, Return, Space and Tab. The slider's value is kept in the setting
// "iconSizeSlider".
//
// GUI thread only. The model and the owner are held weakly. A change of the
// settings ("preferencesDidChange") may be posted on any thread; the grid
// handles it on the main queue, never on the posting thread.

#include "Corvix/results/UINodeModel.h"
#include "Corvix/results/views/ResultsCollectionLayout.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UUID.h"

#include <QCache>
#include <QMenu>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <unordered_set>
#include <vector>

class QMenu;
class QSlider;

namespace platform {
class Operation;
}

namespace corvix {

class ResultsCollectionView;

// What the grid tells the window that shows it.
class ResultsCollectionVCDelegate {
public:
    virtual ~ResultsCollectionVCDelegate() = default;
    // Open the selected items (double click, Return with a selection).
    virtual void resultsDoubleClick() = 0;
    virtual void selectionDidChange() = 0;
    // Space: the preview panel over the grid's selection.
    virtual void showQuickLookPanel() = 0;
    // Tab: the keyboard focus goes back to the query field.
    virtual void tabKeyPressedFromResultsCollection() = 0;
    // Whether the window shows the grid now (rather than the list).
    virtual bool showsResultsCollection() const = 0;
};

class ResultsCollectionVC : public QWidget {
public:
    static constexpr double kVisibleCheckDelay = 0.2;
    static constexpr double kDeselectReportDelay = 0.01;

    explicit ResultsCollectionVC(QWidget* parent = nullptr);
    ~ResultsCollectionVC() override;

    ResultsCollectionView* resultsCollectionView() const { return resultsCollectionView_; }
    QSlider* sizeSlider() const { return sizeSlider_; }
    ResultsCollectionLayout& lineLayout() { return lineLayout_; }
    const ResultsCollectionLayout& lineLayout() const { return lineLayout_; }

    // ---- Owner and model

    std::shared_ptr<ResultsCollectionVCDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<ResultsCollectionVCDelegate>& delegate) { delegate_ = delegate; }
    std::shared_ptr<UINodeModel> nodeModel() const { return nodeModel_.lock(); }
    // Shows the model's rows from now on (observing it).
    void setModel(const std::shared_ptr<UINodeModel>& model);
    // The context menu of the items (the window's commands); not owned.
    void setMenu(QMenu* menu) { menu_ = menu; }
    QMenu* menu() const { return menu_; }

    // ---- What the window calls

    // A new search started (the model was just cleared): the slider hides.
    void clear();
    // The window goes away: the pending visible-items check is dropped.
    void dispose();
    // The number of cells that fit in the visible area at once.
    int maxVisibleItems() const;
    // The selected rows, in item order; empty without a model.
    std::vector<UINodePtr> selectedItems() const;
    // Takes the keyboard focus and selects the first item when none is selected.
    void makeFirstResponseAndSelectItem();
    // After a search: the next report counts every visible item as new.
    void recheckVisibleItemsAfterSearch();
    // One report of the items on screen, 0.2 seconds after the first request
    // of a burst.
    void scheduleVisibleItemsCheck();
    bool isVisibleItemsCheckPending() const { return scheduleVisibleCheckTimer_ != nullptr; }
    // The settings changed: the sort column is taken from "highlightedTableColumn",
    // the slider shows and the items are drawn again.
    void add();

    // ---- What the grid's own views call

    // Double click or Return: the window opens the selection; with nothing
    // selected, Return opens the only result when there is exactly one.
    void resultsDoubleClickAction();
    void returnKeyPressed();
    void showQuickLookPanel();
    void tabKeyPressed();
    // The selection changed: selecting reports at once, deselecting 0.01 s later.
    void selectionChanged(bool addedSome, bool removedSome);
    // The slider moved: cells become `value` wide, the setting keeps it.
    void sizeSliderAction(int value);

    // ---- Model reports

    void displayChanged();
    void reloadNode(const UINodePtr& node);

    // ---- For the view

    int numberOfItems() const;
    UINodePtr nodeAt(int item) const;
    // The image of a row at most `side` points square: its preview, else its
    // large icon, else the document icon (files) or the folder icon.
    QImage imageFor(const UINode& node, int side) const;

    // The number of reports the grid made to the model (tests).
    int visibleItemsReports() const { return visibleItemsReports_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    class ModelObserver;
    void visibleItemsCheck();
    void preferencesDidChange();
    void rememberSelectedIDs();

    ResultsCollectionView* resultsCollectionView_ = nullptr;
    QSlider* sizeSlider_ = nullptr;
    std::weak_ptr<ResultsCollectionVCDelegate> delegate_;
    std::weak_ptr<UINodeModel> nodeModel_;
    ResultsCollectionLayout lineLayout_;
    std::shared_ptr<platform::Operation> scheduleVisibleCheckTimer_;
    std::shared_ptr<ModelObserver> observer_;
    QPointer<QMenu> menu_;
    // The selected rows by id: the selection follows its rows when the model
    // publishes a new order.
    std::unordered_set<platform::UUID> selectedIDs_;
    struct KeptImage {
        std::uint64_t version;
        int side;
        QImage image;
    };
    mutable QCache<const UINode*, KeptImage> images_{256};
    // The document and folder images every row shows until its details load:
    // made once per size, not once per row.
    mutable KeptImage documentImage_{0, 0, {}};
    mutable KeptImage folderImage_{0, 0, {}};
    int visibleItemsReports_ = 0;
    platform::ObserverRegistration preferencesObserver_;
    // Cleared in the destructor: queued work looks at it before touching the grid.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace corvix
