// The folder-browser window over real folders and its store, a real SQLite file
// in a caches folder of the test's own.

#include "Corvix/app/FileBrowserState.h"
#include "Corvix/app/FileBrowserWC.h"
#include "Corvix/core/AppFolders.h"
#include "Corvix/core/GuruMeditation.h"
#include "Corvix/inspector/views/AdvancedInfoWC.h"
#include "Corvix/querywindow/PathVC.h"
#include "Corvix/querywindow/ShellWindowOpeners.h"
#include "platform/desktop/RevealInFileManager.h"
#include "tests/support/AlertAnswerer.h"
#include "Corvix/results/views/ResultColumns.h"
#include "Corvix/results/views/ResultsItemModel.h"
#include "Corvix/results/views/ResultsOutlineView.h"
#include "Corvix/results/views/ResultsTableViewHeader.h"
#include "Corvix/scripts/Scripter.h"
#include "Corvix/stores/HierarchicalDB.h"
#include "tests/app/ShellTestFixture.h"

#include <QAction>
#include <QGuiApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QToolButton>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

using corvix::FileBrowserWC;
using corvix::ResultsItemModel;
using quorvel::testing::TemporaryDirectory;
using quorvel::testing::runUiUntil;

namespace {

// Each test gets its own caches folder and its own small tree to browse, so window state stored by
// one test can't be found by another. The helpers drive the controller directly and run the event
// loop until a condition holds, because restoring, listing and releasing may finish after the call
// that starts them. Row lookups see only rows shown at that moment, so a parent has to be expanded
// before anything inside it can be selected.
class FileBrowserWCTest : public quorvel::testing::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        previousCache_ = std::getenv("XDG_CACHE_HOME");
        // This must come before the first window opens, as the state store lives in the caches
        // folder. The last argument, 1, replaces a value that is already set.
        setenv("XDG_CACHE_HOME", (caches_.path() / "cache").c_str(), 1);
        // Some tests reach folder windows through ShellHooks and ShellWindowOpeners instead of
        // FileBrowserWC::open, and these hooks connect the two. TearDown puts a
        // default-constructed ShellWindowOpeners back.
        FileBrowserWC::installShellHooks();
        // The folders: "beta" holds "inner", which holds "deep.txt". The
        // target's own name has quotes, as file names may.
        root = folders_.makeFolder("it's \"quoted\"");
        folders_.write("it's \"quoted\"/a.txt", "a");
        folders_.write("it's \"quoted\"/alpha/one.txt", "1");
        folders_.write("it's \"quoted\"/beta/inner/deep.txt", "d");
        folders_.write("it's \"quoted\"/beta/other.txt", "o");
    }
    void TearDown() override {
        // Windows go first, while the caches variable still names this test's folder and the shell
        // fixture is still up.
        FileBrowserWC::releaseAllWindows();
        corvix::ShellWindowOpeners::shared() = corvix::ShellWindowOpeners();
        // Some tests install a presenter that captures a local vector by reference. That vector is
        // gone by now, so the presenter has to be dropped before the event pass below can deliver
        // another error to it.
        corvix::GuruMeditation::setAlertPresenter(nullptr);
        quorvel::testing::processUiEvents();
        setenv("XDG_CACHE_HOME", previousCache_.c_str(), 1);
        ShellTest::TearDown();
    }

    // The second argument marks the path as a folder, which also holds for a path that doesn't
    // exist on disk.
    static platform::URL url(const std::filesystem::path& path) { return platform::URL::fileURL(path.string(), true); }

    // Opens the folder's window and waits until its stored state is applied.
    std::shared_ptr<FileBrowserWC> openAndWait(const std::filesystem::path& path) {
        // Geometry, expansions and selection are applied some time after open returns, so reading
        // them straight away could show the window before its stored state. A timeout is recorded
        // as a failure without leaving the helper, and the controller is returned all the same.
        auto controller = FileBrowserWC::open(url(path));
        EXPECT_TRUE(runUiUntil([&] { return controller->stateRestored(); })) << path;
        return controller;
    }
    // The row of the item at `path` among the rows shown now.
    static QModelIndex rowOf(const FileBrowserWC& controller, const std::filesystem::path& path) {
        // The walk starts at the first top-level row and follows indexBelow, which steps through
        // rows as the tree shows them and enters expanded folders only. While "beta" is collapsed,
        // "beta/inner" is not found and the result is an invalid index. An empty list ends the
        // loop at once.
        auto* view = controller.resultsOutlineViewVC()->resultsOutlineView();
        auto& rows = controller.resultsOutlineViewVC()->itemModel();
        for (QModelIndex index = rows.index(0, 0); index.isValid(); index = view->indexBelow(index)) {
            const auto* node = ResultsItemModel::nodeAt(index);
            if (node && node->fileURL().path() == path.string()) return index;
        }
        return {};
    }
    // Expands a folder row as a click would, and waits for its children.
    static void expandAndWait(const FileBrowserWC& controller, const std::filesystem::path& path) {
        const QModelIndex index = rowOf(controller, path);
        ASSERT_TRUE(index.isValid()) << path;
        controller.resultsOutlineViewVC()->resultsOutlineView()->expand(index);
        // Children may arrive after expand returns, and the model may change while events run, so
        // the row is looked up again on each poll instead of trusting the index taken above.
        ASSERT_TRUE(runUiUntil([&] {
            const QModelIndex now = rowOf(controller, path);
            return now.isValid() && controller.resultsOutlineViewVC()->itemModel().rowCount(now) > 0;
        }));
    }
    static void select(const FileBrowserWC& controller, const std::filesystem::path& path) {
        const QModelIndex index = rowOf(controller, path);
        // A fatal assertion leaves only this helper, not the calling test, so a missing row also
        // shows up as later failures in the caller.
        ASSERT_TRUE(index.isValid()) << path;
        auto* view = controller.resultsOutlineViewVC()->resultsOutlineView();
        // ClearAndSelect replaces whatever was selected, and Rows extends the choice over all
        // columns. A test that wants a second item adds it through the selection model itself.
        view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    static std::vector<std::string> expandedPaths(const FileBrowserWC& controller) {
        std::vector<std::string> paths;
        // A controller without a list of expanded items reads the same as one with an empty list.
        // The controller's order is kept, since the tests compare it.
        if (auto expanded = controller.resultsOutlineViewVC()->expandedItems()) {
            for (const auto& node : *expanded) paths.push_back(node->fileURL().path());
        }
        return paths;
    }
    static std::vector<std::string> selectedNames(const FileBrowserWC& controller) {
        std::vector<std::string> names;
        for (const auto& node : controller.resultsOutlineViewVC()->allSelectedNodes()) {
            // Only the last path component is kept, so a comparison can't tell apart two items of
            // the same name in different folders.
            names.push_back(node->fileURL().lastPathComponent());
        }
        return names;
    }
    // Closes the window as the user would, and lets the controller go.
    static void closeAndRelease(std::shared_ptr<FileBrowserWC>& controller) {
        // The weak pointer shows whether anything still owns the controller. The parameter is a
        // reference so that reset empties the caller's own pointer; any other strong pointer left
        // in the test would make the wait time out.
        std::weak_ptr<FileBrowserWC> weak = controller;
        controller->close();
        controller.reset();
        EXPECT_TRUE(runUiUntil([&] { return weak.expired(); })) << "the closed controller is released";
    }
    static std::optional<std::string> storedText(const std::string& field, const std::filesystem::path& folder) {
        // This reads the store without going through a window. The result is empty both when the
        // store can't be opened and when the folder has no such field, so tests that expect a
        // value also prove that the store opened. The store handle is released on return.
        auto db = corvix::FileBrowserState::metadata();
        if (!db) return std::nullopt;
        return corvix::read<std::string>(*db, field, corvix::FileBrowserState::stateKey(url(folder)),
                                         corvix::DBFamily{corvix::kFileSystemMetaDataFamily});
    }

    std::filesystem::path root;

private:
    // Both folders are members, so they are created before SetUp and removed only after TearDown
    // has let the windows go.
    TemporaryDirectory caches_;
    TemporaryDirectory folders_;
    std::string previousCache_;
};

