// Search windows: numbering, placing, reuse, closing, the per-window registry,
// the toolbar and the Columns and View menus.

#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/querywindow/ColumnVisibility.h"
#include "Corvix/querywindow/QueryWindowContentView.h"
#include "Corvix/querywindow/LeakDetector.h"
#include "Corvix/querywindow/MyEnvironment.h"
#include "Corvix/querywindow/ViewMenuController.h"
#include "Corvix/results/Column.h"
#include "Corvix/search/SearchManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/querywindow/QueryWindowTestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QScreen>
#include <QSplitter>
#include <QTreeWidget>

using corvix::MyEnvironment;
using corvix::Preferences;
using corvix::QueryWindowController;

namespace quorvel::testing {
namespace {

class QueryWindows : public QueryWindowFixture {};

TEST_F(QueryWindows, TitlesAreNumberedAndNumbersAreNeverReused) {
    closeAllWindows();
    const int before = QueryWindowController::nextWindowDisplayNumber();
    auto first = openWindow();
    auto second = openWindow();
    auto expectedTitle = [](int number) { return number < 2 ? QString("Find") : QString("Find #%1").arg(number); };
    EXPECT_EQ(first->window()->windowTitle(), expectedTitle(before + 1));
    EXPECT_EQ(second->window()->windowTitle(), expectedTitle(before + 2));
    first.reset();
    second.reset();
    closeAllWindows();
    EXPECT_TRUE(QueryWindowController::allQueryWindows().empty());
    auto third = openWindow();
    EXPECT_EQ(third->window()->windowTitle(), QString("Find #%1").arg(before + 3));
}

TEST_F(QueryWindows, ASecondWindowTakesTheFirstOnesSizeAndSits40PointsRightAndBelow) {
    auto first = openWindow();
    first->window()->setGeometry(100, 100, 500, 400);
    pump();
    auto second = openWindow();
    EXPECT_EQ(second->window()->size(), first->window()->size());
    EXPECT_EQ(second->window()->x(), first->window()->x() + 40);
    EXPECT_EQ(second->window()->y(), first->window()->y() + 40);

    // Near the bottom-right corner of the visible area it stays on it.
    const QRect visible = first->window()->screen()->availableGeometry();
    first->window()->move(visible.right() - 450, visible.bottom() - 350);
    pump();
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
    QApplication::setActiveWindow(nullptr);
    EXPECT_EQ(QueryWindowController::newQueryWindowIfNoneCurrentlyOpen(false), made);
    QApplication::setActiveWindow(second->window());
    EXPECT_EQ(QueryWindowController::newQueryWindowIfNoneCurrentlyOpen(false), second);
    EXPECT_EQ(QueryWindowController::allQueryWindows().size(), 2u);
}

TEST_F(QueryWindows, ATextRequestOpensAWindowWhenNoneIsOpenAndSearches) {
    closeAllWindows();
    QueryWindowController::searchForText("invoice");
    ASSERT_EQ(QueryWindowController::allQueryWindows().size(), 1u);
    auto& opened = *QueryWindowController::allQueryWindows().front()->windowContentController();
    auto* field = opened.queryTextFieldsVC();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->stringValue(), "invoice");
    EXPECT_TRUE(opened.currentSearchManager());
    runUiUntil([&] { return !field->showsSearchInProgress(); });
}

TEST_F(QueryWindows, ClosingCancelsTheSearchAndForgetsTheWindow) {
    searchInFolder();
    typeQuery("invoice");
    content().doSearch();
    const auto running = content().currentSearchManager();
    QWidget* shownIn = window->window();
    EXPECT_TRUE(MyEnvironment::hasEntry(shownIn));
    EXPECT_EQ(MyEnvironment::get<corvix::ProgressViewModel*>(shownIn, "progressViewModel"), &content().progressViewModel());
    EXPECT_FALSE(MyEnvironment::get<int>(shownIn, "progressViewModel")) << "a value of another type gives none";
    EXPECT_FALSE(MyEnvironment::get<int>(shownIn, "noSuchKey"));

    std::weak_ptr<corvix::QueryWindowContentController> controller = window->windowContentController();
    shownIn->close();
    window.reset();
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
    openWindow();
    QueryWindowController::releaseAllWindows();
    EXPECT_TRUE(QueryWindowController::allQueryWindows().empty());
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
    freed.reset();
    advance(4.9);
    EXPECT_TRUE(leaks.empty());
    advance(0.2);
    EXPECT_EQ(leaks, std::vector<std::string>{"kept"});
}

TEST_F(QueryWindows, TheToolbarHasTheDefaultItemsInOrder) {
    content();
    std::vector<std::string> shown;
    for (auto* action : window->toolbar()->actions()) shown.push_back(action->objectName().toStdString());
    EXPECT_EQ(shown, QueryWindowController::toolbarDefaultItemIdentifiers());
    // Hover previews: the item's image follows the setting.
    EXPECT_EQ(window->toolbarItem("hover")->property("symbolName").toString(), "photo.artframe");
    window->toggleHoverPreviewsAction();
    EXPECT_TRUE(Preferences::defaults().boolForKey(QueryWindowController::kHoverPreviewsKey));
    EXPECT_EQ(window->toolbarItem("hover")->property("symbolName").toString(), "photo.fill");
}

TEST_F(QueryWindows, ColumnItemsToggleTheListsOwnColumnsAndTellEveryone) {
    content();
    // Every identifier names a column of the result list.
    for (const auto& [title, identifier] : corvix::columnVisibilityMenuItems()) {
        EXPECT_TRUE(corvix::columnNamed(identifier)) << title << " -> " << identifier;
    }
    QAction* modified = nullptr;
    for (auto* action : window->columnsMenu()->actions()) {
        if (action->text() == "Date Modified") modified = action;
    }
    ASSERT_TRUE(modified);
    EXPECT_EQ(modified->objectName(), "modDate");
    int posts = 0;
    const auto id = platform::NotificationCenter::defaultCenter().addObserver(
        Preferences::DidChangeNotification, nullptr, nullptr, [&](const platform::Notification&) { ++posts; });
    const bool before = Preferences::defaults().boolForKey("modDateIsVisible");
    modified->trigger();
    EXPECT_EQ(Preferences::defaults().boolForKey("modDateIsVisible"), !before);
    EXPECT_EQ(modified->isChecked(), !before);
    EXPECT_EQ(posts, 0) << "the notice follows a moment later";
    advance(0.02);
    EXPECT_EQ(posts, 1);
    platform::NotificationCenter::defaultCenter().removeObserver(id);
}

TEST_F(QueryWindows, TheViewMenuChecksTheStyleAndTheSortColumn) {
    content();
    auto& menu = *window->viewMenu();
    auto checked = [&menu] {
        std::vector<std::string> titles;
        for (auto* action : menu.actions()) {
            if (action->isChecked()) titles.push_back(action->text().toStdString());
        }
        return titles;
    };
    Preferences::defaults().set("resultsViewStyle", 7);  // out of range reads as automatic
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
    EXPECT_EQ(Preferences::defaults().integerForKey("resultsViewStyle"), 1);
    EXPECT_TRUE(run.showsResultsOutline());
    run.viewAsIconsAction();
    EXPECT_EQ(Preferences::defaults().integerForKey("resultsViewStyle"), 0);
    EXPECT_TRUE(run.showsResultsCollection());
    run.viewAsAutomaticAction();  // an empty list fits the grid
    EXPECT_EQ(Preferences::defaults().integerForKey("resultsViewStyle"), 2);
    EXPECT_TRUE(run.showsResultsCollection());
}

TEST_F(QueryWindows, ANewWindowShowsTheExamples) {
    auto& run = content();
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
    auto viewOf = [](const std::shared_ptr<QueryWindowController>& controller) {
        return controller->window()->findChild<corvix::QueryWindowContentView*>();
    };
    int posts = 0;
    const auto id = platform::NotificationCenter::defaultCenter().addObserver(
        Preferences::DidChangeNotification, nullptr, nullptr, [&](const platform::Notification&) { ++posts; });

    auto* splitter = viewOf(first)->splitter();
    const auto sizes = splitter->sizes();
    splitter->setSizes({0, sizes[0] + sizes[1]});
    emit splitter->splitterMoved(0, 1);  // as the user's drag reports it
    EXPECT_FALSE(Preferences::defaults().boolForKey(corvix::SidebarViewModel::kShowSidebarKey));
    EXPECT_EQ(posts, 1);
    pump();
    EXPECT_FALSE(second->windowContentController()->sidebarViewModel()->showSidebar());
    EXPECT_TRUE(viewOf(second)->sidebarTree()->isHidden());
    // A move that agrees with the setting writes and posts nothing.
    emit splitter->splitterMoved(0, 1);
    EXPECT_EQ(posts, 1);

    Preferences::defaults().set(corvix::SidebarViewModel::kShowSidebarKey, true);
    platform::NotificationCenter::defaultCenter().post(Preferences::DidChangeNotification);
    pump();
    EXPECT_FALSE(viewOf(second)->sidebarTree()->isHidden());
    EXPECT_GT(viewOf(first)->splitter()->sizes().value(0), 0);
    platform::NotificationCenter::defaultCenter().removeObserver(id);
}

}  // namespace
}  // namespace quorvel::testing
