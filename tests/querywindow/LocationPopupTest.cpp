// The location popup: its sections, what it remembers and restores, when
// picking an entry searches, the folders chosen or dropped, and the volume
// entries it is built from.

#include "Corvix/core/DiskInfo.h"
#include "Corvix/core/VolumeURLs.h"
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/querywindow/LocationPopupController.h"
#include "Corvix/querywindow/ShellWindowOpeners.h"
#include "Corvix/search/LocationPopupEntries.h"
#include "Corvix/stores/RecentItems.h"
#include "tests/querywindow/QueryWindowTestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>

#include <cstdlib>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::testing {
namespace {

using corvix::LocationPopupController;

// These tests drive a location popup, either one of their own or the one inside a query window,
// and check its titles, targets, stored choices and search requests. A test changes the popup by
// picking an entry, handing it folders or posting a notification, and rebuilds complete later, so
// it reads completedRebuilds() before the action and waits for the count to pass that value before
// looking at the result. Preferences, the recent folders and the window openers are shared outside
// the popup, which is why tests set them before building one. The title and volume entry tests at
// the end call functions directly and need no window.
platform::URL folderURL(const std::filesystem::path& path) { return platform::URL::fileURL(path.string(), true); }

class LocationPopup : public QueryWindowFixture {
protected:
    // A popup of its own, its first rebuild done, counting the searches it asks for.
    std::unique_ptr<LocationPopupController> makePopup() {
        auto popup = std::make_unique<LocationPopupController>();
        // The callback captures the fixture, so a popup must not outlive it; tests keep their
        // popups as locals, which are destroyed first.
        popup->setPerformSearch([this] { ++searches; });
        waitForRebuild(*popup, 0);
        return popup;
    }
    void pick(LocationPopupController& popup, int index) {
        // Setting the index in code does not emit activated, which Qt keeps for a user's choice,
        // so the signal is emitted by hand to run the same path as a click.
        popup.setCurrentIndex(index);
        emit popup.activated(index);
    }
    std::filesystem::path makeFolder(const std::string& name) {
        const auto path = folder->path() / name;
        std::filesystem::create_directories(path);
        return path;
    }
    static int entriesTitled(const LocationPopupController& popup, const QString& title) {
        int found = 0;
        // Each match adds 1, so a duplicate entry shows up as 2, where findText would stop at the
        // first.
        for (int index = 0; index < popup.count(); ++index) found += popup.itemText(index) == title;
        return found;
    }

    int searches = 0;
};

TEST_F(LocationPopup, TheRestoreFallsBackThroughTheRememberedTitles) {
    struct Case {
        const char* last;
        const char* previous;
        const char* builtIn;
        const char* expected;
    };
    // A null leaves that key unset. In the third case no entry has the remembered title, so the
    // previous one, "in backups", is taken; in the fourth both are gone and the last built-in
    // title decides.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, "in home"},  // first start: the registered title
        {"on local disks", nullptr, nullptr, "on local disks"},
        {"a group that was deleted", "in backups", nullptr, "in backups"},
        {"gone", "also gone", "on network disks", "on network disks"},
    };
    for (const auto& testCase : cases) {
        auto& defaults = corvix::Preferences::defaults();
        // Every case starts without the keys of the one before it, or an earlier title could
        // satisfy a later fallback.
        for (const char* key : {LocationPopupController::kLastSelectedKey, LocationPopupController::kPreviousSelectedKey,
                                LocationPopupController::kLastBuiltInKey, LocationPopupController::kContentsKey}) {
            defaults.removeObject(key);
        }
        if (testCase.last) defaults.set(LocationPopupController::kLastSelectedKey, testCase.last);
        if (testCase.previous) defaults.set(LocationPopupController::kPreviousSelectedKey, testCase.previous);
        if (testCase.builtIn) defaults.set(LocationPopupController::kLastBuiltInKey, testCase.builtIn);
        auto popup = makePopup();
        EXPECT_EQ(popup->currentText().toStdString(), testCase.expected) << (testCase.last ? testCase.last : "none");
        // A restore writes nothing back.
        EXPECT_EQ(defaults.stringForKey(LocationPopupController::kLastSelectedKey).value_or("in home"),
                  testCase.last ? testCase.last : "in home");
    }
}