TEST_F(FileBrowserWCTest, ClosingAndReopeningRestoresFrameWidthsNestedExpansionsAndSelection) {
    auto window = openAndWait(root);
    ASSERT_TRUE(window->window()->isVisible());
    EXPECT_EQ(window->window()->windowTitle().toStdString(), "it's \"quoted\"");
    EXPECT_TRUE(expandedPaths(*window).empty()) << "first opening: nothing stored, nothing expanded";
    EXPECT_TRUE(selectedNames(*window).empty());

    // setGeometry and geometry both leave out the window manager's frame, so the rectangle can be
    // compared exactly after reopening.
    const QRect frame(130, 90, 640, 430);
    window->window()->setGeometry(frame);
    const int nameColumn = corvix::listColumnIndex(corvix::Column::name);
    window->resultsOutlineViewVC()->header().resizeSection(nameColumn, 333);
    // The order matters: "inner" has no row until "beta" is open, and "deep.txt" has none until
    // "inner" is.
    expandAndWait(*window, root / "beta");
    expandAndWait(*window, root / "beta/inner");
    select(*window, root / "beta/inner/deep.txt");
    ASSERT_TRUE(window->pathViewVC());
    EXPECT_TRUE(runUiUntil([&] { return window->pathViewVC()->lastPath() == (root / "beta/inner").string(); }))
        << "the path bar shows the selected item's folder: " << window->pathViewVC()->lastPath();
    closeAndRelease(window);
    EXPECT_TRUE(FileBrowserWC::allFileBrowserWCs().empty());

    // The stored list, decoded: a folder before the folders inside it.
    const auto expanded = storedText("expandedItems", root);
    ASSERT_TRUE(expanded);
    // Parsing makes the check independent of spacing and escaping in the stored text. A braced
    // list of two plain strings becomes a JSON array; it would become an object only if each
    // element were itself a pair starting with a string.
    EXPECT_EQ(nlohmann::json::parse(*expanded),
              nlohmann::json({(root / "beta").string(), (root / "beta/inner").string()}));

    auto again = openAndWait(root);
    EXPECT_EQ(again->window()->geometry(), frame);
    EXPECT_EQ(again->resultsOutlineViewVC()->header().sectionSize(nameColumn), 333);
    EXPECT_EQ(expandedPaths(*again),
              (std::vector<std::string>{(root / "beta").string(), (root / "beta/inner").string()}));
    // "deep.txt" has a row only when both of its parent folders are open, so this also shows that
    // the expansions were restored before the selection was applied.
    EXPECT_EQ(selectedNames(*again), std::vector<std::string>{"deep.txt"});

    // A close with nothing selected is remembered as such.
    again->resultsOutlineViewVC()->resultsOutlineView()->clearSelection();
    closeAndRelease(again);
    // The earlier close had stored a name in this field, so the close without a selection must
    // remove it; leaving it alone would select "deep.txt" again.
    EXPECT_FALSE(storedText("lastSelectedRowName", root));
    auto third = openAndWait(root);
    EXPECT_TRUE(selectedNames(*third).empty());
    EXPECT_EQ(expandedPaths(*third).size(), 2u);
}

