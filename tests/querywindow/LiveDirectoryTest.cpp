// The live listing of a typed path: what a text lists, matches and completes,
// volumes typed by name, the one-folder watch, and the search window's calls.

#include "Corvix/core/DiskInfo.h"
#include "Corvix/querywindow/LiveDirectory.h"
#include "Corvix/results/views/ResultsOutlineView.h"
#include "Corvix/results/views/ResultsOutlineViewVC.h"
#include "tests/querywindow/QueryWindowTestSupport.h"
#include "tests/support/MountNamespace.h"
#include "tests/support/UiTestSupport.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

using corvix::LiveDirectory;
using corvix::LiveVolume;

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names(const std::vector<platform::URL>& urls) {
    std::vector<std::string> result;
    for (const auto& url : urls) result.push_back(url.lastPathComponent());
    return result;
}

// A home folder with names that sort and match in telling ways, and a folder
// standing in for a mounted volume named "Backup".
class LiveDirectoryTree : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"Documents", "docs", "My Docs", "Photos"}) dir.makeFolder(fs::path("bob") / name);
        for (const char* name : {"notes.txt", "file10.txt", "file2.txt", ".hidden", ".nofollow"}) dir.write(fs::path("bob") / name);
        dir.write("mnt/backup-disk/Photos.jpg");
        bob = (dir.path() / "bob").string();
        volume = LiveVolume{"Backup", platform::URL::fileURL((dir.path() / "mnt/backup-disk").string(), true)};
    }

    LiveDirectory make() {
        return LiveDirectory([this] { return std::vector<LiveVolume>{volume}; });
    }

    TemporaryDirectory dir;
    std::string bob;
    LiveVolume volume;
};

TEST_F(LiveDirectoryTree, ATextListsItsFolderItsFileOrTheMatchesOfItsLastName) {
    struct Case {
        std::string relative;  // after bob's folder
        bool hidden;
        bool found;
        std::vector<std::string> items;  // empty: the whole folder
        std::string suggestion;          // relative to bob's folder
        std::string highlight;
        std::string watched;             // relative to bob's folder; "-" for none
    };
    const std::vector<Case> cases = {
        {"/", false, true, {}, "/", "", ""},
        {"", false, true, {}, "/", "", ""},
        {"/notes.txt", false, true, {"notes.txt"}, "/notes.txt", "", ""},
        // Names beginning with the fragment first, in name order, then those holding it.
        {"/doc", false, true, {"docs", "Documents", "My Docs"}, "/docs/", "doc", "-"},
        {"/DOC", false, true, {"docs", "Documents", "My Docs"}, "/docs/", "doc", "-"},
        // Runs of digits by value.
        {"/fil", false, true, {"file2.txt", "file10.txt"}, "/file2.txt", "fil", "-"},
        // The first missing name is matched, not the last one.
        {"/Phot/more", false, true, {"Photos"}, "/Photos/", "phot", "-"},
        {"/zzz/more", false, false, {}, "", "", "-"},
        // Hidden entries only when asked for; ".nofollow" never.
        {"/.hid", false, false, {}, "", "", "-"},
        {"/.hid", true, true, {".hidden"}, "/.hidden", ".hid", "-"},
        {"/.nof", true, false, {}, "", "", "-"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.relative + (test.hidden ? " (hidden shown)" : ""));
        auto live = make();
        const auto result = live.process(bob + test.relative, test.hidden);
        ASSERT_EQ(result.has_value(), test.found);
        const auto watched = live.directoryWatcher().watchedURL();
        if (test.watched == "-") EXPECT_FALSE(watched);
        else ASSERT_TRUE(watched && watched->path() == bob + test.watched);
        if (!result) continue;
        EXPECT_EQ(result->input, bob + test.relative);
        EXPECT_EQ(names(result->displayItems), test.items);
        ASSERT_TRUE(result->suggestion);
        EXPECT_EQ(result->suggestion->displayString, bob + test.suggestion);
        EXPECT_EQ(result->displayWordsToHighlight,
                  test.highlight.empty() ? std::vector<std::string>{} : std::vector<std::string>{test.highlight});
        ASSERT_TRUE(result->lastValid);
        EXPECT_EQ(result->lastValid->path(), test.relative == "/notes.txt" ? bob + "/notes.txt" : bob);
        EXPECT_EQ(result->lastValidIsDirectory, test.relative != "/notes.txt");
    }
}

