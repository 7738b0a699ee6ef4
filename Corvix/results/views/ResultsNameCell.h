#pragma once
// The cells of the name column: the row's 16-pixel icon and its name with the
// query's words marked. A selected row draws the selected form of the name, an
// unselected row the unselected form, decided from the selection at each paint
// (so a re-sorted list never restyles the wrong row). GUI thread.

#include "Corvix/results/UINode.h"

#include <QStyledItemDelegate>
#include <QTextLayout>

namespace corvix {

class ResultsNameCell : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The formats of a name's marked ranges, its strike-through and its
    // selected-text colour runs, for a text of `font`.
    static QList<QTextLayout::FormatRange> formats(const AttributedDisplayName& name, const QPalette& palette);
    // Draws the name in `rect`, cut at its end with "…" when too long.
    static void drawName(QPainter& painter, const QRect& rect, const AttributedDisplayName& name,
                         const QFont& font, const QPalette& palette, bool selected);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Where the cell draws its icon and the drawn extent of its name (not the
    // blank rest of the cell), for the options the view gives it.
    struct ContentRects {
        QRect icon;
        QRect name;
    };
    ContentRects contentRects(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    // "listTextSize" + 5 pixels high.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace corvix
