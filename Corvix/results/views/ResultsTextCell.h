#pragma once
// The cells of the list's plain text columns (size, kind, inside, path, and the
// dates' text): drawn as Qt's item view draws a cell, but from text laid out
// once and kept. The rows new on screen at each update of a running search are
// drawn afresh, and laying out and shaping their cells' texts (three times
// each, on Qt's own path: to size, to elide and to draw) took most of that;
// their texts repeat from row to row (kinds, folders, sizes, days). GUI thread.

#include <QStaticText>
#include <QStyledItemDelegate>

namespace corvix {

class ResultsTextCell : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Draws `cell` (its style options already taken from its index) with
    // `text` as its text, elided to the cell as its elide mode says.
    static void drawCell(QPainter& painter, QStyleOptionViewItem cell, const QString& text);
};

}  // namespace corvix
