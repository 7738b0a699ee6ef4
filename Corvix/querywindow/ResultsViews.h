#pragma once
// The results area of a search window: the list and the icon grid over the
// window's result model. The window asks for both through the two factories
// below and drives them only through ResultsView, so the views themselves can
// be replaced without touching the window. GUI thread.

#include "Corvix/results/UINode.h"

#include <functional>
#include <memory>
#include <vector>

class QKeyEvent;
class QMenu;
class QWidget;

namespace corvix {

class UINodeModel;

// What the window hears from a results view.
struct ResultsViewCallbacks {
    std::function<void()> selectionDidChange;
    std::function<void()> doubleClicked;
    // Tab in the results: the focus goes back to the query field.
    std::function<void()> tabPressed;
    // Whether the window shows the icon grid now.
    std::function<bool()> showsResultsCollection;
    // Alt+Right on a selected folder in the list: list that folder.
    std::function<void(const platform::URL& folder)> liveDirectoryDescend;
    // Alt+Left on a selected folder in the list: list the folder above it.
    std::function<void(const platform::URL& folder)> liveDirectoryShowParent;
    // Alt+Left with no folder first in the selection: the key goes to the query field.
    std::function<void(const QKeyEvent& event)> sendOptionLeftToSearchField;
};

class ResultsView {
public:
    virtual ~ResultsView() = default;
    // The widget to place in the window; owned by the caller once placed.
    virtual QWidget* widget() = 0;
    // The rows selected now, in row order.
    virtual std::vector<UINodePtr> selectedNodes() const = 0;
    // What a command acts on: the row last clicked with the right button when it
    // is not selected, else the selection.
    virtual std::vector<UINodePtr> relevantItems() const { return selectedNodes(); }
    // The number of cells shown at once (the grid decides the automatic style
    // with it); the list answers its visible row count.
    virtual int maxVisibleItems() const = 0;
    // Shows the model's rows afresh (start of a search).
    virtual void reload() = 0;
    // After a search ended: report the visible rows again so their details load.
    virtual void recheckVisibleItemsAfterSearch() = 0;
    // Before a content search: show the rank column.
    virtual void prepareForContentSearch() {}
    // Before any other search: the rank column goes again.
    virtual void endContentSearch() {}
    // Re-read the "<column>IsVisible" defaults.
    virtual void toggleVisibleColumnsBasedOnPreferences() {}
    // The context menu of the rows (the selection commands); not owned.
    virtual void setMenu(QMenu* menu) = 0;
    // A new search starts (the model was just cleared).
    virtual void clear() { reload(); }
    // Takes the keyboard focus and selects the first row when none is.
    virtual void makeFirstResponseAndSelectItem() {}
    // The first visible row and the selected rows, by file, taken now and put
    // back by the next display of new rows (a listing made again after its
    // folder changed); forgetKeptPosition() drops them.
    virtual void keepPositionThroughNextDisplay() {}
    virtual void forgetKeptPosition() {}
    // The next display of new rows shows `item` first and selects only it.
    virtual void selectThroughNextDisplay(const platform::URL& item) { (void)item; }
    // The window goes away: pending timers end.
    virtual void dispose() {}
};

// The list: one row per displayed item of `model`.
std::unique_ptr<ResultsView> makeResultsOutlineView(const std::shared_ptr<UINodeModel>& model,
                                                    ResultsViewCallbacks callbacks);
// The icon grid over the same model.
std::unique_ptr<ResultsView> makeResultsCollectionView(const std::shared_ptr<UINodeModel>& model,
                                                       ResultsViewCallbacks callbacks);

}  // namespace corvix
