/*
 * Joins text runs into one plain string, and paints them left to right on a single line, each in
 * its own font and colour or else those the painter came with.
 */
#include "Corvix/results/views/ColoredText.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRect>

namespace corvix {

QString ColoredText::plainText() const {
    QString text;
    for (const auto& run : runs) text += run.text;
    return text;
}

void ColoredText::draw(QPainter& painter, const QRect& rect) const {
    painter.save();
    painter.setClipRect(rect);
    // Taken before the loop, so that a run without a colour or font gets the caller's and not the
    // previous run's.
    const QPen basePen = painter.pen();
    const QFont baseFont = painter.font();
    int x = rect.left();
    for (const auto& run : runs) {
        if (x >= rect.right()) break;
        painter.setFont(run.font.value_or(baseFont));
        painter.setPen(run.color ? QPen(*run.color) : basePen);
        const QFontMetrics metrics(painter.font());
        const int width = metrics.horizontalAdvance(run.text);
        painter.drawText(QRect(x, rect.top(), width + 1, rect.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         run.text);
        x += width;
    }
    painter.restore();
}

}  // namespace corvix
