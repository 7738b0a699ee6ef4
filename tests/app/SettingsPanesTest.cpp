/*
 * Works the settings panes through their real widgets and checks what reaches the stored
 * preferences, the favourites store and the shell's hooks. Lambdas put into ShellHooks, the folder
 * chooser and the alert presenter take the place of the server, the file dialog and the error
 * alert; they read or count in the test's local variables, so a test steers a pane by changing
 * those. A pane reads state when it is built or comes on screen, and the network tests also post
 * the server's status notice to make it read again. Some effects arrive only through the event
 * loop, so those tests run events before they look.
 */
#include "Corvix/app/AppDelegate.h"
#include "Corvix/app/FavoriteFoldersVC.h"
#include "Corvix/app/GeneralVC.h"
#include "Corvix/app/SettingsWindowController.h"
#include "Corvix/app/ShellHooks.h"
#include "Corvix/core/GuruMeditation.h"
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/network/QuorvelNetworking.h"
#include "Corvix/stores/FavoriteFolders.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/AlertAnswerer.h"
#include "tests/app/ShellTestFixture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>

using corvix::FavoriteFolders;
using corvix::FavoriteFoldersVC;
using corvix::GeneralVC;
using corvix::ShellHooks;
using quorvel::testing::AlertAnswerer;
using quorvel::testing::TemporaryDirectory;

namespace {

class SettingsPanesTest : public quorvel::testing::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // The row is static and outlives the window, so without this a test would open the
        // settings on the pane an earlier test left.
        corvix::SettingsWindowController::lastSelectedSettingsRow = 0;  // as in a new run
    }
    void TearDown() override {
        // The chooser is shared by all panes, and the tests install lambdas that refer to their
        // own local variables. It must not keep one after the test body has ended.
        FavoriteFoldersVC::folderChooser() = nullptr;
        ShellTest::TearDown();
    }
    bool helperRegistered() const { return corvix::AppDelegate::helperLoginItem().isRegistered(); }

    // GoogleTest builds a new fixture for each test, so each starts with an empty folder and the
    // names made in it do not clash.
    TemporaryDirectory folders;
};

// Gives the table as the user sees it, from top to bottom, as pairs of name and path. Both cells
// of a row need an item, since item() gives null for a cell without one.
std::vector<std::pair<std::string, std::string>> rowsOf(const QTableWidget& table) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (int row = 0; row < table.rowCount(); ++row) {
        rows.emplace_back(table.item(row, 0)->text().toStdString(), table.item(row, 1)->text().toStdString());
    }
    return rows;
}

}  // namespace

// The hot key and the tray icon need a helper program that is built nowhere:
// their switches are shown off and disabled, with the reason, even where an
// older setting had them on, and clicking them changes nothing.
TEST_F(SettingsPanesTest, TheHelperSwitchesAreDisabledWithTheReason) {
    // Written before the pane is built, so that the pane meets it as a setting left from earlier.
    defaults().set("bringToFrontHotKey", true);
    GeneralVC pane;
    pane.show();
    for (auto* control : {pane.hotKeySwitch(), pane.menuBarSwitch()}) {
        EXPECT_FALSE(control->isEnabled()) << control->text().toStdString();
        EXPECT_FALSE(control->isChecked()) << control->text().toStdString();
        // Qt ignores click() on a disabled button, so a switch left enabled by mistake would show
        // in the stored setting or the login item checked below.
        control->click();
    }
    EXPECT_FALSE(pane.shortcutView()->isEnabled());
    EXPECT_FALSE(defaults().boolForKey("showInMenuBar"));
    EXPECT_FALSE(helperRegistered());
    ASSERT_TRUE(pane.helperMissingLabel());
    EXPECT_TRUE(pane.helperMissingLabel()->isVisible());
    EXPECT_EQ(pane.helperMissingLabel()->text().toStdString(), GeneralVC::kHelperMissingText);
    defaults().set("bringToFrontHotKey", false);
}

