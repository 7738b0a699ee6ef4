#pragma once
// Small operations on images: resizing without enlarging, a thin frame, keeping
// the left part, darkening the edges. Each makes a new image and keeps no state,
// so they may run on any thread (QImage, not QPixmap).

#include <QImage>
#include <QSizeF>

namespace platform::imageops {

// The stand-in image for one that has no size: a grid of four grey squares,
// 32 by 32 (the icon-view symbol).
QImage iconViewTemplate();

// The image scaled to `target` when `forceSize`, else shrunk in proportion until
// it fits `target`, never enlarged. `flipped` draws it upside down (for callers
// that draw into a flipped coordinate system). An image without width or height
// gives iconViewTemplate().
QImage resize(const QImage& image, QSizeF target, bool flipped, bool forceSize);

// The image, same size, drawn 6 pixels inside its edges within a 1-pixel grey
// outline 2 pixels inside them.
QImage addPrettyFrame(const QImage& image);

// The image, same size, with only its left `fraction` of the width kept; the
// rest transparent. An image without width or height gives iconViewTemplate().
QImage clip(const QImage& image, double fraction);

// The image with its edges darkened: a radial gradient from clear in the middle
// to dark at the corners over the image's own pixels (transparent ones stay so).
// A null image is given back as it is.
QImage applyVignette(const QImage& image);

}  // namespace platform::imageops
