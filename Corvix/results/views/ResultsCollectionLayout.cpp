/*
 * Computes where the grid's cells lie and which of them a rectangle or point meets. setSize fixes
 * the cell, prepare takes item count and area and derives the row length and content size, and the
 * lookups work from those stored figures. After a change of size, count or area, prepare has to
 * run again before frames are asked for, or they mix the new cell with the old row length.
 */
#include "Corvix/results/views/ResultsCollectionLayout.h"

#include "Corvix/core/PreferenceKeys.h"

#include <algorithm>
#include <cmath>

namespace corvix {

// Zero, negative and non-finite values give 128; others are bounded, so 40 becomes 64 and 900
// becomes 512.
double ResultsCollectionLayout::sideFromSetting(double stored) {
    if (!std::isfinite(stored) || stored <= 0) return kUnsetSide;
    return std::clamp(stored, kMinimumSide, kMaximumSide);
}

ResultsCollectionLayout::ResultsCollectionLayout()
    : ResultsCollectionLayout(Preferences::defaults().doubleForKey(
          std::string(Preferences::keyName(Preferences::Keys::iconSizeSlider)))) {}

ResultsCollectionLayout::ResultsCollectionLayout(double side) { setSize(side); }

void ResultsCollectionLayout::setSize(double size) {
    const double side = sideFromSetting(size);
    cellSize_ = QSizeF(side, side + kExtraHeight);
}

// An area of 600 by 400 with cells of 128 by 158 fits 4 across and 2 down: 10 items give 10 / 4 +
// 1 = 3 rows, and 8 are visible at once.
ResultsCollectionLayout::Metrics ResultsCollectionLayout::calcLayout(int numberOfItems, QSizeF area, QSizeF cellSize) {
    Metrics metrics;
    metrics.numberOfItems = std::max(0, numberOfItems);
    const auto wholeFit = [](double length, double cell) {
        if (!(cell > 0) || !std::isfinite(length)) return 1;
        // The cap keeps the conversion to int in range; the lower bound of 1 keeps later divisions
        // by the row length valid.
        return std::max(1, int(std::min(length / cell, double(1 << 20))));
    };
    metrics.itemsPerRow = wholeFit(area.width(), cellSize.width());
    metrics.numberOfRows = metrics.numberOfItems / metrics.itemsPerRow + 1;
    metrics.numberOfVisibleItemsAtOnce = wholeFit(area.height(), cellSize.height()) * metrics.itemsPerRow;
    return metrics;
}

void ResultsCollectionLayout::prepare(int numberOfItems, QSizeF area) {
    numberOfItems_ = std::max(0, numberOfItems);
    area_ = area;
    metrics_ = calcLayout(numberOfItems_, area_, cellSize_);
    // Must be the same truncated step that places the items, or the scroll height drifts from the
    // rows.
    const double rowStep = std::trunc(cellSize_.height());
    contentSize_ = QSizeF(area.width(), double(metrics_.numberOfRows) * rowStep);
}

std::optional<QRectF> ResultsCollectionLayout::layoutAttributesForItem(int item) const {
    if (item < 0 || item >= numberOfItems_) return std::nullopt;
    const int row = item / metrics_.itemsPerRow;
    const int column = item % metrics_.itemsPerRow;
    // Cells are placed at whole points, while each keeps its exact size.
    const double x = double(column) * std::trunc(cellSize_.width());
    const double y = double(row) * std::trunc(cellSize_.height());
    return QRectF(x, y, cellSize_.width(), cellSize_.height()).adjusted(kInset, kInset, -kInset, -kInset);
}

std::vector<std::pair<int, QRectF>> ResultsCollectionLayout::layoutAttributesForElements(const QRectF& rect) const {
    std::vector<std::pair<int, QRectF>> found;
    const double rowStep = std::trunc(cellSize_.height());
    if (numberOfItems_ == 0 || rowStep <= 0 || !rect.isValid()) return found;
    const int lastRow = (numberOfItems_ - 1) / metrics_.itemsPerRow;
    // A frame reaches a little past its cell's step (fractional sides), so one
    // row more on each side is looked at.
    const int firstRow = std::clamp(int(std::floor(rect.top() / rowStep)) - 1, 0, lastRow);
    const int endRow = std::clamp(int(std::floor(rect.bottom() / rowStep)) + 1, 0, lastRow);
    for (int row = firstRow; row <= endRow; ++row) {
        for (int column = 0; column < metrics_.itemsPerRow; ++column) {
            const int item = row * metrics_.itemsPerRow + column;
            if (item >= numberOfItems_) break;
            // The index was checked above, so the optional holds a frame.
            const QRectF frame = *layoutAttributesForItem(item);
            if (frame.intersects(rect)) found.emplace_back(item, frame);
        }
    }
    return found;
}

// The 1 by 1 rectangle is needed because an empty one finds nothing. It can also touch a frame
// just beside the point, hence the second test; a point in the gap between frames gives -1.
int ResultsCollectionLayout::itemAt(QPointF point) const {
    for (const auto& [item, frame] : layoutAttributesForElements(QRectF(point, QSizeF(1, 1)))) {
        if (frame.contains(point)) return item;
    }
    return -1;
}

}  // namespace corvix
