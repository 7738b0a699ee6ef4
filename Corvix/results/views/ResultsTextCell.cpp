/*
 * Draws plain text cells in two steps: the style paints everything but the text, then a line of
 * text that was laid out earlier, or is laid out now, goes over it. paint() fills the style
 * options and passes them to drawCell(), which asks laidOut() for the line. That function keeps
 * its lines in a static map shared by all cells, without a lock, so it has to stay on one thread.
 */
#include "Corvix/results/views/ResultsTextCell.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHashFunctions>
#include <QPainter>
#include <QTextOption>

#include <unordered_map>

namespace corvix {
namespace {

// Holds every input that changes the layout. A new input to laidOut() belongs here and in the
// hash, or a line made for another value would be answered. Colour is left out because the pen is
// set at drawing time.
struct LineKey {
    QString text;
    QString font;
    int width = 0;
    int alignment = 0;
    int elideMode = 0;
    int direction = 0;
    bool operator==(const LineKey&) const = default;
};

struct LineKeyHash {
    std::size_t operator()(const LineKey& key) const {
        return qHashMulti(0, key.text, key.font, key.width, key.alignment, key.elideMode, key.direction);
    }
};

struct Line {
    QStaticText text;
    qreal height = 0;
};

// A few screens of cells, and the texts that repeat between them.
constexpr std::size_t kKeptLines = 4000;

// The reference points into the map and is good only until a later call empties it, so draw with
// it before asking for another line.
const Line& laidOut(const QString& text, const QFont& font, int width, Qt::Alignment alignment,
                    Qt::TextElideMode elideMode, Qt::LayoutDirection direction) {
    static std::unordered_map<LineKey, Line, LineKeyHash> kept;
    // (A font's key is made afresh at each call; the cells of a list share one font.)
    static QFont lastFont;
    static QString lastFontKey;
    // The empty key covers the first call. The resolve mask is compared as well, since two fonts
    // can be equal and still differ in it.
    if (lastFontKey.isEmpty() || !(font == lastFont) || font.resolveMask() != lastFont.resolveMask()) {
        lastFont = font;
        lastFontKey = font.key();
    }
    LineKey key{text, lastFontKey, width, static_cast<int>(alignment), static_cast<int>(elideMode),
                static_cast<int>(direction)};
    if (const auto found = kept.find(key); found != kept.end()) return found->second;
    // Nothing is evicted singly: when 4000 lines are kept, the next new one empties the map and
    // starts it again.
    if (kept.size() >= kKeptLines) kept.clear();
    const QFontMetricsF metrics(font);
    QString shown = text;
    if (elideMode != Qt::ElideNone && metrics.horizontalAdvance(text) > width) {
        shown = QFontMetrics(font).elidedText(text, elideMode, width);
    }
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(direction);
    // Left and right are swapped here for right-to-left text; the vertical part is left to
    // drawCell().
    option.setAlignment(QStyle::visualAlignment(direction, alignment) & Qt::AlignHorizontal_Mask);
    Line line;
    line.text = QStaticText(shown);
    line.text.setTextFormat(Qt::PlainText);
    line.text.setTextOption(option);
    // Without a width the horizontal alignment would have nothing to align within.
    line.text.setTextWidth(width);
    line.text.setPerformanceHint(QStaticText::AggressiveCaching);
    // Does the layout now, with the font the cell is drawn in, rather than at the first draw.
    line.text.prepare(QTransform(), font);
    line.height = metrics.ascent() + metrics.descent();
    return kept.emplace(std::move(key), std::move(line)).first->second;
}

}  // namespace

void ResultsTextCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    const QString text = cell.text;
    drawCell(*painter, std::move(cell), text);
}

void ResultsTextCell::drawCell(QPainter& painter, QStyleOptionViewItem cell, const QString& text) {
    const QWidget* widget = cell.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // The background, selection, focus and icon as Qt draws them; the text here.
    cell.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, &painter, widget);
    if (text.isEmpty()) return;
    // With a style metric of 2, each side gives up 3 pixels, so a text area 100 wide leaves 94 for
    // the line.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, widget).adjusted(margin, 0, -margin, 0);
    if (area.width() <= 0) return;
    const Line& line = laidOut(text, cell.font, area.width(), cell.displayAlignment, cell.textElideMode, cell.direction);
    const QRect place = QStyle::alignedRect(cell.direction, cell.displayAlignment & Qt::AlignVertical_Mask,
                                            QSizeF(area.width(), line.height).toSize(), area);
    QPalette::ColorGroup group = cell.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(cell.state & QStyle::State_Active)) group = QPalette::Inactive;
    painter.save();
    // Keeps a line taller than its row from spilling into the neighbouring rows.
    painter.setClipRect(cell.rect);
    painter.setPen(cell.palette.color(group, cell.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    painter.drawStaticText(QPointF(area.x(), place.top()), line.text);
    painter.restore();
}

}  // namespace corvix
