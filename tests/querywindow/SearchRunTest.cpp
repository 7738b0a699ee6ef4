// The search run of a window: a real SearchManager over a temporary folder, the
// buffering of result batches, type-ahead, history, stopping and the view choice.

#include "Corvix/commands/ImageClassifier.h"
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/core/Security.h"
#include "Corvix/querywindow/LocationPopupController.h"
#include "Corvix/querywindow/SearchArgumentsPopup.h"
#include "Corvix/results/views/ResultsItemModel.h"
#include "Corvix/results/views/ResultsOutlineViewVC.h"
#include "Corvix/search/SearchManager.h"
#include "tests/querywindow/QueryWindowTestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QShortcut>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

using corvix::Preferences;
using corvix::QueryWindowContentController;

namespace quorvel::testing {
namespace {

class SearchRun : public QueryWindowFixture {
protected:
    std::vector<std::string> shownNames() {
        std::vector<std::string> names;
        for (const auto& node : content().nodeModel()->displayItems()) names.push_back(node->fileURL().path());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string folderPath(const std::string& name) const { return (folder->path() / name).string(); }
};

// An engine that hands over each batch the test gives it, when it gets it, and
// ends only when told to: a long search at the test's pace.
class PacedEngine final : public corvix::SearchDataSource {
public:
    corvix::SearchResultSupplier type() const override { return corvix::SearchResultSupplier::fileSystem; }
    void search(const corvix::QueryContainer&, corvix::SearchDataSourceDelegate& handler) override {
        std::unique_lock lock(mutex_);
        while (true) {
            changed_.wait(lock, [this] { return stopped_ || finished_ || !waiting_.empty(); });
            if (stopped_) return;
            if (waiting_.empty()) return;  // finished, and everything handed over
            auto batch = std::move(waiting_.front());
            waiting_.pop_front();
            lock.unlock();
            handler.supplySearchResults(std::move(batch), *this);
            lock.lock();
        }
    }
    void searchShouldStop() override { change([this] { stopped_ = true; }); }
    std::string debugDescription() const override { return "PacedEngine"; }