TEST_F(SettingsPanesTest, SwitchingNetworkSearchesOffEndsTheOpenSessions) {
    int onOffNotices = 0, disconnects = 0;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        GeneralVC::kOnOffPreferenceDidChange, nullptr, nullptr, [&](const platform::Notification&) { ++onOffNotices; });
    ShellHooks::shared().disconnectAllActiveConnections = [&] { ++disconnects; };
    GeneralVC pane;
    // The setting starts off, so the first click switches network searches on: one notice and no
    // session ended, (1, 0). The second switches them off: another notice and one call to
    // disconnect, (2, 1).
    pane.networkSwitch()->click();
    EXPECT_TRUE(defaults().boolForKey("allowNetworkSearches"));
    EXPECT_EQ((std::pair{onOffNotices, disconnects}), (std::pair{1, 0}));
    pane.networkSwitch()->click();
    EXPECT_EQ((std::pair{onOffNotices, disconnects}), (std::pair{2, 1}));
    // The observer refers to `onOffNotices` on this stack, so it must be gone before the test
    // returns.
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(SettingsPanesTest, ForgettingPairedDevicesIsCheckedAgainstWhatRemains) {
    {
        // Built before any hooks are installed, as when no server runs; the pane has to cope with
        // hooks that are not set.
        GeneralVC pane;
        pane.viewWillAppear();
        EXPECT_FALSE(pane.forgetPairedDevicesButton()->isEnabled()) << "no server, no devices";
    }
    int devices = 2;
    bool deletionWorks = false;
    int disconnects = 0;
    auto& hooks = ShellHooks::shared();
    hooks.hasPairedDevices = [&] { return devices > 0; };
    // Answers whether no device is left. With `deletionWorks` false, `devices` stays 2 and the
    // answer is false; with it true, `devices` becomes 0 and the answer is true.
    hooks.forgetPairedDevices = [&] {
        if (deletionWorks) devices = 0;
        return devices == 0;
    };
    hooks.disconnectAllActiveConnections = [&] { ++disconnects; };
    std::vector<std::string> errors;
    // Collects the errors in place of showing them, so that no error alert waits for an answer.
    corvix::GuruMeditation::setAlertPresenter(
        [&](const corvix::Error& error, const std::string&, int) { errors.push_back(error.localizedDescription()); });

    GeneralVC pane;
    pane.viewWillAppear();
    ASSERT_TRUE(pane.forgetPairedDevicesButton()->isEnabled());
    {
        // The click does not return until the question is answered, so the answerer has to be in
        // place before it.
        AlertAnswerer answerer({"Cancel"});
        pane.forgetPairedDevicesButton()->click();
        ASSERT_TRUE(answerer.done());
        EXPECT_EQ(answerer.seen[0].text, GeneralVC::kForgetQuestion);
    }
    // A cancelled question must not reach the hook at all.
    EXPECT_EQ(devices, 2);
    {
        // The keyring refuses: the failure is shown and the button stays.
        AlertAnswerer answerer({"Forget"});
        pane.forgetPairedDevicesButton()->click();
        ASSERT_TRUE(answerer.done());
    }
    // The error may be presented after the click has returned, so events run until it arrives.
    quorvel::testing::runUiUntil([&] { return !errors.empty(); });
    EXPECT_EQ(errors, std::vector<std::string>{"Some paired devices could not be forgotten."});
    EXPECT_TRUE(pane.forgetPairedDevicesButton()->isEnabled());
    // The cancelled question added nothing and the refused deletion added one, hence 1.
    EXPECT_EQ(disconnects, 1) << "connected devices are cut off in any case";
    deletionWorks = true;
    {
        AlertAnswerer answerer({"Forget"});
        pane.forgetPairedDevicesButton()->click();
        ASSERT_TRUE(answerer.done());
    }
    // Events run first, so that a late second error would still be counted by the check below.
    quorvel::testing::processUiEvents();
    EXPECT_EQ(errors.size(), 1u);
    // `devices` is now 0, so hasPairedDevices answers false and there is nothing left to forget.
    EXPECT_FALSE(pane.forgetPairedDevicesButton()->isEnabled());
    // The presenter writes to the local `errors`, so it is taken away before that goes.
    corvix::GuruMeditation::setAlertPresenter(nullptr);
}

