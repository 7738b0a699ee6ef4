// The Disk Activity window over real inotify in the test's own home folder.

#include "Corvix/app/AccessoriesWC.h"
#include "Corvix/app/FileViewHooks.h"
#include "Corvix/app/TimelineWC.h"
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/fileviews/PreviewWindowController.h"
#include "Corvix/querywindow/ShellWindowOpeners.h"
#include "Corvix/results/views/PreviewPanel.h"
#include "platform/foundation/AppDirectories.h"
#include "tests/app/ShellTestFixture.h"

#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>

#include <filesystem>
#include <fstream>

namespace {

using corvix::TimelineWC;
using quorvel::testing::processUiEvents;
using quorvel::testing::runUiUntil;

// Opens the shared Disk Activity window and reads its rows. Changes arrive some time after they
// are made, so the tests wait for a condition instead of reading the list straight after a write.
class TimelineWCTest : public quorvel::testing::ShellTest {
protected:
    // The window is closed first, while the delegate still exists, and the events handled next let
    // its remains go. The watched folders are removed before the base class switches back to the
    // former config folder, so that no test finds the folders of another.
    void TearDown() override {
        if (auto* open = TimelineWC::sharedTimelineWindow()) open->close();
        processUiEvents();
        corvix::Preferences::defaults().removeObject(TimelineWC::kWatchedFoldersKey);
        ShellTest::TearDown();
    }

    // The stream starts some time after the window is shown, and a file written in between could
    // be missed, so this waits until it runs. A failure is only recorded here; callers check the
    // returned pointer themselves before using it.
    std::shared_ptr<TimelineWC> openRunning() {
        auto controller = TimelineWC::showTimelineWindow();
        EXPECT_NE(controller, nullptr);
        if (controller) {
            EXPECT_TRUE(runUiUntil([&] { return controller->isStreamRunning(); }));
        }
        return controller;
    }
    // Paths are compared as exact text, so a path must be spelled as the stream reports it.
    static bool lists(const TimelineWC& window, const std::filesystem::path& path) {
        for (const auto& node : window.nodeModel()->displayItems())
            if (node->fileURL().path() == path.string()) return true;
        return false;
    }
    // Adds one for each matching row, where lists() stops at the first. A path listed twice gives
    // 2, which is how a duplicate row would show up.
    static std::size_t rowsFor(const TimelineWC& window, const std::filesystem::path& path) {
        std::size_t count = 0;
        for (const auto& node : window.nodeModel()->displayItems()) count += node->fileURL().path() == path.string();
        return count;
    }
    // Waits until a marker file written after `path`'s change is listed, so
    // that the change would have been seen by then.
    void settle(TimelineWC& window, const std::filesystem::path& folder) {
        // The number makes a new name for every call: marker-1, then marker-2. A name used before
        // could already be listed, and the wait would end at once without proving anything.
        const auto marker = folder / ("marker-" + std::to_string(++markers_));
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the wait begins.
        std::ofstream(marker) << "m";
        ASSERT_TRUE(runUiUntil([&] { return lists(window, marker); }));
    }
    std::filesystem::path home() const { return platform::xdg::homeDirectory(); }

private:
    int markers_ = 0;
};

TEST_F(TimelineWCTest, ListsChangesOnceEachButNotEarlierOnesNorTheProgramsOwn) {
    // Written before the stream starts, so it must still be absent at the end.
    const auto before = home() / "before.txt";
    std::ofstream(before) << "x";
    auto window = openRunning();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->window()->windowTitle(), QStringLiteral("Disk Activity"));
    EXPECT_EQ(window->pauseButton()->text(), QStringLiteral("Pause"));
    EXPECT_EQ(TimelineWC::showTimelineWindow(), window) << "one window, one stream";