TEST_F(FileBrowserWCTest, OneWindowPerFolder) {
    auto first = openAndWait(root);
    // The trailing slash makes a different string for the same folder, so the match has to be made
    // on the folder and not on the text as given.
    auto second = FileBrowserWC::open(url(root.string() + "/"));
    EXPECT_EQ(first, second) << "the same folder brings its window forward";
    EXPECT_EQ(FileBrowserWC::allFileBrowserWCs().size(), 1u);
    // For the file system root the slash is the whole path, so handling of trailing slashes must
    // still leave it a folder distinct from the others.
    auto rootWindow = FileBrowserWC::open(url("/"));
    EXPECT_NE(rootWindow, first);
    EXPECT_EQ(FileBrowserWC::allFileBrowserWCs().size(), 2u);
}

TEST_F(FileBrowserWCTest, OpenWindowsAreRecordedAtTerminationAndReopenedInOrderButNotAnUnlistableOne) {
    auto beta = openAndWait(root / "beta");
    // The missing folder is opened between the two real ones, so the later checks show that it is
    // skipped without disturbing the order of its neighbours.
    auto gone = FileBrowserWC::open(url(root / "no such folder"));
    auto alpha = openAndWait(root / "alpha");
    // The folder that cannot be listed: an empty window with a notice, shown.
    EXPECT_TRUE(gone->listingFailed());
    EXPECT_TRUE(gone->window()->isVisible());
    EXPECT_FALSE(gone->noticeLabel()->isHidden());
    EXPECT_TRUE(gone->noticeLabel()->text().startsWith(FileBrowserWC::kUnlistableNotice));
    EXPECT_TRUE(gone->nodeModel()->displayItems().empty());

    // Termination is what writes the list of open windows. All three windows are still open here,
    // the failed one included.
    delegate->terminate();
    auto db = corvix::FileBrowserState::metadata();
    ASSERT_TRUE(db);
    const auto stored = corvix::read<std::string>(*db, "openWindowPaths", "FileBrowserWC");
    // The test lets go of its store handle before the windows below close.
    db.reset();
    ASSERT_TRUE(stored);
    // Only folders that could be listed are recorded, in the order they were opened: "beta", then
    // "alpha".
    EXPECT_EQ(nlohmann::json::parse(*stored),
              nlohmann::json({(root / "beta").string(), (root / "alpha").string()}));

    // It closes like any other and leaves no state behind.
    closeAndRelease(gone);
    EXPECT_FALSE(storedText("expandedItems", root / "no such folder"));

    // Both the browser's hold on the windows and the test's own pointers are dropped, so whatever
    // is listed after the restore was opened from the stored paths and is not left over.
    FileBrowserWC::releaseAllWindows();
    beta.reset();
    alpha.reset();
    corvix::ShellHooks::shared().restoreFileBrowserWindows();
    std::vector<std::string> reopened;
    for (const auto& controller : FileBrowserWC::allFileBrowserWCs()) reopened.push_back(controller->targetURL()->path());
    EXPECT_EQ(reopened, (std::vector<std::string>{(root / "beta").string(), (root / "alpha").string()}));
}

