#pragma once
// The View menu: the results-view style items (their data is the style's raw
// value: 0 icons, 1 list, 2 automatic) and the sort items (their
// "columnIdentifier" property is a column name). Check marks follow the
// settings each time the menu opens; a sort item makes its column the sort
// column of every window. GUI thread.

class QAction;
class QMenu;

namespace corvix {

struct ViewMenuController {
    static constexpr const char* kSortColumnKey = "highlightedTableColumn";
    static constexpr const char* kColumnIdentifierProperty = "columnIdentifier";

    // Every item off, then the item of the current style and the item of the
    // sort column ("name" when none is stored) on.
    static void menuNeedsUpdate(QMenu& menu);
    // Stores the item's column as the sort column and posts the
    // preferences-changed notification at once.
    static void sortByAction(const QAction& sender);
};

}  // namespace corvix
