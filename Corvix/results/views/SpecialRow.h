#pragma once
// The cell of a content-summary row: the summary line, with the query's words
// marked, spanning the whole row from the name column on (the list spans the
// row's first column over the others). GUI thread.

#include <QStyledItemDelegate>

namespace corvix {

class SpecialRow : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace corvix