TEST_F(LiveDirectoryTree, TheCompletionKeepsTheLetterCaseTyped) {
    auto live = make();
    const std::string typed = bob + "/DOCU";
    const auto result = live.process(typed, false);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->displaySuggestionMatchingInputCase(), typed + "ments/");
    // A suggestion that does not begin with the text is offered as it stands.
    const LiveDirectory::Matchable other{"/elsewhere/", platform::URL::fileURL("/elsewhere", true), "elsewhere"};
    EXPECT_EQ(other.getDisplayStringMatchedWithUserInputCase(typed), "/elsewhere/");
    EXPECT_EQ(LiveDirectory::Result{}.displaySuggestionMatchingInputCase(), "");
}

TEST_F(LiveDirectoryTree, AVolumeIsTypedByItsNameInAnyCaseAndShownUnderIt) {
    auto live = make();
    // The first component names the volume: its real mount point is listed.
    const auto file = live.process("/backup/Photos.jpg", false);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->lastValid->path(), volume.mountPoint.path() + "/Photos.jpg");
    EXPECT_EQ(file->suggestion->displayString, "/Backup/Photos.jpg");
    EXPECT_FALSE(file->lastValidIsDirectory);

    const auto inside = live.process("/BACKUP/ph", false);
    ASSERT_TRUE(inside);
    EXPECT_EQ(names(inside->displayItems), std::vector<std::string>{"Photos.jpg"});
    EXPECT_EQ(inside->displaySuggestionMatchingInputCase(), "/BACKUP/photos.jpg") << "the case typed, then the rest";

    const auto top = live.process("/BackUp", false);
    ASSERT_TRUE(top && top->lastValid);
    EXPECT_EQ(top->lastValid->path(), volume.mountPoint.path());
    EXPECT_EQ(top->suggestion->displayString, "/Backup/");
    EXPECT_EQ(live.currentDirectory()->path(), volume.mountPoint.path());

    // "/" lists the volumes first, then the top folder's entries in name order.
    const auto root = live.process("/", false);
    ASSERT_TRUE(root);
    ASSERT_FALSE(root->displayItems.empty());
    EXPECT_EQ(root->displayItems.front(), volume.mountPoint);
    std::vector<std::string> rest = names({root->displayItems.begin() + 1, root->displayItems.end()});
    EXPECT_FALSE(rest.empty());
    EXPECT_TRUE(std::none_of(rest.begin(), rest.end(), [](const std::string& name) { return name.front() == '.'; }));
    EXPECT_EQ(root->suggestion->displayString, "/");

    // A fragment at the top matches the volume by its name.
    const auto fragment = live.process("/backu", false);
    ASSERT_TRUE(fragment);
    EXPECT_EQ(fragment->displayItems.front(), volume.mountPoint);
    EXPECT_EQ(fragment->suggestion->displayString, "/Backup/");
    EXPECT_EQ(fragment->lastValid->path(), "/");
}

TEST_F(LiveDirectoryTree, AnEntryAtTheTopWrittenExactlyIsNotTakenForAVolume) {
    // A disk labelled "tmp" leaves /tmp as it is, and is still reached as "/TMP"
    // (blanks before the text are passed over).
    LiveDirectory live([this] { return std::vector<LiveVolume>{{"tmp", platform::URL::fileURL(bob, true)}}; });
    const auto literal = live.process("  /tmp/", false);
    ASSERT_TRUE(literal);
    EXPECT_EQ(literal->lastValid->path(), "/tmp");
    const auto volumeByName = live.process("/TMP/", false);
    ASSERT_TRUE(volumeByName);
    EXPECT_EQ(volumeByName->lastValid->path(), bob);
}

