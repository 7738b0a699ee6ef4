#include "Corvix/results/views/ResultsOutlineView.h"

#include "Corvix/core/GCDAdditions.h"
#include "Corvix/results/views/ResultColumns.h"
#include "Corvix/results/views/ResultsItemModel.h"
#include "Corvix/results/views/ResultsNameCell.h"
#include "Corvix/results/views/ResultsOutlineViewVC.h"

#include <QDate>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>

namespace corvix {

ResultsOutlineView::ResultsOutlineView(ResultsOutlineViewVC& controller, QWidget* parent)
    : QTreeView(parent), controller_(controller) {
    setMouseTracking(true);
    repaintHold_.setSingleShot(true);
    repaintHold_.setInterval(0);
    connect(&repaintHold_, &QTimer::timeout, this, [this] {
        // The tree lays out the new rows on a timer of its own, and the paint
        // would follow that at once: laid out on this turn, painted after the
        // next.
        if (!rowsLaidOut_) {
            rowsLaidOut_ = true;
            executeDelayedItemsLayout();
            repaintHold_.start();
            return;
        }
        // (Repaints the whole list.)
        viewport()->setUpdatesEnabled(true);
    });
}

bool ResultsOutlineView::event(QEvent* event) {
    // Tab is the list's own key, not a move to the next widget.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab && !(key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))) {
            keyPressEvent(key);
            return true;
        }
    }
    return QTreeView::event(event);
}

void ResultsOutlineView::keyPressEvent(QKeyEvent* event) {
    // The End key goes to the last row, not the last of those the tree has yet.
    if (event->key() == Qt::Key_End) controller_.itemModel().showAllTopRows();
    auto owner = controller_.delegate();
    if (event->text().isEmpty() && event->key() != Qt::Key_Left && event->key() != Qt::Key_Right) {
        QTreeView::keyPressEvent(event);
        return;
    }
    if (owner && (event->modifiers() & Qt::AltModifier)) {
        const auto selected = controller_.allSelectedNodes();
        const UINodePtr first = selected.empty() ? nullptr : selected.front();
        const bool firstIsFolder = first && first->kind() == UINode::Kind::folder;
        if (event->key() == Qt::Key_Right && firstIsFolder) {
            owner->liveDirectoryDescend(first->fileURL());
            return;
        }
        if (event->key() == Qt::Key_Left) {
            if (firstIsFolder) owner->liveDirectoryShowParent(first->fileURL());
            else owner->sendOptionLeftToSearchField(*event);
            return;
        }
    }
    if (owner) {
        const QString text = event->text();
        if (text.startsWith(QLatin1Char(' '))) {
            owner->showQuickLookPanel();
            return;
        }
        if (text.startsWith(QLatin1Char('\r')) || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            owner->resultsDoubleClick();
            return;
        }
        if (text.startsWith(QLatin1Char('\t')) || (event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier))) {
            owner->tabKeyPressedFromResultsTable();
            return;
        }
    }
    QTreeView::keyPressEvent(event);
}

void ResultsOutlineView::selectAll() {
    controller_.itemModel().showAllTopRows();
    QTreeView::selectAll();
}

std::optional<ResultsOutlineView::NameCellContent> ResultsOutlineView::nameCellContent(const QModelIndex& index) const {
    const QModelIndex name = index.siblingAtColumn(listColumnIndex(Column::name));
    auto* cell = dynamic_cast<ResultsNameCell*>(itemDelegateForIndex(name));
    if (!name.isValid() || !cell) return std::nullopt;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(name);
    const auto rects = cell->contentRects(option, name);
    return NameCellContent{rects.icon, rects.name};
}

void ResultsOutlineView::makeFirstResponseAndSelectItem() {
    setFocus(Qt::OtherFocusReason);
    GCDAdditions::perform(0.01, std::nullopt, [view = QPointer<ResultsOutlineView>(this)] {
        if (!view || !view->selectionModel() || view->selectionModel()->hasSelection()) return;
        const QModelIndex first = view->model()->index(0, 0);
        if (!first.isValid()) return;
        view->setCurrentIndex(first);
        view->selectionModel()->select(first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    });
}

void ResultsOutlineView::mouseMoveEvent(QMouseEvent* event) {
    if (onMouseMoved) onMouseMoved(event->position().toPoint());
    QTreeView::mouseMoveEvent(event);
}

void ResultsOutlineView::leaveEvent(QEvent* event) {
    if (onMouseMoved) onMouseMoved(std::nullopt);
    QTreeView::leaveEvent(event);
}

void ResultsOutlineView::setModel(QAbstractItemModel* model) {
    forgetRowPictures();
    QTreeView::setModel(model);
    if (!model) return;
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& first, const QModelIndex& last) { forgetRowPictures(first, last); });
    connect(model, &QAbstractItemModel::headerDataChanged, this, [this] { forgetRowPictures(); });
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { holdRepaintForATurn(); });
}