TEST_F(LocationPopup, PickingAnotherEntrySearchesOnceAfterATenthOfASecondTheSameEntryNever) {
    auto popup = makePopup();
    ASSERT_EQ(popup->currentText(), "in home");
    // Index 0 is the entry already current, so this pick changes no selection, yet it still
    // updates the recent folders checked below.
    pick(*popup, 0);
    advance(0.5);
    EXPECT_EQ(searches, 0) << "the entry already chosen starts no search";
    EXPECT_EQ(corvix::RecentLocations().contents().front().path(), corvix::FSUtilities::userHomeDirectory())
        << "the picked entry's first folder becomes the newest recent folder";

    // The entry is looked up by title because its position depends on what else the popup lists.
    const int local = popup->findText("on local disks");
    pick(*popup, local);
    advance(0.05);
    EXPECT_EQ(searches, 0);
    // The two steps add up to 0.11 seconds, just past the delay of a tenth; the full second after
    // them shows that the search does not repeat.
    advance(0.06);
    EXPECT_EQ(searches, 1);
    advance(1);
    EXPECT_EQ(searches, 1);
    // A pick moves the old title to the previous key and stores the new one as last, the pair that
    // a later restore reads.
    EXPECT_EQ(corvix::Preferences::defaults().stringForKey(LocationPopupController::kLastSelectedKey), "on local disks");
    EXPECT_EQ(corvix::Preferences::defaults().stringForKey(LocationPopupController::kPreviousSelectedKey), "in home");

    // A popup gone before its delayed search is due asks for nothing.
    pick(*popup, 0);
    popup.reset();
    // This runs past the moment the pending search was due, so a timer that outlived the popup
    // would raise the count to 2.
    advance(0.2);
    EXPECT_EQ(searches, 1);
}

TEST_F(LocationPopup, ARebuildFindsTheChosenTargetsWhereverTheyNowStand) {
    auto popup = makePopup();
    const auto alpha = makeFolder("alpha");
    const auto beta = makeFolder("beta");
    // Three rebuilds follow, and each wait names the count reached before its own: before, before
    // + 1 and before + 2. Reusing one value would let a later wait return at once on an older
    // rebuild.
    const int before = popup->completedRebuilds();
    ASSERT_TRUE(popup->takeChosenFolders({alpha.string()}));
    waitForRebuild(*popup, before);
    ASSERT_EQ(popup->currentText(), "alpha");
    const auto chosen = popup->locationFromPopupIndex();
    ASSERT_TRUE(chosen);

    // A recent folder that sorts before it moves the entry down; the same folder
    // chosen again gets no second entry.
    corvix::RecentLocations recent;
    recent.add(folderURL(beta), true);
    popup->rebuildSearchLocationPopup();
    waitForRebuild(*popup, before + 1);
    ASSERT_TRUE(popup->takeChosenFolders({alpha.string()}));
    waitForRebuild(*popup, before + 2);
    EXPECT_EQ(popup->currentText(), "alpha");
    EXPECT_EQ(entriesTitled(*popup, "alpha"), 1);
    EXPECT_EQ(entriesTitled(*popup, "beta"), 1);
    // The targets are compared rather than the index, since the entry may have moved while its
    // folders stayed the same.
    EXPECT_EQ(*popup->locationFromPopupIndex(), *chosen);
    // Rebuilds never repeat a section.
    EXPECT_EQ(entriesTitled(*popup, LocationPopupController::kChooseTitle), 1);
}

TEST_F(LocationPopup, SeveralFoldersGetOneEntryAndAWholeDiskIsRefused) {
    auto popup = makePopup();
    const auto apples = makeFolder("apples");
    const auto pears = makeFolder("pears");
    int before = popup->completedRebuilds();
    ASSERT_TRUE(popup->takeChosenFolders({apples.string(), pears.string()}));
    waitForRebuild(*popup, before);
    // The title names pears, the second folder given, and counts both.
    EXPECT_EQ(popup->currentText(), "pears, etc. (2 places)");
    EXPECT_EQ(popup->locationFromPopupIndex()->locationURLs().size(), 2U);
    // Each folder is also a recent folder now.
    const auto recent = corvix::RecentLocations().contents();
    // Exactly one means the folder was added and not listed twice.
    EXPECT_EQ(std::count(recent.begin(), recent.end(), folderURL(apples)), 1);

    const auto chosenBefore = popup->currentText();
    // A refusal also leads to a rebuild, so the count is read again before the call.
    before = popup->completedRebuilds();
    EXPECT_FALSE(popup->takeChosenFolders({"/"}));
    // The alert is found by its object name under the popup's window; it is still open after the
    // call has returned, so the test can read and accept it.
    auto* alert = popup->window()->findChild<QMessageBox*>("wholeDiskAlert");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), LocationPopupController::kWholeDiskMessage);
    alert->accept();
    waitForRebuild(*popup, before);
    EXPECT_EQ(popup->currentText(), chosenBefore);
}