TEST_F(LiveDirectoryTree, ParentTextsAndSlashes) {
    EXPECT_EQ(LiveDirectory::parentText("/home/bob/Docs/"), "/home/bob");
    EXPECT_EQ(LiveDirectory::parentText("/home"), "/");
    EXPECT_EQ(LiveDirectory::parentText("/"), "/");
    EXPECT_EQ(LiveDirectory::addSlashIfDirectory(bob, platform::URL::fileURL(bob, true)), bob + "/");
    EXPECT_EQ(LiveDirectory::addSlashIfDirectory(bob + "/", platform::URL::fileURL(bob, true)), bob + "/");
    const std::string file = bob + "/notes.txt";
    EXPECT_EQ(LiveDirectory::addSlashIfDirectory(file, platform::URL::fileURL(file, false)), file);
    EXPECT_EQ(LiveDirectory::addSlashIfDirectory("/gone", platform::URL::fileURL("/gone", true)), "/gone");
}

// ---- A real volume: a tmpfs mounted in a mount namespace of a child process

constexpr const char* kVolumeVariable = "QUORVEL_LIVE_DIRECTORY_VOLUME";

TEST(LiveDirectoryVolumeChild, ATypedVolumeNameReachesTheCaseSensitiveMount) {
    const char* mountPoint = std::getenv(kVolumeVariable);
    if (mountPoint == nullptr) GTEST_SKIP() << "runs only in the child of LiveDirectoryVolume";
    corvix::DiskInfo disk;
    disk.url = platform::URL::fileURL(mountPoint, true);
    const auto volumes = LiveDirectory::namedVolumes({disk});
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes.front().name, "Backup");  // a tmpfs has no label: the mount point's name
    LiveDirectory live([volumes] { return volumes; });

    // tmpfs tells letter cases apart: the typed case names nothing there, yet the
    // name is found and completed in the case on disk.
    const auto typed = live.process("/backup/photos.txt", false);
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->suggestion->displayString, "/Backup/Photos.txt");
    EXPECT_EQ(typed->suggestion->url.path(), std::string(mountPoint) + "/Photos.txt");
    const auto exact = live.process("/backup/Photos.txt", false);
    ASSERT_TRUE(exact);
    EXPECT_FALSE(exact->lastValidIsDirectory);
    EXPECT_EQ(exact->lastValid->path(), std::string(mountPoint) + "/Photos.txt");
    EXPECT_EQ(live.directoryWatcher().watchedURL()->path(), mountPoint);
}

TEST(LiveDirectoryVolume, ATypedVolumeNameReachesTheCaseSensitiveMount) {
    TemporaryDirectory dir;
    const auto mountPoint = dir.makeFolder("Backup");
    const int status = runTestsWithMount(mountPoint, "Photos.txt", kVolumeVariable, mountPoint.string(),
                                         "LiveDirectoryVolumeChild.*");
    if (status == kNoMountNamespace) GTEST_SKIP() << "no mount namespace can be made here";
    EXPECT_EQ(status, 0);
}

// ---- The watch

class CountingDelegate final : public corvix::LiveDirectoryWatcherDelegate {
public:
    void liveDirectoryDidChange() override { ++changes; }
    int changes = 0;
};

void touch(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path;
    ::close(fd);
}

