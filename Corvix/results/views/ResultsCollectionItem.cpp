/*
 * Turns one result row into the drawing of a grid cell. linesFor makes the texts from the row,
 * partsFor divides the cell's frame by two line heights, and paint joins both with the image,
 * taking the name's font from the painter and deriving a smaller one for the lines below. Only the
 * date formatter outlives a call, so the caller hands in texts, image and frame at each draw.
 */
#include "Corvix/results/views/ResultsCollectionItem.h"

#include "Corvix/core/DateHelper.h"
#include "Corvix/results/views/FileLabelColorText.h"
#include "platform/foundation/Date.h"
#include "platform/image/ImageOperations.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>
#include <QTextLayout>

#include <algorithm>

namespace corvix {

namespace {

QString dateText(std::int64_t secondsSince1970) {
    // Made once: ICU formatters are costly to build and the grid draws often.
    static const QWCDateFormatter formatter(DateStyle::mediumStyle, DateStyle::shortStyle);
    return QString::fromStdString(formatter.dateToString(platform::Date::fromUnixTime(double(secondsSince1970))));
}

// Stays in the unit the base font was set in, as pixelSize() is -1 for a font sized in points. 13
// pixels become 11 and 9 stop at 8; 9 points become 7.5 and 8 stop at 7.
QFont smallerFont(const QFont& base) {
    QFont font = base;
    if (font.pixelSize() > 0) font.setPixelSize(std::max(8, font.pixelSize() - 2));
    else font.setPointSizeF(std::max(7.0, font.pointSizeF() - 1.5));
    return font;
}

}  // namespace

// Calls dynamic() once, so that size, kind and label colours in one cell come from the same
// details object.
ResultsCollectionItem::Lines ResultsCollectionItem::linesFor(const UINode& node) {
    Lines lines;
    const auto details = node.dynamic();
    lines.name = QString::fromStdString(node.displayName());
    lines.lineOne = QString::fromStdString(details->displayTotalSize + ", " + details->displayKind);
    lines.lineTwo = QStringLiteral("Modified: ") + dateText(node.modificationDate());
    lines.lineThree = QStringLiteral("Created: ") + dateText(node.creationDate());
    lines.lineFour = FileLabelColorText::attrStringForColors(details->labelColors);
    return lines;
}

// Reserves the text's height first and gives the image the rest, at most the frame's width and at
// least 16. For a 108 by 138 frame with line heights 16 and 13, the text takes 32 + 52 + 6 = 90
// and the image 138 - 90 - 4 = 44; the name then starts at 48 and the lines at 82, 95, 108 and
// 121.
ResultsCollectionItem::Parts ResultsCollectionItem::partsFor(const QRectF& frame, int nameLineHeight, int lineHeight) {
    Parts parts;
    const double textHeight = 2.0 * nameLineHeight + 4.0 * lineHeight + 6;
    const double imageSide = std::max(16.0, std::min(frame.width(), frame.height() - textHeight - 4));
    parts.image = QRectF(frame.center().x() - imageSide / 2, frame.top(), imageSide, imageSide);
    double y = parts.image.bottom() + 4;
    parts.name = QRectF(frame.left(), y, frame.width(), 2.0 * nameLineHeight);
    y = parts.name.bottom() + 2;
    for (auto& line : parts.lines) {
        line = QRectF(frame.left(), y, frame.width(), lineHeight);
        y += lineHeight;
    }
    return parts;
}

void ResultsCollectionItem::paint(QPainter& painter, const QRectF& frame, const Lines& lines, const QImage& image,
                                  bool selected, bool hasFocus) {
    const QPalette palette = QApplication::palette();
    const QFont nameFont = painter.font();
    const QFont lineFont = smallerFont(nameFont);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics lineMetrics(lineFont);
    const Parts parts = partsFor(frame, nameMetrics.height(), lineMetrics.height());

    // Paired with restore() below: the name font is read from the painter, so without it the next
    // cell would start from the smaller font.
    painter.save();
    if (selected) {
        QColor fill = palette.color(QPalette::Highlight);
        fill.setAlpha(hasFocus ? 70 : 40);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(frame.adjusted(-4, -4, 4, 4), 6, 6);
    }
    if (!image.isNull()) {
        const QImage shown = selected ? platform::imageops::applyVignette(image) : image;
        // Fits the image to its part, then caps it at its own size in points, so small images are
        // not enlarged. At pixel ratio 1 and a part of 44, 200 by 100 becomes 44 by 22, while 16
        // by 16 stays.
        const QSizeF size = QSizeF(shown.size()).scaled(parts.image.size(), Qt::KeepAspectRatio)
                                .boundedTo(QSizeF(shown.size()) / shown.devicePixelRatio());
        const QRectF target(parts.image.center().x() - size.width() / 2, parts.image.bottom() - size.height(),
                            size.width(), size.height());
        // Smoothly: a preview's one-pixel frame would vanish in places when sampled.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, shown);
    }

    // The name: up to two lines, the second cut in the middle when more follows.
    painter.setPen(palette.color(QPalette::Text));
    painter.setFont(nameFont);
    QTextLayout layout(lines.name, nameFont);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    QTextLine second;
    if (first.isValid()) {
        // The width must be set before the next createLine(), since it decides where the second
        // line's text begins.
        first.setLineWidth(parts.name.width());
        second = layout.createLine();
        if (second.isValid()) second.setLineWidth(parts.name.width());
    }
    layout.endLayout();
    if (first.isValid()) {
        const QString firstText = lines.name.mid(first.textStart(), first.textLength());
        painter.drawText(QRectF(parts.name.left(), parts.name.top(), parts.name.width(), nameMetrics.height()),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, firstText.trimmed());
        if (second.isValid()) {
            // Takes everything after the first line, not just what the second holds, so the
            // elision can keep the name's end.
            const QString rest = lines.name.mid(second.textStart());
            const QString shown = nameMetrics.elidedText(rest, Qt::ElideMiddle, int(parts.name.width()));
            painter.drawText(QRectF(parts.name.left(), parts.name.top() + nameMetrics.height(), parts.name.width(),
                                    nameMetrics.height()),
                             Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, shown);
        }
    }

    painter.setFont(lineFont);
    painter.setPen(palette.color(QPalette::PlaceholderText));
    const QString texts[3] = {lines.lineOne, lines.lineTwo, lines.lineThree};
    for (int i = 0; i < 3; ++i) {
        painter.drawText(parts.lines[i], Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine,
                         lineMetrics.elidedText(texts[i], Qt::ElideRight, int(parts.lines[i].width())));
    }
    if (!lines.lineFour.empty()) {
        // The dots are drawn from the left of their rectangle: centre it on them.
        const int width = QFontMetrics(lineFont).horizontalAdvance(lines.lineFour.plainText()) * 2;
        const QRectF& line = parts.lines[3];
        const double left = line.center().x() - std::min<double>(width, line.width()) / 2;
        lines.lineFour.draw(painter, QRectF(left, line.top(), line.right() - left, line.height()).toRect());
    }
    painter.restore();
}

}  // namespace corvix