    const auto changed = home() / "changed.txt";
    // Three writes to one path, each through a newly opened file, give the stream several events
    // to fold into one row.
    for (int round = 0; round < 3; ++round) std::ofstream(changed) << round;
    // A file that is already gone when its change is handled must be listed all the same.
    const auto gone = home() / "gone.txt";
    std::ofstream(gone) << "x";
    std::filesystem::remove(gone);
    std::filesystem::create_directories(platform::xdg::dataHome() / "com.tavistrand.Quorvel");
    // This file changes while the stream runs, like the others, but lies in the program's own data
    // folder and must be left out.
    const auto own = platform::xdg::dataHome() / "com.tavistrand.Quorvel" / "catalog.db";
    std::ofstream(own) << "x";
    settle(*window, home());
    EXPECT_TRUE(runUiUntil([&] { return lists(*window, changed) && lists(*window, gone); }));
    // This write comes when the row for the path already exists. The one row counted below shows
    // that a later change does not add a second.
    std::ofstream(changed) << "again";
    settle(*window, home());
    EXPECT_EQ(rowsFor(*window, changed), 1u);
    // That a path is absent proves something only after a later change has been listed, so these
    // checks follow settle().
    EXPECT_FALSE(lists(*window, before));
    EXPECT_FALSE(lists(*window, own));
    EXPECT_TRUE(TimelineWC::isOwnFolderPath(own.string()));
    // A name that merely begins like the program's folder is not the program's own, so a plain
    // comparison of prefixes would not do.
    EXPECT_FALSE(TimelineWC::isOwnFolderPath((home() / "com.tavistrand.QuorvelOther").string()));
}

TEST_F(TimelineWCTest, PauseEndsTheStreamContinueStartsANewOneAndClearEmpties) {
    auto window = openRunning();
    ASSERT_TRUE(window);
    settle(*window, home());
    // The same call pauses a running window and continues a paused one. The stream is gone as soon
    // as the call returns, so the checks need no wait.
    window->stopStartButton();
    EXPECT_TRUE(window->isPaused());
    EXPECT_FALSE(window->hasStream());
    EXPECT_EQ(window->pauseButton()->text(), QStringLiteral("Continue"));
    const auto whilePaused = home() / "paused.txt";
    // Nothing watches at this moment. Continuing starts a new stream that reports from its own
    // start, so this change must not turn up later.
    std::ofstream(whilePaused) << "x";

    window->stopStartButton();
    EXPECT_EQ(window->pauseButton()->text(), QStringLiteral("Pause"));
    ASSERT_TRUE(runUiUntil([&] { return window->isStreamRunning(); }));
    settle(*window, home());
    EXPECT_FALSE(lists(*window, whilePaused));

    // The rows go some time after the click, so the empty list is waited for. The marker written
    // next is then the only row; a count above 1 would mean that old rows came back.
    window->clearButtonWidget()->click();
    ASSERT_TRUE(runUiUntil([&] { return window->nodeModel()->displayItems().empty(); }));
    settle(*window, home());
    EXPECT_EQ(window->nodeModel()->displayItems().size(), 1u) << "only the newest change after the clear";
}

TEST_F(TimelineWCTest, ClosingEndsTheStreamAtOnceAndReopeningStartsAfresh) {
    std::weak_ptr<TimelineWC> first;
    {
        // The inner block drops the test's own reference at its end. Without it the controller
        // would stay alive and the weak pointer could not expire.
        auto window = openRunning();
        ASSERT_TRUE(window);
        first = window;
        window->close();
        // The stream's thread has ended: close waited for it.
        EXPECT_FALSE(window->hasStream());
    }
    EXPECT_EQ(TimelineWC::sharedTimelineWindow(), nullptr);
    // The shared window is forgotten at once, but the last reference may be let go only when later
    // events are handled, hence the wait.
    EXPECT_TRUE(runUiUntil([&] { return first.expired(); }));
    const auto whileClosed = home() / "closed.txt";
    std::ofstream(whileClosed) << "x";

    auto again = openRunning();
    ASSERT_TRUE(again);
    settle(*again, home());
    EXPECT_FALSE(lists(*again, whileClosed));
}

