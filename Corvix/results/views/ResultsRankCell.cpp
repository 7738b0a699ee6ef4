/*
 * Draws a row's content rank as a strip of five stars cut off at a width that grows with the
 * logarithm of the rank. On each paint the row's rank and the current highest rank become a
 * fraction, the fraction becomes a whole pixel width, and the strip for that width is drawn over
 * the normal cell. The full strip and the cut ones are shared by all cells and kept in static
 * storage without locking, so painting must stay on one thread.
 */
#include "Corvix/results/views/ResultsRankCell.h"

#include "Corvix/results/views/ResultsItemModel.h"
#include "platform/image/ImageOperations.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

namespace corvix {

ResultsRankCell::ResultsRankCell(std::function<std::int64_t()> highestRank, QObject* parent)
    : QStyledItemDelegate(parent), highestRank_(std::move(highestRank)) {}

// With a highest rank of 99, rank 9 gives ln 10 / ln 100 = 0.5 and rank 99 gives 1. A highest rank
// below 2 skips the division, which for 0 would be by ln 1 = 0. The result has no upper limit
// here; clippedStars() limits the width.
double ResultsRankCell::fraction(std::optional<std::int64_t> rank, std::int64_t highestRank) {
    const double value = rank ? static_cast<double>(*rank) + 1.0 : 1.0;
    double result = 0;
    if (highestRank >= 2) result = std::log(value) / std::log(static_cast<double>(highestRank) + 1.0);
    return std::max(result, 0.08);
}

std::optional<std::int64_t> ResultsRankCell::rankOf(const UINode& node) {
    const auto result = node.suppliedSearchResult();
    if (!result) return std::nullopt;
    return result->contentSearchResultsRank;
}

const QImage& ResultsRankCell::stars() {
    static const QImage image = [] {
        constexpr int kStars = 5;
        constexpr int kSide = 14;
        QImage drawn(kStars * kSide, kSide, QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        QPainter painter(&drawn);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xF2, 0xA9, 0x00));
        for (int star = 0; star < kStars; ++star) {
            QPainterPath path;
            const QPointF centre(star * kSide + kSide / 2.0, kSide / 2.0);
            for (int point = 0; point < 10; ++point) {
                // Ten points alternate between an outer radius of 6.5 and an inner one of 2.8.
                const double radius = point % 2 == 0 ? kSide / 2.0 - 0.5 : kSide / 5.0;
                // Starts straight up, as y grows downwards, and turns 36 degrees a point.
                const double angle = -std::numbers::pi / 2 + point * std::numbers::pi / 5;
                const QPointF at = centre + QPointF(radius * std::cos(angle), radius * std::sin(angle));
                if (point == 0) path.moveTo(at);
                else path.lineTo(at);
            }
            path.closeSubpath();
            painter.drawPath(path);
        }
        return drawn;
    }();
    return image;
}

const QPixmap& ResultsRankCell::clippedStars(double fraction) {
    // One image per width in whole pixels: at most as many as the stars are wide.
    static std::map<int, QPixmap> clipped;
    const QImage& image = stars();
    // The strip is 70 pixels wide, so 0.5 gives 35 and the minimum of 0.08 gives 5.6, rounded to
    // 6.
    const int width = std::clamp(static_cast<int>(std::lround(image.width() * fraction)), 0, image.width());
    // Inserts an empty pixmap only for a new width, which is then filled. Later insertions into a
    // std::map do not move its entries, so returned references stay valid.
    auto [found, made] = clipped.try_emplace(width);
    if (made) found->second = QPixmap::fromImage(platform::imageops::clip(image, double(width) / image.width()));
    return found->second;
}

void ResultsRankCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // The style draws background and selection first; the stars go on top.
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
    const UINode* node = ResultsItemModel::nodeAt(index);
    if (!node) return;
    // Without a highest-rank function the highest counts as 0, which gives the minimum width.
    const QPixmap& image = clippedStars(fraction(rankOf(*node), highestRank_ ? highestRank_() : 0));
    const QPoint at(cell.rect.left() + 2, cell.rect.top() + (cell.rect.height() - image.height()) / 2);
    painter->drawPixmap(at, image);
}

}  // namespace corvix