TEST_F(LiveDirectoryTree, TheWatchFollowsTheShownFolderAloneAndEndsOnStop) {
    platform::ScopedManualClock clock;
    auto delegate = std::make_shared<CountingDelegate>();
    auto live = make();
    live.directoryWatcher().delegate = delegate;
    ASSERT_TRUE(live.process(bob + "/", false));
    ASSERT_TRUE(runUiUntil([&] { return live.directoryWatcher().isWatching(); }));
    // The latency passes as often as needed until the change is told.
    const auto toldOfChange = [&](int before) {
        return runUiUntil([&] {
            clock.advance(platform::Seconds(corvix::LiveDirectoryWatcher::kLatency));
            return delegate->changes > before;
        });
    };
    touch(fs::path(bob) / "new.txt");
    ASSERT_TRUE(toldOfChange(0));

    // The same folder again keeps the stream; a change inside a subfolder is not
    // a change of the listing.
    ASSERT_TRUE(live.process(bob, false));
    EXPECT_TRUE(live.directoryWatcher().isWatching());
    const int afterFirst = delegate->changes;
    touch(fs::path(bob) / "docs" / "inside.txt");
    touch(fs::path(bob) / "second.txt");
    ASSERT_TRUE(toldOfChange(afterFirst));
    EXPECT_EQ(delegate->changes, afterFirst + 1);

    // Stopped: nothing more is told.
    live.stopWatching();
    EXPECT_FALSE(live.directoryWatcher().watchedURL());
    EXPECT_EQ(live.currentDirectory()->path(), bob);
    const int stopped = delegate->changes;
    touch(fs::path(bob) / "third.txt");
    for (int i = 0; i < 10; ++i) {
        clock.advance(platform::Seconds(2));
        processUiEvents();
    }
    EXPECT_EQ(delegate->changes, stopped);
}

// ---- The search window

// Counts the Alt+Left presses a widget receives.
class KeyCounter final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Left && (key->modifiers() & Qt::AltModifier)) ++count;
        }
        return QObject::eventFilter(watched, event);
    }
    int count = 0;
};

class LiveDirectoryWindow : public QueryWindowFixture {
protected:
    void SetUp() override {
        QueryWindowFixture::SetUp();
        content().viewWillAppear();
        searchInFolder();
        root = folder->path().string();
    }
    std::vector<std::string> shownNames() {
        std::vector<std::string> result;
        for (const auto& node : content().nodeModel()->displayItems()) result.push_back(node->fileURL().lastPathComponent());
        std::sort(result.begin(), result.end());
        return result;
    }
    bool shows(std::size_t count) {
        return runUiUntil([&] { return content().nodeModel()->displayItems().size() == count; });
    }
    corvix::ResultsOutlineViewVC& list() {
        return *dynamic_cast<corvix::ResultsOutlineViewVC*>(content().resultsOutlineViewVC()->widget());
    }
    std::string root;
};

TEST_F(LiveDirectoryWindow, EditsListTheFolderOrTheHighlightedMatches) {
    const auto folderResult = content().processLiveDirectoryUpdate(root + "/");
    ASSERT_TRUE(folderResult);
    ASSERT_TRUE(shows(7));
    EXPECT_TRUE(content().showsResultsOutline() || content().showsResultsCollection());
    EXPECT_EQ(content().progressViewModel().liveDirectoryItemCount(), 7);

    const auto matches = content().processLiveDirectoryUpdate(root + "/invoice-");
    ASSERT_TRUE(matches);
    ASSERT_TRUE(shows(5));
    for (const auto& node : content().nodeModel()->displayItems()) {
        EXPECT_EQ(node->displayWordsToHighlight(), std::vector<std::string>{"invoice-"});
    }
    EXPECT_EQ(content().liveDirectory().directoryWatcher().watchedURL()->path(), root) << "the folder stays watched";

    // No match: the list stays as it was.
    EXPECT_FALSE(content().processLiveDirectoryUpdate(root + "/nothing-like-it"));
    pump();
    EXPECT_EQ(content().nodeModel()->displayItems().size(), 5u);
}

// A listing goes as soon as the text is no longer a folder path: an emptied
// field shows the examples again, a typed word an empty window until its search.
TEST_F(LiveDirectoryWindow, TheListingGoesWhenTheTextIsNoLongerAPath) {
    for (const std::string& after : {std::string(), std::string("invoice")}) {
        SCOPED_TRACE("then \"" + after + "\"");
        typeQuery(root + "/");
        ASSERT_TRUE(shows(7));
        typeQuery(after);
        pump();
        EXPECT_TRUE(content().nodeModel()->displayItems().empty());
        EXPECT_FALSE(content().liveDirectory().directoryWatcher().isWatching());
        EXPECT_FALSE(content().progressViewModel().liveDirectoryItemCount());
        EXPECT_EQ(content().progressViewModel().text(), "");
        EXPECT_EQ(content().showsExamples(), after.empty());
    }
}

