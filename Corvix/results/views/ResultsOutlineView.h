#pragma once
// The tree of the result list. A few keys go to the list's owner: Space (the
// preview panel), Return (open), Tab (back to the query field) and, with Alt
// (the Option key of other keyboards), Right and Left on a selected folder
// (into it, to its parent, in a folder listing). Everything else is the tree's
// ordinary handling. GUI thread.
//
// Each row on screen is drawn once and kept as a picture: a running search
// replaces the rows two or three times a second, and drawing a row's cells
// again (laying out and shaping every text) takes most of a repaint, while the
// rows on screen are nearly always the same ones. A kept picture is used
// again only for the same row in the same state (selection, focus, hover,
// expansion, width, scroll position, palette, day) and goes when the row's
// cells change or the columns do.
//
// A new set of rows is laid out and painted on the loop's next turns, not in
// the turn that set them: setting them (with the work of the update around
// it), laying out a hundred thousand rows and painting the rows new on screen
// each take a good part of a frame, and one after the other they would hold
// typing, menus and timers back for all of them.

#include <QTreeView>

#include <QImage>
#include <QPoint>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace corvix {

class ResultsOutlineViewVC;

class ResultsOutlineView : public QTreeView {
public:
    explicit ResultsOutlineView(ResultsOutlineViewVC& controller, QWidget* parent = nullptr);

    // Takes the keyboard focus and, 0.01 seconds later, selects the first row
    // when no row is selected.
    void makeFirstResponseAndSelectItem();

    // Called with the pointer's position over the list, and with none when it
    // leaves (the hover previews follow it).
    std::function<void(std::optional<QPoint>)> onMouseMoved;
    // Called when the visible area changes size.
    std::function<void()> onViewportResized;

    void keyPressEvent(QKeyEvent* event) override;
    // Every row, those the tree was not given yet included.
    void selectAll() override;

    // The drawn icon and name of a row's name cell, in viewport coordinates;
    // none for an index outside the rows.
    struct NameCellContent {
        QRect icon;
        QRect name;
    };
    std::optional<NameCellContent> nameCellContent(const QModelIndex& index) const;

protected:
    bool event(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void changeEvent(QEvent* event) override;

public:
    void setModel(QAbstractItemModel* model) override;
    void setHeader(QHeaderView* header);
    // Off: every row is drawn at each repaint (to compare against).
    void setKeepsRowPictures(bool keeps) {
        keepsRowPictures_ = keeps;
        forgetRowPictures();
    }

private:
    // What a row's picture depends on besides the row itself.
    struct RowState {
        int style = 0;  // the row's style state
        int flags = 0;  // selected, current, under the mouse, expanded, alternate
        QSize size;
        int horizontalOffset = 0;
        qint64 paletteKey = 0;
        qint64 day = 0;
        std::int64_t highestRank = 0;
        bool operator==(const RowState&) const = default;
    };
    struct RowPicture {
        // Tells a row that has gone from a new one made at its address.
        std::weak_ptr<const void> row;
        RowState state;
        QImage image;
    };
    void forgetRowPictures() const { rowPictures_.clear(); }
    // Holds the rows' repaints back until the loop's next timer turn.
    void holdRepaintForATurn();
    void forgetRowPictures(const QModelIndex& first, const QModelIndex& last) const;

    ResultsOutlineViewVC& controller_;
    bool keepsRowPictures_ = true;
    QTimer repaintHold_;
    bool rowsLaidOut_ = false;
    // By row (its UINode); a few states each.
    mutable std::unordered_map<const void*, std::vector<RowPicture>> rowPictures_;
    // Read once per repaint.
    QModelIndex hoveredRow_;
    qint64 day_ = 0;
};

}  // namespace corvix