    void deliver(std::vector<corvix::SearchResult> batch) {
        change([&] { waiting_.push_back(std::move(batch)); });
    }
    void finish() { change([this] { finished_ = true; }); }

private:
    template <class F>
    void change(F&& edit) {
        {
            std::lock_guard lock(mutex_);
            edit();
        }
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<corvix::SearchResult>> waiting_;
    bool finished_ = false;
    bool stopped_ = false;
};

TEST_F(SearchRun, ALongSearchShowsItsRowsAsItsBatchesArriveAndTheListGrowsWhileItRuns) {
    auto engine = std::make_shared<PacedEngine>();
    const auto registration = corvix::SearchManager::addFileSystemSearchEngine([engine] { return engine; });
    Preferences::defaults().set(QueryWindowContentController::kResultsViewStyleKey, 1);
    searchInFolder();
    typeQuery("paced");  // no item of the folder: every row comes from the paced engine
    content().queryTextFieldsVC()->returnPressed();
    ASSERT_TRUE(content().currentSearchManager());
    auto* list = dynamic_cast<corvix::ResultsOutlineViewVC*>(content().resultsOutlineViewVC()->widget());
    ASSERT_TRUE(list);
    const auto& listRows = list->itemModel();

    std::size_t delivered = 0;
    for (int batch = 1; batch <= 3; ++batch) {
        SCOPED_TRACE(batch);
        std::vector<corvix::SearchResult> results;
        for (int i = 0; i < 10; ++i) results.push_back(resultAt(folderPath("paced-" + std::to_string(delivered++) + ".txt")));
        engine->deliver(std::move(results));
        // The program's clock runs on while the window waits for the batch; its
        // flush check hands the batch to the list within half a second.
        ASSERT_TRUE(runUiUntil([&] {
            clock->advance(platform::Seconds(0.05));
            return listRows.rows().size() == delivered;
        })) << listRows.rows().size() << " rows";
        const auto* fields = content().queryTextFieldsVC();
        ASSERT_NE(fields, nullptr);
        EXPECT_TRUE(fields->showsSearchInProgress());
        EXPECT_TRUE(content().progressViewModel().searchInProgress());
        EXPECT_TRUE(content().showsResultsOutline());
        // The search's first results go at once, later ones at most every half second.
        EXPECT_LE(content().flushCount(), batch + 1) << "about one hand-over per batch";
    }
    EXPECT_EQ(listRows.rows().front()->displayName(), "paced-0.txt");

    engine->finish();
    ASSERT_TRUE(waitForSearchEnd());
    pump();
    EXPECT_EQ(listRows.rows().size(), delivered);
    EXPECT_EQ(content().progressViewModel().text().rfind("30 items found", 0), 0u) << content().progressViewModel().text();
}

// A search of a million results through the window's own publish path: rows
// show while it runs, however many it has found, and the list ends with all.
TEST_F(SearchRun, AMillionResultsShowTheirRowsWhileTheSearchRuns) {
    auto engine = std::make_shared<PacedEngine>();
    const auto registration = corvix::SearchManager::addFileSystemSearchEngine([engine] { return engine; });
    Preferences::defaults().set(QueryWindowContentController::kResultsViewStyleKey, 1);
    searchInFolder();
    typeQuery("paced");
    content().queryTextFieldsVC()->returnPressed();
    auto* list = dynamic_cast<corvix::ResultsOutlineViewVC*>(content().resultsOutlineViewVC()->widget());
    ASSERT_TRUE(list);
    const auto& listRows = list->itemModel();

    constexpr std::size_t kResults = 1'000'000;
    constexpr std::size_t kBatch = 50'000;
    const std::string prefix = folderPath("paced-");
    std::size_t delivered = 0;
    while (delivered < kResults) {
        std::vector<corvix::SearchResult> results;
        results.reserve(kBatch);
        for (std::size_t i = 0; i < kBatch; ++i) results.push_back(resultAt(prefix + std::to_string(delivered++) + ".txt"));
        engine->deliver(std::move(results));
        // Each batch waits until the list has grown past the one before: the
        // rows stream, they do not wait for the end of the search.
        const std::size_t before = listRows.rows().size();
        ASSERT_TRUE(runUiUntil([&] {
            clock->advance(platform::Seconds(0.05));
            return listRows.rows().size() > before;
        }, platform::Seconds(120))) << delivered << " delivered, " << listRows.rows().size() << " shown";
        ASSERT_TRUE(queryField().showsSearchInProgress());
    }
    engine->finish();
    ASSERT_TRUE(runUiUntil([&] { return !queryField().showsSearchInProgress(); }, platform::Seconds(120)));
    ASSERT_TRUE(runUiUntil([&] { return listRows.rows().size() == kResults; }, platform::Seconds(120)))
        << listRows.rows().size();
    // In name order: "paced-0.txt", "paced-1.txt", "paced-10.txt", ...
    EXPECT_EQ(listRows.rows().front()->displayName(), "paced-0.txt");
}

TEST_F(SearchRun, ReturnRunsTheQueryOverTheChosenFolderAndShowsItsResults) {
    searchInFolder();
    typeQuery("invoice");
    content().queryTextFieldsVC()->returnPressed();
    ASSERT_TRUE(content().currentSearchManager());
    EXPECT_TRUE(queryField().showsSearchInProgress());
    EXPECT_EQ(window->window()->windowTitle().toStdString(), "Find “invoice”");
    ASSERT_TRUE(waitForSearchEnd());
    ASSERT_TRUE(runUiUntil([&] { return content().nodeModel()->displayItems().size() == 6; }));
    std::vector<std::string> expected{folderPath("invoice-1.txt"), folderPath("invoice-2.txt"), folderPath("invoice-3.txt"),
                                      folderPath("invoice-4.txt"), folderPath("invoice-5.txt"), folderPath("invoices")};
    EXPECT_EQ(shownNames(), expected);
    // The clock stood still: the first results at once, the rest at the end.
    EXPECT_GE(content().flushCount(), 1);
    EXPECT_LE(content().flushCount(), 2);
    EXPECT_EQ(content().progressViewModel().searchManagerProgress().numberOfResultsReturned, 6);
    EXPECT_FALSE(content().progressViewModel().searchInProgress());
    EXPECT_EQ(content().progressViewModel().text().rfind("6 items found", 0), 0u) << content().progressViewModel().text();
    // Return records the text at once.
    EXPECT_EQ(historyQueries(), std::vector<std::string>{"invoice"});
    EXPECT_EQ(content().currentSearch().queryString, "invoice");
    EXPECT_TRUE(content().currentSearch().dirty);
}

// The window's status line ends with the files whose contents could not be
// read, and why, when the search's engines counted some.
TEST_F(SearchRun, TheEndOfASearchTellsTheFilesThatCouldNotBeRead) {
    searchInFolder();
    typeQuery("nothing-matches-this");
    content().doSearch();
    const auto manager = content().currentSearchManager();
    ASSERT_TRUE(manager);
    // Before the main queue runs again: the end of the search cannot have been told yet.
    manager->supplyFileNotRead("Permission denied");
    manager->supplyFileNotRead("No such file or directory");
    ASSERT_TRUE(waitForSearchEnd());
    const std::string text = content().progressViewModel().text();
    EXPECT_EQ(text.rfind("No items found.", 0), 0u) << text;
    EXPECT_NE(text.find("Search complete. 2 files could not be read: Permission denied."), std::string::npos) << text;
    EXPECT_TRUE(content().progressViewModel().showsError());
}

TEST_F(SearchRun, BatchesReachTheModelOnlyWhenMoreThanHalfASecondHasPassed) {
    searchInFolder();
    typeQuery("nothing-matches-this");
    content().doSearch();
    ASSERT_TRUE(content().currentSearchManager());
    const auto& query = *content().currentParsedQuery();
    // Nothing is delivered from the manager until the main queue runs: these are the only batches.
    // A search's first batch is shown at once.
    content().searchManagerFoundItems({resultAt(folderPath("invoice-1.txt"))}, query);
    EXPECT_EQ(content().flushCount(), 1);
    clock->advance(platform::Seconds(0.5));
    content().searchManagerFoundItems({resultAt(folderPath("invoice-2.txt"))}, query);
    EXPECT_EQ(content().flushCount(), 1) << "exactly half a second is not yet due";
    clock->advance(platform::Seconds(0.01));
    content().searchManagerFoundItems({resultAt(folderPath("invoice-3.txt"))}, query);
    EXPECT_EQ(content().flushCount(), 2);
    // A batch right after a flush waits for the repeating check.
    content().searchManagerFoundItems({resultAt(folderPath("invoice-4.txt"))}, query);
    EXPECT_EQ(content().flushCount(), 2);
    ASSERT_TRUE(waitForSearchEnd());
    // The end of the search hands over the rest.
    ASSERT_TRUE(runUiUntil([&] { return content().nodeModel()->displayItems().size() == 4; }));
    EXPECT_EQ(content().flushCount(), 3);
}

TEST_F(SearchRun, CancellingDropsBufferedResultsAndSaysTheSearchStopped) {
    searchInFolder();
    typeQuery("nothing-matches-this");
    content().doSearch();
    const auto& query = *content().currentParsedQuery();
    content().searchManagerFoundItems({resultAt(folderPath("invoice-1.txt"))}, query);  // shown at once
    content().searchManagerFoundItems({resultAt(folderPath("invoice-2.txt"))}, query);  // buffered
    content().cancel(false);
    ASSERT_TRUE(waitForSearchEnd());
    pump();
    EXPECT_EQ(content().flushCount(), 1);
    for (const auto& row : content().nodeModel()->displayItems()) EXPECT_EQ(row->displayName(), "invoice-1.txt");
    EXPECT_EQ(content().progressViewModel().text().rfind("Stopped", 0), 0u) << content().progressViewModel().text();
}

// Escape while a menu of the window is open: offscreen the menu takes the
// key; under X the window keeps the focus and its Escape shortcut fires too.
// Either way the menu closes and the search goes on.
TEST_F(SearchRun, EscapeThatClosesAMenuLeavesTheSearchRunningAndTheNextStopsIt) {
    auto engine = std::make_shared<PacedEngine>();
    const auto registration = corvix::SearchManager::addFileSystemSearchEngine([engine] { return engine; });
    searchInFolder();
    typeQuery("paced");
    content().queryTextFieldsVC()->returnPressed();
    const auto manager = content().currentSearchManager();
    ASSERT_TRUE(manager);
    engine->deliver({resultAt(folderPath("paced-1.txt"))});
    ASSERT_TRUE(runUiUntil([&] { return content().nodeModel()->displayCount() == 1; }));
    auto* shown = window->window();
    shown->show();
    shown->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
    content().queryTextFieldsVC()->lineEdit()->setFocus();

    QMenu menu(shown);
    menu.addAction(QStringLiteral("Bring All to Front"));
    auto* escape = shown->findChild<QShortcut*>(QStringLiteral("escapeShortcut"));
    ASSERT_TRUE(escape);
    for (const bool shortcutFires : {false, true}) {
        SCOPED_TRACE(shortcutFires ? "the window's shortcut fires" : "the menu takes the key");
        menu.popup(shown->mapToGlobal(QPoint(20, 20)));
        ASSERT_TRUE(runUiUntil([&] { return QApplication::activePopupWidget() == &menu; }));
        if (shortcutFires) emit escape->activated();
        else QTest::keyClick(shown->windowHandle(), Qt::Key_Escape);
        pump();
        EXPECT_FALSE(menu.isVisible());
        EXPECT_FALSE(manager->shouldStop());
        EXPECT_TRUE(queryField().showsSearchInProgress());
    }
    engine->deliver({resultAt(folderPath("paced-2.txt"))});
    EXPECT_TRUE(runUiUntil([&] {
        clock->advance(platform::Seconds(0.05));
        return content().nodeModel()->displayCount() == 2;
    })) << "the search goes on after the menu closed";

    // With no menu open, Escape stops the search, which says it stopped.
    QTest::keyClick(shown->windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(manager->shouldStop());
    ASSERT_TRUE(waitForSearchEnd());
    pump();
    const std::string text = content().progressViewModel().text();
    EXPECT_EQ(text.rfind("Stopped: 2 items found.", 0), 0u) << text;
    EXPECT_EQ(text.find("Search complete"), std::string::npos) << text;
    engine->finish();
}

TEST_F(SearchRun, EverySecondStopFromTheKeyboardFocusesTheQueryField) {
    searchInFolder();
    typeQuery("invoice");
    auto* field = queryField().lineEdit();
    window->window()->activateWindow();
    content().resultsOutlineViewVC()->widget()->setFocus();
    field->clearFocus();
    content().cancel(true);
    content().cancel(false);  // the mouse is not counted
    EXPECT_FALSE(field->hasFocus());
    content().cancel(true);
    pump();
    EXPECT_TRUE(field->hasFocus());
}

TEST_F(SearchRun, TypeAheadSearchesOnce066SecondsAfterTheLastKeystroke) {
    Preferences::defaults().set(corvix::QueryTextFieldsVC::kStartSearchesAutomaticallyKey, true);
    searchInFolder();
    for (const char* text : {"i", "in", "inv"}) {
        typeQuery(text);
        advance(0.6);
        EXPECT_FALSE(content().currentSearchManager()) << "searched before typing stopped, at " << text;
    }
    advance(0.1);
    ASSERT_TRUE(content().currentSearchManager());
    EXPECT_EQ(content().currentParsedQuery()->baseString(), "inv");
}

TEST_F(SearchRun, WithoutTypeAheadAnEditOnlyStopsTheSearch) {
    searchInFolder();
    typeQuery("invoice");
    content().doSearch();
    const auto running = content().currentSearchManager();
    typeQuery("invoices");
    EXPECT_TRUE(running->shouldStop());
    advance(1);
    EXPECT_EQ(content().currentSearchManager(), running) << "no new search without type-ahead";
}

TEST_F(SearchRun, TheHistoryGetsOnlyAQueryNoOtherSearchFollowedWithinFiveSeconds) {
    searchInFolder();
    auto second = openWindow();
    auto& other = *second->windowContentController();
    searchInFolder(other);

    typeQuery("first");
    content().doSearch();
    advance(3);
    other.queryTextFieldsVC()->setStringValue("second", true);
    advance(4.9);
    EXPECT_TRUE(historyQueries().empty());
    advance(0.2);
    EXPECT_EQ(historyQueries(), std::vector<std::string>{"second"});
}

TEST_F(SearchRun, ANewSearchStopsTheOldOneWhoseEndIsNoLongerHeard) {
    searchInFolder();
    typeQuery("invoice");
    content().doSearch();
    const auto first = content().currentSearchManager();
    content().doSearch();
    const auto second = content().currentSearchManager();
    ASSERT_NE(first, second);
    EXPECT_TRUE(first->shouldStop());
    EXPECT_FALSE(second->shouldStop());
    ASSERT_TRUE(waitForSearchEnd());
    ASSERT_TRUE(runUiUntil([&] { return content().nodeModel()->displayItems().size() == 6; }));
    // The clock stood still: the new search's first batch at once, any others at its end.
    EXPECT_GE(content().flushCount(), 1);
    EXPECT_LE(content().flushCount(), 2);
}

TEST_F(SearchRun, QueriesThatDoNotSearch) {
    searchInFolder();
    struct Case {
        const char* text;
        bool clearsWindow;
    } cases[] = {
        {"", true},             // empty: cleared, nothing runs
        {"  /tmp/x", false},    // a folder path: listed, not searched
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.text);
        typeQuery(testCase.text);
        content().doSearch();
        EXPECT_FALSE(content().currentSearchManager());
        EXPECT_FALSE(queryField().showsSearchInProgress());
        ASSERT_TRUE(content().currentParsedQuery());
        EXPECT_EQ(content().currentParsedQuery()->baseString(), testCase.text);
        if (testCase.clearsWindow) {
            // Style automatic: the (empty) grid replaces the examples.
            EXPECT_TRUE(content().showsResultsCollection());
            EXPECT_FALSE(content().showsExamples());
        }
    }
}

// No image classifier is installed here: the image test is marked in the
// field and the status line says why, and nothing is searched, so neither an
// empty list nor every file of the folder reads as the answer.
TEST_F(SearchRun, AnImageTestWithoutAClassifierIsReportedAndNotSearched) {
    searchInFolder();
    for (const std::string text : {"invoice : image is dog", "invoice : image excludes dog"}) {
        SCOPED_TRACE(text);
        typeQuery(text);
        content().doSearch();
        pump();
        EXPECT_FALSE(content().currentSearchManager());
        EXPECT_TRUE(content().nodeModel()->displayItems().empty());
        EXPECT_TRUE(content().progressViewModel().showsError());
        EXPECT_EQ(content().progressViewModel().text(), corvix::kImageRecognitionUnavailable);
        const auto query = content().currentParsedQuery();
        ASSERT_TRUE(query);
        const auto marked = query->wordRangesUnavailableCommands();
        ASSERT_EQ(marked.size(), 3u);
        EXPECT_EQ(marked.front().location, text.find("image"));
        bool markedAsError = false;
        for (const auto& span : query->styleQueryString(false)) {
            markedAsError = markedAsError || (span.role == corvix::QueryTextRole::error &&
                                              span.range.location == marked.front().location);
        }
        EXPECT_TRUE(markedAsError);
    }
}

// A folder chosen in the chooser is remembered; when it cannot be read later
// the search says so instead of showing an empty list.
TEST_F(SearchRun, AChosenFolderThatCannotBeReadAnyMoreIsReported) {
    // What earlier tests chose is remembered in memory beyond their settings files.
    corvix::Security::shared() = corvix::Security();
    const auto chosen = folder->makeFolder("chosen");
    folder->write("chosen/invoice-9.txt", "x");
    auto* popup = content().searchLocationVC();
    popup->folderChooser = [&](const platform::ChooserCheckBox*) { return std::vector<std::string>{chosen.string()}; };
    const int before = popup->completedRebuilds();
    ASSERT_TRUE(popup->chooseLocation());
    waitForRebuild(*popup, before);
    const auto stored = Preferences::defaults().arrayForKey(corvix::Security::kBookmarksKey);
    ASSERT_TRUE(stored);
    bool remembered = false;
    for (const auto& blob : *stored) {
        if (const auto* data = blob.get<platform::Data>()) remembered = remembered || platform::stringFromData(*data) == chosen.string();
    }
    EXPECT_TRUE(remembered) << "the chosen folder is remembered";

    const bool root = ::geteuid() == 0;  // root reads a folder of mode 0 all the same
    if (root) {
        std::filesystem::remove_all(chosen);
    } else {
        ::chmod(chosen.c_str(), 0);
    }
    typeQuery("invoice");
    content().doSearch();
    pump();
    EXPECT_FALSE(content().currentSearchManager());
    EXPECT_TRUE(content().progressViewModel().showsError());
    const std::string said = content().progressViewModel().text();
    EXPECT_EQ(said.rfind("Quorvel cannot search \u201c" + chosen.string() + "\u201d: ", 0), 0u) << said;
    if (!root) ::chmod(chosen.c_str(), 0700);
}

TEST_F(SearchRun, WithoutALocationTheWindowWaitsAndRetriesOncePerWindow) {
    auto* popup = content().searchLocationVC();
    popup->setCurrentIndex(popup->findText(corvix::LocationPopupController::kChooseTitle));
    typeQuery("invoice");
    // Each retry shows the waiting text again; the spinner of the rows' detail
    // checks comes and goes meanwhile and is not counted. The model keeps its
    // observers as long as it lives, longer than this test's locals.
    struct Count {
        int notices = 0;
        bool spinning = false;
    };
    const auto counted = std::make_shared<Count>();
    auto& model = content().progressViewModel();
    model.addObserver([counted, &model = std::as_const(model)] {
        if (model.isSpinning() == counted->spinning &&
            model.text() == QueryWindowContentController::kWaitingForDiskText) {
            ++counted->notices;
        }
        counted->spinning = model.isSpinning();
    });
    const int& notices = counted->notices;
    for (int i = 0; i < 3; ++i) content().doSearch();
    EXPECT_EQ(content().progressViewModel().text(), QueryWindowContentController::kWaitingForDiskText);
    EXPECT_EQ(notices, 3);
    EXPECT_FALSE(content().currentSearchManager());
    advance(5.1);
    EXPECT_EQ(notices, 4) << "each press of Return must not start a retry chain of its own";
    // A place chosen meanwhile: the next retry searches.
    searchInFolder();
    advance(5.1);
    EXPECT_TRUE(content().currentSearchManager());
}

TEST_F(SearchRun, ClosingTheWindowEndsItsRetriesAndItsSearch) {
    auto* popup = content().searchLocationVC();
    popup->setCurrentIndex(popup->findText(corvix::LocationPopupController::kChooseTitle));
    typeQuery("invoice");
    content().doSearch();
    std::weak_ptr<QueryWindowContentController> controller = window->windowContentController();
    window->window()->close();
    window.reset();
    pump();
    EXPECT_TRUE(controller.expired()) << "a pending retry must not keep a closed window alive";
    advance(6);
}

TEST_F(SearchRun, TheResultsViewFollowsTheStyle) {
    auto& run = content();
    const int cells = run.resultsCollectionVC()->maxVisibleItems();
    ASSERT_GT(cells, 0);
    struct Case {
        int style;
        std::int64_t results;
        bool grid;
        bool list;
    } cases[] = {
        {0, 1000, true, false}, {1, 1, false, true}, {2, cells, true, false}, {2, cells + 1, false, true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.style);
        Preferences::defaults().set(QueryWindowContentController::kResultsViewStyleKey, testCase.style);
        run.prepareResultsView(testCase.results);
        EXPECT_EQ(run.showsResultsCollection(), testCase.grid);
        EXPECT_EQ(run.showsResultsOutline(), testCase.list);
        EXPECT_FALSE(run.showsExamples());
    }
    // An unknown style changes nothing while results arrive...
    Preferences::defaults().set(QueryWindowContentController::kResultsViewStyleKey, 7);
    run.prepareResultsView(1);
    EXPECT_TRUE(run.showsResultsOutline());
    // ...and reads as automatic when a search starts.
    EXPECT_EQ(Preferences::resultsViewStyle(), Preferences::ResultsViewStyle::automatic);
}

TEST_F(SearchRun, WithStyleListTheExamplesStayUntilResultsArrive) {
    Preferences::defaults().set(QueryWindowContentController::kResultsViewStyleKey, 1);
    searchInFolder();
    typeQuery("nothing-matches-this");
    content().doSearch();
    EXPECT_TRUE(content().showsExamples());
    ASSERT_TRUE(waitForSearchEnd());
    EXPECT_TRUE(content().showsExamples()) << "a search that found nothing leaves them";
    EXPECT_EQ(window->window()->findChild<corvix::QueryWindowContentView*>()->visibleResultsPage(), "examples");
    typeQuery("invoice");
    content().doSearch();
    ASSERT_TRUE(waitForSearchEnd());
    EXPECT_TRUE(content().showsResultsOutline());
    EXPECT_EQ(window->window()->findChild<corvix::QueryWindowContentView*>()->visibleResultsPage(), "resultsOutline");
}

// The status line claims nothing that did not happen: no search before the
// first, the rows on screen once a search has ended (stopped, or with rows
// taken out since), and a query with nothing it understood says so.
TEST_F(SearchRun, TheStatusLineTellsWhatTheWindowShows) {
    searchInFolder();
    const auto& status = content().progressViewModel();
    pump();
    EXPECT_EQ(status.text(), "") << "a fresh window has searched nothing";

    typeQuery(": size > banana");
    content().doSearch();
    EXPECT_FALSE(content().currentSearchManager());
    EXPECT_EQ(status.text().rfind("Not understood: “", 0), 0u) << status.text();
    EXPECT_NE(status.text().find("banana"), std::string::npos) << status.text();
    EXPECT_TRUE(status.showsError());

    typeQuery("invoice");
    content().doSearch();
    ASSERT_TRUE(waitForSearchEnd());
    ASSERT_TRUE(runUiUntil([&] { return content().nodeModel()->displayItems().size() == 6; }));
    pump();
    EXPECT_EQ(status.text().rfind("6 items found.", 0), 0u) << status.text();
    EXPECT_FALSE(status.showsError());
    // A row that leaves the list (moved to the trash, deleted) leaves the count.
    content().nodeModel()->removeNodes({content().nodeModel()->displayItems().front()});
    ASSERT_TRUE(runUiUntil([&] { return content().nodeModel()->displayItems().size() == 5; }));
    pump();
    EXPECT_EQ(status.text().rfind("5 items found.", 0), 0u) << status.text();

    // Stopped with a row on screen: the row is counted. The engine ends only when stopped.
    auto engine = std::make_shared<PacedEngine>();
    const auto registration = corvix::SearchManager::addFileSystemSearchEngine([engine] { return engine; });
    typeQuery("paced");
    content().doSearch();
    engine->deliver({resultAt(folderPath("paced-row.txt"))});
    ASSERT_TRUE(runUiUntil([&] {
        clock->advance(platform::Seconds(0.05));
        return content().nodeModel()->displayItems().size() == 1;
    }));
    content().cancel(false);
    ASSERT_TRUE(waitForSearchEnd());
    pump();
    EXPECT_EQ(status.text().rfind("Stopped: 1 item found.", 0), 0u) << status.text();
}

// A query partly understood is run on what was understood, and the status line
// tells the rest; one not understood at all runs nothing. Either way the title
// names the query run, not the last search.
TEST_F(SearchRun, TheStatusLineAndTitleTellTheQueryRunAndWhatOfItWasNotUnderstood) {
    searchInFolder();
    const auto& status = content().progressViewModel();
    const auto title = [&] { return window->window()->windowTitle().toStdString(); };
    typeQuery("invoice");
    content().doSearch();
    ASSERT_TRUE(waitForSearchEnd());
    EXPECT_EQ(title(), "Find “invoice”");

    typeQuery(": size > banana");
    content().doSearch();
    EXPECT_FALSE(content().currentSearchManager());
    EXPECT_EQ(status.text(), "Not understood: “size > banana”");
    EXPECT_EQ(title(), "Find “: size > banana”");

    typeQuery("invoice : size > banana");
    content().doSearch();
    ASSERT_TRUE(content().currentSearchManager());
    EXPECT_EQ(title(), "Find “invoice : size > banana”");
    ASSERT_TRUE(waitForSearchEnd());
    ASSERT_TRUE(runUiUntil([&] { return content().nodeModel()->displayItems().size() == 6; }));
    pump();
    const std::string said = "Not understood: “size > banana”";
    EXPECT_EQ(status.text().rfind("6 items found.", 0), 0u) << status.text();
    ASSERT_GE(status.text().size(), said.size());
    EXPECT_EQ(status.text().substr(status.text().size() - said.size()), said) << status.text();
    EXPECT_TRUE(status.showsError());

    // A query understood whole says nothing of the kind.
    typeQuery("invoice");
    content().doSearch();
    ASSERT_TRUE(waitForSearchEnd());
    pump();
    EXPECT_EQ(status.text().find("Not understood"), std::string::npos) << status.text();
    EXPECT_FALSE(status.showsError());
    EXPECT_EQ(title(), "Find “invoice”");
}

TEST_F(SearchRun, AnInvalidQueryReportIsShownOnTheStatusLine) {
    content().searchInvalidQuery();
    content().searchInvalidQuery();
    EXPECT_EQ(content().progressViewModel().text(), "Invalid Query Text");
    EXPECT_TRUE(content().progressViewModel().showsError());
    EXPECT_EQ(content().progressViewModel().totalErrorCount(), 2);
}

TEST_F(SearchRun, SoundAlikeAndLocationGoIntoTheQuery) {
    searchInFolder();
    content().searchArgumentsPopupVC()->setSoundexOn(true);
    typeQuery("invoice");
    content().doSearch();
    ASSERT_TRUE(content().currentParsedQuery());
    EXPECT_TRUE(content().currentParsedQuery()->soundex());
    ASSERT_TRUE(content().currentParsedQuery()->whereLocation());
    EXPECT_EQ(content().currentParsedQuery()->whereLocation()->locationURLs().front().path(), folder->path().string());
    ASSERT_TRUE(waitForSearchEnd());
}

}  // namespace
}  // namespace quorvel::testing