TEST_F(LocationPopup, AHiddenFolderWidensOnlyItsOwnWindow) {
    const auto hidden = makeFolder(".config-copy");
    // The second window is the control: its setting must stay off while the first one's turns on.
    auto second = openWindow();
    auto& other = *second->windowContentController();
    // The setting has to start off, or finding it on later would prove nothing.
    ASSERT_FALSE(content().searchInsideSystemAndApps());
    auto* popup = content().searchLocationVC();
    const int before = popup->completedRebuilds();
    content().changeSearchInsideLocation({folderURL(hidden)});
    waitForRebuild(*popup, before);
    EXPECT_EQ(popup->locationFromPopupIndex()->locationURLs(), std::vector{folderURL(hidden)});
    EXPECT_TRUE(content().searchInsideSystemAndApps());
    EXPECT_FALSE(other.searchInsideSystemAndApps());
    EXPECT_FALSE(corvix::Preferences::defaults().boolForKey("searchInsideSystemAndApps"))
        << "a folder from outside must not widen every later search";
    EXPECT_EQ(content().currentSearchManager(), nullptr) << "taking the folders starts no search";
}

TEST_F(LocationPopup, RecentFoldersAreLeastRecentlyUsedFirstOut) {
    corvix::Preferences::defaults().set("recentItemsMaxCount", 3);
    const auto a = folderURL(makeFolder("a"));
    const auto b = folderURL(makeFolder("b"));
    const auto c = folderURL(makeFolder("c"));
    const auto d = folderURL(makeFolder("d"));
    corvix::RecentLocations recent;
    // The newest comes first, so the list is c, b, a after the adds, then a, c, b once a is used
    // again. Adding d makes four, one over the limit of 3, and b at the end drops out. The
    // separate RecentLocations objects all work on the same stored list.
    for (const auto& url : {a, b, c}) recent.add(url, true);
    // a is used again, so d pushes out b, the one used longest ago.
    corvix::RecentLocations().bringToFront(a, true);
    corvix::RecentLocations().bringToFront(d, true);
    EXPECT_EQ(corvix::RecentLocations().contents(), (std::vector{d, a, c}));
}

TEST_F(LocationPopup, EditGroupsShowsOnlyWithAnOpenerAndKeepsTheEntry) {
    auto& openers = corvix::ShellWindowOpeners::shared();
    const auto saved = openers.showGroups;
    // The opener is set before each popup is built, because the entry's presence is decided while
    // the entries are made.
    openers.showGroups = nullptr;
    {
        auto popup = makePopup();
        EXPECT_EQ(popup->findText(LocationPopupController::kEditGroupsTitle), -1);
    }
    int shown = 0;
    openers.showGroups = [&shown] { ++shown; };
    {
        auto popup = makePopup();
        const int edit = popup->findText(LocationPopupController::kEditGroupsTitle);
        ASSERT_GE(edit, 0);
        pick(*popup, edit);
        // Half a second is well past the search delay, so a search wrongly started by this entry
        // would have been counted.
        advance(0.5);
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(popup->currentText(), "in home");
        EXPECT_EQ(searches, 0);
    }
    // The opener set above refers to a local counter, so the shared object must not keep it after
    // the test returns.
    openers.showGroups = saved;
}

TEST_F(LocationPopup, AVolumeChangeRebuildsAndAClosedPopupHearsNoMore) {
    auto popup = makePopup();
    const int before = popup->completedRebuilds();
    corvix::DiskInfoManager::postRebuildLocationPopupNotification();
    waitForRebuild(*popup, before);
    popup.reset();
    // Nothing of the popup may still be reached by the notification.
    corvix::DiskInfoManager::postRebuildLocationPopupNotification();
    // Events still queued are handled here, inside the test, so a late delivery to the destroyed
    // popup would surface now.
    pump();
}

TEST(LocationPopupTitles, SingleFoldersAreNamedForReading) {
    struct Case {
        std::string displayName;
        std::string title;
        std::string locationName;
    };
    const std::string thirtyTwo(32, 'x');
    // Titles hold 32 characters: 32 stay whole, while 33 are cut to 32 plus an ellipsis. The last
    // case has 33 characters in 35 bytes and is cut after the first accented letter, so the limit
    // counts characters and never splits one. Dots turn into spaces in the title only, and the
    // location name keeps the full length.
    const Case cases[] = {
        {thirtyTwo, thirtyTwo, thirtyTwo},
        {thirtyTwo + "y", thirtyTwo + "\u2026", thirtyTwo + "y"},
        {"release.notes.2026", "release notes 2026", "release.notes.2026"},
        {"iCloud Drive (Archive)", "iCloud Drive", "iclouddrive"},
        {"Dropbox (Work)", "Dropbox", "dropbox"},
        {std::string(31, 'x') + "\u00e9\u00e9", std::string(31, 'x') + "\u00e9\u2026", std::string(31, 'x') + "\u00e9\u00e9"},
    };
    for (const auto& testCase : cases) {
        std::string name;
        EXPECT_EQ(LocationPopupController::singleFolderTitle(testCase.displayName, &name), testCase.title);
        EXPECT_EQ(name, testCase.locationName);
    }
    EXPECT_EQ(LocationPopupController::displayNameForURLS({}), "0 places");
}

