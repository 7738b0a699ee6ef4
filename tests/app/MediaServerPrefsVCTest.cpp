/*
 * Drives the media server settings pane through its own buttons, list, switch and name field.
 * Changes to the list go to a MediaSourcesManager, and the tests compare that manager's folders
 * with the rows shown, so the two must stay in step. The switch and the name field write to the
 * user defaults, and the switch also calls the start and stop hooks, which the tests replace with
 * counters or empty functions. The last test uses the shared server's manager and saves a picture
 * of the pane from a separate run.
 */
#include "Corvix/app/MediaServerPrefsVC.h"
#include "Corvix/app/SettingsWindowController.h"
#include "Corvix/app/ShellHooks.h"
#include "Corvix/mediaserver/MediaServer.h"
#include "Corvix/mediaserver/MediaSources.h"
#include "tests/app/ShellTestFixture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QTableWidget>
#include <QToolButton>
#include <QUrl>

#include <filesystem>
#include <iostream>

namespace {

using corvix::MediaServerPrefsVC;
using corvix::mediaserver::MediaServer;
using corvix::mediaserver::MediaSourcesManager;
using quorvel::testing::TemporaryDirectory;

// Keeps the manager's order, so comparisons also check that new folders are appended.
std::vector<std::string> pathsOf(const MediaSourcesManager& manager) {
    std::vector<std::string> paths;
    for (const auto& url : manager.folders()) paths.push_back(url.path());
    return paths;
}

// Reads the first column, which shows the folder's name and not its full path.
std::vector<std::string> rowTitles(const QTableWidget& table) {
    std::vector<std::string> titles;
    for (int row = 0; row < table.rowCount(); ++row) titles.push_back(table.item(row, 0)->text().toStdString());
    return titles;
}

// Drops the paths on the list as a file manager would.
bool dropOn(QTableWidget& table, const std::vector<std::string>& paths) {
    // The events hold a pointer to this object and do not own it, so it must live until both have
    // been sent.
    QMimeData data;
    QList<QUrl> urls;
    for (const auto& path : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path)));
    data.setUrls(urls);
    const QPointF at(10, 10);
    // A drop is preceded by a drag-enter, and the list can refuse there already. Both events go to
    // the viewport, the widget that receives drops in a Qt item view.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table.viewport(), &enter);
    // After a refused drag-enter Qt would deliver no drop, so none is sent.
    if (!enter.isAccepted()) return false;
    QDropEvent drop(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table.viewport(), &drop);
    return drop.isAccepted();
}

// Each test gets four real folders, one with a file in it, and a manager of its own, so folders
// added to it do not reach the shared server.
class MediaServerPrefsVCTest : public quorvel::testing::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        manager = MediaSourcesManager::make({0.2, 0});
        for (const char* name : {"Movies", "Music", "Series", "Camera"}) folders.makeFolder(name);
        file = folders.write("Camera/clip.mp4", "x").string();
    }
    void TearDown() override {
        // The chooser is static and may hold a lambda that refers to this fixture, so it is
        // cleared before the fixture goes.
        MediaServerPrefsVC::folderChooser() = nullptr;
        manager.reset();
        ShellTest::TearDown();
    }
    std::string folder(const char* name) const { return (folders.path() / name).string(); }

    TemporaryDirectory folders;
    std::shared_ptr<MediaSourcesManager> manager;
    std::string file;
};

