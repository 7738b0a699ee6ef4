// Search windows: numbering, placing, reuse, closing, the per-window registry,
// the toolbar and the Columns and View menus.

#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/querywindow/ColumnVisibility.h"
#include "Corvix/querywindow/QueryWindowContentView.h"
#include "Corvix/querywindow/SidebarView.h"
#include "Corvix/querywindow/LeakDetector.h"
#include "Corvix/querywindow/MyEnvironment.h"
#include "Corvix/querywindow/ViewMenuController.h"
#include "Corvix/results/Column.h"
#include "Corvix/results/views/ResultColumns.h"
#include "Corvix/results/views/ResultsItemModel.h"
#include "Corvix/results/views/ResultsOutlineView.h"
#include "Corvix/results/views/ResultsOutlineViewVC.h"
#include "Corvix/search/SearchManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/querywindow/QueryWindowTestSupport.h"
#include "tests/support/AlertAnswerer.h"
#include "tests/support/UiTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QScreen>
#include <QSplitter>
#include <QTreeWidget>
#include <QtTest/QTest>

using corvix::MyEnvironment;
using corvix::Preferences;
using corvix::QueryWindowController;

namespace quorvel::testing {
namespace {

class QueryWindows : public QueryWindowFixture {};

TEST_F(QueryWindows, TitlesAreNumberedAndNumbersAreNeverReused) {
    closeAllWindows();
    // The counter outlives single windows, so the expected titles are built from its value here.
    // With before at 0 the windows are "Find" and "Find #2", and the one opened after closing both
    // is "Find #3".
    const int before = QueryWindowController::nextWindowDisplayNumber();
    auto first = openWindow();
    auto second = openWindow();
    auto expectedTitle = [](int number) { return number < 2 ? QString("Find") : QString("Find #%1").arg(number); };
    EXPECT_EQ(first->window()->windowTitle(), expectedTitle(before + 1));
    EXPECT_EQ(second->window()->windowTitle(), expectedTitle(before + 2));
    // The local pointers are dropped first so that the test itself does not keep the closed
    // controllers alive.
    first.reset();
    second.reset();
    closeAllWindows();
    EXPECT_TRUE(QueryWindowController::allQueryWindows().empty());
    auto third = openWindow();
    EXPECT_EQ(third->window()->windowTitle(), QString("Find #%1").arg(before + 3));
}

TEST_F(QueryWindows, ASecondWindowTakesTheFirstOnesSizeAndSits40PointsRightAndBelow) {
    auto first = openWindow();
    // From this geometry the second window is expected at 140, 140 with the same 500 by 400 size.
    first->window()->setGeometry(100, 100, 500, 400);
    pump();
    auto second = openWindow();
    EXPECT_EQ(second->window()->size(), first->window()->size());
    EXPECT_EQ(second->window()->x(), first->window()->x() + 40);
    EXPECT_EQ(second->window()->y(), first->window()->y() + 40);

    // Near the bottom-right corner of the visible area it stays on it.
    const QRect visible = first->window()->screen()->availableGeometry();
    // The first window is 500 wide and 400 high, so from here it already reaches about 50 points
    // past the right and bottom edges. Another 40 points each way would put the third about 90
    // points out, unless its position is corrected.
    first->window()->move(visible.right() - 450, visible.bottom() - 350);
    pump();
    // Two windows are open by now; the first is made the active one before the third is opened.
    QApplication::setActiveWindow(first->window());
    auto third = openWindow();
    EXPECT_LE(third->window()->frameGeometry().right(), visible.right());
    EXPECT_LE(third->window()->frameGeometry().bottom(), visible.bottom());
}

TEST_F(QueryWindows, AnExistingWindowIsReusedTheMainOneFirstElseTheOldest) {
    closeAllWindows();
    auto made = QueryWindowController::newQueryWindowIfNoneCurrentlyOpen(true);
    ASSERT_EQ(QueryWindowController::allQueryWindows().size(), 1u);
    auto second = openWindow();
    // With no active window the choice falls to the oldest, which is the one made first. Once the
    // second is active it is returned instead, and the count of 2 at the end shows that neither
    // call opened another.
    QApplication::setActiveWindow(nullptr);
    EXPECT_EQ(QueryWindowController::newQueryWindowIfNoneCurrentlyOpen(false), made);
    QApplication::setActiveWindow(second->window());
    EXPECT_EQ(QueryWindowController::newQueryWindowIfNoneCurrentlyOpen(false), second);
    EXPECT_EQ(QueryWindowController::allQueryWindows().size(), 2u);
}

TEST_F(QueryWindows, ATextRequestOpensAWindowWhenNoneIsOpenAndSearches) {
    closeAllWindows();
    QueryWindowController::searchForText("invoice");
    // This has to be an assertion that stops the test, because front() on an empty list is
    // undefined.
    ASSERT_EQ(QueryWindowController::allQueryWindows().size(), 1u);
    auto& opened = *QueryWindowController::allQueryWindows().front()->windowContentController();
    auto* field = opened.queryTextFieldsVC();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->stringValue(), "invoice");
    EXPECT_TRUE(opened.currentSearchManager());
    // Waits for the search to settle before the fixture is torn down. The outcome of the wait is
    // not checked, as the test is about starting the search.
    runUiUntil([&] { return !field->showsSearchInProgress(); });
}

TEST_F(QueryWindows, ClosingCancelsTheSearchAndForgetsTheWindow) {
    searchInFolder();
    typeQuery("invoice");
    content().doSearch();
    // Held in a local so that the search can still be asked about its stop flag after the window
    // has gone.
    const auto running = content().currentSearchManager();
    QWidget* shownIn = window->window();
    EXPECT_TRUE(MyEnvironment::hasEntry(shownIn));
    EXPECT_EQ(MyEnvironment::get<corvix::ProgressViewModel*>(shownIn, "progressViewModel"), &content().progressViewModel());
    EXPECT_FALSE(MyEnvironment::get<int>(shownIn, "progressViewModel")) << "a value of another type gives none";
    EXPECT_FALSE(MyEnvironment::get<int>(shownIn, "noSuchKey"));

    // A weak pointer watches the controller without extending its life; a shared one would make
    // the last check fail.
    std::weak_ptr<corvix::QueryWindowContentController> controller = window->windowContentController();
    shownIn->close();
    window.reset();
    // The stop flag, the registry entry and the window list are checked before events are pumped,
    // so closing must settle them at once. The controller's release is checked after the pump and
    // may therefore depend on queued events.
    EXPECT_TRUE(running->shouldStop()) << "closing a window cancels its search";
    EXPECT_FALSE(MyEnvironment::hasEntry(shownIn));
    EXPECT_TRUE(QueryWindowController::allQueryWindows().empty());
    pump();
    EXPECT_TRUE(controller.expired());
}

TEST_F(QueryWindows, AtTheEndEveryWindowIsReleased) {
    searchInFolder();
    typeQuery("invoice");
    content().doSearch();
    const auto running = content().currentSearchManager();
    std::weak_ptr<corvix::QueryWindowContentController> controller = window->windowContentController();
    window.reset();
    // The result is dropped on purpose: this second window has no owner in the test, so releasing
    // must cope with windows that nobody here holds.
    openWindow();
    QueryWindowController::releaseAllWindows();
    EXPECT_TRUE(QueryWindowController::allQueryWindows().empty());
    // Unlike after an ordinary close, the controller must be gone before any event is pumped. At
    // the end of the program there may be no event loop left to finish the work.
    EXPECT_TRUE(controller.expired());
    EXPECT_TRUE(running->shouldStop());
    pump();
}

TEST_F(QueryWindows, LeakDetectorReportsOnlyObjectsStillAliveFiveSecondsLater) {
    std::vector<std::string> leaks;
    auto kept = std::make_shared<int>(1);
    auto freed = std::make_shared<int>(2);
    corvix::LeakDetector::check(kept, "kept", [&](const std::string& text) { leaks.push_back(text); });
    corvix::LeakDetector::check(freed, "freed", [&](const std::string& text) { leaks.push_back(text); });
    // The detector must not own what it watches. If it held a strong reference, this object would
    // still be alive at the deadline and be reported too.
    freed.reset();
    // The two steps stand on either side of the limit: 4.9 seconds is too early, and 4.9 + 0.2 =
    // 5.1 is past it.
    advance(4.9);
    EXPECT_TRUE(leaks.empty());
    advance(0.2);
    EXPECT_EQ(leaks, std::vector<std::string>{"kept"});
}

TEST_F(QueryWindows, TheToolbarHasTheDefaultItemsInOrder) {
    // Called for its effect, since the result is dropped and the fixture's window is used right
    // after.
    content();
    std::vector<std::string> shown;
    // Collected in toolbar order, so the comparison fails on a missing, extra or misplaced item.
    for (auto* action : window->toolbar()->actions()) shown.push_back(action->objectName().toStdString());
    EXPECT_EQ(shown, QueryWindowController::toolbarDefaultItemIdentifiers());
    // Hover previews: the item's image follows the setting.
    EXPECT_EQ(window->toolbarItem("hover")->property("symbolName").toString(), "photo.artframe");
    // The first toggle explains the feature once; the second says nothing.
    AlertAnswerer answerer({"OK"});
    // The answerer holds one reply. It is used up by the first toggle, and the count of seen
    // alerts staying at 1 after the second shows that no further alert came up. The setting goes
    // on and then off again, and the symbol follows it both times.
    window->toggleHoverPreviewsAction();
    EXPECT_TRUE(answerer.done());
    EXPECT_TRUE(Preferences::defaults().boolForKey(QueryWindowController::kHoverPreviewsKey));
    EXPECT_EQ(window->toolbarItem("hover")->property("symbolName").toString(), "photo.fill");
    window->toggleHoverPreviewsAction();
    EXPECT_EQ(answerer.seen.size(), 1u);
    EXPECT_FALSE(Preferences::defaults().boolForKey(QueryWindowController::kHoverPreviewsKey));
    EXPECT_EQ(window->toolbarItem("hover")->property("symbolName").toString(), "photo.artframe");
}

TEST_F(QueryWindows, TheColumnsMenuChecksWhatTheListShowsAndItsItemsToggleTheListsColumns) {
    content();
    auto* list = dynamic_cast<corvix::ResultsOutlineViewVC*>(content().resultsOutlineViewVC()->widget());
    ASSERT_TRUE(list);
    // Menu items and list columns share no index, so they are matched by preference key: "kind"
    // belongs to the column whose key is "kindIsVisible". An identifier that matches nothing
    // records a failure, because a bare false would look like a hidden column.
    const auto shownByList = [&](const std::string& identifier) {
        for (const auto column : corvix::kListColumns) {
            if (corvix::visibilityPreferenceKey(column) == identifier + "IsVisible") {
                return !list->resultsOutlineView()->isColumnHidden(corvix::listColumnIndex(column));
            }
        }
        ADD_FAILURE() << identifier << " names no column of the list";
        return false;
    };
    QMenu& menu = *window->columnsMenu();
    // Opened as the toolbar button opens it.
    const auto expectMarksAsShown = [&](const char* when) {
        // popup() returns at once, where exec() would block the test. It also emits aboutToShow,
        // so the marks are read after the menu has had its chance to refresh them.
        menu.popup(QPoint(0, 0));
        for (auto* item : menu.actions()) {
            EXPECT_EQ(item->isChecked(), shownByList(item->objectName().toStdString()))
                << item->text().toStdString() << ", " << when;
        }
        menu.hide();
    };
    const auto item = [](QMenu& in, const char* identifier) {
        for (auto* action : in.actions()) {
            if (action->objectName() == identifier) return action;
        }
        // The cast gives both returns the type QAction*, which the lambda's deduced return type
        // needs. Callers must check for null.
        return static_cast<QAction*>(nullptr);
    };
    expectMarksAsShown("at first");
    ASSERT_TRUE(shownByList("dateModified")) << "shown by default";

    int posts = 0;
    const auto id = platform::NotificationCenter::defaultCenter().addObserver(
        Preferences::DidChangeNotification, nullptr, nullptr, [&](const platform::Notification&) { ++posts; });
    QAction* modified = item(menu, "dateModified");
    ASSERT_TRUE(modified);
    modified->trigger();
    EXPECT_FALSE(modified->isChecked());
    EXPECT_EQ(posts, 0) << "the notice follows a moment later";
    advance(0.02);
    // One toggle gives one notice, and the list is asked about its column after that notice has
    // gone out.
    EXPECT_EQ(posts, 1);
    EXPECT_FALSE(shownByList("dateModified")) << "the list hides the column it names";
    expectMarksAsShown("after the toolbar's toggle");

    // The list's own header menu toggles the same settings.
    QAction* kind = item(*list->headerMenu(), "kind");
    ASSERT_TRUE(kind);
    kind->trigger();
    advance(0.02);
    EXPECT_FALSE(shownByList("kind"));
    expectMarksAsShown("after the header menu's toggle");
    // The observer writes to a local counter by reference, so it must be removed before the
    // counter goes out of scope; the notification center lives on after this test.
    platform::NotificationCenter::defaultCenter().removeObserver(id);
}

TEST_F(QueryWindows, AClickOnAColumnHeaderSortsTheListByItAndASecondClickReversesIt) {
    // The sizes are picked so that the orders differ. By name it is big, letter, mid; by size
    // letter, mid, big; reversed big, mid, letter. No check can pass on a list left in its
    // previous order.
    folder->write("big.bin", std::string(3000, 'x'));
    folder->write("mid.bin", std::string(2000, 'x'));
    content().showContentsOfDirectory(platform::URL::fileURL(folder->path().string(), true));
    auto* list = dynamic_cast<corvix::ResultsOutlineViewVC*>(content().resultsOutlineViewVC()->widget());
    ASSERT_TRUE(list);
    const auto& model = *content().nodeModel();
    // The listing arrives while events run, so the row count serves as the sign that it is
    // complete. The two files written above are part of the nine.
    ASSERT_TRUE(runUiUntil([&] { return list->itemModel().rows().size() == 9; }));
    // Other rows are skipped, so the checks depend on the relative order of these three names and
    // not on the rest of the folder.
    const auto order = [&] {
        std::vector<std::string> names;
        for (const auto& row : list->itemModel().rows()) {
            const auto name = row->displayName();
            if (name == "big.bin" || name == "mid.bin" || name == "letter.txt") names.push_back(name);
        }
        return names;
    };
    ASSERT_EQ(order(), (std::vector<std::string>{"big.bin", "letter.txt", "mid.bin"})) << "by name";

    QHeaderView* header = list->resultsOutlineView()->header();
    const auto clickHeaderOf = [&](corvix::Column column) {
        const int section = corvix::listColumnIndex(column);
        ASSERT_FALSE(header->isSectionHidden(section));
        // sectionViewportPosition takes the logical index, so this finds the column even if it has
        // been moved or the list scrolled. The middle of the section is clicked because a press
        // near its border would start a resize.
        const QPoint middle(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                            header->height() / 2);
        // The click goes to the viewport, since that is the widget of a header view that receives
        // mouse events.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, middle);
    };
    clickHeaderOf(corvix::Column::size);
    EXPECT_EQ(model.currentColumn(), corvix::Column::size);
    EXPECT_EQ(Preferences::defaults().stringForKey("highlightedTableColumn"), "size");
    // The model's column and the stored setting are checked right after the click, but the new row
    // order is waited for because it may arrive later through events.
    EXPECT_TRUE(runUiUntil([&] { return order() == std::vector<std::string>{"letter.txt", "mid.bin", "big.bin"}; }))
        << "by size";

    clickHeaderOf(corvix::Column::size);
    EXPECT_TRUE(model.currentColumnReversed());
    EXPECT_TRUE(Preferences::defaults().boolForKey("currentColumnReversed"));
    EXPECT_TRUE(runUiUntil([&] { return order() == std::vector<std::string>{"big.bin", "mid.bin", "letter.txt"}; }))
        << "by size, reversed";
}

TEST_F(QueryWindows, TheViewMenuChecksTheStyleAndTheSortColumn) {
    content();
    auto& menu = *window->viewMenu();
    // Gathers titles in menu order, so the expected lists name the style first and the sort column
    // second. One mark in each group is right; a stale mark left behind would add a third title.
    auto checked = [&menu] {
        std::vector<std::string> titles;
        for (auto* action : menu.actions()) {
            if (action->isChecked()) titles.push_back(action->text().toStdString());
        }
        return titles;
    };
    Preferences::defaults().set("resultsViewStyle", 7);  // out of range reads as automatic
    // Setting a preference does not by itself promise new marks, so the menu is refreshed
    // explicitly before they are read, as again after the sort item is triggered.
    corvix::ViewMenuController::menuNeedsUpdate(menu);
    EXPECT_EQ(checked(), (std::vector<std::string>{"as Automatic", "Sort by Name"}));
    Preferences::defaults().set("resultsViewStyle", 1);
    for (auto* action : menu.actions()) {
        if (action->text() == "Sort by Size") action->trigger();
    }
    EXPECT_EQ(Preferences::defaults().stringForKey(corvix::ViewMenuController::kSortColumnKey), "size");
    corvix::ViewMenuController::menuNeedsUpdate(menu);
    EXPECT_EQ(checked(), (std::vector<std::string>{"as List", "Sort by Size"}));
}

TEST_F(QueryWindows, ViewStyleActionsStoreTheStyleAndSwitchTheView) {
    auto& run = content();
    run.viewAsListAction();
    // The stored numbers are 0 for icons, 1 for list and 2 for automatic. They are kept in the
    // preferences, so changing them would give saved settings another meaning.
    EXPECT_EQ(Preferences::defaults().integerForKey("resultsViewStyle"), 1);
    EXPECT_TRUE(run.showsResultsOutline());
    run.viewAsIconsAction();
    EXPECT_EQ(Preferences::defaults().integerForKey("resultsViewStyle"), 0);
    EXPECT_TRUE(run.showsResultsCollection());
    run.viewAsAutomaticAction();  // an empty list fits the grid
    EXPECT_EQ(Preferences::defaults().integerForKey("resultsViewStyle"), 2);
    EXPECT_TRUE(run.showsResultsCollection());
}

// A first window fits the screen's free area, and its query field takes the
// width the pop-ups leave; the mode button, which nothing reads, takes none.
TEST_F(QueryWindows, AFirstWindowFitsTheScreenAndTheFieldTakesTheFreeWidth) {
    auto first = openWindow();
    pump();
    const QRect available = first->window()->screen()->availableGeometry();
    EXPECT_LE(first->window()->width(), available.width());
    EXPECT_LE(first->window()->height(), available.height());
    // Together with the screen check this bounds the width by the smaller of the two: the default
    // on a large screen, the free area on a small one.
    EXPECT_LE(first->window()->width(), corvix::QueryWindowController::kDefaultWidth);
    EXPECT_FALSE(queryField().modeButton()->isVisible());
    QWidget* field = queryField().lineEdit();
    QWidget* controls = first->window()->findChild<QWidget*>("searchControls");
    ASSERT_TRUE(controls);
    // Beside it stand the edit button and the two pop-ups of fixed width (325 points).
    EXPECT_GE(field->width(), controls->width() - 420) << field->width() << " of " << controls->width();
}

TEST_F(QueryWindows, ANewWindowShowsTheExamples) {
    auto& run = content();
    // The three views exclude one another, and before any search the examples are the one on show.
    EXPECT_TRUE(run.showsExamples());
    EXPECT_FALSE(run.showsResultsCollection());
    EXPECT_FALSE(run.showsResultsOutline());
    // Shown again: no second wiring.
    window->window()->hide();
    window->window()->show();
    pump();
    EXPECT_TRUE(run.showsExamples());
}

}  // namespace
}  // namespace quorvel::testing