TEST_F(FileBrowserWCTest, AltDoubleClickTakesTheItemsThenClosesAndOpensTheFolder) {
    auto window = openAndWait(root);
    select(*window, root / "beta");
    std::weak_ptr<FileBrowserWC> closing = window;
    FileBrowserWC* const raw = window.get();
    // The test gives up its strong pointer so that closing can really release the controller. The
    // raw pointer stays usable for the call below only because the browser itself still holds its
    // open window.
    window.reset();
    // The argument stands for the Alt key. The selected folder must be taken before the window
    // closes, since the selection goes with it; afterwards one window is left, showing "beta".
    raw->doubleClick(true);
    ASSERT_EQ(FileBrowserWC::allFileBrowserWCs().size(), 1u);
    EXPECT_EQ(FileBrowserWC::allFileBrowserWCs().front()->targetURL()->path(), (root / "beta").string());
    EXPECT_TRUE(runUiUntil([&] { return closing.expired(); }));
    EXPECT_EQ(storedText("lastSelectedRowName", root), "beta") << "the closed window's state was saved";
}

TEST_F(FileBrowserWCTest, CommandsActOnTheRelevantItemsAndValidateByThem) {
    auto window = openAndWait(root);
    // Actions are found by object name, so these lookups don't depend on the titles shown.
    QAction* openInWindow = window->selectionCommandsMenu()->findChild<QAction*>("openInWindow");
    QAction* trash = window->selectionCommandsMenu()->findChild<QAction*>("moveToTrash");
    ASSERT_TRUE(openInWindow && trash);
    EXPECT_FALSE(window->validateMenuItem(*trash)) << "nothing selected";
    // Opening the menu validates its actions, and closing it must enable them again: a disabled
    // QAction ignores its shortcut, and no validation runs when a key is pressed with the menu
    // closed.
    window->selectionCommandsMenu()->popup(QPoint(10, 10));
    EXPECT_FALSE(trash->isEnabled()) << "validated as the menu opens";
    window->selectionCommandsMenu()->hide();
    EXPECT_TRUE(trash->isEnabled()) << "its shortcut works again once something is selected";
    select(*window, root / "a.txt");
    EXPECT_TRUE(window->validateMenuItem(*trash));
    EXPECT_FALSE(window->validateMenuItem(*openInWindow)) << "a file";
    auto* view = window->resultsOutlineViewVC()->resultsOutlineView();
    // Select without a clear adds "alpha" to the selection, leaving "a.txt" and "alpha". One
    // folder among the items is enough for this command to be offered.
    view->selectionModel()->select(rowOf(*window, root / "alpha"),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_TRUE(window->validateMenuItem(*openInWindow)) << "a file and a folder";

    window->copyPathAction();
    // Paths are joined by single newlines with none at the end, in the order of the rows, and
    // quotes in the folder's name are copied unescaped.
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              (root / "a.txt").string() + "\n" + (root / "alpha").string());

    // A right click outside the selection: its menu acts on that row alone,
    // and once the menu has gone the selection counts again.
    const QRect betaRow = view->visualRect(rowOf(*window, root / "beta"));
    // The signal is emitted by hand in place of a real right click. Its position is in viewport
    // coordinates, which is also what visualRect returns, so the centre of the row lands on
    // "beta".
    emit view->customContextMenuRequested(betaRow.center());
    const auto names = [&] {
        std::vector<std::string> relevant;
        for (const auto& node : window->relevantItems()) relevant.push_back(node->fileURL().lastPathComponent());
        return relevant;
    };
    EXPECT_EQ(names(), std::vector<std::string>{"beta"});
    window->selectionCommandsMenu()->hide();
    // Events are processed before looking again, so that anything the menu's closing has queued is
    // done.
    quorvel::testing::processUiEvents();
    EXPECT_EQ(names(), (std::vector<std::string>{"a.txt", "alpha"}));

    // The preview control shows the panel over this window's selection; the
    // window's close puts it away.
    // It is a pop-up whose menu never opens: a click runs its first item.
    auto* preview = window->quickLookButton();
    ASSERT_TRUE(preview && window->quickLookMenu());
    EXPECT_EQ(preview->itemsMenu(), window->quickLookMenu());
    EXPECT_EQ(window->quickLookMenu()->actions().front()->text().toStdString(), "Preview");
    QTest::mouseClick(preview, Qt::LeftButton);
    quorvel::testing::processUiEvents();
    EXPECT_FALSE(window->quickLookMenu()->isVisible());
    auto& panel = corvix::PreviewPanel::shared();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.dataSource(), window.get());
    // The selection is still "a.txt" and "alpha", so the panel is offered two items.
    EXPECT_EQ(window->numberOfPreviewItems(), 2);
    closeAndRelease(window);
    EXPECT_FALSE(panel.isVisible());
}

