// The status line's sentences, in an English locale, and its view.

#include "Corvix/results/views/ProgressStatusView.h"
#include "Corvix/results/views/ProgressViewModel.h"
#include "Corvix/search/FileSystemSearch.h"
#include "Corvix/search/SearchManager.h"
#include "platform/foundation/MainRunLoop.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <thread>

using corvix::ProgressViewModel;
using corvix::SearchManagerProgress;
using quorvel::testing::processUiEvents;

namespace {

// Feeds the model the notifications that a search would send and reads back the sentence it
// builds. The helpers run the pending UI events after a start or new counters, and the tests do
// the same after an end, before text() is read. The file being read, the selection and the number
// of rows shown are checked straight after their calls.
class StatusLineTest : public ::testing::Test {
protected:
    StatusLineTest() {
        quorvel::testing::uiApplication();
        UErrorCode status = U_ZERO_ERROR;
        // The grouping of numbers, as in "1,234", follows the locale, so the default is set before
        // the model is made. It applies to the whole process.
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        model = ProgressViewModel::make();
    }
    void begin() {
        model->searchesWillBeginNotification();
        processUiEvents();
    }
    // The arguments go into SearchManagerProgress by position, so their order here must match the
    // order of its fields.
    void progress(std::int64_t found, std::int64_t folders, std::int64_t files, std::int64_t queued) {
        model->searchManagerProgress(SearchManagerProgress{found, folders, files, queued});
        processUiEvents();
    }
    std::shared_ptr<ProgressViewModel> model;
};

TEST_F(StatusLineTest, RunningSearchSentences) {
    EXPECT_EQ(model->text(), "");
    EXPECT_FALSE(model->showsError());
    EXPECT_FALSE(model->isSpinning());
    begin();
    EXPECT_EQ(model->text(), "Searching...");
    // The counters are found, folders, files, queued. A zero count is left out, except that zero
    // items reads "No items found", and a count of one takes the singular. A queue of 5 is told in
    // place of the 80 folders, while a queue of 1 is not told and the folders return.
    const struct {
        SearchManagerProgress counters;
        const char* text;
    } cases[] = {
        {{0, 0, 0, 0}, "No items found. Search Continues..."},
        {{1, 0, 0, 0}, "1 item found. Search Continues..."},
        {{1234, 3310, 0, 0}, "1,234 items found. 3,310 folders searched. Search Continues..."},
        {{1, 1, 0, 0}, "1 item found. 1 folder searched. Search Continues..."},
        {{2, 80, 0, 5}, "2 items found. 5 queued. Search Continues..."},
        {{2, 80, 0, 1}, "2 items found. 80 folders searched. Search Continues..."},
        {{12, 0, 40, 3}, "12 items found. 40 files searched. 3 queued. Search Continues..."},
        {{1, 0, 1, 0}, "1 item found. 1 file searched. Search Continues..."},
    };
    // The search is begun once, before the loop. Each set of counters replaces the one before it,
    // so nothing adds up from case to case.
    for (const auto& each : cases) {
        model->searchManagerProgress(each.counters);
        processUiEvents();
        EXPECT_EQ(model->text(), each.text);
    }
}

TEST_F(StatusLineTest, SearchingInsideAFile) {
    model->searchingInsideFile("early.pdf", true, 50);  // before the start: dropped
    EXPECT_EQ(model->text(), "");
    begin();
    progress(12, 0, 40, 3);
    // The file clause takes the place of "Search Continues..." and is set off by two spaces. A
    // percentage of 0, or one that is not a number, leaves just the file name, while others are
    // written with one decimal, so 100 becomes "100.0%".
    const struct {
        float percentage;
        const char* text;
    } cases[] = {
        {0, "12 items found. 40 files searched. 3 queued.  Searching Inside: Report.pdf..."},
        {42.6f, "12 items found. 40 files searched. 3 queued.  Searching Inside: Report.pdf... 42.6%"},
        {100, "12 items found. 40 files searched. 3 queued.  Searching Inside: Report.pdf... 100.0%"},
        {std::nanf(""), "12 items found. 40 files searched. 3 queued.  Searching Inside: Report.pdf..."},
    };
    for (const auto& each : cases) {
        model->searchingInsideFile("Report.pdf", true, each.percentage);
        EXPECT_EQ(model->text(), each.text);
    }
    // The false flag ends the clause, whatever the percentage says, and the usual ending returns.
    model->searchingInsideFile("Report.pdf", false, 100);
    EXPECT_EQ(model->text(), "12 items found. 40 files searched. 3 queued. Search Continues...");

    model->searchesSearchesHaveCompletedNotification();
    processUiEvents();
    // The files searched and the queue belong to the running search and go once it ends. No
    // folders were counted here, so nothing stands between the items and the ending.
    EXPECT_EQ(model->text(), "12 items found. Search complete.");
    model->searchingInsideFile("late.pdf", true, 10);  // after completion: dropped
    EXPECT_EQ(model->text(), "12 items found. Search complete.");
}

TEST_F(StatusLineTest, CompletionSelectionAndFolderListings) {
    begin();
    progress(1, 17, 0, 0);
    model->searchesSearchesHaveCompletedNotification();
    processUiEvents();
    EXPECT_EQ(model->text(), "1 item found. 17 folders searched. Search complete.");
    // Sizes use decimal units: 4,500,000 bytes are 4.5 MB, and 1000 bytes are 1 KB.
    model->updateSelectionSize(3, 4'500'000);
    EXPECT_EQ(model->text(), "1 item found. 17 folders searched. Search complete.  3 items selected. Total Size: 4.5 MB");
    model->updateSelectionSize(1234, 1000);
    // Unlike the number of items found, the number selected is written without grouping: 1234, not
    // 1,234.
    EXPECT_EQ(model->selectedFilesInfo(), "1234 items selected. Total Size: 1 KB");
    // One selected item is not worth a clause, so the text goes back to the search sentence alone.
    model->updateSelectionSize(1, 1000);
    EXPECT_EQ(model->text(), "1 item found. 17 folders searched. Search complete.");

    model->updateSelectionSize(2, 2000);
    // A folder listing puts its own count in place of the whole search sentence, while the
    // selection clause made above stays behind it. Zero takes the plural here, "0 items", and not
    // the "No items found" of a search.
    for (const auto& [count, text] : std::vector<std::pair<std::int64_t, std::string>>{
             {1, "1 item  2 items selected. Total Size: 2 KB"},
             {0, "0 items  2 items selected. Total Size: 2 KB"},
             {25000, "25,000 items  2 items selected. Total Size: 2 KB"}}) {
        model->setLiveDirectoryMode(count);
        processUiEvents();
        EXPECT_EQ(model->text(), text);
    }
    // clear() ends the listing but keeps the selection clause; the next start drops it.
    model->clear();
    EXPECT_EQ(model->text(), "");
    EXPECT_FALSE(model->liveDirectoryItemCount());
    EXPECT_FALSE(model->selectedFilesInfo().empty());
    begin();
    EXPECT_TRUE(model->selectedFilesInfo().empty());
}

// Before any search there is nothing to count; after one the rows shown are
// the count, stopped or not; while one runs, the engines' figure is.
TEST_F(StatusLineTest, TheCountFollowsTheRowsOnceTheSearchHasEnded) {
    model->updateSelectionSize(2, 2000);
    model->setShownResultCount(4);
    // The 4 rows shown are not mentioned, as no search has run. With nothing in front of it, the
    // selection clause also starts without the two separating spaces.
    EXPECT_EQ(model->text(), "2 items selected. Total Size: 2 KB");
    model->updateSelectionSize(0, 0);
    EXPECT_EQ(model->text(), "");

    // The engines report 3 items in all these cases, and the line ends with the number of rows
    // instead. In the second case 3 found becomes "2 items found" once 2 rows are shown. A stopped
    // search says so at the front and has no closing sentence.
    const struct {
        bool stopped;
        std::int64_t shownAfterEnd;
        const char* text;
    } cases[] = {
        {false, 3, "3 items found. 2 folders searched. Search complete."},
        {false, 2, "2 items found. 2 folders searched. Search complete."},
        {true, 1, "Stopped: 1 item found. 2 folders searched."},
        {true, 0, "Stopped: No items found. 2 folders searched."},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.text);
        begin();
        model->setShownResultCount(1);  // rows shown so far do not count while the search runs
        progress(3, 2, 0, 0);
        EXPECT_EQ(model->text(), "3 items found. 2 folders searched. Search Continues...");
        if (each.stopped) model->searchesStoppedNotification();
        else model->searchesSearchesHaveCompletedNotification();
        processUiEvents();
        // Set after the end, this count replaces the engines' figure at once, without any events
        // being run.
        model->setShownResultCount(each.shownAfterEnd);
        EXPECT_EQ(model->text(), each.text);
    }

