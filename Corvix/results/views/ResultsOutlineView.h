#pragma once
// The tree of the result list. A few keys go to the list's owner: Space (the
// preview panel), Return (open), Tab (back to the query field) and, with Alt
// (the Option key of other keyboards), Right and Left on a selected folder
// (into it, to its parent, in a folder listing). Everything else is the tree's
// ordinary handling. GUI thread.

#include <QTreeView>

#include <QPoint>

#include <functional>
#include <optional>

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

private:
    ResultsOutlineViewVC& controller_;
};

}  // namespace corvix