TEST_F(FileBrowserWCTest, ShowAdvancedInfoOpensAWindowForEachSelectedItem) {
    auto window = openAndWait(root);
    QAction* advanced = window->selectionCommandsMenu()->findChild<QAction*>("showAdvancedInfo");
    ASSERT_NE(advanced, nullptr);
    EXPECT_FALSE(window->validateMenuItem(*advanced)) << "nothing selected";
    select(*window, root / "a.txt");
    EXPECT_TRUE(window->validateMenuItem(*advanced));
    advanced->trigger();
    // The list is shared by the whole process, so the exact count of one relies on earlier tests
    // having closed their info windows; this test closes its own below.
    const auto& open = corvix::AdvancedInfoWC::allControllers();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open.front()->targetURL().path(), (root / "a.txt").string());
    open.front()->close();
    quorvel::testing::processUiEvents();
    closeAndRelease(window);
}

TEST_F(FileBrowserWCTest, TheScriptsMenuRunsAScriptOnTheSelectedItems) {
    TemporaryDirectory recorderFolder;
    // The recorder writes the arguments it is given to a file, which is how the test sees what the
    // script received.
    const auto recorder = quorvel::testing::writeArgumentRecorder(recorderFolder, "recorder");
    const auto recorded = recorderFolder.path() / "recorded";
    const auto script = *corvix::Scripter::shared().folder() / "Collect In Window.shell";
    // The quoted "$@" passes each argument on whole, which matters here because the selected path
    // contains a space and both kinds of quote. The stream is a temporary, so the file is closed
    // at the end of this statement, before the script is made executable and run.
    std::ofstream(script) << "#!/bin/sh\nexec '" << recorder.string() << "' '" << recorded.string() << "' \"$@\"\n";
    ::chmod(script.c_str(), 0700);
    auto window = openAndWait(root);
    select(*window, root / "a.txt");
    QMenu* menu = window->scriptsMenu();
    ASSERT_TRUE(menu);
    // The menu's entries are made when it is about to show, so emitting the signal fills it
    // without putting a pop-up on screen. The entry's title is the script's file name without its
    // extension.
    emit menu->aboutToShow();
    QAction* collect = nullptr;
    for (auto* action : menu->actions()) {
        if (action->text() == "Collect In Window") collect = action;
    }
    ASSERT_TRUE(collect);
    EXPECT_TRUE(collect->isEnabled());
    collect->trigger();
    // The script runs as a separate process, so the test waits for its output file before reading
    // it.
    ASSERT_TRUE(runUiUntil([&] { return std::filesystem::exists(recorded); }));
    EXPECT_EQ(quorvel::testing::recordedArguments(recorded), std::vector<std::string>{(root / "a.txt").string()});
    // The script sits in the shared Scripter's folder, not in this test's temporary one, so it has
    // to be removed by hand.
    std::filesystem::remove(script);
    closeAndRelease(window);
}