TEST_F(TimelineWCTest, AnAddedFolderIsWatchedAndKept) {
    quorvel::testing::TemporaryDirectory outside;
    auto window = openRunning();
    ASSERT_TRUE(window);
    window->addWatchedFolder(outside.path().string());
    // The stream may have to start again to take in the new folder, so the test waits for it
    // before it writes there.
    ASSERT_TRUE(runUiUntil([&] { return window->isStreamRunning(); }));
    const auto folders = window->watchedFolders();
    // One folder was watched already and the new one goes to the end, so it is found at index 1,
    // in normalised form.
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[1], outside.path().lexically_normal().string());
    // The marker lies in the added folder: seeing it listed proves that the folder is watched and
    // not merely remembered.
    settle(*window, outside.path());
    // Adding a folder inside one already watched changes nothing.
    window->addWatchedFolder((home()).string());
    EXPECT_EQ(window->watchedFolders().size(), 2u);
}

TEST_F(TimelineWCTest, TheCapKeepsTheNewestHundredThousand) {
    auto window = openRunning();
    ASSERT_TRUE(window);
    // With the stream stopped, changes on the disk cannot add rows and upset the exact counts
    // below.
    window->stopStartButton();  // only the rows made here
    std::vector<std::string> paths;
    for (std::size_t index = 0; index < TimelineWC::kMaxItems; ++index)
        paths.push_back("/nonexistent/disk-activity/" + std::to_string(index));
    // Fills the list exactly to the cap. The paths need not exist, as the rows are handed over
    // directly; so many of them get a longer limit than the default wait.
    window->addNewItems(paths);
    ASSERT_TRUE(runUiUntil([&] { return window->nodeModel()->displayItems().size() == TimelineWC::kMaxItems; },
                           platform::Seconds(120)));
    window->addNewItems({"/nonexistent/disk-activity/newest"});
    // The add shows first, the cap right after it.
    EXPECT_TRUE(runUiUntil(
        [&] {
            // Both conditions must hold at the same moment. The count alone was already right
            // before the add, and the new row alone can be seen while the list still holds
            // kMaxItems + 1.
            return lists(*window, "/nonexistent/disk-activity/newest") &&
                   window->nodeModel()->displayItems().size() == TimelineWC::kMaxItems;
        },
        platform::Seconds(120)));
}

TEST_F(TimelineWCTest, TheWindowMenuOpensTheTextPreviewAndDiskActivityWindowsOnceEach) {
    // The fixture clears the shell's hooks, so the file view hooks are installed here, before the
    // menus are built.
    corvix::installFileViewHooks();
    QMenuBar menuBar;
    delegate->installApplicationMenus(menuBar);
    QMenu* windowMenu = nullptr;
    for (auto* top : menuBar.actions())
        if (top->menu() && top->text() == QStringLiteral("&Window")) windowMenu = top->menu();
    ASSERT_TRUE(windowMenu);
    // Returns null for a missing title. The three titles are asserted before any of them is
    // triggered.
    auto item = [&](const char* title) -> QAction* {
        for (auto* action : windowMenu->actions())
            if (action->text() == QString::fromUtf8(title)) return action;
        return nullptr;
    };
    ASSERT_TRUE(item("Text Preview") && item("Disk Activity Timeline") && item("Audio Player"));
    item("Text Preview")->trigger();
    auto* preview = corvix::PreviewWindowController::shared();
    ASSERT_TRUE(preview);
    item("Text Preview")->trigger();
    EXPECT_EQ(corvix::PreviewWindowController::shared(), preview) << "one preview window";
    preview->close();
    item("Disk Activity Timeline")->trigger();
    auto* timeline = TimelineWC::sharedTimelineWindow();
    ASSERT_TRUE(timeline);
    item("Disk Activity Timeline")->trigger();
    EXPECT_EQ(TimelineWC::sharedTimelineWindow(), timeline);
    // The fixture resets ShellHooks but not these openers, so this one is cleared here to keep it
    // from reaching the next test.
    corvix::ShellWindowOpeners::shared().followSelectionInTextPreview = nullptr;
}

