// The list's columns: the saved sort, the header cells, visibility from the
// settings, the header's Columns menu, header clicks and the rank column.

#include "Corvix/core/GCDAdditions.h"
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/results/views/ResultColumns.h"
#include "Corvix/results/views/ResultsItemModel.h"
#include "Corvix/results/views/ResultsOutlineView.h"
#include "Corvix/results/views/ResultsOutlineViewVC.h"
#include "Corvix/results/views/ResultsTableViewHeader.h"

#include <QMenu>

#include <algorithm>

namespace corvix {

// Without a model the saved sort is not read, but the header cells, the columns' visibility and
// the menu are still set up.
void ResultsOutlineViewVC::setupColumns() {
    auto model = nodeModel();
    auto& defaults = Preferences::defaults();
    if (model) {
        const auto stored = defaults.stringForKey(kHighlightedTableColumnKey);
        if (!stored) {
            model->setCurrentColumn(Column::name);
        } else if (const auto column = columnNamed(*stored)) {
            // Every column of the list is named after its Column; a text that
            // names none leaves the model's column as it is.
            model->setCurrentColumn(*column);
        }
        header_->setHighlightedSection(listColumnIndex(model->currentColumn()));
        const bool reversed = defaults.boolForKey(kCurrentColumnReversedKey);
        if (reversed != model->currentColumnReversed()) {
            model->setCurrentColumnReversed(reversed);
            model->resortResults();
        }
    }
    header_->installCells();
    if (model) {
        // The sort arrow's state is kept in the header cell, so it is set only after
        // installCells(). It copies the model's direction, so that the next click on this column
        // reverses the order in use.
        auto& sortCell = header_->cell(listColumnIndex(model->currentColumn()));
        sortCell.shouldDrawSortIndicator = true;
        sortCell.assending = model->currentColumnReversed();
    }
    toggleVisibleColumnsBasedOnPreferences();
    setupHeaderContextMenu();
}

// Recomputes every column but the name from the settings and rankColumnVisible_, so it can be
// called again whenever either changes. The name column is skipped and so is never hidden here.
void ResultsOutlineViewVC::toggleVisibleColumnsBasedOnPreferences() {
    for (const Column column : kListColumns) {
        if (column == Column::name) continue;
        resultsOutlineView_->setColumnHidden(listColumnIndex(column),
                                             !columnVisibleByPreferences(column, rankColumnVisible_));
    }
}

void ResultsOutlineViewVC::setupHeaderContextMenu() {
    // The menu is built once; a second call would otherwise connect the header's signal twice.
    if (headerMenu_) return;
    headerMenu_ = new QMenu(QStringLiteral("Columns"), this);
    for (const auto& item : kVisibilityMenuItems) {
        const std::string identifier(item.identifier);
        QAction* action = headerMenu_->addAction(QString::fromUtf8(item.title.data(), static_cast<int>(item.title.size())));
        // The object name carries the settings identifier; menuNeedsUpdate() and
        // columnVisibilityAction() find an item's setting through it.
        action->setObjectName(QString::fromStdString(identifier));
        action->setCheckable(true);
        action->setChecked(Preferences::defaults().boolForKey(identifier + "IsVisible"));
        connect(action, &QAction::triggered, this, [this, identifier] { columnVisibilityAction(identifier); });
    }
    connect(headerMenu_, &QMenu::aboutToShow, this, [this] { menuNeedsUpdate(); });
    // Qt emits customContextMenuRequested only under this policy.
    header_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { headerMenu_->popup(header_->mapToGlobal(at)); });
}

void ResultsOutlineViewVC::menuNeedsUpdate() {
    for (QAction* action : headerMenu_->actions()) {
        const std::string identifier = action->objectName().toStdString();
        if (identifier.empty()) continue;
        action->setChecked(Preferences::defaults().boolForKey(identifier + "IsVisible"));
    }
}

// Flips the stored setting, not the item's own check mark, which Qt has already toggled when the
// item was clicked. The mark is then set from the stored value so the two agree. The columns are
// not touched here, only the announcement follows. Needs the menu to exist.
void ResultsOutlineViewVC::columnVisibilityAction(const std::string& identifier) {
    if (identifier.empty()) return;
    const std::string key = identifier + "IsVisible";
    const bool visible = !Preferences::defaults().boolForKey(key);
    Preferences::defaults().set(key, visible);
    for (QAction* action : headerMenu_->actions()) {
        if (action->objectName().toStdString() == identifier) action->setChecked(visible);
    }
    // The callback captures nothing of the list, so it may run after the list is gone.
    GCDAdditions::perform(0.01, std::nullopt, [] { Preferences::PostDidChangeNotification(); });
}

// The column is taken from the header's highlight but the direction from the model, so both must
// be up to date before the call. When no list column is highlighted, the stored column stays and
// only the direction is written.
void ResultsOutlineViewVC::saveColumns() {
    auto model = nodeModel();
    if (!model) return;
    auto& defaults = Preferences::defaults();
    if (const auto column = listColumnAt(header_->highlightedSection())) {
        defaults.set(kHighlightedTableColumnKey, std::string(columnName(*column)));
    }
    defaults.set(kCurrentColumnReversedKey, model->currentColumnReversed());
}

// The flag is set first because both calls after it read it: calculateHighestRank() would give 0
// and the column would be treated as outside a content search.
void ResultsOutlineViewVC::prepareForContentSearch() {
    rankColumnVisible_ = true;
    calculateHighestRank();
    toggleVisibleColumnsBasedOnPreferences();
    // moveSection() takes visual positions while listColumnIndex() gives a logical one, hence the
    // conversion. With rank at position 5, it goes to 1 and the columns at 1 to 4 each shift one
    // to the right.
    header_->moveSection(header_->visualIndex(listColumnIndex(Column::rank)), 1);
}

void ResultsOutlineViewVC::endContentSearch() {
    rankColumnVisible_ = false;
    toggleVisibleColumnsBasedOnPreferences();
}

// A row without a rank counts as 0, and the result is never below 0. With the rank column hidden
// or no model it is reset to 0.
void ResultsOutlineViewVC::calculateHighestRank() {
    std::int64_t highest = 0;
    // Only the rank column reads it; reading every row's rank touches every row.
    if (auto model = nodeModel(); model && rankColumnVisible_) {
        for (const UINode* node : model->shownRows().order()) {
            highest = std::max(highest, node->suppliedContentSearchRank().value_or(0));
        }
    }
    highestRank_ = highest;
}

void ResultsOutlineViewVC::headerClicked(int logicalIndex) {
    auto model = nodeModel();
    const auto clicked = listColumnAt(logicalIndex);
    if (!model || !clicked) return;
    const int previousSection = header_->highlightedSection();
    // Cleared before the clicked cell's arrow is set: when both are the same column, the reverse
    // order would leave it without an arrow. A negative section means none is highlighted.
    if (previousSection >= 0) header_->cell(previousSection).shouldDrawSortIndicator = false;
    const Column previous = model->currentColumn();
    model->setCurrentColumn(*clicked);
    auto& cell = header_->cell(logicalIndex);
    cell.shouldDrawSortIndicator = true;
    // Each cell remembers its own direction. Clicking another column sorts it the way its cell
    // last stood; only a click on the current sort column flips it, for example from false to
    // true, and the model then takes that value as reversed.
    if (*clicked == previous) cell.assending = !cell.assending;
    model->setCurrentColumnReversed(cell.assending);
    // Moved before saveColumns(), which reads the column to store from this highlight.
    header_->setHighlightedSection(logicalIndex);
    model->resortResults();
    saveColumns();
}

}  // namespace corvix
