// The result list over a real result model: columns from the settings, sorting
// by header clicks, the selection kept across updates, positions restored,
// visible rows reported, keys and drags. Offscreen Qt platform.

#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/results/views/ColumnsVC.h"
#include "Corvix/results/views/ResultColumns.h"
#include "Corvix/results/views/ResultsItemModel.h"
#include "Corvix/results/views/ResultsRankCell.h"
#include "Corvix/results/views/ResultsOutlineView.h"
#include "Corvix/results/views/ResultsTableViewHeader.h"
#include "tests/results/views/ViewsTestSupport.h"

#include <QKeyEvent>
#include <QMenu>
#include <QApplication>
#include <QCheckBox>
#include <QMimeData>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <cmath>
#include <thread>

using namespace quorvel::testing;
using corvix::Column;
using corvix::listColumnIndex;

namespace {

class ResultsListTest : public ListFixture {
protected:
    bool hidden(Column column) const { return list->resultsOutlineView()->isColumnHidden(listColumnIndex(column)); }
    const corvix::TableHeaderCellWithDot& cell(Column column) const { return list->header().cell(listColumnIndex(column)); }
    void waitForSort(const std::vector<std::string>& expected) {
        EXPECT_TRUE(runUiUntil([&] { return shownNames() == expected; })) << ::testing::PrintToString(shownNames());
    }
    void key(int keyCode, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
        QKeyEvent event(QEvent::KeyPress, keyCode, modifiers, text);
        list->resultsOutlineView()->keyPressEvent(&event);
    }
};

TEST_F(ResultsListTest, FirstLaunchShowsTheDefaultColumnsSortedByName) {
    for (Column shown : {Column::name, Column::size, Column::modDate, Column::kind, Column::inside, Column::path}) {
        EXPECT_FALSE(hidden(shown)) << corvix::columnName(shown);
    }
    for (Column absent : {Column::created, Column::lastAccessDate, Column::tags, Column::rank, Column::image}) {
        EXPECT_TRUE(hidden(absent)) << corvix::columnName(absent);
    }
    EXPECT_EQ(model->currentColumn(), Column::name);
    EXPECT_FALSE(model->currentColumnReversed());
    for (Column column : corvix::kListColumns) {
        EXPECT_EQ(cell(column).shouldDrawSortIndicator, column == Column::name) << corvix::columnName(column);
        EXPECT_FALSE(cell(column).assending);
    }
    EXPECT_EQ(list->itemModel().headerData(listColumnIndex(Column::rank), Qt::Horizontal, Qt::AccessibleTextRole).toString(),
              "rankColumnHeader");
    EXPECT_EQ(list->resultsOutlineView()->header()->visualIndex(listColumnIndex(Column::name)), 0);
}

TEST_F(ResultsListTest, SavedSortIsRestoredAndUnknownColumnsLeaveTheModelAlone) {
    auto& defaults = corvix::Preferences::defaults();
    defaults.set("highlightedTableColumn", std::string("modDate"));
    defaults.set("currentColumnReversed", true);
    list->setupColumns();
    EXPECT_EQ(model->currentColumn(), Column::modDate);
    EXPECT_TRUE(model->currentColumnReversed());
    EXPECT_TRUE(cell(Column::modDate).shouldDrawSortIndicator);
    EXPECT_TRUE(cell(Column::modDate).assending);
    EXPECT_FALSE(cell(Column::name).shouldDrawSortIndicator);

    defaults.set("highlightedTableColumn", std::string("Modified"));
    list->setupColumns();
    EXPECT_EQ(model->currentColumn(), Column::modDate);
    EXPECT_TRUE(cell(Column::modDate).shouldDrawSortIndicator);
}

TEST_F(ResultsListTest, HeaderClicksSortReverseAndSave) {
    auto rows = makeRows({"b.txt", "a.txt", "c.txt"});
    model->showResults(rows, nullptr);
    waitForSort({"a.txt", "b.txt", "c.txt"});

    list->headerClicked(listColumnIndex(Column::name));  // the sort column: reversed
    waitForSort({"c.txt", "b.txt", "a.txt"});
    EXPECT_TRUE(cell(Column::name).assending);
    EXPECT_EQ(corvix::Preferences::defaults().stringForKey("highlightedTableColumn"), "name");
    EXPECT_TRUE(corvix::Preferences::defaults().boolForKey("currentColumnReversed"));

    list->headerClicked(listColumnIndex(Column::size));  // another column, in its own last direction
    EXPECT_EQ(model->currentColumn(), Column::size);
    EXPECT_FALSE(model->currentColumnReversed());
    EXPECT_FALSE(cell(Column::name).shouldDrawSortIndicator);
    EXPECT_TRUE(cell(Column::size).shouldDrawSortIndicator);
    EXPECT_EQ(list->header().highlightedSection(), listColumnIndex(Column::size));
    EXPECT_EQ(corvix::Preferences::defaults().stringForKey("highlightedTableColumn"), "size");

    list->headerClicked(listColumnIndex(Column::name));  // back: the name cell kept its reversed flag
    EXPECT_TRUE(model->currentColumnReversed());
    list->headerClicked(listColumnIndex(Column::name));  // twice: the first direction again
    waitForSort({"a.txt", "b.txt", "c.txt"});
}

TEST_F(ResultsListTest, SelectionFollowsItsRowsThroughUpdates) {
    auto rows = makeRows({"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"});
    display(rows);
    select({1, 3, 4});
    EXPECT_EQ(selectedNames(), (std::vector<std::string>{"b.txt", "d.txt", "e.txt"}));
    EXPECT_TRUE(rows[1]->isSelected());
    const int changesBefore = owner->selectionChanges;
    EXPECT_GT(changesBefore, 0);

    // More results arrive in front; a renamed row takes the place of "d.txt".
    auto more = makeRows({"0.txt", "1.txt"});
    const auto renamedPath = folder.write("d2.txt", "renamed");
    auto renamed = corvix::UINode::make(platform::URL::fileURL(renamedPath.string()), nullptr, rows[3], false, {});
    ASSERT_EQ(renamed->replacedID(), rows[3]->id());
    display({more[0], more[1], rows[0], rows[1], rows[2], renamed, rows[4]});
    EXPECT_EQ(selectedNames(), (std::vector<std::string>{"b.txt", "d2.txt", "e.txt"}));
    EXPECT_FALSE(rows[3]->isSelected());
    EXPECT_TRUE(renamed->isSelected());

    // Right-clicking an unselected row acts on it alone; a selected one on the selection.
    const QRect firstRow = list->resultsOutlineView()->visualRect(list->itemModel().index(0, 0));
    emit list->resultsOutlineView()->customContextMenuRequested(firstRow.center());
    EXPECT_EQ(namesOf(list->relevantItems()), (std::vector<std::string>{"0.txt"}));
    const QRect thirdRow = list->resultsOutlineView()->visualRect(list->itemModel().index(3, 0));
    emit list->resultsOutlineView()->customContextMenuRequested(thirdRow.center());
    EXPECT_EQ(namesOf(list->relevantItems()), (std::vector<std::string>{"b.txt", "d2.txt", "e.txt"}));

    // With no model, the list is empty.
    corvix::ResultsOutlineViewVC bare;
    EXPECT_EQ(bare.numberOfItems(), 0);
    bare.displayChanged();
    EXPECT_EQ(bare.itemModel().rowCount(), 0);
}

// Rows drawn again from the pictures kept of them look exactly as drawn
// afresh: the same rows, after an update that moved them, selected, and after
// a column was widened.
TEST_F(ResultsListTest, RowsDrawnFromTheirKeptPicturesLookAsDrawnAfresh) {
    auto rows = makeRows({"a.txt", "b.txt", "c.txt", "d.txt"});
    display(rows);
    auto* view = list->resultsOutlineView();
    const auto drawn = [&](bool kept) {
        view->setKeepsRowPictures(kept);
        QImage first = view->viewport()->grab().toImage();
        if (kept) {
            EXPECT_EQ(view->viewport()->grab().toImage(), first) << "drawn from the pictures";
        }
        return first;
    };
    const auto compare = [&](const char* step) {
        SCOPED_TRACE(step);
        const QImage afresh = drawn(false);
        EXPECT_EQ(drawn(true), afresh);
        // Kept across the next repaint, as after an update.
        view->viewport()->repaint();
        EXPECT_EQ(view->viewport()->grab().toImage(), afresh);
    };
    compare("the first rows");
    auto more = makeRows({"0.txt"});
    view->setKeepsRowPictures(true);
    (void)view->viewport()->grab();
    display({more[0], rows[0], rows[1], rows[2], rows[3]});
    const QImage moved = view->viewport()->grab().toImage();
    view->setKeepsRowPictures(false);
    EXPECT_EQ(view->viewport()->grab().toImage(), moved) << "rows moved down by an update";
    view->setKeepsRowPictures(true);
    (void)view->viewport()->grab();
    select({2});
    const QImage selected = view->viewport()->grab().toImage();
    view->setKeepsRowPictures(false);
    EXPECT_EQ(view->viewport()->grab().toImage(), selected) << "a row selected";
    view->setKeepsRowPictures(true);
    (void)view->viewport()->grab();
    list->header().resizeSection(listColumnIndex(Column::name), 320);
    const QImage widened = view->viewport()->grab().toImage();
    view->setKeepsRowPictures(false);
    EXPECT_EQ(view->viewport()->grab().toImage(), widened) << "the name column widened";
    EXPECT_NE(widened, selected);
}

// The plain text cells, drawn from texts laid out once and kept, look exactly
// as Qt's own item view cells: right-aligned sizes, elided paths, a selected
// row, and again once the kept texts are there.
TEST_F(ResultsListTest, PlainTextCellsLookAsQtDrawsThem) {
    auto rows = makeRows({"a.txt", "b.txt", "c.txt", "d.txt"});
    display(rows);
    auto* view = list->resultsOutlineView();
    view->setKeepsRowPictures(false);
    for (const Column column : {Column::size, Column::kind, Column::path}) view->setColumnHidden(listColumnIndex(column), false);
    list->header().resizeSection(listColumnIndex(Column::path), 60);
    const auto compare = [&](const char* step) {
        SCOPED_TRACE(step);
        const QImage kept = view->viewport()->grab().toImage();
        EXPECT_EQ(view->viewport()->grab().toImage(), kept);
        auto* own = view->itemDelegate();
        QStyledItemDelegate qt;
        view->setItemDelegate(&qt);
        EXPECT_EQ(view->viewport()->grab().toImage(), kept);
        view->setItemDelegate(own);
    };
    compare("the rows");
    select({1});
    compare("a row selected");
    folder.makeFolder("שלום עולם abc");
    folder.makeFolder("mixed مرحبا (1)");
    auto rtl = makeRows({"שלום עולם abc/x.txt", "mixed مرحبا (1)/y.txt"});
    display(rtl);
    list->header().resizeSection(listColumnIndex(Column::path), 60);
    compare("right-to-left texts");
    view->setLayoutDirection(Qt::RightToLeft);
    processUiEvents();
    compare("a right-to-left list");
    list->header().resizeSection(listColumnIndex(Column::path), 400);
    compare("a right-to-left list, wide");
    view->setLayoutDirection(Qt::LeftToRight);
    QFont big = view->font();
    big.setPixelSize(18);
    view->setFont(big);
    processUiEvents();
    compare("a larger text");
    big.setPixelSize(10);
    view->setFont(big);
    processUiEvents();
    compare("a smaller text");
    QPalette palette = view->palette();
    palette.setColor(QPalette::Text, Qt::red);
    palette.setColor(QPalette::HighlightedText, Qt::green);
    view->setPalette(palette);
    select({0});
    compare("another palette");
}

// Rows replaced on every turn of the loop (a running search publishing faster
// than the list lays its rows out) are still painted as they come, not only
// once the replacing stops.
TEST_F(ResultsListTest, RowsReplacedOnEveryTurnAreStillPainted) {
    auto rows = makeRows({"a.txt", "b.txt", "c.txt"});
    display(rows);
    auto* viewport = list->resultsOutlineView()->viewport();
    int replaced = 0;
    struct PaintCounter : QObject {
        const int& replaced;
        std::vector<int> paints;
        explicit PaintCounter(const int& count) : replaced(count) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) paints.push_back(replaced);
            return false;
        }
    } counter(replaced);
    viewport->installEventFilter(&counter);
    // Each update posted by the one before, as the result model posts them.
    std::function<void()> replace = [&] {
        list->displayNodes(std::make_shared<const corvix::DisplayRows>(rows));
        if (++replaced < 40) QMetaObject::invokeMethod(list.get(), replace, Qt::QueuedConnection);
    };
    replace();
    EXPECT_TRUE(runUiUntil([&] { return replaced == 40; }));
    EXPECT_TRUE(!counter.paints.empty() && counter.paints.front() < 10) << ::testing::PrintToString(counter.paints);
    EXPECT_TRUE(runUiUntil([&] { return viewport->updatesEnabled(); }));
    viewport->removeEventFilter(&counter);
}

