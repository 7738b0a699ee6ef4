#include "Corvix/results/views/ResultsOutlineView.h"

#include "Corvix/core/GCDAdditions.h"
#include "Corvix/results/views/ResultColumns.h"
#include "Corvix/results/views/ResultsItemModel.h"
#include "Corvix/results/views/ResultsNameCell.h"
#include "Corvix/results/views/ResultsOutlineViewVC.h"

#include <QKeyEvent>
#include <QPointer>

namespace corvix {

ResultsOutlineView::ResultsOutlineView(ResultsOutlineViewVC& controller, QWidget* parent)
    : QTreeView(parent), controller_(controller) {
    setMouseTracking(true);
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

void ResultsOutlineView::resizeEvent(QResizeEvent* event) {
    QTreeView::resizeEvent(event);
    if (onViewportResized) onViewportResized();
}

}  // namespace corvix
