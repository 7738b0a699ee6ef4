/*
 * Each operation draws with a QPainter onto an image of its own, so the caller's image is left as
 * it was. Most start from a cleared canvas in premultiplied ARGB and paint the source onto it; the
 * vignette starts from a converted copy instead. Resizing and clipping hand an image without size
 * to the icon template, while the frame and the vignette return without drawing.
 */
#include "platform/image/ImageOperations.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace platform::imageops {
namespace {

// The fill is needed because a new QImage holds uninitialised pixels, which would show wherever
// nothing is drawn.
QImage blankLike(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

bool hasNoSize(const QImage& image) { return image.width() <= 0 || image.height() <= 0; }

// Rounds to the nearest whole pixel but never below 1, so a very thin image keeps a drawable side:
// 66.67 gives 67 and 0.3 gives 1.
int pixels(double length) { return std::max(1, static_cast<int>(std::lround(length))); }

}  // namespace

QImage iconViewTemplate() {
    QImage image = blankLike(QSize(32, 32));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(110, 110, 115));
    for (const int x : {4, 18}) {
        for (const int y : {4, 18}) painter.drawRoundedRect(QRectF(x, y, 10, 10), 2, 2);
    }
    return image;
}

QImage resize(const QImage& image, QSizeF target, bool flipped, bool forceSize) {
    if (hasNoSize(image)) return iconViewTemplate();
    double width = image.width();
    double height = image.height();
    if (forceSize) {
        width = target.width();
        height = target.height();
    } else {
        // The width first, then the height of what that left, each in proportion.
        if (width > target.width()) {
            // For 400 by 300 into 100 by 50: the width loses 300 and the height 300 / (4/3) = 225,
            // leaving 100 by 75. The height step then takes off 25 and 25 * 4/3 = 33.3, so the
            // result is 67 by 50.
            const double ratio = width / height;
            const double excess = width - target.width();
            width -= excess;
            height -= excess / ratio;
        }
        if (height > target.height()) {
            const double ratio = width / height;
            const double excess = height - target.height();
            height -= excess;
            width -= excess * ratio;
        }
    }
    QImage result = blankLike(QSize(pixels(width), pixels(height)));
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (flipped) {
        // The order matters: moved first and then mirrored, y lands at height - y, which stays on
        // the canvas.
        painter.translate(0, result.height());
        painter.scale(1, -1);
    }
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(result.size())), image);
    return result;
}

QImage addPrettyFrame(const QImage& image) {
    QImage result = blankLike(image.size());
    if (hasNoSize(image)) return result;
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF outline = QRectF(QPointF(0, 0), QSizeF(image.size())).adjusted(2, 2, -2, -2);
    painter.setPen(QPen(QColor(142, 142, 147), 1.0));
    painter.setBrush(Qt::NoBrush);
    // Half a pixel in, so the 1-pixel line covers whole pixels.
    painter.drawRect(outline.adjusted(0.5, 0.5, -0.5, -0.5));
    const QRectF inside = outline.adjusted(4, 4, -4, -4);
    // The insets take 12 pixels from each dimension, so 100 by 60 is scaled into 88 by 48. At 12
    // pixels or less nothing is left and only the outline step applies.
    if (inside.isValid()) painter.drawImage(inside, image);
    return result;
}

QImage clip(const QImage& image, double fraction) {
    if (hasNoSize(image)) return iconViewTemplate();
    QImage result = blankLike(image.size());
    QPainter painter(&result);
    painter.setClipRect(QRectF(0, 0, image.width() * fraction, image.height()));
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint(0, 0), image);
    return result;
}

QImage applyVignette(const QImage& image) {
    if (image.isNull() || hasNoSize(image)) return image;
    QImage result = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QPointF centre(result.width() / 2.0, result.height() / 2.0);
    // Half the diagonal, so the last colour stop falls on the corners. For 300 by 400 it is 250:
    // clear up to 112.5 pixels from the centre, alpha 190 at the corners.
    const double reach = std::hypot(centre.x(), centre.y());
    QRadialGradient shade(centre, reach);
    shade.setColorAt(0.0, QColor(0, 0, 0, 0));
    shade.setColorAt(0.45, QColor(0, 0, 0, 0));
    shade.setColorAt(1.0, QColor(0, 0, 0, 190));
    QPainter painter(&result);
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillRect(result.rect(), shade);
    return result;
}

}  // namespace platform::imageops