// A list of more rows than its tree is given at once (in steps of 10 here,
// 100,000 in the program): the tree has the first step, the next ones when the
// list is scrolled to the end of those it has, and keeps that count across
// updates; a selected row that a new order puts beyond them stays selected;
// Select All selects every row; a new search starts again from one step.
TEST_F(ResultsListTest, ALongListIsGivenToItsTreeAStepAtATime) {
    auto& items = list->itemModel();
    items.setTopRowsPerStep(10);
    list->resize(600, 120);  // fewer rows on screen than a step
    std::vector<std::string> names;
    for (int i = 0; i < 25; ++i) names.push_back("f" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".txt");
    auto rows = makeRows(names);
    display(rows);
    EXPECT_EQ(items.rows().size(), 25u);
    EXPECT_EQ(items.rowCount(), 10);
    EXPECT_EQ(list->numberOfItems(), 25);

    auto* bar = list->resultsOutlineView()->verticalScrollBar();
    bar->setValue(bar->maximum());
    EXPECT_TRUE(runUiUntil([&] { return items.rowCount() == 20; })) << items.rowCount();
    display(rows);
    EXPECT_EQ(items.rowCount(), 20);

    select({0});
    ASSERT_EQ(selectedNames(), std::vector<std::string>{"f00.txt"});
    list->headerClicked(listColumnIndex(Column::name));  // reversed: f00 last
    EXPECT_TRUE(runUiUntil([&] { return !shownNames().empty() && shownNames().front() == "f24.txt"; }));
    EXPECT_EQ(items.rowCount(), 25);
    EXPECT_EQ(selectedNames(), std::vector<std::string>{"f00.txt"});

    model->clear();
    EXPECT_TRUE(runUiUntil([&] { return items.rows().empty(); }));
    display(rows);
    EXPECT_EQ(items.rowCount(), 10);
    list->resultsOutlineView()->selectAll();
    EXPECT_EQ(items.rowCount(), 25);
    EXPECT_EQ(selectedNames().size(), 25u);

    // Shift+End selects through the last row, those the tree had not been given included.
    model->clear();
    EXPECT_TRUE(runUiUntil([&] { return items.rows().empty(); }));
    display(rows);
    ASSERT_EQ(items.rowCount(), 10);
    list->resultsOutlineView()->setCurrentIndex(items.index(0, 0));
    key(Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(items.rowCount(), 25);
    EXPECT_EQ(list->resultsOutlineView()->currentIndex().row(), 24);
    EXPECT_EQ(selectedNames().size(), 25u);

    // A row the tree was not given yet that becomes a folder expands once it is given.
    model->clear();
    EXPECT_TRUE(runUiUntil([&] { return items.rows().empty(); }));
    display(rows);
    ASSERT_EQ(items.rowCount(), 10);
    const auto later = items.rows()[20];
    auto details = *later->dynamic();
    details.kind = corvix::UINode::Kind::folder;
    later->changed(std::move(details));
    list->reloadNode(later);
    items.showAllTopRows();
    const QModelIndex given = items.index(20, 0);
    ASSERT_EQ(corvix::ResultsItemModel::nodeAt(given), later.get());
    EXPECT_FALSE(items.flags(given) & Qt::ItemNeverHasChildren);
    EXPECT_TRUE(items.hasChildren(given));

    // A folder listed anew selects the row it names (the folder just left, say)
    // wherever it lies in the rows.
    model->clear();
    EXPECT_TRUE(runUiUntil([&] { return items.rows().empty(); }));
    const auto relisted = makeRows(names);
    const auto& beyond = relisted[model->currentColumnReversed() ? 2 : 22];  // the 23rd row
    list->pendingRestoreAnchor = {{beyond->fileURL()}, {beyond->fileURL()}};
    display(relisted);
    EXPECT_EQ(selectedNames(), std::vector<std::string>{beyond->displayName()});
}

TEST_F(ResultsListTest, AnchorsAndNamesRestoreSelectionAndScrolling) {
    std::vector<std::string> names;
    for (int i = 0; i < 120; ++i) names.push_back("file" + std::string(i < 10 ? "00" : i < 100 ? "0" : "") + std::to_string(i) + ".txt");
    auto rows = makeRows(names);
    display(rows);

    list->pendingRestoreAnchor = corvix::ResultsOutlineViewVC::RestoreAnchor{rows[40]->fileURL(), {rows[41]->fileURL(), rows[2]->fileURL()}};
    display(rows);
    EXPECT_FALSE(list->pendingRestoreAnchor);
    EXPECT_EQ(selectedNames(), (std::vector<std::string>{"file002.txt", "file041.txt"}));
    const auto anchor = list->captureRestoreAnchor();
    ASSERT_TRUE(anchor.firstVisibleURL);
    EXPECT_EQ(anchor.firstVisibleURL->lastPathComponent(), "file040.txt");
    EXPECT_EQ(anchor.selectedURLs.size(), 2u);

    // A name that occurs twice selects its first row only.
    auto twin = rowFor(folder.write("other/file005.txt", "twin"));
    rows.push_back(twin);
    display(rows);
    list->restore(std::string("file010.txt"), std::string("file005.txt"));
    EXPECT_EQ(list->allSelectedNodes(), std::vector<corvix::UINodePtr>{rows[5]});
    EXPECT_EQ(list->captureRestoreAnchor().firstVisibleURL->lastPathComponent(), "file010.txt");
}

TEST_F(ResultsListTest, RankColumnFollowsTheSearchKindOfThisList) {
    list->header().moveSection(list->header().visualIndex(listColumnIndex(Column::rank)), 6);
    list->prepareForContentSearch();
    EXPECT_FALSE(hidden(Column::rank));
    EXPECT_EQ(list->header().visualIndex(listColumnIndex(Column::rank)), 1);

    // Another list's plain search does not hide this list's rank column.
    corvix::ResultsOutlineViewVC other;
    other.endContentSearch();
    corvix::Preferences::PostDidChangeNotification();
    processUiEvents();
    EXPECT_FALSE(hidden(Column::rank));

    list->endContentSearch();
    EXPECT_TRUE(hidden(Column::rank));
}

TEST_F(ResultsListTest, HighestRankComesFromTheShownResults) {
    auto paths = makeRows({"a.txt", "b.txt", "c.txt"});
    std::vector<corvix::UINodePtr> rows;
    for (int i = 0; i < 3; ++i) {
        auto result = resultAt(paths[static_cast<std::size_t>(i)]->fileURL().path());
        result.contentSearchResultsRank = std::vector<int>{0, 9, 4}[static_cast<std::size_t>(i)];
        rows.push_back(corvix::UINode::make(result, nullptr));
    }
    list->prepareForContentSearch();  // the rank column, which reads it, shows
    display(rows);
    EXPECT_EQ(list->highestRank(), 9);

    // Each rank cell draws the stars cut to its row's share: all of them for
    // the highest rank, ln 5 / ln 10 of them for 4, the least share for 0.
    auto* view = list->resultsOutlineView();
    list->resize(900, 300);
    list->show();
    processUiEvents();
    const QImage drawn = view->viewport()->grab().toImage();
    const double scale = drawn.width() / double(view->viewport()->width());
    const int starsWidth = corvix::ResultsRankCell::stars().width();
    for (const auto& [row, share] : std::vector<std::pair<int, double>>{{0, 0.08}, {1, 1.0}, {2, std::log(5.0) / std::log(10.0)}}) {
        const QModelIndex cell = list->itemModel().indexOf(*rows[std::size_t(row)]).siblingAtColumn(listColumnIndex(Column::rank));
        const QRect rect = view->visualRect(cell);
        int right = -1;
        for (int x = rect.left(); x <= rect.right(); ++x) {
            for (int y = rect.top(); y <= rect.bottom(); ++y) {
                const QColor pixel = drawn.pixelColor(int(x * scale), int(y * scale));
                if (pixel.red() > 200 && pixel.green() > 120 && pixel.green() < 200 && pixel.blue() < 90) right = x;
            }
        }
        ASSERT_GE(right, 0) << "row " << row << " shows no stars";
        EXPECT_NEAR(right - (rect.left() + 2) + 1, share * starsWidth, 2.5) << "row " << row;
    }
    display({});
    EXPECT_EQ(list->highestRank(), 0);
}

TEST_F(ResultsListTest, HeaderMenuTogglesColumnsThroughTheSettings) {
    QMenu* menu = list->headerMenu();
    ASSERT_NE(menu, nullptr);
    std::vector<std::string> titles;
    for (QAction* action : menu->actions()) titles.push_back(action->text().toStdString());
    EXPECT_EQ(titles, (std::vector<std::string>{"Date Modified", "Date Created", "Date Last Opened", "Size", "Kind",
                                                 "Inside", "Tags", "Path"}));
    list->setupHeaderContextMenu();
    EXPECT_EQ(list->headerMenu(), menu);
    EXPECT_EQ(menu->actions().size(), 8);

    EXPECT_FALSE(hidden(Column::path));
    list->columnVisibilityAction("path");
    EXPECT_FALSE(corvix::Preferences::defaults().boolForKey("pathIsVisible"));
    EXPECT_TRUE(runUiUntil([&] { return hidden(Column::path); }));
    list->columnVisibilityAction("");  // an item without identifier does nothing
    list->menuNeedsUpdate();
    EXPECT_FALSE(menu->actions()[7]->isChecked());
    corvix::Preferences::defaults().set("pathIsVisible", true);
    list->menuNeedsUpdate();
    EXPECT_TRUE(menu->actions()[7]->isChecked());
}

TEST_F(ResultsListTest, ColumnsPaneShowsAndHidesColumnsInEveryList) {
    corvix::ColumnsVC pane;
    ASSERT_EQ(pane.checkBoxes().size(), 8u);
    QCheckBox* tags = pane.checkBoxes()[6];
    EXPECT_EQ(tags->objectName(), "tagsIsVisible");
    EXPECT_FALSE(tags->isChecked());
    EXPECT_TRUE(pane.checkBoxes()[3]->isChecked());  // Size
    tags->setChecked(true);
    EXPECT_TRUE(corvix::Preferences::defaults().boolForKey("tagsIsVisible"));
    processUiEvents();
    EXPECT_FALSE(hidden(Column::tags));
}

TEST_F(ResultsListTest, SettingsPostedOnAWorkerThreadReachTheListOnTheMainThread) {
    corvix::Preferences::defaults().set("tagsIsVisible", true);
    std::thread poster([] { corvix::Preferences::PostDidChangeNotification(); });
    poster.join();
    // Nothing changed on the poster's thread; the list follows on the main queue.
    EXPECT_TRUE(hidden(Column::tags));
    processUiEvents();
    EXPECT_FALSE(hidden(Column::tags));
}

TEST_F(ResultsListTest, VisibleRowsAreReportedToTheModel) {
    std::vector<std::string> names;
    for (int i = 0; i < 100; ++i) names.push_back("row" + std::to_string(1000 + i) + ".txt");
    auto rows = makeRows(names);
    display(rows);
    const auto& reported = model->lastVisibleNodes();
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.front(), rows.front());
    EXPECT_LT(reported.size(), rows.size());
    EXPECT_EQ(model->visualHint(), corvix::UINodeModel::VisualState::list);

    list->resultsOutlineView()->scrollTo(list->itemModel().index(50, 0), QAbstractItemView::PositionAtTop);
    processUiEvents();
    EXPECT_EQ(model->lastVisibleNodes().front(), rows[50]);

    // A list that is not on screen reports nothing.
    list->hide();
    const auto before = model->lastVisibleNodes();
    list->recheckVisibleItemsAfterSearch();
    processUiEvents();
    EXPECT_TRUE(model->lastVisibleNodes().empty());  // emptied for the recheck, not refilled
    list->show();
    list->recheckVisibleItemsAfterSearch();
    processUiEvents();
    EXPECT_EQ(model->lastVisibleNodes(), before);
}