// The end of the run takes down the windows that keep machinery running (a
// stream and its thread, a player, a preview read) while the application
// object still exists, and File > Close Window (Ctrl+W) closes its own window.
TEST_F(TimelineWCTest, AtTheEndTheFileViewWindowsGoWhileTheApplicationExists) {
    corvix::installFileViewHooks();
    QMainWindow window;
    delegate->installApplicationMenus(*window.menuBar());
    window.show();
    const auto item = [&](const QString& menuTitle, const char* title) -> QAction* {
        for (auto* top : window.menuBar()->actions()) {
            if (!top->menu() || top->text() != menuTitle) continue;
            for (auto* action : top->menu()->actions())
                if (action->text() == QString::fromUtf8(title)) return action;
        }
        return nullptr;
    };
    ASSERT_TRUE(item("&Window", "Text Preview") && item("&Window", "Audio Player"));
    item("&Window", "Text Preview")->trigger();
    item("&Window", "Audio Player")->trigger();
    // The pointer returned by openRunning() ends with this statement. Holding it weakly leaves the
    // program's own references to keep the window alive, so its end can be observed.
    const std::weak_ptr<TimelineWC> timeline = openRunning();
    // The qualified call runs the plain widget's show and bypasses any show of the panel's own.
    corvix::PreviewPanel::shared().QWidget::show();
    // A QPointer turns null when its widget is deleted, so the checks below tell a deleted window
    // from one that is only hidden.
    const QPointer<QWidget> preview = corvix::PreviewWindowController::shared();
    const QPointer<QWidget> accessories = corvix::AccessoriesWC::shared();
    const QPointer<QWidget> panel = corvix::PreviewPanel::sharedIfMade();
    ASSERT_TRUE(preview && accessories && panel && !timeline.expired());

    // In the order of the end of the run: the folder windows first.
    corvix::FileBrowserWC::releaseAllWindows();
    corvix::releaseFileViewWindows();
    EXPECT_FALSE(preview || accessories || panel) << "each window is deleted";
    EXPECT_TRUE(timeline.expired()) << "the timeline and its stream are gone";
    EXPECT_EQ(corvix::AccessoriesWC::shared(), nullptr);
    EXPECT_EQ(corvix::PreviewPanel::sharedIfMade(), nullptr);
    corvix::ShellWindowOpeners::shared().followSelectionInTextPreview = nullptr;

    auto* close = item("&File", "Close Window");
    ASSERT_TRUE(close);
    EXPECT_EQ(close->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_W));
    // The entry comes from this window's own menu bar, so this is the window that must close.
    close->trigger();
    EXPECT_FALSE(window.isVisible());
}

// A picture of the window with a few changes listed, beside the test binary,
// taken on a real X server (the test starts itself again under xvfb-run).
TEST_F(TimelineWCTest, WindowToPNG) {
    const auto picture = quorvel::testing::buildDirectory() / "DiskActivity.png";
    // The outer run starts this test again by name and stops here; the inner run goes on to draw.
    // The name in the string must match the test's.
    if (!quorvel::testing::isPictureRun()) {
        if (!quorvel::testing::makePicturesInPictureRun("TimelineWCTest.WindowToPNG", {picture})) {
            GTEST_SKIP() << "xvfb-run is not installed (scripts/packages/ui.txt): the picture is not made";
        }
        return;
    }
    auto window = openRunning();
    ASSERT_TRUE(window);
    // The folders are made while the stream is running, so the files in them are changes in
    // folders that were not there when watching began.
    std::filesystem::create_directories(home() / "Documents" / "Drafts");
    for (const char* name : {"Documents/letter.odt", "Documents/Drafts/plan.md", "notes.txt", "photo.jpg"})
        std::ofstream(home() / name) << name;
    // The marker file is listed as well, so it appears in the picture beside the four named files.
    settle(*window, home());
    window->window()->resize(900, 420);
    processUiEvents();
    ASSERT_TRUE(window->window()->grab().save(QString::fromStdString(picture.string()), "PNG"));
}

}  // namespace