TEST_F(FileBrowserWCTest, MoveToTrashReportsEachFailureAndDropsTheItemsNoLongerThere) {
    std::vector<corvix::Error> alerts;
    // Errors are collected here instead of being shown, so no alert waits for an answer.
    corvix::GuruMeditation::setAlertPresenter(
        [&](const corvix::Error& error, const std::string&, int) { alerts.push_back(error); });
    auto window = openAndWait(root);
    select(*window, root / "a.txt");
    // Gone behind the window's back: the trash refuses it, and its row goes.
    std::filesystem::remove(root / "a.txt");
    window->moveToTrashAction();
    ASSERT_TRUE(runUiUntil([&] { return !alerts.empty(); }));
    // The message must name the item that failed, in curly quotes.
    EXPECT_NE(alerts.front().localizedDescription().find("“a.txt”"), std::string::npos)
        << alerts.front().localizedDescription();
    // The row of a vanished item goes even though the trash reported a failure, while the rows of
    // its neighbours stay.
    EXPECT_TRUE(runUiUntil([&] { return !rowOf(*window, root / "a.txt").isValid(); }));
    EXPECT_TRUE(rowOf(*window, root / "alpha").isValid());

    // A folder the trash takes leaves the list and its place on disk.
    alerts.clear();
    select(*window, root / "alpha");
    window->moveToTrashAction();
    quorvel::testing::processUiEvents();
    // Whether the trash takes an item depends on the machine and its file system, so a refusal
    // skips the rest of the test instead of failing it.
    if (!alerts.empty()) GTEST_SKIP() << "this machine's trash refused the folder: " << alerts.front().localizedDescription();
    EXPECT_FALSE(std::filesystem::exists(root / "alpha"));
    EXPECT_TRUE(runUiUntil([&] { return !rowOf(*window, root / "alpha").isValid(); }));
    EXPECT_TRUE(rowOf(*window, root / "beta").isValid());
}