TEST_F(LiveDirectoryWindow, MovingUpListsTheFolderAboveAndAnswersItsText) {
    ASSERT_TRUE(content().processLiveDirectoryUpdate(root + "/invoices/"));
    EXPECT_EQ(content().moveUpLive(root + "/invoices/"), root + "/");
    ASSERT_TRUE(shows(7));
    EXPECT_EQ(content().liveDirectory().directoryWatcher().watchedURL()->path(), root);
    // The top stays the top, and its listing holds the volumes as well.
    EXPECT_EQ(content().moveUpLive("/"), "/");
    ASSERT_TRUE(runUiUntil([&] { return !content().nodeModel()->displayItems().empty(); }));
    EXPECT_EQ(content().liveDirectory().currentDirectory()->path(), "/");
}

TEST_F(LiveDirectoryWindow, AChangeOnDiskListsAgainKeepingTheSelection) {
    typeQuery(root + "/");
    ASSERT_TRUE(content().processLiveDirectoryUpdate(root + "/"));
    ASSERT_TRUE(shows(7));
    content().viewAsListAction();
    selectRows({"letter.txt"});
    ASSERT_TRUE(runUiUntil([&] { return content().liveDirectory().directoryWatcher().isWatching(); }));
    folder->write("zebra.txt", "x");
    ASSERT_TRUE(runUiUntil([&] {
        clock->advance(platform::Seconds(corvix::LiveDirectoryWatcher::kLatency));
        return content().nodeModel()->displayItems().size() == 8;
    }));
    pump();
    const auto selected = content().relevantItems();
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected.front()->fileURL().lastPathComponent(), "letter.txt");

    // A search for another text ends the watch, and so does closing the window.
    typeQuery("letter");
    content().doSearch();
    EXPECT_FALSE(content().liveDirectory().directoryWatcher().watchedURL());
    ASSERT_TRUE(waitForSearchEnd());
    ASSERT_TRUE(content().processLiveDirectoryUpdate(root + "/"));
    EXPECT_TRUE(content().liveDirectory().directoryWatcher().watchedURL());
    content().dispose();
    EXPECT_FALSE(content().liveDirectory().directoryWatcher().watchedURL());
}

