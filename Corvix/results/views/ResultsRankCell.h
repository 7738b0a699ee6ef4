#pragma once
// The cells of the rank column: a row of stars, of which a part as wide as the
// row's content rank relative to the highest rank shown is drawn. GUI thread.

#include "Corvix/results/UINode.h"

#include <QImage>
#include <QPixmap>
#include <QStyledItemDelegate>

#include <cstdint>
#include <functional>

namespace corvix {

class ResultsRankCell : public QStyledItemDelegate {
public:
    // `highestRank` answers the largest content rank among the shown rows.
    ResultsRankCell(std::function<std::int64_t()> highestRank, QObject* parent = nullptr);

    // ln(rank + 1) / ln(highest + 1) when highest >= 2, else 0; at least 0.08.
    // A row without a search result counts rank 0.
    static double fraction(std::optional<std::int64_t> rank, std::int64_t highestRank);
    // The rank of a row: its search result's content rank; none without one.
    static std::optional<std::int64_t> rankOf(const UINode& node);
    // The stars image, made once.
    static const QImage& stars();
    // The stars with only the left `fraction` of their width drawn (the
    // rest transparent), made once per width. GUI thread.
    static const QPixmap& clippedStars(double fraction);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    std::function<std::int64_t()> highestRank_;
};

}  // namespace corvix