TEST(LocationPopupEntries, TheFirstTenNamedVolumesTakeTheDigits) {
    std::vector<platform::URL> volumes;
    // Twelve volumes, v0 to v11, lose v3 and leave eleven entries. From there on entry n is volume
    // n + 1: entry 3 is v4, entry 9 is v10 with the last digit, and entry 10 is v11 with none.
    for (int index = 0; index < 12; ++index) volumes.push_back(platform::URL::fileURL("/mnt/v" + std::to_string(index), true));
    const auto entries = corvix::volumeEntries(
        volumes,
        [](const platform::URL& url) -> std::optional<std::string> {
            if (url.path() == "/mnt/v3") return std::nullopt;  // unreadable name: left out
            // The first five characters are "/mnt/", so the name is what follows, such as "v4".
            return url.path().substr(5);
        },
        [](const platform::URL& url) { return url.path() == "/mnt/v1"; });
    ASSERT_EQ(entries.size(), 11U);
    EXPECT_EQ(entries[3].title, "v4");
    EXPECT_EQ(entries[3].shortcutDigit, 3) << "an unnamed volume takes no digit";
    EXPECT_EQ(entries[9].shortcutDigit, 9);
    EXPECT_FALSE(entries[10].shortcutDigit);
    EXPECT_EQ(entries[1].stateText, " (Caching)");
    EXPECT_EQ(entries[0].stateText, "");
    // Entry 4 must point to volumes[5], which shows that the skipped volume shifts titles and
    // targets together.
    EXPECT_EQ(entries[4].location.locationURLs(), std::vector{volumes[5]});
}

// The root file system, which rarely carries a label, is named as file managers
// name it: "on this computer" is all of this computer's disks, and no second
// entry calls itself the computer.
TEST(LocationPopupEntries, TheRootFileSystemIsNamedAsFileManagersNameIt) {
    const auto root = platform::URL::fileURL("/", true);
    bool rootListed = false;
    // Called without arguments, this lists the volumes of the machine running the test, so the
    // result depends on what is mounted there.
    for (const auto& entry : corvix::volumeEntries()) {
        // Leaving out the first letter matches both "Computer" and "computer".
        EXPECT_EQ(entry.title.find("omputer"), std::string::npos) << entry.title;
        if (entry.location.locationURLs() != std::vector{root}) continue;
        rootListed = true;
        EXPECT_EQ(entry.title, corvix::volumeName(root).value_or("File System"));
    }
    // Without a volume at "/" the name check never ran, so the test reports a skip; the titles of
    // the other entries have been checked by then.
    if (!rootListed) GTEST_SKIP() << "this machine lists no volume at /";
}

}  // namespace
}  // namespace quorvel::testing

namespace quorvel::testing {
namespace {

// Under a real display with QUORVEL_SHOT_DIR set, saves a picture of a search
// window with its location popup open, for a person to look at.
TEST_F(LocationPopup, PictureOfTheOpenPopup) {
    const char* shots = std::getenv("QUORVEL_SHOT_DIR");
    if (!shots || QGuiApplication::platformName() == "offscreen") GTEST_SKIP() << "needs a display and QUORVEL_SHOT_DIR";
    makeFolder("Dropbox");
    corvix::RecentLocations recent;
    recent.add(folderURL(makeFolder("Projects")), true);
    recent.add(folderURL(makeFolder("release.notes.2026")), true);
    auto* popup = content().searchLocationVC();
    auto* shown = window->window();
    shown->resize(900, 600);
    shown->show();
    // The recent folders were added after the window had its popup, so an explicit rebuild is
    // awaited before the list is opened.
    const int before = popup->completedRebuilds();
    popup->rebuildSearchLocationPopup();
    waitForRebuild(*popup, before);
    popup->showPopup();
    // The condition is never true, so the event loop runs for the whole second and the open list
    // has time to be painted.
    runUiUntil([] { return false; }, platform::Seconds(1));
    // Window id 0 stands for the whole screen, which takes in the popup list even though it is a
    // window of its own.
    const auto picture = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 1000, 800);
    EXPECT_TRUE(picture.save(QString::fromUtf8(shots) + "/location-popup.png"));
    popup->hidePopup();
}

}  // namespace
}  // namespace quorvel::testing