TEST_F(MediaServerPrefsVCTest, FoldersAreAddedSeveralAtOnceRemovedAndDroppedAsFoldersOnly) {
    // The pane works on the fixture's manager by reference. It is destroyed at the end of the test
    // body, before TearDown releases that manager.
    MediaServerPrefsVC pane(*manager);
    EXPECT_EQ(pane.outlineView()->rowCount(), 0);
    EXPECT_FALSE(pane.removeButton()->isEnabled());

    int asked = 0;
    // Stands in for the folder dialog, which would wait for a user, and counts how often it is
    // asked for.
    MediaServerPrefsVC::folderChooser() = [&](QWidget*) {
        ++asked;
        return std::vector<std::string>{folder("Movies"), folder("Music"), folder("Series")};
    };
    pane.addButton()->click();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(pathsOf(*manager), (std::vector<std::string>{folder("Movies"), folder("Music"), folder("Series")}));
    EXPECT_EQ(rowTitles(*pane.outlineView()), (std::vector<std::string>{"Movies", "Music", "Series"}));

    // An empty list is what the chooser returns when the user cancels.
    MediaServerPrefsVC::folderChooser() = [](QWidget*) { return std::vector<std::string>{}; };
    pane.addButton()->click();
    EXPECT_EQ(pane.outlineView()->rowCount(), 3) << "cancelled: nothing changes";

    pane.deleteSelected();
    EXPECT_EQ(manager->folders().size(), 3u) << "nothing selected: nothing removed";
    // Selects rows 0 and 2 and leaves row 1 out; selectRow alone would replace the first
    // selection. With a gap between them, removing the first shifts the second, so the wrong
    // folder would go if row numbers were reused unadjusted.
    pane.outlineView()->selectRow(0);
    pane.outlineView()->selectionModel()->select(pane.outlineView()->model()->index(2, 0),
                                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_TRUE(pane.removeButton()->isEnabled());
    pane.removeButton()->click();
    EXPECT_EQ(pathsOf(*manager), (std::vector<std::string>{folder("Music")}));
    EXPECT_FALSE(pane.removeButton()->isEnabled()) << "the list was reloaded without a selection";

    // Delete (the list's own command) removes the selection too.
    MediaServerPrefsVC::folderChooser() = [&](QWidget*) { return std::vector<std::string>{folder("Movies")}; };
    pane.addButton()->click();
    // Movies was removed and added again, so it now comes after Music, at row 1.
    ASSERT_EQ(rowTitles(*pane.outlineView()), (std::vector<std::string>{"Music", "Movies"}));
    pane.outlineView()->selectRow(1);
    ASSERT_FALSE(pane.outlineView()->actions().isEmpty());
    pane.outlineView()->actions().front()->trigger();
    EXPECT_EQ(pathsOf(*manager), (std::vector<std::string>{folder("Music")}));

    // A folder dragged together with a file: only the folder is shared.
    EXPECT_FALSE(dropOn(*pane.outlineView(), {file, folder("Camera")})) << "the first item is no folder";
    // The first item decides whether the drop is accepted. Once it is, the file is filtered out
    // and the folder is added.
    EXPECT_TRUE(dropOn(*pane.outlineView(), {folder("Camera"), file}));
    EXPECT_EQ(pathsOf(*manager), (std::vector<std::string>{folder("Music"), folder("Camera")}));
    EXPECT_EQ(rowTitles(*pane.outlineView()), (std::vector<std::string>{"Music", "Camera"}));
    // Lets the manager finish its work on the added folders before the fixture takes them away.
    manager->waitUntilIdle();
}

TEST_F(MediaServerPrefsVCTest, OnlyTheSwitchStoresTheSettingAndItStartsAndStopsTheServer) {
    int started = 0;
    int stopped = 0;
    auto& hooks = corvix::ShellHooks::shared();
    // Counters replace the real start and stop, so no server runs and each call can be checked.
    hooks.mediaServerStartup = [&] { ++started; };
    hooks.mediaServerShutdown = [&] { ++stopped; };

    // Opening the settings window (with the media pane among its panes) stores nothing.
    corvix::SettingsWindowController::show();
    auto* window = corvix::SettingsWindowController::shared();
    ASSERT_TRUE(window);
    window->selectPane<MediaServerPrefsVC>();
    auto* pane = dynamic_cast<MediaServerPrefsVC*>(window->selectedPane());
    ASSERT_TRUE(pane) << "the media server pane is a tab of the settings window";
    // Asks for the stored object because a setting that was never written and one stored as false
    // both read as false through boolForKey.
    EXPECT_FALSE(defaults().storedObject(MediaServer::kEnabledKey));
    EXPECT_FALSE(pane->enabledSwitch()->isChecked());
    EXPECT_EQ(started + stopped, 0);

    // The first click turns the switch on and the second turns it off; each must store the value
    // and call its own hook once.
    pane->enabledSwitch()->click();
    EXPECT_TRUE(defaults().boolForKey(MediaServer::kEnabledKey));
    EXPECT_EQ(started, 1);
    pane->enabledSwitch()->click();
    EXPECT_FALSE(defaults().boolForKey(MediaServer::kEnabledKey));
    EXPECT_EQ(stopped, 1);

    pane->nameField()->setText(QStringLiteral("Living Room"));
    // setText does not emit editingFinished, so the signal is sent by hand, as leaving the field
    // would do.
    emit pane->nameField()->editingFinished();
    EXPECT_EQ(defaults().stringForKey(MediaServer::kNameKey), "Living Room");
    window->close();
    quorvel::testing::processUiEvents();
}

// Works in two roles. The ordinary run starts a second run of this same test on a virtual X server
// and checks the file it leaves; the second run draws the window and saves it.
TEST_F(MediaServerPrefsVCTest, PaneWithTwoFoldersToPNG) {
    const auto picture = quorvel::testing::buildDirectory() / "media-server-pane.png";
    if (!quorvel::testing::isPictureRun()) {
        // An old picture is deleted first, so that it cannot be taken for the result of this run.
        std::filesystem::remove(picture);
        if (!quorvel::testing::startPictureRun("MediaServerPrefsVCTest.PaneWithTwoFoldersToPNG")) {
            GTEST_SKIP() << "xvfb-run is not installed (scripts/packages/ui.txt): the picture is not made";
        }
        // A failure recorded while starting the picture run has been reported already, and
        // checking the file would just add another.
        if (HasFailure()) return;
        // QImage is null when the file does not exist or cannot be read as an image, so one check
        // covers both.
        ASSERT_FALSE(QImage(QString::fromStdString(picture.string())).isNull());
        std::cout << "picture: " << picture.string() << "\n";
        return;
    }
    // The picture run, on the virtual X server.
    corvix::ShellHooks::shared().mediaServerStartup = [] {};
    corvix::ShellHooks::shared().mediaServerShutdown = [] {};
    // The settings window shows the shared server's folders, so they are added to that manager and
    // not to the fixture's.
    MediaServer::shared()->mediaSourcesManager().add(
        {platform::URL::fileURL(folder("Movies"), true), platform::URL::fileURL(folder("Music"), true)});
    corvix::SettingsWindowController::show();
    auto* window = corvix::SettingsWindowController::shared();
    ASSERT_TRUE(window);
    window->selectPane<MediaServerPrefsVC>();
    // Waits up to five seconds for the window to be active, because a selected row may be drawn
    // differently in an inactive one. The result is not checked, so a timeout still gives a
    // picture.
    quorvel::testing::runUiUntil([&] { return window->isVisible() && window->isActiveWindow(); }, platform::Seconds(5));
    auto* pane = dynamic_cast<MediaServerPrefsVC*>(window->selectedPane());
    ASSERT_TRUE(pane);
    pane->outlineView()->selectRow(1);
    // Lets the new selection take effect before the window is grabbed.
    quorvel::testing::processUiEvents();
    ASSERT_TRUE(window->grab().save(QString::fromStdString(picture.string()), "PNG"));
    window->close();
    // The shared manager outlives this test, so it is stopped and its remaining work awaited
    // before the temporary folders are removed.
    MediaServer::shared()->mediaSourcesManager().stop();
    MediaServer::shared()->mediaSourcesManager().waitUntilIdle();
}

}  // namespace
