/*
 * Draws a summary row in two steps: the style paints the item with neither text nor icon, then
 * ResultsNameCell::drawName() writes the node's attributed line into the text rectangle.
 */
#include "Corvix/results/views/SpecialRow.h"

#include "Corvix/results/views/ResultsItemModel.h"
#include "Corvix/results/views/ResultsNameCell.h"

#include <QApplication>
#include <QPainter>

namespace corvix {

void SpecialRow::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    cell.text.clear();
    cell.icon = QIcon();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
    const UINode* node = ResultsItemModel::nodeAt(index);
    // An index without a node keeps just its background.
    if (!node) return;
    // The summary line keeps its unselected form, as the name cells' restyling
    // passes summary rows by.
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, widget);
    // Only the text's form is fixed; the selected state is still handed on to drawName().
    ResultsNameCell::drawName(*painter, textRect, node->displayNameAttributedUnselected(), cell.font, cell.palette,
                              option.state & QStyle::State_Selected);
}

}  // namespace corvix
