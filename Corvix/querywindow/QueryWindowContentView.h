#pragma once
// The content view of a search window and its layout: the search controls on
// top (query field, location popup, add-criteria button), the results area
// (examples, icon grid or list, as the controller's flags say), the path bar
// and the status line, with the sidebar beside them in a splitter. The sidebar's
// visibility follows the shared setting "sidebarShouldShowSidebar"; collapsing
// it by hand writes the setting for every window. GUI thread.

#include "Corvix/core/Publisher.h"
#include "Corvix/results/UINode.h"

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QLabel;
class QSplitter;
class QStackedWidget;

namespace corvix {

class InspectorView;
class PathVC;
class QueryWindowContentController;
class SidebarView;

class QueryWindowContentView final : public QWidget {
public:
    static constexpr int kSidebarMinimumWidth = 160;
    static constexpr int kSidebarIdealWidth = 200;
    static constexpr int kSidebarMaximumWidth = 300;

    explicit QueryWindowContentView(std::weak_ptr<QueryWindowContentController> controller);

    // Places the controller's child controls; once, from its first-time wiring.
    void buildLayout(QueryWindowContentController& controller);
    // Which page of the results area is shown (tests): "examples",
    // "resultsCollection", "resultsOutline" or "" for none.
    QString visibleResultsPage() const;
    SidebarView* sidebarTree() const { return sidebarTree_; }
    QSplitter* splitter() const { return splitter_; }
    PathVC* pathBar() const { return pathBar_; }
    // The inspector, the right pane of its own splitter beside the results; it
    // follows the controller's flag, and collapsing it by hand clears the flag.
    InspectorView* inspector() const { return inspector_; }
    QSplitter* inspectorSplitter() const { return inspectorSplitter_; }

    // Whether a drop carrying these local files is taken: never from this same
    // window. A taken drop makes the files' folders the window's location.
    bool takeDrop(const std::vector<std::string>& paths, const QWidget* sourceWindow);

protected:
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void followViewFlags();
    void followSidebarModel();
    void sidebarMovedByUser();
    void followInspectorFlag();
    void inspectorMovedByUser();

    std::weak_ptr<QueryWindowContentController> controller_;
    QSplitter* splitter_ = nullptr;
    SidebarView* sidebarTree_ = nullptr;
    QStackedWidget* resultsArea_ = nullptr;
    QWidget* examplesPage_ = nullptr;
    QWidget* collectionPage_ = nullptr;
    QWidget* outlinePage_ = nullptr;
    QWidget* emptyPage_ = nullptr;
    PathVC* pathBar_ = nullptr;
    bool followingModel_ = false;
    Subscription flagsSubscription_;
    Subscription sidebarSubscription_;
    QSplitter* inspectorSplitter_ = nullptr;
    InspectorView* inspector_ = nullptr;
    bool followingInspectorFlag_ = false;
    Subscription inspectorSubscription_;
};

}  // namespace corvix