TEST_F(ResultsListTest, LabelledIconsAreTintedInTurn) {
    auto rows = makeRows({"labelled.txt", "plain/"});
    auto details = *rows[0]->dynamic();
    details.labelColors = {{"Red", 255, 0, 0}, {"Blue", 0, 0, 255}};
    rows[0]->changed(details);
    display(rows);
    EXPECT_TRUE(list->isTintTimerRunning() || qApp->applicationState() != Qt::ApplicationActive);

    list->animationLoop();
    EXPECT_EQ(rows[0]->currentColorIndex(), 1);
    EXPECT_TRUE(list->itemModel().hasIconOverride(*rows[0]));
    EXPECT_FALSE(list->itemModel().hasIconOverride(*rows[1]));
    const QIcon tinted = qvariant_cast<QIcon>(list->itemModel().index(0, 0).data(Qt::DecorationRole));
    const QImage image = tinted.pixmap(QSize(16, 16)).toImage();
    bool blue = false;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            blue |= pixel.alpha() > 0 && pixel.blue() > 0 && pixel.red() == 0;
        }
    }
    EXPECT_TRUE(blue);
    list->animationLoop();
    EXPECT_EQ(rows[0]->currentColorIndex(), 0);

    list->reloadNode(rows[0]);  // a reload shows the plain icon until the next tick
    EXPECT_FALSE(list->itemModel().hasIconOverride(*rows[0]));

    list->visibleItemsApplicationDidResignActiveNotification();
    EXPECT_FALSE(list->isTintTimerRunning());
    list->visibleItemsApplicationDidBecomeActiveNotification();
    EXPECT_TRUE(list->isTintTimerRunning());
}