    // An empty list of words leaves the line as the last case above left it.
    model->queryNotUnderstood({});
    EXPECT_EQ(model->text(), "Stopped: No items found. 2 folders searched.") << "no words: nothing to say";
    // The words are joined by single spaces inside curly quotes, and the message replaces the
    // counts altogether. A selection made afterwards is still added behind it.
    model->queryNotUnderstood({"size", ">", "banana"});
    EXPECT_EQ(model->text(), "Not understood: “size > banana”");
    EXPECT_TRUE(model->showsError());
    model->updateSelectionSize(2, 2000);
    EXPECT_EQ(model->text(), "Not understood: “size > banana”  2 items selected. Total Size: 2 KB");
}

// A query partly understood is searched for on what was understood: the line
// tells the rest, with the triangle, while the search runs and once it ends,
// and the next search's clear() forgets it.
TEST_F(StatusLineTest, WordsNotUnderstoodAreToldBesideTheCountsOfTheSearchThatRuns) {
    const std::string said = "Not understood: “size > banana”";
    // The steps build on one another within one search, so their order matters. The words not
    // understood come after the counts or the ending, but before the file being read and before
    // the selection. In the file step the 4 files and 5 queued hide the 3 folders, which come back
    // when the search ends.
    const struct {
        const char* name;
        std::function<void()> step;
        std::string text;
    } steps[] = {
        {"the start", [] {}, "Searching... " + said},
        {"a count", [&] { progress(0, 3, 0, 0); }, "No items found. 3 folders searched. Search Continues... " + said},
        {"a file read", [&] {
             progress(2, 3, 4, 5);
             model->searchingInsideFile("Report.pdf", true, 42.6f);
         },
         "2 items found. 4 files searched. 5 queued. " + said + " Searching Inside: Report.pdf... 42.6%"},
        {"the end", [&] {
             model->searchingInsideFile("Report.pdf", false, 100);
             model->searchesSearchesHaveCompletedNotification();
             processUiEvents();
         },
         "2 items found. 3 folders searched. Search complete. " + said},
        {"a selection", [&] { model->updateSelectionSize(2, 2000); },
         "2 items found. 3 folders searched. Search complete. " + said + "  2 items selected. Total Size: 2 KB"},
    };
    // clear() forgets the words of an earlier query, so it must come before the new ones are
    // given. The start that follows keeps them, which is why the first step already shows them.
    model->clear();
    model->queryPartlyNotUnderstood({"size", ">", "banana"});
    begin();
    for (const auto& step : steps) {
        // The first step does nothing, so its check covers the state right after the start.
        step.step();
        EXPECT_EQ(model->text(), step.text) << step.name;
        EXPECT_TRUE(model->showsError()) << step.name;
    }
    // Stopped, the same.
    model->clear();
    model->queryPartlyNotUnderstood({"size", ">", "banana"});
    begin();
    progress(1, 1, 0, 0);
    model->searchesStoppedNotification();
    processUiEvents();
    EXPECT_EQ(model->text(), "Stopped: 1 item found. 1 folder searched. " + said);
    EXPECT_TRUE(model->showsError());
    // The next search understood all of its query.
    model->clear();
    // An empty list means that the whole query was understood, so the line and the triangle carry
    // nothing over from the two searches before.
    model->queryPartlyNotUnderstood({});
    model->updateSelectionSize(0, 0);
    begin();
    progress(1, 1, 0, 0);
    model->searchesSearchesHaveCompletedNotification();
    processUiEvents();
    EXPECT_EQ(model->text(), "1 item found. 1 folder searched. Search complete.");
    EXPECT_FALSE(model->showsError());
}