TEST_F(LiveDirectoryWindow, TheListsKeysStepIntoAndOutOfFolders) {
    ASSERT_TRUE(content().processLiveDirectoryUpdate(root + "/"));
    ASSERT_TRUE(shows(7));
    content().viewAsListAction();
    selectRows({"invoices"});
    auto* rows = list().resultsOutlineView();
    rows->setFocus();
    QTest::keyClick(rows, Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(content().queryTextFieldsVC()->stringValue(), root + "/invoices/");
    ASSERT_TRUE(shows(0) || content().liveDirectory().currentDirectory()->path() == root + "/invoices");
    EXPECT_EQ(content().liveDirectory().currentDirectory()->path(), root + "/invoices");

    // Alt+Left on a folder lists the folder that holds it.
    ASSERT_TRUE(content().processLiveDirectoryUpdate(root + "/invoices/"));
    ASSERT_TRUE(content().processLiveDirectoryUpdate(root + "/invoi"));
    ASSERT_TRUE(shows(6));
    selectRows({"invoices"});
    QTest::keyClick(rows, Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(content().queryTextFieldsVC()->stringValue(), root + "/");
    ASSERT_TRUE(shows(7));

    // On a file, Alt+Left goes to the query field, and the field gets the key.
    window->window()->show();
    window->window()->activateWindow();
    ASSERT_TRUE(content().processLiveDirectoryUpdate(root + "/"));
    ASSERT_TRUE(shows(7));
    selectRows({"letter.txt"});
    auto* line = content().queryTextFieldsVC()->lineEdit();
    KeyCounter altLeft;
    line->installEventFilter(&altLeft);
    rows->setFocus();
    QTest::keyClick(rows, Qt::Key_Left, Qt::AltModifier);
    pump();
    EXPECT_EQ(QApplication::focusWidget(), line);
    EXPECT_EQ(altLeft.count, 1) << "the field is sent the key";
    line->removeEventFilter(&altLeft);

    // Tab from the field with no completion goes into the list, selecting a row
    // when none is; Tab in the list goes back. The folder is listed again
    // first: what the list holds after the key went to the field depends on
    // where the folder lies (under /tmp, nothing).
    ASSERT_TRUE(content().processLiveDirectoryUpdate(root + "/"));
    ASSERT_TRUE(shows(7));
    rows->selectionModel()->clearSelection();
    content().tabKeyPressedFromSearchFieldWithNoCompletion();
    advance(0.05);
    EXPECT_EQ(content().relevantItems().size(), 1u);
    rows->setFocus();
    QTest::keyClick(rows, Qt::Key_Tab);
    pump();
    QWidget* focused = QApplication::focusWidget();
    ASSERT_TRUE(focused);
    EXPECT_TRUE(focused == content().queryTextFieldsVC() || content().queryTextFieldsVC()->isAncestorOf(focused));
}

TEST_F(LiveDirectoryWindow, AContextClickActsOnTheClickedRowUntilItsMenuCloses) {
    ASSERT_TRUE(content().processLiveDirectoryUpdate(root + "/"));
    ASSERT_TRUE(shows(7));
    content().viewAsListAction();
    pump();
    selectRows({"letter.txt"});
    auto* rows = list().resultsOutlineView();
    QModelIndex clicked;
    for (int row = 0; row < rows->model()->rowCount(); ++row) {
        const auto index = rows->model()->index(row, 0);
        if (index.data().toString() == "invoice-1.txt") clicked = index;
    }
    ASSERT_TRUE(clicked.isValid());
    const auto nameOfOnlyItem = [&] {
        const auto items = content().relevantItems();
        return items.size() == 1 ? items.front()->fileURL().lastPathComponent() : std::to_string(items.size()) + " items";
    };
    emit rows->customContextMenuRequested(rows->visualRect(clicked).center());
    EXPECT_EQ(nameOfOnlyItem(), "invoice-1.txt") << "a row outside the selection: that row alone";
    content().selectionCommandsMenu()->hide();
    pump();
    EXPECT_EQ(nameOfOnlyItem(), "letter.txt") << "with the menu gone, the selection again";
}

// A picture of a highlighted live listing for a person to look at, on a real
// display (xvfb-run), into the folder QUORVEL_SHOT_DIR names.
TEST_F(LiveDirectoryWindow, PictureOfAHighlightedListing) {
    const char* shots = std::getenv("QUORVEL_SHOT_DIR");
    if (!shots || QGuiApplication::platformName() == "offscreen") GTEST_SKIP() << "needs a display and QUORVEL_SHOT_DIR";
    auto* shown = window->window();
    shown->resize(1000, 600);
    shown->show();
    content().viewAsListAction();
    const std::string text = root + "/inv";
    typeQuery(text);
    const auto result = content().processLiveDirectoryUpdate(text);
    ASSERT_TRUE(result);
    ASSERT_TRUE(shows(6));
    content().queryTextFieldsVC()->setStringValue(result->displaySuggestionMatchingInputCase(), false);
    content().queryTextFieldsVC()->setSelection(text.size(), result->displaySuggestionMatchingInputCase().size() - text.size());
    selectRows({"invoice-2.txt"});
    runUiUntil([] { return false; }, platform::Seconds(1));
    EXPECT_TRUE(shown->grab().save(QString::fromUtf8(shots) + "/live-listing.png", "PNG"));

    // The top: the volumes, then the entries of "/".
    typeQuery("/");
    ASSERT_TRUE(content().processLiveDirectoryUpdate("/"));
    runUiUntil([] { return false; }, platform::Seconds(1));
    EXPECT_TRUE(shown->grab().save(QString::fromUtf8(shots) + "/live-top.png", "PNG"));
}

}  // namespace
}  // namespace quorvel::testing