namespace quorvel::testing {
namespace {

class SidebarLayout : public QueryWindowFixture {};

TEST_F(SidebarLayout, CollapsingTheSidebarInOneWindowHidesItInEvery) {
    auto first = openWindow();
    auto second = openWindow();
    // Looks the view up by type in the window's widget tree, so each window is inspected through
    // its own splitter and sidebar.
    auto viewOf = [](const std::shared_ptr<QueryWindowController>& controller) {
        return controller->window()->findChild<corvix::QueryWindowContentView*>();
    };
    int posts = 0;
    const auto id = platform::NotificationCenter::defaultCenter().addObserver(
        Preferences::DidChangeNotification, nullptr, nullptr, [&](const platform::Notification&) { ++posts; });

    auto* splitter = viewOf(first)->splitter();
    const auto sizes = splitter->sizes();
    // Gives the sidebar's width to the other pane and keeps the total, for example 200 and 600
    // become 0 and 800. setSizes does not emit splitterMoved, so the signal is sent by hand on the
    // next line.
    splitter->setSizes({0, sizes[0] + sizes[1]});
    emit splitter->splitterMoved(0, 1);  // as the user's drag reports it
    EXPECT_FALSE(Preferences::defaults().boolForKey(corvix::SidebarViewModel::kShowSidebarKey));
    // The setting and its notice are in place before any event is pumped, while the second window
    // is checked after the pump.
    EXPECT_EQ(posts, 1);
    pump();
    EXPECT_FALSE(second->windowContentController()->sidebarViewModel()->showSidebar());
    EXPECT_TRUE(viewOf(second)->sidebarTree()->isHidden());
    // A move that agrees with the setting writes and posts nothing.
    emit splitter->splitterMoved(0, 1);
    // The count stays at 1 because the sidebar is already hidden in the setting. Without this
    // rule, windows that adjust their splitters after a notice could keep setting off new ones.
    EXPECT_EQ(posts, 1);

    Preferences::defaults().set(corvix::SidebarViewModel::kShowSidebarKey, true);
    // Posted by hand so that both windows read the setting again.
    platform::NotificationCenter::defaultCenter().post(Preferences::DidChangeNotification);
    pump();
    EXPECT_FALSE(viewOf(second)->sidebarTree()->isHidden());
    // This window's sidebar was squeezed to width 0, not just hidden, so making it visible is not
    // enough; it must also get some width back.
    EXPECT_GT(viewOf(first)->splitter()->sizes().value(0), 0);
    platform::NotificationCenter::defaultCenter().removeObserver(id);
}

}  // namespace
}  // namespace quorvel::testing