TEST_F(FileBrowserWCTest, StateLastWrittenOver90DaysAgoIsPurgedByTheFirstOpeningOfARun) {
    // The purge runs once per process: the opening is watched in a process of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const corvix::Rect stored{50, 60, 520, 310};
    {
        // Written straight into the file, so that this process has not opened the store yet.
        const auto caches = corvix::FileManager::appCachesDirectory();
        corvix::SQLite db;
        db.open(caches.appendingPathComponent(corvix::kBrowsingMetadataFileName, false), 6);
        // The tables must exist before the first write, as no window has created them in this new
        // file.
        corvix::setupForHierarchicalDBValue(db);
        const corvix::DBFamily family{corvix::kFileSystemMetaDataFamily};
        const std::int64_t now = std::time(nullptr);
        // The two ages lie on either side of the limit. With 86400 seconds a day, 90 days are
        // 7776000 seconds: "alpha" is set back by 7862400 and should be purged, "beta" by 7689600
        // and should be kept.
        for (const auto& [folder, daysAgo] : {std::pair{root / "alpha", 91}, std::pair{root / "beta", 89}}) {
            const std::string key = corvix::FileBrowserState::stateKey(url(folder));
            corvix::write(db, stored, "windowPosition", key, family);
            // The value is written first and its age set afterwards: the subquery finds the
            // folder's record by its key, and each field belonging to that record gets the older
            // time.
            db.execute("update fields set lastModified = ? where parentRecordID = "
                       "(select recordID from records where key = ?)",
                       {now - std::int64_t(daysAgo) * 86400, key});
        }
    }
    const QRect frame(int(stored.x), int(stored.y), int(stored.width), int(stored.height));
    // The child reports through its exit code: 0 only if "alpha" opened with some other frame and
    // "beta" with the stored one. _Exit runs no destructors or exit handlers and need not flush
    // streams, hence the flush just before it.
    EXPECT_EXIT(
        {
            auto old = openAndWait(root / "alpha");
            auto recent = openAndWait(root / "beta");
            const bool purged = old->window()->geometry() != frame;
            const bool kept = recent->window()->geometry() == frame;
            std::fflush(nullptr);
            std::_Exit(purged && kept ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(FileBrowserWCTest, SearchWindowOpenInWindowOpensFolderWindowsOnly) {
    auto folder = corvix::UINode::make(url(root / "alpha"), nullptr, nullptr, false, {});
    auto file = corvix::UINode::make(platform::URL::fileURL((root / "a.txt").string()), nullptr, nullptr, false, {});
    // The file comes first in the list, so it must be passed over without stopping the folder
    // after it from opening.
    corvix::ShellWindowOpeners::shared().openInFolderWindows({file, folder});
    ASSERT_EQ(FileBrowserWC::allFileBrowserWCs().size(), 1u);
    EXPECT_EQ(FileBrowserWC::allFileBrowserWCs().front()->targetURL()->path(), (root / "alpha").string());
}

}  // namespace

// The window's own menus: the Share menu, the action pop-up as a copy of the
// selection commands, Delete for Move to Trash as in the search window, and
// Show in File Manager that falls back to opening the folder and says when
// that fails too.
TEST_F(FileBrowserWCTest, ShareActionMenuDeleteKeyAndShowInFileManagerWithoutAFileManager) {
    auto window = openAndWait(root);
    select(*window, root / "a.txt");
    // Emitting aboutToShow lets a menu fill itself without opening, and separators become "-", so
    // that their places are compared as well.
    const auto titles = [](QMenu& menu) {
        emit menu.aboutToShow();
        std::vector<std::string> shown;
        for (auto* item : menu.actions()) shown.push_back(item->isSeparator() ? "-" : item->text().toStdString());
        return shown;
    };
    ASSERT_TRUE(window->sharingMenu());
    EXPECT_EQ(titles(*window->sharingMenu()), (std::vector<std::string>{"Email…", "Copy File"}));
    auto* submenu = window->selectionCommandsMenu()->findChild<QMenu*>("sharingSubmenu");
    ASSERT_TRUE(submenu);
    EXPECT_EQ(titles(*submenu), (std::vector<std::string>{"Email…", "Copy File"}));
    std::vector<std::string> commands;
    for (auto* item : window->selectionCommandsMenu()->actions()) {
        // The entry with a submenu is left out, because the action pop-up is a copy of the
        // commands without it.
        if (!item->menu()) commands.push_back(item->isSeparator() ? "-" : item->text().toStdString());
    }
    EXPECT_EQ(titles(*window->actionMenu()), commands) << "the selection commands, without the submenu";

    // Without a file manager on the bus, the folder opens; when it cannot, the user hears why.
    const std::string savedBus = std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "";
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvel-test-bus", 1);
    auto& opener = platform::defaultFolderOpener();
    // opener is a reference to the program-wide function, so a copy is needed to put the original
    // back.
    const auto savedOpener = opener;
    std::vector<std::string> opened;
    opener = [&](const QUrl& url) {
        opened.push_back(url.toLocalFile().toStdString());
        return false;
    };
    std::string told;
    // This is set up before the action is triggered, because a modal box runs its own event loop
    // and may hold up trigger until it is answered. Returning false means the box isn't up yet and
    // the step is tried again.
    quorvel::testing::ModalScript telling({[&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return false;
        told = box->informativeText().toStdString();
        box->accept();
        return true;
    }});
    // Two items of one folder: one request, so the folder opens once and one message comes.
    window->resultsOutlineViewVC()->resultsOutlineView()->selectionModel()->select(
        rowOf(*window, root / "alpha"), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    window->selectionCommandsMenu()->findChild<QAction*>("showInFinder")->trigger();
    EXPECT_TRUE(runUiUntil([&] { return telling.done(); }, platform::Seconds(15)));
    quorvel::testing::processUiEvents();
    EXPECT_EQ(opened, std::vector<std::string>{root.string()});
    EXPECT_NE(told.find(root.string()), std::string::npos) << told;
    // The checks since the swap are EXPECTs, which don't leave the test, so the opener and the bus
    // address are put back even when one of them fails.
    opener = savedOpener;
    if (savedBus.empty()) unsetenv("DBUS_SESSION_BUS_ADDRESS"); else setenv("DBUS_SESSION_BUS_ADDRESS", savedBus.c_str(), 1);

    std::vector<corvix::Error> alerts;
    corvix::GuruMeditation::setAlertPresenter(
        [&](const corvix::Error& error, const std::string&, int) { alerts.push_back(error); });
    QApplication::setActiveWindow(window->window());  // the alert was the active window
    quorvel::testing::processUiEvents();
    // "alpha" is still selected as well, and Delete acts on the whole selection, so the choice is
    // first narrowed to "a.txt".
    select(*window, root / "a.txt");
    window->resultsOutlineViewVC()->resultsOutlineView()->setFocus();
    QTest::keyClick(window->resultsOutlineViewVC()->resultsOutlineView(), Qt::Key_Delete);
    quorvel::testing::processUiEvents();
    if (!alerts.empty()) GTEST_SKIP() << "this machine's trash refused the file: " << alerts.front().localizedDescription();
    EXPECT_FALSE(std::filesystem::exists(root / "a.txt")) << "Delete moves it to the trash";
    EXPECT_TRUE(runUiUntil([&] { return !rowOf(*window, root / "a.txt").isValid(); }));
    corvix::GuruMeditation::setAlertPresenter(nullptr);
}
