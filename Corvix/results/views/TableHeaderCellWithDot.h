#pragma once
// The state of one column header of the result list: its title, whether it is
// the sort column (and shows the chevron) and its sort direction. The list's
// header view (ResultsTableViewHeader) draws it.

#include <QString>

namespace corvix {

struct TableHeaderCellWithDot {
    QString title;
    bool shouldDrawSortIndicator = false;
    // True: this column sorts reversed and shows a chevron pointing down.
    bool assending = false;
};

}  // namespace corvix
