/*
 * Turns mouse, keyboard and scroll input into a set of selected item indexes, and paints the grid
 * from the layout and nodes that the controller owns. Clicks and key moves build a new index set
 * and hand it to setSelectionIndexes, which compares it with the old one and reports real changes.
 * Layout frames are in content coordinates, so the vertical scroll value is added on the way in
 * (hit tests, dirty areas) and subtracted when drawing. updateGeometryOfContent prepares the
 * layout again after a reload or resize, before the scroll range is taken from it.
 */
#include "Corvix/results/views/ResultsCollectionView.h"

#include "Corvix/results/views/ResultsCollectionItem.h"
#include "Corvix/results/views/ResultsCollectionVC.h"

#include <QApplication>
#include <QDrag>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace corvix {

ResultsCollectionView::ResultsCollectionView(ResultsCollectionVC& controller, QWidget* parent)
    : QAbstractScrollArea(parent), controller_(controller) {
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setContextMenuPolicy(Qt::CustomContextMenu);
    // A right click on an unselected item selects it alone, so the menu acts on what was clicked.
    // On a selected item the whole selection stays, and on empty space the menu still opens for an
    // existing selection.
    connect(viewport(), &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const int item = itemAtViewportPoint(at);
        if (item >= 0 && !selection_.contains(item)) clickItem(item, Qt::NoModifier);
        if (auto* menu = controller_.menu(); menu && !selection_.empty()) menu->popup(viewport()->mapToGlobal(at));
    });
}

