#pragma once
// The geometry of the icon grid: equal cells filled row by row from the top
// left, as wide as the icon size setting and 30 points higher, each item drawn
// 10 points inside its cell. Everything here is arithmetic over the item count
// and the size of the scroll area, so it needs no widget and any thread may use
// an instance it owns.

#include <QRectF>
#include <QSizeF>

#include <optional>
#include <utility>
#include <vector>

namespace corvix {

class ResultsCollectionLayout {
public:
    static constexpr double kInset = 10;
    static constexpr double kExtraHeight = 30;  // cells are this much higher than wide
    static constexpr double kUnsetSide = 128;   // the setting read 0: never stored, never registered
    // A stored side outside these bounds (hand-edited settings) would give a
    // grid of unreadable cells or of cells larger than any screen; the size
    // slider offers the same range.
    static constexpr double kMinimumSide = 64;
    static constexpr double kMaximumSide = 512;

    // The four figures of a grid, in the order the grid reports them.
    struct Metrics {
        int numberOfItems = 0;
        int itemsPerRow = 1;
        // The item count divided by the row length, plus one: a full last row
        // is followed by an empty one, and no items still make one row.
        int numberOfRows = 1;
        int numberOfVisibleItemsAtOnce = 1;
        bool operator==(const Metrics&) const = default;
    };

    // The cell side from the "iconSizeSlider" setting (bounded as above).
    ResultsCollectionLayout();
    explicit ResultsCollectionLayout(double side);

    // Cells become `size` wide and `size` + 30 high (bounded as above).
    void setSize(double size);
    QSizeF cellSize() const { return cellSize_; }
    // The side a stored setting stands for.
    static double sideFromSetting(double stored);

    // The grid's figures for `numberOfItems` items in a scroll area of `area`.
    static Metrics calcLayout(int numberOfItems, QSizeF area, QSizeF cellSize);
    // The figures of the last prepare().
    Metrics calcLayout() const { return calcLayout(numberOfItems_, area_, cellSize_); }

    // Takes the item count and the scroll area's size for what follows.
    void prepare(int numberOfItems, QSizeF area);
    // As wide as the scroll area (no horizontal scrolling), as high as the rows
    // in whole points.
    QSizeF collectionViewContentSize() const { return contentSize_; }
    // The frame of an item; none for an index outside the items.
    std::optional<QRectF> layoutAttributesForItem(int item) const;
    // The items whose frames meet `rect` (content coordinates), in item order,
    // with their frames. Only the rows that `rect` spans are looked at.
    std::vector<std::pair<int, QRectF>> layoutAttributesForElements(const QRectF& rect) const;
    // The item whose frame holds `point`, or -1.
    int itemAt(QPointF point) const;

private:
    QSizeF cellSize_{300, 330};
    QSizeF contentSize_;
    QSizeF area_;
    int numberOfItems_ = 0;
    Metrics metrics_;
};

}  // namespace corvix
