// The rows on screen, reported to the model so that it loads their details,
// and the label tint of their icons.

#include "Corvix/results/UINodeIconCache.h"
#include "Corvix/results/views/ResultsItemModel.h"
#include "Corvix/results/views/ResultsOutlineView.h"
#include "Corvix/results/views/ResultsOutlineViewVC.h"
#include "platform/foundation/OperationQueue.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

namespace corvix {

// Scrolling and resizing report at once, without going through the main queue. The activation
// signal fires only on a change of state.
void ResultsOutlineViewVC::setupVisibleItemsCheck() {
    connect(resultsOutlineView_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { loadIconsForResultsController(); });
    resultsOutlineView_->onViewportResized = [this] { loadIconsForResultsController(); };
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) visibleItemsApplicationDidBecomeActiveNotification();
        else visibleItemsApplicationDidResignActiveNotification();
    });
    // A list made while the application is already active tints at once.
    if (QGuiApplication::applicationState() == Qt::ApplicationActive) createAnimationTimer();
}

// Walks down from the row at the viewport's top edge, so the cost depends on the rows on screen,
// not on the length of the list. An empty list gives an invalid first index and no rows.
std::vector<QModelIndex> ResultsOutlineViewVC::visibleRows() const {
    std::vector<QModelIndex> rows;
    if (!resultsOutlineView_->isVisible()) return rows;
    const int height = resultsOutlineView_->viewport()->height();
    for (QModelIndex index = resultsOutlineView_->indexAt(QPoint(0, 0)); index.isValid();
         index = resultsOutlineView_->indexBelow(index)) {
        const QRect rect = resultsOutlineView_->visualRect(index);
        // A row that shows by a single pixel still counts: in a viewport 300 high, a top of 299 is
        // included and 300 ends the walk.
        if (rect.top() >= height) break;
        // The index found may lie in another column, so it is brought to column 0 to stand for the
        // row.
        rows.push_back(index.siblingAtColumn(0));
    }
    return rows;
}

void ResultsOutlineViewVC::informNodesBecameVisible() {
    std::vector<UINodePtr> nodes;
    for (const auto& index : visibleRows()) {
        if (auto node = itemModel_->sharedNodeAt(index)) nodes.push_back(std::move(node));
    }
    // Rows exist but none is on screen, as when the list is hidden: the model keeps its last
    // report. A list that is really empty does report an empty set.
    if (nodes.empty() && itemModel_->rowCount() > 0) return;
    if (auto model = nodeModel()) model->nodesBecameVisible(std::move(nodes), UINodeModel::VisualState::list);
}

void ResultsOutlineViewVC::scheduleVisibleItemsCheck() {
    // The raw pointer is used only if the token still locks. The destructor clears the token, so a
    // report still queued then does nothing.
    platform::OperationQueue::main().addOperation([alive = std::weak_ptr<bool>(alive_), this] {
        if (alive.lock()) informNodesBecameVisible();
    });
}

void ResultsOutlineViewVC::recheckVisibleItemsAfterSearch() {
    // Forgotten before the report is queued, so that rows which stayed on screen are not taken as
    // already reported.
    if (auto model = nodeModel()) model->clearLastVisibleNodes();
    scheduleVisibleItemsCheck();
}

void ResultsOutlineViewVC::loadIconsForResultsController() { informNodesBecameVisible(); }

void ResultsOutlineViewVC::visibleItemsApplicationDidBecomeActiveNotification() { createAnimationTimer(); }

void ResultsOutlineViewVC::visibleItemsApplicationDidResignActiveNotification() {
    // The pointer is nulled as well, since isTintTimerRunning() and the next delete rely on it.
    delete visibleItemsAnimation_;
    visibleItemsAnimation_ = nullptr;
}

bool ResultsOutlineViewVC::isTintTimerRunning() const { return visibleItemsAnimation_ != nullptr; }

void ResultsOutlineViewVC::createAnimationTimer() {
    // Replaces a running timer, so repeated activations never leave two timers advancing the
    // colours twice a second.
    delete visibleItemsAnimation_;
    visibleItemsAnimation_ = new QTimer(this);
    visibleItemsAnimation_->setInterval(1000);
    connect(visibleItemsAnimation_, &QTimer::timeout, this, [this] { animationLoop(); });
    visibleItemsAnimation_->start();
}

void ResultsOutlineViewVC::animationLoop() {
    for (const auto& index : visibleRows()) {
        auto node = itemModel_->sharedNodeAt(index);
        if (!node || !node->displayIcon16x()) continue;
        const auto details = node->dynamic();
        if (details->labelColors.empty()) continue;
        // The change is made on a copy of the row's details and handed back through changed().
        auto changes = *details;
        // Wraps at the end: with three labels, index 2 gives 3 % 3 = 0. A single label stays at 0,
        // and an index left over from a longer list is brought back into range.
        changes.currentColorIndex = (changes.currentColorIndex + 1) % static_cast<int>(changes.labelColors.size());
        const auto& label = changes.labelColors[static_cast<std::size_t>(changes.currentColorIndex)];
        node->changed(changes);

        const QPixmap icon = UINodeIconCache::shared().icon16(*node->displayIcon16x()).pixmap(QSize(16, 16));
        QImage tinted(icon.size(), QImage::Format_ARGB32_Premultiplied);
        tinted.fill(QColor(label.red, label.green, label.blue));
        {
            // The painter lives in its own block so that it has finished with the image before the
            // image is converted below.
            QPainter painter(&tinted);
            // The image is opaque label colour at first; this mode keeps that colour only where
            // the icon has coverage, which cuts it to the icon's shape.
            painter.setCompositionMode(QPainter::CompositionMode_DestinationAtop);
            painter.drawPixmap(0, 0, icon);
            // Keeps the darker value of each channel, so the icon's drawing shows through: an
            // opaque pixel of 200, 100, 50 under a label of 255, 0, 0 becomes 200, 0, 0.
            painter.setCompositionMode(QPainter::CompositionMode_Darken);
            painter.drawPixmap(0, 0, icon);
        }
        itemModel_->setIconOverride(*node, QIcon(QPixmap::fromImage(tinted)));
    }
}

}  // namespace corvix