void ResultsOutlineView::holdRepaintForATurn() {
    if (!viewport()->isVisible()) return;
    // Rows replaced again while held are painted on the turn already planned
    // (the paint lays them out first): a search publishing on every turn would
    // otherwise keep the list unpainted until it ends.
    if (repaintHold_.isActive()) return;
    rowsLaidOut_ = false;
    viewport()->setUpdatesEnabled(false);
    // A timer, not a queued call: queued calls run with the events already
    // waiting, timers after them, and this one after the timers already due.
    repaintHold_.start();
}

void ResultsOutlineView::setHeader(QHeaderView* header) {
    QTreeView::setHeader(header);
    for (auto signal : {&QHeaderView::sectionResized, &QHeaderView::sectionMoved}) {
        connect(header, signal, this, [this] { forgetRowPictures(); });
    }
    connect(header, &QHeaderView::sectionCountChanged, this, [this] { forgetRowPictures(); });
    connect(header, &QHeaderView::geometriesChanged, this, [this] { forgetRowPictures(); });
}

void ResultsOutlineView::forgetRowPictures(const QModelIndex& first, const QModelIndex& last) const {
    if (!first.isValid() || !last.isValid() || first.parent() != last.parent()) {
        forgetRowPictures();
        return;
    }
    for (int row = first.row(); row <= last.row(); ++row) {
        rowPictures_.erase(ResultsItemModel::nodeAt(first.siblingAtRow(row)));
    }
}

void ResultsOutlineView::changeEvent(QEvent* event) {
    // The palette, the font and the style are in every picture.
    forgetRowPictures();
    QTreeView::changeEvent(event);
}

void ResultsOutlineView::paintEvent(QPaintEvent* event) {
    hoveredRow_ = viewport()->underMouse() ? indexAt(viewport()->mapFromGlobal(QCursor::pos())).siblingAtColumn(0)
                                           : QModelIndex();
    // Dates of today and yesterday are shown as such.
    day_ = QDate::currentDate().toJulianDay();
    // A few screens' worth of rows at most (a row's picture is as wide as the
    // list: some 80 KB at 1,000 pixels, so a thousand rows scrolled past would
    // keep 80 MB and more).
    const int rowsOnScreen = viewport()->height() / std::max(1, fontMetrics().height()) + 1;
    if (rowPictures_.size() > static_cast<std::size_t>(3 * rowsOnScreen)) forgetRowPictures();
    QTreeView::paintEvent(event);
}

void ResultsOutlineView::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    UINode* node = ResultsItemModel::nodeAt(index);
    const QRect rect = option.rect;
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    if (!keepsRowPictures_ || !node || rect.isEmpty() || ratio != devicePixelRatio() || !selectionModel()) {
        QTreeView::drawRow(painter, option, index);
        return;
    }
    const QModelIndex first = index.siblingAtColumn(0);
    int flags = 0;
    if (selectionModel()->isSelected(first)) flags |= 1;
    if (currentIndex().siblingAtColumn(0) == first && hasFocus()) flags |= 2;
    if (hoveredRow_ == first) flags |= 4;
    if (isExpanded(first)) flags |= 8;
    // Alternate rows may be tinted: the parity of the row's place on screen.
    if (((rect.top() + verticalOffset()) / std::max(1, rect.height())) % 2) flags |= 16;
    const RowState state{static_cast<int>(option.state),
                         flags,
                         rect.size(),
                         header()->offset(),
                         option.palette.cacheKey(),
                         day_,
                         controller_.highestRank()};
    auto& pictures = rowPictures_[node];
    // Pictures of a row that has gone, at the address a new one now has.
    if (!pictures.empty() && pictures.front().row.expired()) pictures.clear();
    for (const auto& picture : pictures) {
        if (picture.state == state) {
            painter->drawImage(rect.topLeft(), picture.image);
            return;
        }
    }
    // Drawn on an opaque picture as on the window's own (opaque) one, so that
    // its text is drawn the same way.
    QImage image((QSizeF(rect.size()) * ratio).toSize(), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(viewport()->palette().color(viewport()->backgroundRole()));
    {
        QPainter picturePainter(&image);
        picturePainter.setFont(painter->font());
        picturePainter.setPen(painter->pen());
        picturePainter.setRenderHints(painter->renderHints());
        picturePainter.translate(-rect.topLeft());
        QTreeView::drawRow(&picturePainter, option, index);
    }
    painter->drawImage(rect.topLeft(), image);
    if (pictures.size() >= 4) pictures.erase(pictures.begin());
    pictures.push_back(RowPicture{std::weak_ptr<const void>(node->weak_from_this()), state, std::move(image)});
}

void ResultsOutlineView::resizeEvent(QResizeEvent* event) {
    QTreeView::resizeEvent(event);
    if (onViewportResized) onViewportResized();
}

}  // namespace corvix
