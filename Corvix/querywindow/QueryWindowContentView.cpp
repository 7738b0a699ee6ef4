/*
 * Builds the inside of a search window once and then keeps it in step with its controller. An
 * outer splitter holds the sidebar and an inner splitter, which in turn holds the main column and
 * the inspector. Changes in the models arrive through the follow methods, which read the current
 * state and adjust the widgets; a splitter handle moved by hand goes the other way, into the
 * controller or the preferences. Two flags keep these directions apart, so that a change made in
 * code is not taken for the user's. Dropped files reach the controller through takeDrop. The
 * controller is held weakly and locked at each use.
 */
#include "Corvix/querywindow/QueryWindowContentView.h"

#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/inspector/views/InspectorView.h"
#include "Corvix/querywindow/DroppedItems.h"
#include "Corvix/querywindow/ExamplesView.h"
#include "Corvix/querywindow/LocationPopupController.h"
#include "platform/ui/DraggedURLs.h"
#include "Corvix/querywindow/PathVC.h"
#include "Corvix/querywindow/QueryFieldViews.h"
#include "Corvix/results/views/ProgressStatusView.h"
#include "Corvix/querywindow/QueryWindowContentController.h"
#include "Corvix/querywindow/SearchArgumentsPopup.h"
#include "Corvix/querywindow/SidebarView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/SymbolIcons.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvix {

namespace {

QWidget* makeExamplesView() { return new ExamplesView; }

}  // namespace

// No child widgets are made here: until buildLayout has run, the widget pointers stay null, which
// visibleResultsPage and the follow methods check for.
QueryWindowContentView::QueryWindowContentView(std::weak_ptr<QueryWindowContentController> controller)
    : controller_(std::move(controller)) {
    setObjectName("queryWindowContentView");
    resize(800, 600);
    setAcceptDrops(true);
}

namespace {

// Null when the drag began in another application, since Qt then has no source object to give.
// takeDrop treats null as a foreign drag.
const QWidget* windowOfSource(const QDropEvent* event) {
    const auto* source = qobject_cast<const QWidget*>(event->source());
    return source ? source->window() : nullptr;
}

// Only local files dragged in from elsewhere: a web link or a drag out of this
// same window is no place to search.
bool acceptable(const QDropEvent* event, const QWidget* ownWindow) {
    const auto* source = qobject_cast<const QWidget*>(event->source());
    if (source && source->window() == ownWindow) return false;
    // Only the presence of the path list is tested; dropEvent reads the paths themselves again.
    return bool(platform::draggedFilePaths(event->mimeData()));
}

}  // namespace

void QueryWindowContentView::dragEnterEvent(QDragEnterEvent* event) {
    if (!acceptable(event, window())) return event->ignore();
    // The action has to be set before accept(), which keeps it; acceptProposedAction() would put
    // back the source's own proposal. With a link the source has no reason to remove its files, as
    // it might after a move.
    event->setDropAction(Qt::LinkAction);
    event->accept();
}

// Qt asks again while the pointer moves, so the test and the action must match those in
// dragEnterEvent.
void QueryWindowContentView::dragMoveEvent(QDragMoveEvent* event) {
    if (!acceptable(event, window())) return event->ignore();
    event->setDropAction(Qt::LinkAction);
    event->accept();
}

void QueryWindowContentView::dropEvent(QDropEvent* event) {
    const auto paths = platform::draggedFilePaths(event->mimeData());
    // The paths are tested before they are dereferenced; the check for this same window is left to
    // takeDrop.
    if (!paths || !takeDrop(*paths, windowOfSource(event))) return event->ignore();
    event->setDropAction(Qt::LinkAction);
    event->accept();
}

// Returns false only for a drag out of this same window. Paths that yield no search folder, or a
// controller that is already gone, still count as taken but change nothing.
bool QueryWindowContentView::takeDrop(const std::vector<std::string>& paths, const QWidget* sourceWindow) {
    if (sourceWindow && sourceWindow == window()) return false;
    std::vector<platform::URL> items;
    for (const auto& path : paths) items.push_back(platform::URL::fileURL(path));
    const auto folders = DroppedItems::searchLocations(items);
    if (folders.empty()) return true;
    auto controller = controller_.lock();
    if (!controller) return true;
    controller->changeSearchInsideLocation(folders);
    // Comes after the change of location because the listing stops a running search and puts the
    // folder's own contents in the list.
    if (const auto folder = DroppedItems::liveDirectoryTarget(items)) {
        controller->showFolderAsLiveDirectory(*folder, DroppedItems::fileToReveal(items));
    }
    return true;
}

void QueryWindowContentView::showEvent(QShowEvent* event) {
    // Qt sends a show event each time the view appears, so viewWillAppear can run more than once.
    QWidget::showEvent(event);
    if (auto controller = controller_.lock()) controller->viewWillAppear();
}