TEST_F(SettingsPanesTest, FavoriteFoldersAreAddedDroppedAndDeletedThroughTheStore) {
    const auto photos = folders.makeFolder("Photos 2024").string();
    // Both folders are given the name "photos", so the second one added has to become "photos-1"
    // to keep the names distinct.
    const auto photosToo = folders.makeFolder("photos old").string();
    const auto music = folders.makeFolder("Music").string();
    FavoriteFoldersVC pane;
    FavoriteFoldersVC::folderChooser() = [&](QWidget*) { return std::vector<std::string>{photos, photosToo}; };
    pane.addButton()->click();
    EXPECT_EQ(rowsOf(*pane.tableView()),
              (std::vector<std::pair<std::string, std::string>>{{"photos", photos}, {"photos-1", photosToo}}));
    // An empty list is what a cancelled chooser gives.
    FavoriteFoldersVC::folderChooser() = [](QWidget*) { return std::vector<std::string>{}; };
    pane.addButton()->click();
    EXPECT_EQ(pane.tableView()->rowCount(), 2) << "cancelled: nothing changes";

    EXPECT_FALSE(pane.validateDrop(photos)) << "already a favourite";
    // No path at all, as when what is dragged is not a local file.
    EXPECT_FALSE(pane.validateDrop(std::nullopt));
    EXPECT_TRUE(pane.validateDrop(music));
    EXPECT_TRUE(pane.acceptDrop(music));
    // All the folders lie in the same parent, so "Music" sorts before "Photos 2024" and the new
    // row is the first, although it was added last.
    EXPECT_EQ(rowsOf(*pane.tableView()).front(), (std::pair<std::string, std::string>{"music", music}))
        << "at its place by path";

    EXPECT_FALSE(pane.deleteButton()->isEnabled());
    // Called directly, past the disabled button, to show that the method itself also does nothing
    // without a selection.
    pane.deleteSelected();
    EXPECT_EQ(pane.tableView()->rowCount(), 3) << "nothing selected: nothing deleted";
    pane.tableView()->selectRow(0);
    EXPECT_TRUE(pane.deleteButton()->isEnabled());
    pane.deleteButton()->click();
    // A newly made store is asked, so the deletion must have been saved and not only taken off the
    // table.
    EXPECT_EQ(FavoriteFolders().keyFolderPairs.count("music"), 0u);
    EXPECT_EQ(pane.tableView()->rowCount(), 2);
}