TEST_F(StatusLineTest, InvalidQueryShowsTheTriangleUntilTheNextSearch) {
    corvix::ProgressStatusView view(model);
    view.resize(900, 35);
    view.show();
    processUiEvents();
    EXPECT_EQ(view.height(), 35);
    // The message and the triangle appear without a search having begun. Of the two ways to start
    // afresh tried below, it is the next start that takes the triangle away.
    model->searchInvalidQuery();
    EXPECT_TRUE(model->showsError());
    EXPECT_EQ(model->text(), "Invalid Query Text");
    EXPECT_TRUE(view.errorIcon()->isVisible());
    EXPECT_EQ(view.shownText(), "Invalid Query Text");
    model->clear();
    EXPECT_TRUE(model->showsError());  // clear() leaves the triangle
    begin();
    EXPECT_FALSE(model->showsError());
    EXPECT_FALSE(view.errorIcon()->isVisible());

    // A long text is cut at its end.
    view.resize(200, 35);
    progress(123456, 654321, 0, 0);
    EXPECT_TRUE(view.shownText().endsWith(QString::fromUtf8("…")));
    EXPECT_TRUE(view.shownText().startsWith("123,456"));
}

// Files whose contents could not be read, and items a regular expression
// could not decide, are told when the search ends, each with its count and
// why, and the triangle shows the answer is not whole.
TEST_F(StatusLineTest, FilesNotReadAndItemsNotDecidedAreToldAtTheEnd) {
    const char* const slow = "the regular expression took too long";
    // A reason gets a closing full stop unless it already ends with one: "Permission denied" gains
    // it, and "it ended before it answered." is not given a second. Files not read come before
    // items not decided, and both follow the ending, or the counts when the search was stopped.
    const struct {
        std::int64_t notRead;
        const char* reason;
        std::int64_t notDecided;
        bool stopped;
        const char* text;
    } cases[] = {
        {0, "", 0, false, "3 items found. 2 folders searched. Search complete."},
        {1, "The text-extraction service cannot be started: cannot start /x/wordsift: No such file or directory", 0,
         false,
         "3 items found. 2 folders searched. Search complete. 1 file could not be read: The text-extraction service "
         "cannot be started: cannot start /x/wordsift: No such file or directory."},
        {1742, "it ended before it answered.", 0, false,
         "3 items found. 2 folders searched. Search complete. 1,742 files could not be read: it ended before it "
         "answered."},
        {2, "Permission denied", 0, true,
         "Stopped: 3 items found. 2 folders searched. 2 files could not be read: Permission denied."},
        {0, "", 1, false,
         "3 items found. 2 folders searched. Search complete. 1 item could not be decided: the regular expression "
         "took too long."},
        {0, "", 2500, false,
         "3 items found. 2 folders searched. Search complete. 2,500 items could not be decided: the regular "
         "expression took too long."},
        {4, "Permission denied", 9, false,
         "3 items found. 2 folders searched. Search complete. 4 files could not be read: Permission denied. 9 items "
         "could not be decided: the regular expression took too long."},
        {0, "", 9, true,
         "Stopped: 3 items found. 2 folders searched. 9 items could not be decided: the regular expression took too "
         "long."},
    };
    for (const auto& each : cases) {
        begin();
        // The 40 files searched do not appear in the expected texts, since the sentence at the end
        // names the folders and leaves the files out.
        SearchManagerProgress counters{3, 2, 40, 0};
        counters.numberOfFilesNotRead = each.notRead;
        counters.reasonFilesNotRead = each.reason;
        counters.numberOfItemsNotDecided = each.notDecided;
        counters.reasonItemsNotDecided = each.notDecided > 0 ? slow : "";
        model->searchManagerProgress(counters);
        if (each.stopped) model->searchesStoppedNotification();
        else model->searchesSearchesHaveCompletedNotification();
        processUiEvents();
        EXPECT_EQ(model->text(), each.text);
        // The triangle is checked here for searches that ran to their end; for a stopped one just
        // the text is compared.
        if (!each.stopped) {
            EXPECT_EQ(model->showsError(), each.notRead > 0 || each.notDecided > 0) << each.text;
        }
    }
    begin();  // the next search starts without the triangle
    EXPECT_FALSE(model->showsError());
}