bool ResultsCollectionView::event(QEvent* event) {
    // Tab is the grid's own key (back to the query field), not a move to the next widget.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // QWidget's own event handling would use Tab to move the focus before keyPressEvent saw
        // it, so plain Tab is handed over here. With Shift or Control it takes the base path.
        if (key->key() == Qt::Key_Tab && !(key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))) {
            keyPressEvent(key);
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

QRectF ResultsCollectionView::visibleRect() const {
    return QRectF(0, verticalScrollBar()->value(), viewport()->width(), viewport()->height());
}

std::vector<int> ResultsCollectionView::indexPathsForVisibleItems() const {
    std::vector<int> items;
    for (const auto& [item, frame] : controller_.lineLayout().layoutAttributesForElements(visibleRect())) items.push_back(item);
    return items;
}

void ResultsCollectionView::updateGeometryOfContent() {
    auto& layout = controller_.lineLayout();
    // The content size is read from the layout only after prepare has run with the current count
    // and viewport. Its height is rounded up so the last fraction stays reachable: 1000.4 in a
    // viewport of 600 gives a range of 0 to 401.
    layout.prepare(controller_.numberOfItems(), QSizeF(viewport()->size()));
    const int contentHeight = int(std::ceil(layout.collectionViewContentSize().height()));
    verticalScrollBar()->setRange(0, std::max(0, contentHeight - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(std::max(1, int(layout.cellSize().height() / 4)));
}

void ResultsCollectionView::reloadData() {
    updateGeometryOfContent();
    const int count = controller_.numberOfItems();
    // Noted before the loop erases anything. The set is ordered, so trimming from its end is
    // enough: {2, 5, 9} with six items left becomes {2, 5}.
    const bool dropped = !selection_.empty() && *selection_.rbegin() >= count;
    while (!selection_.empty() && *selection_.rbegin() >= count) selection_.erase(std::prev(selection_.end()));
    // An emptied grid gives -1 here, meaning no current item. The anchor is dropped rather than
    // clamped, so the next Shift click selects one item instead of a range from an unrelated
    // place.
    if (current_ >= count) current_ = count - 1;
    if (anchor_ >= count) anchor_ = -1;
    if (dropped) controller_.selectionChanged(false, true);
    viewport()->update();
}

void ResultsCollectionView::setSelectionIndexes(std::set<int> selection, bool report) {
    const int count = controller_.numberOfItems();
    while (!selection.empty() && *selection.rbegin() >= count) selection.erase(std::prev(selection.end()));
    bool added = false;
    bool removed = false;
    // Both directions are compared while the old set is still in place: {1, 2} to {2, 3} is added
    // and removed, {1, 2} to {1} only removed, and an equal set reports nothing.
    for (const int item : selection) added = added || !selection_.contains(item);
    for (const int item : selection_) removed = removed || !selection.contains(item);
    selection_ = std::move(selection);
    // Callers set current_ first, and it survives if it is selected. After a Control click that
    // deselects an item, current_ is outside the set and moves to the lowest selected index.
    if (!selection_.empty() && !selection_.contains(current_)) current_ = *selection_.begin();
    viewport()->update();
    if (report && (added || removed)) controller_.selectionChanged(added, removed);
}

void ResultsCollectionView::scrollToItem(int item) {
    const auto frame = controller_.lineLayout().layoutAttributesForItem(item);
    if (!frame) return;
    const QRectF visible = visibleRect();
    const double inset = ResultsCollectionLayout::kInset;
    // Scrolls by the least that shows the item with its margin, and not at all if it already fits.
    // With 100 to 500 visible, a margin of 10 and a frame from 480 to 560, the new value is 560 +
    // 10 - 400 = 170.
    if (frame->top() - inset < visible.top()) verticalScrollBar()->setValue(int(frame->top() - inset));
    else if (frame->bottom() + inset > visible.bottom())
        verticalScrollBar()->setValue(int(std::ceil(frame->bottom() + inset - visible.height())));
}

void ResultsCollectionView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const double offset = verticalScrollBar()->value();
    const QRectF dirty = QRectF(event->rect()).translated(0, offset);
    // Holds the items of this paint alone, so a partial repaint leaves a shorter list than the
    // visible items.
    painted_.clear();
    const bool focused = hasFocus();
    for (const auto& [item, frame] : controller_.lineLayout().layoutAttributesForElements(dirty)) {
        const UINodePtr node = controller_.nodeAt(item);
        if (!node) continue;
        painted_.push_back(item);
        const QRectF shown = frame.translated(0, -offset);
        // The shorter side of the cell is the image size asked for, so a square image fits either
        // way.
        const int side = int(std::min(frame.width(), frame.height()));
        ResultsCollectionItem::paint(painter, shown, ResultsCollectionItem::linesFor(*node), controller_.imageFor(*node, side),
                                     selection_.contains(item), focused);
    }
}

void ResultsCollectionView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateGeometryOfContent();
    controller_.scheduleVisibleItemsCheck();
}

void ResultsCollectionView::scrollContentsBy(int, int) {
    // Scrolling changes which items are visible, so the controller's check is scheduled here as it
    // is after a resize.
    viewport()->update();
    controller_.scheduleVisibleItemsCheck();
}

int ResultsCollectionView::itemAtViewportPoint(QPoint point) const {
    return controller_.lineLayout().itemAt(QPointF(point) + QPointF(0, verticalScrollBar()->value()));
}

void ResultsCollectionView::clickItem(int item, Qt::KeyboardModifiers modifiers) {
    std::set<int> selection = selection_;
    // A click on empty space clears the selection unless Control or Shift is held. The current
    // item and the anchor stay as they were.
    if (item < 0) {
        if (!(modifiers & (Qt::ControlModifier | Qt::ShiftModifier))) selection.clear();
    } else if (modifiers & Qt::ControlModifier) {
        // erase returns 0 for an item that was not selected, which makes this a toggle.
        if (!selection.erase(item)) selection.insert(item);
        current_ = anchor_ = item;
    } else if ((modifiers & Qt::ShiftModifier) && anchor_ >= 0) {
        // The anchor is left alone, so repeated Shift clicks pivot on it: with anchor 3, a click
        // on 6 selects 3 to 6, and a following click on 1 selects 1 to 3.
        selection.clear();
        for (int i = std::min(anchor_, item); i <= std::max(anchor_, item); ++i) selection.insert(i);
        current_ = item;
    } else {
        selection = {item};
        current_ = anchor_ = item;
    }
    setSelectionIndexes(std::move(selection), true);
}

void ResultsCollectionView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    const int item = itemAtViewportPoint(event->position().toPoint());
    pressPosition_ = event->position().toPoint();
    pressedItem_ = item;
    // Must be worked out before clickItem changes the selection. A press with a modifier does not
    // count, so it acts at once.
    pressedOnSelected_ = item >= 0 && selection_.contains(item) && event->modifiers() == Qt::NoModifier;
    if (event->button() == Qt::RightButton) return;  // the context menu decides
    // A press on an item of a selection keeps the selection for a drag; the
    // release then selects the item alone.
    if (!pressedOnSelected_) clickItem(item, event->modifiers());
}

void ResultsCollectionView::mouseMoveEvent(QMouseEvent* event) {
    // A Control press that just deselected its item starts no drag, since the item is no longer in
    // the selection.
    if (!(event->buttons() & Qt::LeftButton) || pressedItem_ < 0 || !selection_.contains(pressedItem_)) return;
    if ((event->position().toPoint() - pressPosition_).manhattanLength() < QApplication::startDragDistance()) return;
    // Cleared before the drag, which runs its own event loop: a later move or release must not
    // start a second drag or cut the selection down to one item.
    pressedItem_ = -1;
    pressedOnSelected_ = false;
    startDrag();
}