TEST_F(SettingsPanesTest, EditsThatWouldLoseAFavouriteAreRefusedAndTheDownloadsMarkFollowsItsEntry) {
    const auto downloads = folders.makeFolder("Downloads").string();
    const auto work = folders.makeFolder("Work").string();
    // Starts from an empty map, so that the pane lists these two folders and no others. They have
    // to be added before the pane is built.
    FavoriteFolders store(std::map<std::string, std::string>{});
    store.add(downloads);
    store.add(work);
    // The Downloads folder is marked by the name of its entry and not by its path, which is why
    // renaming the entry has to change this setting too.
    defaults().set(FavoriteFoldersVC::kDownloadsFolderNameKey, "downloads");
    FavoriteFoldersVC pane;
    ASSERT_EQ(rowsOf(*pane.tableView()),
              (std::vector<std::pair<std::string, std::string>>{{"downloads", downloads}, {"work", work}}));

    pane.tableView()->selectRow(0);
    EXPECT_FALSE(pane.setAsDownloadsButton()->isEnabled()) << "already the Downloads folder";
    pane.tableView()->selectRow(1);
    EXPECT_TRUE(pane.setAsDownloadsButton()->isEnabled());

    // "work" is the name of the other entry and would replace it in the map; an empty name would
    // leave the entry without a key.
    for (const std::string& refused : {std::string("work"), std::string()}) {
        AlertAnswerer answerer({"OK"});
        // Setting an item's text sends the same change signal as an edit typed by the user. The
        // refusal shows an alert before setText returns, so the answerer is made first.
        pane.tableView()->item(0, 0)->setText(QString::fromStdString(refused));
        ASSERT_TRUE(answerer.done()) << refused;
        EXPECT_EQ(FavoriteFolders().keyFolderPairs,
                  (std::map<std::string, std::string>{{"downloads", downloads}, {"work", work}}))
            << refused;
        EXPECT_EQ(rowsOf(*pane.tableView()).front().first, "downloads") << "the table shows what is saved";
    }

    // The entry keeps its path under the new name, and the Downloads mark moves with it from
    // "downloads" to "dl".
    pane.tableView()->item(0, 0)->setText("dl");
    EXPECT_EQ(FavoriteFolders().keyFolderPairs, (std::map<std::string, std::string>{{"dl", downloads}, {"work", work}}));
    EXPECT_EQ(defaults().stringForKey(FavoriteFoldersVC::kDownloadsFolderNameKey), "dl");
    EXPECT_EQ(FavoriteFolders().downloadsName(), "dl");

    const auto elsewhere = folders.makeFolder("Elsewhere").string();
    // Column 1 holds the path: editing it points the entry elsewhere and keeps its name.
    pane.tableView()->item(1, 1)->setText(QString::fromStdString(elsewhere));
    EXPECT_EQ(FavoriteFolders().keyFolderPairs.at("work"), elsewhere);

    // Deleting the Downloads entry and leaving the pane brings one back.
    pane.viewDidAppear();
    pane.tableView()->selectRow(0);
    // Rows are in order of path and "Downloads" sorts before "Elsewhere", so the Downloads entry
    // is still row 0 after the edits.
    ASSERT_EQ(rowsOf(*pane.tableView())[0].first, "dl");
    pane.deleteSelected();
    // Checked before the pane is left, to show that the deletion itself goes through and that
    // leaving is what brings an entry back.
    EXPECT_FALSE(FavoriteFolders().downloadsName());
    pane.viewWillDisappear();
    EXPECT_TRUE(FavoriteFolders().downloadsName());
}

TEST_F(SettingsPanesTest, TheFavoritesMenuCommandOpensTheSettingsOnThatPane) {
    delegate->showPreferencesFavoritesAction();
    auto* settings = corvix::SettingsWindowController::shared();
    ASSERT_TRUE(settings);
    // The selected pane comes back as a general widget, so its actual type tells which pane is
    // shown.
    EXPECT_TRUE(dynamic_cast<FavoriteFoldersVC*>(settings->selectedPane()));
    EXPECT_EQ(settings->outlineView()->selectedItems().size(), 1);
    settings->close();
    // The window is let go through the event loop, so events run before shared() is asked again.
    quorvel::testing::processUiEvents();
    EXPECT_FALSE(corvix::SettingsWindowController::shared()) << "forgotten once closed";
    // This command names no pane, so the choice rests on the row remembered when the window was
    // closed.
    delegate->showPreferencesAction();
    ASSERT_TRUE(corvix::SettingsWindowController::shared());
    EXPECT_TRUE(dynamic_cast<FavoriteFoldersVC*>(corvix::SettingsWindowController::shared()->selectedPane()))
        << "the pane last shown in this run";
    corvix::SettingsWindowController::shared()->close();
    quorvel::testing::processUiEvents();
}

