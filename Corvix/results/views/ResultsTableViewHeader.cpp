/*
 * Paints the header's sections by hand from per-section state kept in cells_, which is indexed by
 * logical section, so dragging a column needs no reordering there. Qt calls paintSection() for a
 * section, which paints the background, then the elided title, then the chevron if the cell asks
 * for one. installCells() rebuilds the state to match count(), and cell() hands out a reference
 * for changing it. Writing through that reference schedules no repaint, unlike installCells() and
 * setHighlightedSection().
 */
#include "Corvix/results/views/ResultsTableViewHeader.h"

#include <QPainter>
#include <QPainterPath>

namespace corvix {

ResultsTableViewHeader::ResultsTableViewHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsClickable(true);
    setSectionsMovable(true);
    setFirstSectionMovable(false);
    // Qt's own sort arrow stays off, because paintSection() draws a chevron from the cell's state
    // instead.
    setSortIndicatorShown(false);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

// Grows the vector on demand: with 3 cells, asking for index 5 makes 6, the new ones default. A
// negative index answers cell 0. The reference holds only until the vector next grows or
// installCells() replaces it.
TableHeaderCellWithDot& ResultsTableViewHeader::cell(int logicalIndex) {
    if (logicalIndex < 0) logicalIndex = 0;
    if (static_cast<std::size_t>(logicalIndex) >= cells_.size()) cells_.resize(static_cast<std::size_t>(logicalIndex) + 1);
    return cells_[static_cast<std::size_t>(logicalIndex)];
}

const TableHeaderCellWithDot& ResultsTableViewHeader::cell(int logicalIndex) const {
    // Asking through a const header can grow the vector too, which is why cells_ is mutable.
    return const_cast<ResultsTableViewHeader*>(this)->cell(logicalIndex);
}

void ResultsTableViewHeader::installCells() {
    const int sections = count();
    std::vector<TableHeaderCellWithDot> fresh(static_cast<std::size_t>(sections));
    for (int section = 0; section < sections; ++section) {
        QString title;
        if (static_cast<std::size_t>(section) < cells_.size()) title = cells_[static_cast<std::size_t>(section)].title;
        // A title already held wins; the model is asked only where it is empty.
        if (title.isEmpty() && model()) title = model()->headerData(section, Qt::Horizontal, Qt::DisplayRole).toString();
        fresh[static_cast<std::size_t>(section)].title = title;
    }
    // Only titles were carried over, so the sort flags are back at their defaults and the sort
    // column has to be marked again after this call.
    cells_ = std::move(fresh);
    viewport()->update();
}

void ResultsTableViewHeader::setHighlightedSection(int logicalIndex) {
    highlightedSection_ = logicalIndex;
    viewport()->update();
}

bool ResultsTableViewHeader::isDarkAppearance() const { return palette().color(QPalette::Window).lightness() < 128; }

void ResultsTableViewHeader::paintBackground(QPainter& painter, const QRect& frame) const {
    const double x = frame.x();
    const double y = frame.y();
    const double width = frame.width();
    const double height = frame.height();
    painter.setBrush(Qt::NoBrush);
    if (!isDarkAppearance()) {
        painter.fillRect(frame, QColor(236, 236, 236));
        painter.setPen(QColor(177, 177, 177));
        painter.drawLine(QPointF(x, y + height - 0.5), QPointF(x + width, y + height - 0.5));
        painter.setPen(QColor(187, 187, 187));
        painter.drawLine(QPointF(x, y), QPointF(x + width, y));
        painter.setPen(QColor(207, 207, 207));
        // The column separator stops 3 pixels short of top and bottom. In a frame 100 wide at x 0
        // it stands at 99.5 here and at 94.5 on a dark palette.
        painter.drawLine(QPointF(x + width - 0.5, y + 3), QPointF(x + width - 0.5, y + height - 3));
    } else {
        const QColor separator = palette().color(QPalette::Mid);
        painter.setPen(separator);
        painter.drawLine(QPointF(x, y + height - 0.5), QPointF(x + width, y + height - 0.5));
        painter.drawLine(QPointF(x, y), QPointF(x + width, y));
        painter.drawLine(QPointF(x + width - 5.5, y + 3), QPointF(x + width - 5.5, y + height - 3));
    }
}

void ResultsTableViewHeader::drawChevron(QPainter& painter, const QRect& interior, bool pointsDown) const {
    // A chevron as wide as the small font is high, 20 pixels before the
    // interior's right edge.
    const QRectF box(interior.x() + interior.width() - 20, interior.y() + (pointsDown ? 8 : 7) - 4, 8, 5);
    QPainterPath path;
    if (pointsDown) {
        path.moveTo(box.left(), box.top());
        path.lineTo(box.center().x(), box.bottom());
        path.lineTo(box.right(), box.top());
    } else {
        path.moveTo(box.left(), box.bottom());
        path.lineTo(box.center().x(), box.top());
        path.lineTo(box.right(), box.bottom());
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::WindowText), 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(path);
    painter.restore();
}

void ResultsTableViewHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    if (!rect.isValid()) return;
    painter->save();
    paintBackground(*painter, rect);
    QFont font = this->font();
    // One point smaller than the header's font, so 9 becomes 8. The floor of 6 also catches a font
    // sized in pixels, whose pointSizeF() is -1.
    font.setPointSizeF(std::max(6.0, font.pointSizeF() - 1.0));
    font.setWeight(logicalIndex == highlightedSection_ ? QFont::Medium : QFont::Normal);
    painter->setFont(font);
    painter->setPen(palette().color(QPalette::ButtonText));
    const auto& headerCell = cell(logicalIndex);
    const QRect interior(rect.x() + 4, rect.y(), rect.width() - 4, rect.height());
    QRect titleRect = interior;
    // Leaves room for the chevron: an interior from 4 to 99 ends the title at 77, and the chevron
    // starts at 80.
    if (headerCell.shouldDrawSortIndicator) titleRect.setRight(interior.right() - 22);
    const QString title = QFontMetrics(font).elidedText(headerCell.title, Qt::ElideRight, titleRect.width());
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
    if (headerCell.shouldDrawSortIndicator) {
        // A 16 pixel band centred in the section, as drawChevron() places its box from the band's
        // top: in a section 24 high it starts 4 pixels down.
        const QRect chevronFrame(interior.x(), rect.y() + (rect.height() - 16) / 2, interior.width(), 16);
        drawChevron(*painter, chevronFrame, headerCell.assending);
    }
    painter->restore();
}

}  // namespace corvix