// A real content search by the manager over files and folders this user may
// not read: the status line at its end counts them, with why; a file its type
// passes over unread is not counted. Run with nobody's ids when the test is root.
class FinishedOwner final : public corvix::SearchManagerDelegate {
public:
    // The counters sent during the search are ignored as well: the test takes the final ones from
    // the manager once `finished` is set.
    void searchManagerIsBeginingSearches(const corvix::QueryContainer&) override {}
    void searchManagerFoundItems(std::vector<corvix::SearchResult> items, const corvix::QueryContainer&) override {
        for (const auto& item : items) found.push_back(item.url.path());
    }
    void searchManagerHasFinishedAllSearches(const corvix::QueryContainer&) override { finished = true; }
    void searchManagerProgress(const SearchManagerProgress&) override {}
    void searchingInsideFile(const std::string&, bool, float) override {}
    void searchInvalidQuery() override {}
    std::vector<std::string> found;
    bool finished = false;
};

TEST_F(StatusLineTest, AContentSearchCountsTheFilesAndFoldersItCouldNotRead) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        std::vector<std::string> lockedFiles;    // mode 0
        std::vector<std::string> lockedFolders;  // mode 0, each holding a matching file
        std::vector<std::string> listedFolders;  // mode 0444: listed, not entered; each holding two
        // Starts the search at the first of lockedFolders, so a case that sets this must name at
        // least one.
        bool searchTheLockedFolder;
        const char* ending;
    };
    // An unreadable folder counts as one, whatever it holds, so secret.txt and private make 2. A
    // folder that can be listed but not entered yields its names, and the two files in it count
    // one by one. The locked picture is passed over by its type and adds nothing.
    const std::vector<Case> cases = {
        {"nothing locked", {}, {}, {}, false, "Search complete."},
        {"a text file and a folder", {"secret.txt"}, {"private"}, {}, false,
         "Search complete. 2 files could not be read: Permission denied."},
        {"a picture, passed over by its type", {"photo.jpg"}, {}, {}, false, "Search complete."},
        {"a folder listed but not entered", {}, {}, {"listed"}, false,
         "Search complete. 2 files could not be read: Permission denied."},
        {"the searched folder itself", {}, {"private"}, {}, true,
         "Search complete. 1 file could not be read: Permission denied."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case. It is opened to 0755 next, so that the ids taken on below
        // can list and enter it when the test was started as root.
        quorvel::testing::TemporaryDirectory folder;
        ::chmod(folder.path().c_str(), 0755);
        // This is the one file that both matches and can be read, so it is the single result
        // expected from a search of the whole folder.
        folder.write("notes.txt", "The yearly total is 42.");
        std::vector<fs::path> locked;
        for (const auto& name : c.lockedFiles) locked.push_back(folder.write(name, "the total"));
        for (const auto& name : c.lockedFolders) {
            folder.write(name + "/inside.txt", "the total");
            locked.push_back(folder.path() / name);
        }
        // Locking comes after all the writing, since nothing could be put into a folder of mode 0
        // by an ordinary user.
        for (const auto& path : locked) ::chmod(path.c_str(), 0);
        // Mode 0444 on a folder lets its names be read, but without the execute bit the files in
        // it cannot be opened. The mode is therefore set after both files have been written.
        for (const auto& name : c.listedFolders) {
            folder.write(name + "/one.txt", "the total");
            folder.write(name + "/two.txt", "the total");
            ::chmod((folder.path() / name).c_str(), 0444);
        }
        const fs::path searched = c.searchTheLockedFolder ? folder.path() / c.lockedFolders.front() : folder.path();
        auto owner = std::make_shared<FinishedOwner>();
        {
            // The lower rights last until the end of this block, so they cover the search, while
            // the modes are put back afterwards with the original ids.
            const quorvel::testing::UnprivilegedScope unprivileged;
            // Root passes the permission checks, so without giving up its ids no file would be
            // refused and the counts would mean nothing.
            if (!unprivileged.isEnforcing()) GTEST_SKIP() << "root's ids could not be given up: nothing is refused";
            // Asked by the real ids too, as the type check asks before it reads.
            for (const auto& path : locked) EXPECT_NE(::access(path.c_str(), R_OK), 0) << path;
            const corvix::QueryContainer query(
                ": content total", corvix::SearchLocation(std::vector{platform::URL::fileURL(searched.string(), true)}));
            // The file-system search is the one engine handed over, so the counts and the found
            // files come from it alone.
            corvix::SearchManager::Engines engines{{}, {std::make_shared<corvix::FileSystemSearch>()}};
            auto manager = corvix::SearchManager::make(query, false, owner, std::move(engines));
            begin();
            manager->search();
            // The main loop has to keep running while waiting, and the owner's flag ends the wait.
            // If it is never set, the assertion leaves the test here.
            ASSERT_TRUE(quorvel::testing::runMainUntil([&] { return owner->finished; }));
            // The owner passes nothing on to the model, so the final counters and the end are
            // handed over by hand, in that order, for the ending to include them.
            model->searchManagerProgress(manager->currentProgress());
            model->searchesSearchesHaveCompletedNotification();
            processUiEvents();
        }
        const std::string& text = model->text();
        // Just the ending is compared, because the counts in front of it differ from case to case.
        EXPECT_TRUE(text.ends_with(c.ending)) << text;
        // The string_view makes this a comparison of characters and not of pointers. The triangle
        // is expected exactly when the ending says more than the bare "Search complete."
        EXPECT_EQ(model->showsError(), std::string_view(c.ending) != "Search complete.") << text;
        // The locked files contain the word searched for too, so their absence from the results
        // shows that they were not read. When the locked folder itself is searched, notes.txt lies
        // outside the search and this check does not apply.
        if (!c.searchTheLockedFolder) {
            EXPECT_EQ(owner->found, std::vector<std::string>{(folder.path() / "notes.txt").string()});
        }
        // Restores the modes so that the contents can be listed and deleted when the temporary
        // folder is removed.
        for (const auto& path : locked) ::chmod(path.c_str(), 0755);
        for (const auto& name : c.listedFolders) ::chmod((folder.path() / name).c_str(), 0755);
    }
}

TEST_F(StatusLineTest, TheSpinnerFollowsDetailChecksFromAnyThread) {
    corvix::ProgressStatusView view(model);
    view.show();
    // The thread holds its own shared pointer to the model, so the model stays alive for as long
    // as the call needs it.
    std::thread checks([model = model] { model->startUIUpdateProgress(); });
    // After the join the call has certainly returned, so the check below shows that the change
    // waits for the main queue and is not merely late.
    checks.join();
    EXPECT_FALSE(model->isSpinning());  // queued on the main queue
    processUiEvents();
    EXPECT_TRUE(model->isSpinning());
    EXPECT_TRUE(view.spinner()->isVisible());
    // Stopping takes the same way through the queue, so the events are run before the spinner is
    // checked.
    model->stopUIUpdateProgress();
    processUiEvents();
    EXPECT_FALSE(view.spinner()->isVisible());
}

}  // namespace