// Widgets are made without a parent and get one when added to a layout or splitter, which then
// settles who deletes them. The callbacks capture the view and lock controller_ instead of keeping
// the reference passed in, so they may outlive the controller.
void QueryWindowContentView::buildLayout(QueryWindowContentController& controller) {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    splitter_ = new QSplitter(Qt::Horizontal);
    splitter_->setObjectName("sidebarSplitView");
    // Lets the user drag the sidebar down to width 0 in spite of its minimum width;
    // sidebarMovedByUser reads that 0 as hidden.
    splitter_->setChildrenCollapsible(true);
    outer->addWidget(splitter_);

    sidebarTree_ = new SidebarView(controller.sidebarViewModel());
    sidebarTree_->setMinimumWidth(kSidebarMinimumWidth);
    sidebarTree_->setMaximumWidth(kSidebarMaximumWidth);
    splitter_->addWidget(sidebarTree_);

    auto* main = new QWidget;
    main->setObjectName("mainContent");
    auto* column = new QVBoxLayout(main);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(0);

    auto* controls = new QWidget;
    controls->setObjectName("searchControls");
    auto* row = new QHBoxLayout(controls);
    row->setContentsMargins(10, 5, 10, 10);
    row->setSpacing(0);
    // The only item in the row with a stretch factor, so the query field takes whatever width the
    // fixed pop-ups, the button and the gaps leave.
    row->addWidget(controller.queryTextFieldsVC(), 1);
    auto* editButton = new QueryEditButton([this] {
        if (auto owner = controller_.lock()) owner->presentQueryEditor();
    });
    row->addSpacing(10);
    row->addWidget(editButton);
    controller.searchLocationVC()->setFixedWidth(195);
    row->addSpacing(8);
    row->addWidget(controller.searchLocationVC());
    row->addSpacing(6 + 8);
    controller.searchArgumentsPopupVC()->setFixedWidth(130);
    row->addWidget(controller.searchArgumentsPopupVC());
    column->addWidget(controls);

    resultsArea_ = new QStackedWidget;
    resultsArea_->setObjectName("resultsArea");
    resultsArea_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    examplesPage_ = makeExamplesView();
    collectionPage_ = controller.resultsCollectionVC()->widget();
    outlinePage_ = controller.resultsOutlineViewVC()->widget();
    emptyPage_ = new QWidget;
    for (auto* page : {examplesPage_, collectionPage_, outlinePage_, emptyPage_}) resultsArea_->addWidget(page);
    column->addWidget(resultsArea_, 1);

    pathBar_ = new PathVC;
    pathBar_->setContentsMargins(10, 0, 10, 0);
    pathBar_->setFixedHeight(int(controller.pathHeight()));
    // The bar measures its height; the controller keeps it and the layout follows.
    pathBar_->onHeightChange = [this](double height) {
        if (auto owner = controller_.lock()) owner->setPathHeight(height);
    };
    column->addWidget(pathBar_);
    column->addWidget(new ProgressStatusView(controller.sharedProgressViewModel()));

    inspectorSplitter_ = new QSplitter(Qt::Horizontal);
    inspectorSplitter_->setObjectName("inspectorSplitView");
    inspectorSplitter_->addWidget(main);
    inspector_ = new InspectorView(controller.inspectorViewModel());
    inspectorSplitter_->addWidget(inspector_);
    // The results can't be dragged shut, but the inspector can, and inspectorMovedByUser depends
    // on that. The index refers to a pane already added, so this has to follow addWidget.
    inspectorSplitter_->setCollapsible(0, false);
    inspectorSplitter_->setStretchFactor(0, 1);
    inspectorSplitter_->setStretchFactor(1, 0);
    connect(inspectorSplitter_, &QSplitter::splitterMoved, this, [this] { inspectorMovedByUser(); });
    inspectorSubscription_ = controller.inspectorVisibilityChanged.subscribe([this] { followInspectorFlag(); });
    followInspectorFlag();

    splitter_->addWidget(inspectorSplitter_);
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    // Splits 800 into 200 and 600 as a starting proportion.
    splitter_->setSizes({kSidebarIdealWidth, 800 - kSidebarIdealWidth});

    connect(splitter_, &QSplitter::splitterMoved, this, [this] { sidebarMovedByUser(); });

    flagsSubscription_ = controller.viewFlagsChanged.subscribe([this] { followViewFlags(); });
    sidebarSubscription_ = controller.sidebarViewModel()->changed.subscribe([this] { followSidebarModel(); });
    // Called once by hand so that the view starts from the present state and not from the first
    // change.
    followViewFlags();
    followSidebarModel();
}