TEST_F(SettingsPanesTest, TheGeneralPaneShowsWhyNetworkSearchesAreNotAvailable) {
    std::optional<std::string> status;
    // The hook reads `status` anew at each call, and an empty value means there is nothing to
    // report.
    ShellHooks::shared().networkingStatus = [&] { return status; };
    GeneralVC pane;
    auto* label = pane.networkStatusLabel();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->objectName(), "networkStatus");
    EXPECT_TRUE(label->isHidden());
    // The server announces each change of its listener's state.
    status = "Network searches are not available: Address already in use. Trying again.";
    // Changing the variable alone does not reach the pane; the notice makes it ask the hook again.
    // The new value must therefore be in place before the post.
    platform::NotificationCenter::defaultCenter().post(corvix::QuorvelNetworking::kStatusDidChangeNotification);
    ASSERT_TRUE(quorvel::testing::runUiUntil([&] { return !label->isHidden(); }));
    EXPECT_EQ(label->text().toStdString(), *status);
    status.reset();
    platform::NotificationCenter::defaultCenter().post(corvix::QuorvelNetworking::kStatusDidChangeNotification);
    // With no status left to report, the label is hidden again and does not stay with an old text.
    ASSERT_TRUE(quorvel::testing::runUiUntil([&] { return label->isHidden(); }));
}

// The pane shows whether the server listens, and the pairing key once there is
// one: masked, copied whole, renewed on request.
TEST_F(SettingsPanesTest, TheGeneralPaneShowsTheListenerAndLetsThePairingKeyBeCopiedAndRenewed) {
    // These stand for the server's state. The hooks read them at each call, so the pane sees a
    // change at the next notice.
    std::optional<std::string> key;
    std::uint16_t port = 0;
    int renewals = 0;
    auto& hooks = ShellHooks::shared();
    hooks.networkingStatus = [] { return std::optional<std::string>(); };
    hooks.networkingPort = [&] { return port; };
    hooks.pairingKeyText = [&] { return key; };
    hooks.renewPairingKey = [&]() -> std::optional<std::string> {
        // The counter makes each renewed key a different one: the first renewal gives
        // "Quorvel-00000001:bmV3".
        key = "Quorvel-0000000" + std::to_string(++renewals) + ":bmV3";
        return key;
    };
    // Set before the pane is built, so that it opens with network searches on.
    defaults().set(std::string(corvix::Preferences::keyName(corvix::Preferences::Keys::allowNetworkSearches)), true);
    GeneralVC pane;
    pane.show();
    EXPECT_TRUE(pane.networkStatusLabel()->isHidden());
    EXPECT_FALSE(pane.pairingKeyField()->isVisibleTo(&pane)) << "no key yet";

    // The port and the key are set together before the notice, so that the pane finds both when it
    // reads the hooks.
    port = 40123;
    key = "Quorvel-3F2A9C01:c2VjcmV0";
    platform::NotificationCenter::defaultCenter().post(corvix::QuorvelNetworking::kStatusDidChangeNotification);
    ASSERT_TRUE(quorvel::testing::runUiUntil([&] { return pane.pairingKeyField()->isVisibleTo(&pane); }));
    EXPECT_EQ(pane.networkStatusLabel()->text().toStdString(), "Listening for paired devices on port 40123.");
    EXPECT_EQ(pane.pairingKeyField()->echoMode(), QLineEdit::Password);
    pane.copyPairingKeyButton()->click();
    // The field shows only mask characters, so the copy has to be the key itself and not what is
    // on screen.
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), *key);

    // No answerer is set up here, so nothing would answer if this call asked a question.
    pane.renewPairingKeyAction(false);
    EXPECT_EQ(renewals, 1);
    EXPECT_EQ(pane.pairingKeyField()->text().toStdString(), "Quorvel-00000001:bmV3");
    // These hooks refer to local variables of this test and are cleared before those go. The
    // status hook refers to none.
    hooks.networkingPort = nullptr;
    hooks.pairingKeyText = nullptr;
    hooks.renewPairingKey = nullptr;
}
