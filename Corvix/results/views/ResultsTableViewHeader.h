#pragma once
// The header of the result list. It draws every column header itself: its own
// background and separator lines (one way on a light palette, another on a
// dark one), the title in the small font (medium weight on the highlighted
// column, regular elsewhere) and, on the sort column, a chevron pointing up
// (ascending) or down (reversed). The list never sorts by the header's own
// indicator; clicks are the list's to handle. GUI thread.

#include "Corvix/results/views/TableHeaderCellWithDot.h"

#include <QHeaderView>

#include <vector>

namespace corvix {

class ResultsTableViewHeader : public QHeaderView {
public:
    explicit ResultsTableViewHeader(QWidget* parent = nullptr);

    // The header cell of a logical section; every section has one once
    // installCells() ran (before that, a default cell is answered).
    TableHeaderCellWithDot& cell(int logicalIndex);
    const TableHeaderCellWithDot& cell(int logicalIndex) const;
    // Replaces every section's cell by a new one keeping the section's title.
    void installCells();

    // The section drawn as the highlighted column; -1 for none.
    int highlightedSection() const { return highlightedSection_; }
    void setHighlightedSection(int logicalIndex);

    // Whether the palette is a dark one (the window colour's lightness below 128).
    bool isDarkAppearance() const;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    void paintBackground(QPainter& painter, const QRect& frame) const;
    void drawChevron(QPainter& painter, const QRect& interior, bool pointsDown) const;

    mutable std::vector<TableHeaderCellWithDot> cells_;
    int highlightedSection_ = -1;
};

}  // namespace corvix