TEST_F(ResultsListTest, FoldersExpandFromDiskAndCollapseAfresh) {
    auto rows = makeRows({"box/", "z.txt"});
    folder.write("box/inner1.txt", "1");
    folder.write("box/inner2.txt", "2");
    display(rows);
    list->resultsOutlineView()->expand(list->itemModel().index(0, 0));
    EXPECT_TRUE(runUiUntil([&] { return shownNames().size() == 4; })) << ::testing::PrintToString(shownNames());
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"box", "inner1.txt", "inner2.txt", "z.txt"}));

    // A selected child does not stay selected over a display update; the folder stays open.
    const QModelIndex child = list->itemModel().index(0, 0, list->itemModel().index(0, 0));
    list->resultsOutlineView()->selectionModel()->select(child, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(selectedNames(), (std::vector<std::string>{"inner1.txt"}));
    display(rows);
    EXPECT_TRUE(selectedNames().empty());

    list->resultsOutlineView()->collapse(list->itemModel().index(0, 0));
    EXPECT_TRUE(rows[0]->children().empty());
    folder.write("box/inner3.txt", "3");
    list->resultsOutlineView()->expand(list->itemModel().index(0, 0));
    EXPECT_TRUE(runUiUntil([&] { return shownNames().size() == 5; })) << ::testing::PrintToString(shownNames());
}