void ResultsCollectionView::mouseReleaseEvent(QMouseEvent* event) {
    if (pressedOnSelected_ && event->button() == Qt::LeftButton) clickItem(pressedItem_, Qt::NoModifier);
    pressedItem_ = -1;
    pressedOnSelected_ = false;
}

void ResultsCollectionView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second click selects as a click does, then the selection is opened.
    const int item = itemAtViewportPoint(event->position().toPoint());
    if (event->button() != Qt::LeftButton) return;
    clickItem(item, event->modifiers());
    controller_.resultsDoubleClickAction();
}

void ResultsCollectionView::startDrag() {
    QList<QUrl> urls;
    for (const auto& node : controller_.selectedItems()) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(node->fileURL().path())));
    if (urls.isEmpty()) return;
    // The drag takes ownership of the MIME data, and Qt deletes the drag object itself after exec.
    auto* carried = new QMimeData;
    carried->setUrls(urls);
    auto* drag = new QDrag(this);
    drag->setMimeData(carried);
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

void ResultsCollectionView::moveCurrent(int to, bool extend) {
    const int count = controller_.numberOfItems();
    if (count == 0) return;
    // The empty grid has returned already, because clamp needs a lower bound that is not above the
    // upper one. Callers may overshoot: with 10 items, 14 becomes 9.
    to = std::clamp(to, 0, count - 1);
    std::set<int> selection;
    if (extend && anchor_ >= 0) {
        for (int i = std::min(anchor_, to); i <= std::max(anchor_, to); ++i) selection.insert(i);
    } else {
        selection = {to};
        anchor_ = to;
    }
    // Set before the selection is handed over. Otherwise an old current item still inside the new
    // range would be kept, and the next key would start from it.
    current_ = to;
    setSelectionIndexes(std::move(selection), true);
    scrollToItem(to);
}

void ResultsCollectionView::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    const int key = event->key();
    if (text.startsWith(QLatin1Char(' '))) {
        controller_.showQuickLookPanel();
        return;
    }
    if (text.startsWith(QLatin1Char('\r')) || key == Qt::Key_Return || key == Qt::Key_Enter) {
        controller_.resultsDoubleClickAction();
        return;
    }
    if (text.startsWith(QLatin1Char('\t')) || key == Qt::Key_Tab) {
        controller_.tabKeyPressed();
        return;
    }
    const int count = controller_.numberOfItems();
    // Also with nothing selected yet.
    if (event->matches(QKeySequence::SelectAll)) {
        std::set<int> all;
        for (int i = 0; i < count; ++i) all.insert(i);
        setSelectionIndexes(std::move(all), true);
        return;
    }
    if (selection_.empty()) {
        // Nothing selected: the vertical arrows enter the grid at one end.
        if (key == Qt::Key_Up && count > 0) moveCurrent(count - 1, false);
        else if (key == Qt::Key_Down && count > 0) moveCurrent(0, false);
        return;
    }
    // itemsPerRow must be at least 1, as it divides here and in the Down case. With 24 visible
    // items and 6 per row, a page is 4 rows, or 24 items.
    const int perRow = controller_.lineLayout().calcLayout().itemsPerRow;
    const int visibleRows = std::max(1, controller_.lineLayout().calcLayout().numberOfVisibleItemsAtOnce / perRow);
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    const int from = current_ >= 0 ? current_ : *selection_.begin();
    switch (key) {
    case Qt::Key_Left: moveCurrent(from - 1, extend); return;
    case Qt::Key_Right: moveCurrent(from + 1, extend); return;
    case Qt::Key_Up: if (from - perRow >= 0) moveCurrent(from - perRow, extend); return;
    // Down into a shorter last row lands on the last item. With 10 items and 4 per row, item 6
    // goes to 9, while item 8 is already in the last row and stays.
    case Qt::Key_Down: if (from + perRow < count || from / perRow < (count - 1) / perRow) moveCurrent(std::min(count - 1, from + perRow), extend); return;
    case Qt::Key_PageUp: moveCurrent(from - perRow * visibleRows, extend); return;
    case Qt::Key_PageDown: moveCurrent(from + perRow * visibleRows, extend); return;
    case Qt::Key_Home: moveCurrent(0, extend); return;
    case Qt::Key_End: moveCurrent(count - 1, extend); return;
    default: break;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

}  // namespace corvix
