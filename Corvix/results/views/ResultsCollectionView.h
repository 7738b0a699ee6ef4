#pragma once
// The scrolling surface of the icon grid. It places and draws only the items
// that meet the visible area (a grid of a hundred thousand results costs what
// its visible cells cost), keeps the selection as item indexes in item order,
// and turns keys and clicks into grid actions:
//   Space       the preview panel over the selection
//   Return      open the selection (or the only result)
//   Tab         back to the query field
//   other keys  with a selection: arrow and page navigation, Shift extending;
//               with none: Up selects the last item, Down the first
// A double click selects and then opens; a drag of selected items carries
// their file URLs and copies. GUI thread.

#include <QAbstractScrollArea>
#include <QPoint>

#include <set>
#include <vector>

namespace corvix {

class ResultsCollectionVC;

class ResultsCollectionView : public QAbstractScrollArea {
public:
    explicit ResultsCollectionView(ResultsCollectionVC& controller, QWidget* parent = nullptr);

    // The selected item indexes, in item order.
    const std::set<int>& selectionIndexes() const { return selection_; }
    // Replaces the selection; `report` tells the controller of the change.
    void setSelectionIndexes(std::set<int> selection, bool report);
    int currentItem() const { return current_; }

    // The visible area in content coordinates.
    QRectF visibleRect() const;
    // The items whose frames meet the visible area, in item order.
    std::vector<int> indexPathsForVisibleItems() const;
    // The item count or the cell size changed: lays out again and redraws;
    // indexes past the end leave the selection.
    void reloadData();
    void scrollToItem(int item);
    // The items drawn by the last paint (tests: only visible ones are).
    const std::vector<int>& itemsPaintedLastTime() const { return painted_; }

    void keyPressEvent(QKeyEvent* event) override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void updateGeometryOfContent();
    int itemAtViewportPoint(QPoint point) const;
    void clickItem(int item, Qt::KeyboardModifiers modifiers);
    void moveCurrent(int to, bool extend);
    void startDrag();

    ResultsCollectionVC& controller_;
    std::set<int> selection_;
    int current_ = -1;
    int anchor_ = -1;
    QPoint pressPosition_;
    int pressedItem_ = -1;
    bool pressedOnSelected_ = false;
    std::vector<int> painted_;
};

}  // namespace corvix
