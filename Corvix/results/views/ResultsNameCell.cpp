/*
 * Draws the name column's text with its highlights and strike-through, which the style's plain
 * item text cannot show. paint() lets the style draw the cell without its text, then passes the
 * node's attributed name to drawName(), which lays it out, shortens it if asked to and centres it
 * in the style's text rectangle. formats() turns the name's highlights into text layout ranges.
 * contentRects() works out where icon and name sit, using the same style rectangles, so it has to
 * stay in step with the painting.
 */
#include "Corvix/results/views/ResultsNameCell.h"

#include "Corvix/results/views/ResultColumns.h"
#include "Corvix/results/views/ResultsItemModel.h"

#include <QApplication>
#include <QPainter>

namespace corvix {

// Positions count QString units (UTF-16), not the bytes of the UTF-8 source, hence the length
// taken after conversion.
QList<QTextLayout::FormatRange> ResultsNameCell::formats(const AttributedDisplayName& name, const QPalette& palette) {
    QList<QTextLayout::FormatRange> ranges;
    const int length = static_cast<int>(QString::fromStdString(name.text).size());
    for (const auto& highlight : name.highlights) {
        // Ranges are cut to the text: with length 10, a highlight at 8 of length 5 becomes 8 to
        // 10, and one at 12 collapses to 10 to 10 and is skipped. Clamping the end from `start`
        // upwards keeps a negative length from giving a reversed range.
        const int start = std::clamp(highlight.start, 0, length);
        const int end = std::clamp(highlight.start + highlight.length, start, length);
        if (end == start) continue;
        QTextLayout::FormatRange range;
        range.start = start;
        range.length = end - start;
        range.format.setBackground(palette.color(QPalette::Highlight).lighter(160));
        range.format.setFontUnderline(true);
        if (highlight.selectedTextColor) range.format.setForeground(palette.color(QPalette::HighlightedText));
        ranges.push_back(range);
    }
    // One range over the whole text, apart from the highlights; an empty name gets none.
    if (name.struckThrough && length > 0) {
        QTextLayout::FormatRange range;
        range.start = 0;
        range.length = length;
        range.format.setFontStrikeOut(true);
        ranges.push_back(range);
    }
    return ranges;
}

// Lays the name out on a single line and repeats the layout with an elided text only if the name
// is to be truncated and is too wide. A name not marked for truncation is simply clipped at the
// edge of `rect`.
void ResultsNameCell::drawName(QPainter& painter, const QRect& rect, const AttributedDisplayName& name,
                               const QFont& font, const QPalette& palette, bool selected) {
    const QString whole = QString::fromStdString(name.text);
    const QList<QTextLayout::FormatRange> ranges = formats(name, palette);
    QTextLayout layout;
    QTextLine line;
    const auto layOut = [&](const QString& text) {
        layout.clearLayout();
        layout.setText(text);
        layout.setFont(font);
        QTextOption textOption;
        // Without wrapping the line holds the entire text even when it is wider than the
        // rectangle, so its natural width can be compared with the available one.
        textOption.setWrapMode(QTextOption::NoWrap);
        layout.setTextOption(textOption);
        // Ranges beyond the cut text are dropped or shortened to it.
        QList<QTextLayout::FormatRange> kept;
        for (auto range : ranges) {
            // The ranges were made for the whole name. If it is cut to 9 characters, a range at 5
            // of length 7 shrinks to 4, while one starting at 12 comes out as -3 and is dropped.
            range.length = std::min(range.length, static_cast<int>(text.size()) - range.start);
            if (range.length > 0) kept.push_back(range);
        }
        layout.setFormats(kept);
        layout.beginLayout();
        line = layout.createLine();
        if (line.isValid()) line.setLineWidth(rect.width());
        layout.endLayout();
    };
    // Laid out once, and again only when it has to be cut: the text's width
    // is the laid-out line's (as wide as the font measures it).
    layOut(whole);
    if (name.truncatesTail && line.isValid() && qRound(line.naturalTextWidth()) > rect.width()) {
        layOut(QFontMetrics(font).elidedText(whole, Qt::ElideRight, rect.width()));
    }
    painter.save();
    painter.setClipRect(rect);
    // The pen colours the text that has no foreground of its own; highlights with
    // selectedTextColor bring theirs.
    painter.setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    // Centres the line: a 16 pixel line in a 20 pixel rectangle starts 2 pixels below the top.
    // Dividing by 2.0 keeps half pixels.
    const double y = rect.top() + (rect.height() - (line.isValid() ? line.height() : 0)) / 2.0;
    layout.draw(&painter, QPointF(rect.left(), y));
    painter.restore();
}

void ResultsNameCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    const UINode* node = ResultsItemModel::nodeAt(index);
    // With the text cleared, the style draws the background, selection and icon but no name, which
    // would otherwise show beneath the one drawn below.
    cell.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
    if (!node) return;
    const bool selected = option.state & QStyle::State_Selected;
    const auto name = selected ? node->displayNameAttributedSelected() : node->displayNameAttributedUnselected();
    QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, widget);
    drawName(*painter, textRect, name, cell.font, cell.palette, selected);
}

// The name's rectangle hugs the text instead of filling the column: a name 80 wide in a text area
// of 200 gives 80, and one wider than the area gives the area's width. Without an icon or a node
// the matching rectangle stays as constructed.
ResultsNameCell::ContentRects ResultsNameCell::contentRects(const QStyleOptionViewItem& option,
                                                           const QModelIndex& index) const {
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    ContentRects rects;
    if (!cell.icon.isNull()) rects.icon = style->subElementRect(QStyle::SE_ItemViewItemDecoration, &cell, widget);
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, widget);
    if (const UINode* node = ResultsItemModel::nodeAt(index)) {
        const QFontMetrics metrics(cell.font);
        const int width = std::min(textRect.width(), metrics.horizontalAdvance(QString::fromStdString(node->displayName())));
        const int height = std::min(textRect.height(), metrics.height());
        rects.name = QRect(textRect.left(), textRect.top() + (textRect.height() - height) / 2, width, height);
    }
    return rects;
}

// The height comes from the list's text size alone, so a row's icon or content cannot change it; a
// text size of 13 gives 18. The width is the base class's.
QSize ResultsNameCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(listTextSize() + 5);
    return size;
}

}  // namespace corvix