TEST_F(ResultsListTest, KeysGoToTheOwner) {
    auto rows = makeRows({"box/", "a.txt"});
    display(rows);
    const int boxRow = shownNames().front() == "box" ? 0 : 1;
    select({boxRow});
    key(Qt::Key_Right, Qt::AltModifier);
    key(Qt::Key_Left, Qt::AltModifier);
    select({1 - boxRow});
    key(Qt::Key_Left, Qt::AltModifier);
    key(Qt::Key_Space, Qt::NoModifier, " ");
    key(Qt::Key_Return, Qt::NoModifier, "\r");
    key(Qt::Key_Tab, Qt::NoModifier, "\t");
    EXPECT_EQ(owner->calls, (std::vector<std::string>{"descend box", "parent box", "optionLeft", "showQuickLookPanel",
                                                       "resultsDoubleClick", "tab"}));
    // Alt-Right on a file is the tree's own key.
    key(Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(owner->calls.size(), 6u);

    // The first row is selected when the focus arrives with nothing selected.
    list->resultsOutlineView()->selectionModel()->clearSelection();
    list->resultsOutlineView()->makeFirstResponseAndSelectItem();
    EXPECT_TRUE(runUiUntil([&] { return selectedNames() == std::vector<std::string>{shownNames().front()}; }));
}

TEST_F(ResultsListTest, DraggedRowsCarryTheirFileURLs) {
    auto rows = makeRows({"a.txt", "b.txt", "c.txt"});
    display(rows);
    QModelIndexList indexes;
    for (int row = 0; row < 3; ++row) {
        indexes.push_back(list->itemModel().index(row, 0));
        indexes.push_back(list->itemModel().index(row, 1));
    }
    std::unique_ptr<QMimeData> data(list->itemModel().mimeData(indexes));
    ASSERT_EQ(data->urls().size(), 3);
    EXPECT_EQ(data->urls()[1].toLocalFile().toStdString(), rows[1]->fileURL().path());
}

}  // namespace