QString QueryWindowContentView::visibleResultsPage() const {
    // Before buildLayout the answer is a null QString, for the blank page an empty one; isEmpty()
    // is true for both.
    if (!resultsArea_) return {};
    auto* page = resultsArea_->currentWidget();
    if (page == examplesPage_) return "examples";
    if (page == collectionPage_) return "resultsCollection";
    if (page == outlinePage_) return "resultsOutline";
    return "";
}

void QueryWindowContentView::followViewFlags() {
    auto controller = controller_.lock();
    if (!controller || !resultsArea_) return;
    // The first flag that is set wins, in this order.
    QWidget* page = emptyPage_;
    // With both the collection and the outline flag set, the collection is shown; with no flag
    // set, the blank page chosen above stays.
    if (controller->showsExamples()) page = examplesPage_;
    else if (controller->showsResultsCollection()) page = collectionPage_;
    else if (controller->showsResultsOutline()) page = outlinePage_;
    resultsArea_->setCurrentWidget(page);
    // Heights are compared as whole pixels, the way they are set: 24.6 is set as 24 and compared
    // as 24, so an unchanged height causes no new layout.
    if (pathBar_->height() != int(controller->pathHeight())) pathBar_->setFixedHeight(int(controller->pathHeight()));
}

void QueryWindowContentView::followSidebarModel() {
    auto controller = controller_.lock();
    if (!controller || !sidebarTree_) return;
    const auto& model = *controller->sidebarViewModel();
    // While this is raised, sidebarMovedByUser ignores splitter moves. A return added before it is
    // lowered again would leave the user's own moves ignored from then on.
    followingModel_ = true;
    // The sidebar follows the shared setting; this writes nothing back.
    if (model.showSidebar()) {
        sidebarTree_->show();
        auto sizes = splitter_->sizes();
        // A sidebar collapsed by hand is still at width 0 when shown again, so it gets its ideal
        // width back: 0 and 800 become 200 and 600. With a total below 200 the other pane gets 0,
        // never a negative size.
        if (sizes.size() == 2 && sizes[0] == 0) {
            const int total = sizes[0] + sizes[1];
            splitter_->setSizes({kSidebarIdealWidth, std::max(0, total - kSidebarIdealWidth)});
        }
    } else {
        sidebarTree_->hide();
    }
    followingModel_ = false;
}

void QueryWindowContentView::followInspectorFlag() {
    auto controller = controller_.lock();
    if (!controller || !inspector_) return;
    followingInspectorFlag_ = true;
    if (controller->showsInspector()) {
        // The pane comes beside the results, not out of them: a window too
        // narrow for both grows by what is missing.
        if (QWidget* shown = window(); shown && shown != this && shown->isVisible()) {
            // If the results needed 500, the inspector 260 and the splitter had 700, 60 would be
            // missing and the window would grow by 60. A negative result means there is room
            // enough.
            const int results = inspectorSplitter_->widget(0)->minimumSizeHint().width();
            const int missing = results + InspectorView::kIdealWidth - inspectorSplitter_->width();
            if (missing > 0) shown->resize(shown->width() + missing, shown->height());
        }
        inspector_->show();
        const auto sizes = inspectorSplitter_->sizes();
        if (sizes.size() == 2 && sizes[1] < InspectorView::kMinimumWidth) {
            // Before a first layout the pane sizes can add up to almost nothing, so the view's own
            // width serves as the lower bound.
            const int total = std::max(sizes[0] + sizes[1], width());
            inspectorSplitter_->setSizes({std::max(0, total - InspectorView::kIdealWidth), InspectorView::kIdealWidth});
        }
    } else {
        inspector_->hide();
    }
    followingInspectorFlag_ = false;
}

void QueryWindowContentView::inspectorMovedByUser() {
    if (followingInspectorFlag_ || !inspectorSplitter_) return;
    // Only a full collapse counts; a pane that is merely narrower keeps its flag.
    if (inspectorSplitter_->sizes().value(1) > 0) return;
    if (auto controller = controller_.lock()) controller->setShowsInspector(false);
}

void QueryWindowContentView::sidebarMovedByUser() {
    if (followingModel_ || !splitter_) return;
    const bool shown = splitter_->sizes().value(0) > 0;
    auto& defaults = Preferences::defaults();
    // A drag reports many positions, but only crossing zero matters: going from 200 to 170 writes
    // nothing, going on to 0 writes false and posts once.
    if (defaults.boolForKey(SidebarViewModel::kShowSidebarKey) == shown) return;
    // Stored before the notification goes out, so that listeners read the new value.
    defaults.set(SidebarViewModel::kShowSidebarKey, shown);
    platform::NotificationCenter::defaultCenter().post(Preferences::DidChangeNotification);
}

}  // namespace corvix
