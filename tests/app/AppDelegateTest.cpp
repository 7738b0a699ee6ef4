#include "Corvix/Language/QueryContainer.h"
#include "Corvix/app/AppDelegate.h"
#include "Corvix/app/QueryStatisticsWindow.h"
#include "Corvix/app/ShellHooks.h"
#include "Corvix/contentindex/ContentIndex.h"
#include "Corvix/contentindex/ContentIndexManager.h"
#include "Corvix/core/AppFolders.h"
#include "Corvix/core/GuruMeditation.h"
#include "Corvix/core/Logger.h"
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/stores/FavoriteFolders.h"
#include "Corvix/stores/HierarchicalDB.h"
#include "Corvix/stores/SQLite.h"
#include "Corvix/stores/Statistics.h"
#include "Corvix/search/SearchLocation.h"
#include "Corvix/search/SearchManager.h"
#include "platform/foundation/SystemLog.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/AlertAnswerer.h"
#include "tests/app/ShellTestFixture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <future>

using corvix::AppDelegate;
using corvix::Preferences;
using corvix::QueryOrigin;
using corvix::ShellHooks;
using quorvel::testing::AlertAnswerer;
using quorvel::testing::TemporaryDirectory;
using quorvel::testing::TestSearchWindows;

using AppDelegateTest = quorvel::testing::ShellTest;

namespace {
// Switches logging on for one scope and restores the earlier value on leaving it, also when an
// assertion returns early. It cannot be copied, because a second destructor would write the old
// value back too soon.
struct LoggingOn {
    const bool was = corvix::Logger::shouldLog;
    LoggingOn() { corvix::Logger::shouldLog = true; }
    ~LoggingOn() { corvix::Logger::shouldLog = was; }
    LoggingOn(const LoggingOn&) = delete;
    LoggingOn& operator=(const LoggingOn&) = delete;
};
}  // namespace

TEST_F(AppDelegateTest, LaunchStartsTheServicesAndAddsNoLoginItemUnasked) {
    // The launch time is told only while the program logs (every run of a pre-release build).
    const LoggingOn logging;
    std::vector<std::string> systemLines;
    // The sink refers to a vector on this test's stack, so it is taken out again right after the
    // launch, before anything can log into a dead object.
    platform::setSystemLogSink([&](const std::string& line) { systemLines.push_back(line); });
    int networking = 0, media = 0, restored = 0;
    ShellHooks::shared().networkingStartup = [&] { ++networking; };
    ShellHooks::shared().mediaServerStartup = [&] { ++media; };
    ShellHooks::shared().restoreFileBrowserWindows = [&] { ++restored; };

    // The two launch steps are called in the order the program uses; the checks below look at what
    // both have done together.
    delegate->applicationWillFinishLaunching();
    delegate->applicationDidFinishLaunching();
    platform::setSystemLogSink(nullptr);

    // Each start-up hook must have run exactly once over both steps.
    EXPECT_EQ((std::tuple{networking, media, restored}), (std::tuple{1, 1, 1}));
    EXPECT_EQ(defaults().integerForKey("historyVersion"), 2);
    EXPECT_TRUE(corvix::FavoriteFolders().downloadsName()) << "favourite folders seeded";
    // A stored value that reads as false is not the same as no value: the launch must have written
    // the default, and written it as off.
    EXPECT_TRUE(defaults().storedObject("showInMenuBar"));
    EXPECT_FALSE(defaults().boolForKey("showInMenuBar"));
    EXPECT_FALSE(std::filesystem::exists(autostartEntry())) << "first launch: no login item without asking";
    ASSERT_FALSE(systemLines.empty());
    // Other lines may come before it, so only the last one is compared, and only by its ends, as
    // the measured time differs from run to run.
    EXPECT_TRUE(systemLines.back().starts_with("⏱ launch finished in ")) << systemLines.back();
    EXPECT_TRUE(systemLines.back().ends_with("s"));

    // The user turns the hot key on; the next launch (or termination) follows it.
    defaults().set("bringToFrontHotKey", true);
    // Terminating brings the login item into line with the settings, and also notes that the
    // program has been launched before.
    delegate->applicationWillTerminate();
    EXPECT_TRUE(std::filesystem::exists(autostartEntry()));
    EXPECT_TRUE(defaults().boolForKey("hasLaunchedBefore"));
    defaults().set("bringToFrontHotKey", false);
    delegate->activateOrQuitHotKeyStatusMenuSupportApp();
    EXPECT_FALSE(std::filesystem::exists(autostartEntry()));
    // Either setting alone is enough for the login item: the hot key is off here, and the menu bar
    // icon brings the entry back.
    defaults().set("showInMenuBar", true);
    delegate->activateOrQuitHotKeyStatusMenuSupportApp();
    EXPECT_TRUE(std::filesystem::exists(autostartEntry()));
    const auto entry = quorvel::testing::readFile(autostartEntry());
    EXPECT_NE(entry.find("TryExec="), std::string::npos) << entry;
    EXPECT_NE(entry.find("quorvel-helper"), std::string::npos) << entry;
}

TEST_F(AppDelegateTest, WithoutServicesTheLaunchOnlyLogsItsTime) {
    // The variable belongs to the whole process. It is changed to another value further down and
    // removed at the end, so that later tests launch with their services.
    setenv(AppDelegate::kNoServicesVariable, "1", 1);
    const LoggingOn logging;
    int networking = 0;
    ShellHooks::shared().networkingStartup = [&] { ++networking; };
    std::vector<std::string> systemLines;
    platform::setSystemLogSink([&](const std::string& line) { systemLines.push_back(line); });
    delegate->applicationWillFinishLaunching();
    delegate->applicationDidFinishLaunching();
    delegate->applicationDidBecomeActive();
    // Activation opens its window a little later, through the event loop; without this the check
    // for no window request could pass too early.
    quorvel::testing::processUiEvents();
    platform::setSystemLogSink(nullptr);
    EXPECT_EQ(networking, 0);
    // The launch writes this key when services run, so its absence shows that the settings were
    // left alone as well.
    EXPECT_FALSE(defaults().storedObject("historyVersion"));
    EXPECT_EQ(windows->requests, 0) << "no window opened on activation";
    // Exactly one line: nothing else may be logged when the services are left out.
    ASSERT_EQ(systemLines.size(), 1u);
    EXPECT_TRUE(systemLines[0].starts_with("⏱ launch finished in "));

    // Only the exact value "1" means it.
    setenv(AppDelegate::kNoServicesVariable, "true", 1);
    EXPECT_FALSE(AppDelegate::noServicesRequested());
    unsetenv(AppDelegate::kNoServicesVariable);
    EXPECT_FALSE(AppDelegate::noServicesRequested());
}

TEST_F(AppDelegateTest, ActivationOpensAWindowAndSelectsItsFieldOnlyForTheHelper) {
    delegate->applicationDidBecomeActive();
    EXPECT_EQ(windows->requests, 0) << "0.01 seconds later, not at once";
    ASSERT_TRUE(quorvel::testing::runUiUntil([&] { return windows->requests == 1; }));
    EXPECT_FALSE(windows->lastSelectSearchField);
    EXPECT_EQ(windows->allQueryWindows().size(), 1u);

    // Two requests of the helper count as one; leaving the program forgets them.
    delegate->ensureQueryWindowIsOpenNotification();
    delegate->ensureQueryWindowIsOpenNotification();
    delegate->applicationDidBecomeActive();
    ASSERT_TRUE(quorvel::testing::runUiUntil([&] { return windows->requests == 2; }));
    EXPECT_TRUE(windows->lastSelectSearchField);
    EXPECT_EQ(windows->allQueryWindows().size(), 1u) << "the open window is reused";

    delegate->ensureQueryWindowIsOpenNotification();
    // Resigning between the helper's request and the activation drops the request, so the third
    // opening must not select the search field.
    delegate->applicationDidResignActive();
    delegate->applicationDidBecomeActive();
    ASSERT_TRUE(quorvel::testing::runUiUntil([&] { return windows->requests == 3; }));
    EXPECT_FALSE(windows->lastSelectSearchField);
}

TEST_F(AppDelegateTest, BecomingActiveBringsBackTheFirstMinimisedWindowOnlyWhenAllAre) {
    auto* first = windows->open();
    auto* second = windows->open();
    first->showMinimized();
    delegate->applicationWillBecomeActive();
    // Bringing a window back is meant for a user who sees none. With the second window still open,
    // nothing may change; once both are minimised, only the first returns.
    EXPECT_TRUE(first->isMinimized()) << "another window is not minimised";
    second->showMinimized();
    delegate->applicationWillBecomeActive();
    EXPECT_FALSE(first->isMinimized());
    EXPECT_TRUE(second->isMinimized());
}

TEST_F(AppDelegateTest, QuorvelLinksSearchInAWindowAndMarkTheirQueryAsOutsideInput) {
    delegate->applicationWillFinishLaunching();
    // A link paired with nothing must start no search; the others give the expected query text and
    // location name. In the third link %20 becomes a space while the plus sign stays, so "a%20b+c"
    // arrives as "a b+c". A scheme in capitals and a raw space are both refused.
    const std::vector<std::pair<std::string, std::optional<std::pair<std::string, std::string>>>> links = {
        {"quorvel:", std::pair{"", ""}},
        {"quorvel:?location=Downloads", std::pair{"", "Downloads"}},
        {"quorvel://x/y?q=a%20b+c&location=in%20home", std::pair{"a b+c", "in home"}},
        {"QUORVEL:?q=caps", std::nullopt},
        {"quorvel:?q=un encoded", std::nullopt},
        {"mailto:someone", std::nullopt},
    };
    for (const auto& [link, expected] : links) {
        windows->searches.clear();
        delegate->handleURL(link);
        // An expected search is waited for up to five seconds and ends the wait when it comes. For
        // a refused link the full 0.1 seconds pass, giving a wrong search time to show itself.
        quorvel::testing::runUiUntil([&] { return !windows->searches.empty(); }, platform::Seconds(expected ? 5 : 0.1));
        if (!expected) {
            EXPECT_TRUE(windows->searches.empty()) << link;
            continue;
        }
        ASSERT_EQ(windows->searches.size(), 1u) << link;
        const auto& search = windows->searches[0];
        EXPECT_EQ(search.query, expected->first) << link;
        EXPECT_EQ(search.locationName, expected->second) << link;
        EXPECT_TRUE(search.performSearch);
        // The origin travels with the search, so that text from a link can be told apart from what
        // the user typed.
        EXPECT_EQ(search.origin, QueryOrigin::outside);
        EXPECT_EQ(search.window, windows->allQueryWindows().front());
    }
    EXPECT_EQ(windows->allQueryWindows().size(), 1u) << "later links reuse the window";

    // The window went away before its search: nothing happens.
    windows->searches.clear();
    windows->closeAll();
    delegate->handleURL("quorvel:?q=gone");
    // The link has opened a window and put its search off; closing the window before events are
    // processed leaves that search without a target.
    windows->closeAll();
    quorvel::testing::processUiEvents();
    EXPECT_TRUE(windows->searches.empty());
}

TEST_F(AppDelegateTest, RequestsWaitForTheirHandlerAndFilesAreNeverRun) {
    TemporaryDirectory folder;
    const auto text = folder.write("notes.txt", "x");
    const auto script = folder.write("run me.sh", "#!/bin/sh\n");
    // The script is given its execute bit on purpose. The desktop entry below is not, so the two
    // show that a file can be held back for its permissions or for its kind.
    std::filesystem::permissions(script, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
    const auto entry = folder.write("app.desktop", "[Desktop Entry]\n");
    std::vector<std::string> opened, revealed;
    // Both callbacks only note the path and report success, so nothing is opened on the desktop of
    // whoever runs the test. They refer to local vectors, as the hook below does.
    delegate->openWithDefaultApplication = [&](const platform::URL& url) {
        opened.push_back(url.path());
        return true;
    };
    delegate->revealInFileManager = [&](const std::vector<platform::URL>& urls) {
        revealed.push_back(urls.front().path());
        return true;
    };
    std::vector<std::string> advanced;
    ShellHooks::shared().showAdvancedInfo = [&](const platform::URL& url) { advanced.push_back(url.path()); };

    using corvix::LaunchRequest;
    // One request of each kind is handed over before the launch. They must be held until the step
    // that installs their handler has run, and then be carried out once.
    delegate->handleLaunchRequests({{LaunchRequest::Kind::searchText, "invoice", {}},
                                    {LaunchRequest::Kind::openLink, "quorvel:?q=early", {}},
                                    {LaunchRequest::Kind::openFiles, {}, {text, script, entry}},
                                    {LaunchRequest::Kind::advancedInfo, {}, {"/a", "/b", "/c"}},
                                    {LaunchRequest::Kind::searchInside, {}, {folder.path()}}});
    quorvel::testing::processUiEvents();
    EXPECT_TRUE(windows->textSearches.empty() && windows->searches.empty() && opened.empty())
        << "nothing before launching";

    delegate->applicationWillFinishLaunching();
    // Links are served after the first launch step, while the text search waits for the second.
    // The wait is for exactly one search, so a link carried out twice would be noticed.
    ASSERT_TRUE(quorvel::testing::runUiUntil([&] { return windows->searches.size() == 1; }));
    EXPECT_EQ(windows->searches[0].query, "early");
    EXPECT_TRUE(windows->textSearches.empty()) << "the Services provider is not installed yet";

    delegate->applicationDidFinishLaunching();
    ASSERT_EQ(windows->textSearches.size(), 1u);
    // Text handed over at start is marked as outside input, just like the text of a link.
    EXPECT_EQ(windows->textSearches[0], (std::pair<std::string, QueryOrigin>{"invoice", QueryOrigin::outside}));
    // Only the plain text file is opened. The script and the desktop entry, which could run
    // something, are shown in the file manager instead, in the order they were given.
    EXPECT_EQ(opened, std::vector<std::string>{text.string()});
    EXPECT_EQ(revealed, (std::vector<std::string>{script.string(), entry.string()}));
    EXPECT_EQ(advanced, (std::vector<std::string>{"/a", "/b", "/c"}));
    ASSERT_EQ(windows->insideSearches.size(), 1u);
    EXPECT_EQ(windows->insideSearches[0].front().path(), folder.path().string());

    // A plain second start brings a window forward.
    windows->closeAll();
    // An empty list is what a start without arguments hands over. With no window left, one has to
    // be opened, which the count of 1 confirms.
    delegate->handleLaunchRequests({});
    EXPECT_EQ(windows->allQueryWindows().size(), 1u);
}

TEST_F(AppDelegateTest, QuittingSavesTheOpenFolderWindowsAndEndsTheRunOnce) {
    TemporaryDirectory folder;
    const auto file = platform::URL::fileURL((folder.path() / "Browsing Metadata v2.sql").string());
    corvix::SQLite store;
    store.open(file, 6);
    // The table has to exist before the delegate saves, since the connections made by the hook
    // below only open the file.
    corvix::setupForHierarchicalDBValue(store);
    // The middle folder window has no path. It must be left out of the saved list, not stored as
    // an empty entry.
    ShellHooks::shared().fileBrowserTargetPaths = [] {
        return std::vector<std::optional<std::string>>{"/home/u/Photos", std::nullopt, "/srv/a b"};
    };
    // Each save gets a connection of its own.
    ShellHooks::shared().fileBrowserStore = [file] {
        // The test's own connection stays open for reading afterwards. The file is captured by
        // value, so the hook does not depend on this test's stack for it.
        auto connection = std::make_unique<corvix::SQLite>();
        connection->open(file, 6);
        return connection;
    };
    int mediaStopped = 0;
    ShellHooks::shared().mediaServerShutdown = [&] { ++mediaStopped; };

    delegate->terminate();
    // A second request to quit must neither end the run again nor stop the media server again, as
    // the two counters show.
    delegate->terminate();
    EXPECT_EQ(runsEnded, 1);
    EXPECT_EQ(mediaStopped, 1);
    EXPECT_FALSE(delegate->mustLeaveWithoutTeardown());
    EXPECT_TRUE(defaults().boolForKey("hasLaunchedBefore"));
    // Read through the test's connection, so the paths must have been written to the file and not
    // merely kept by the delegate.
    const auto stored = corvix::read<std::string>(store, "openWindowPaths", "FileBrowserWC", corvix::DBValue::DefaultFamily);
    ASSERT_TRUE(stored);
    EXPECT_EQ(nlohmann::json::parse(*stored), nlohmann::json({"/home/u/Photos", "/srv/a b"}));

    // No folder window open: an empty list replaces the old one.
    AppDelegate second(windows);
    second.endRun = [] {};
    ShellHooks::shared().fileBrowserTargetPaths = [] { return std::vector<std::optional<std::string>>{}; };
    second.terminate();
    EXPECT_EQ(nlohmann::json::parse(*corvix::read<std::string>(store, "openWindowPaths", "FileBrowserWC",
                                                                corvix::DBValue::DefaultFamily)),
              nlohmann::json::array());
}

// The File menu's "Show Advanced Info…" asks for files and shows each; without
// the advanced-information window the item is left out.
TEST_F(AppDelegateTest, ShowAdvancedInfoAsksForFilesAndShowsEach) {
    // Looks through the menus one level deep for the item's exact text, and gives null when no
    // menu has it.
    const auto fileItem = [](QMenuBar& bar) -> QAction* {
        for (auto* top : bar.actions()) {
            if (!top->menu()) continue;
            for (auto* item : top->menu()->actions()) {
                if (item->text() == QStringLiteral("Show Advanced Info…")) return item;
            }
        }
        return nullptr;
    };
    // The hook is not set at this point, which is how the delegate learns that there is no
    // advanced-information window. Setting it and building a second bar makes the item appear.
    QMenuBar without;
    delegate->installApplicationMenus(without);
    EXPECT_EQ(fileItem(without), nullptr);

    std::vector<std::string> shown;
    ShellHooks::shared().showAdvancedInfo = [&](const platform::URL& url) { shown.push_back(url.path()); };
    QMenuBar menuBar;
    delegate->installApplicationMenus(menuBar);
    QAction* item = fileItem(menuBar);
    ASSERT_NE(item, nullptr);

    quorvel::testing::TemporaryDirectory folder;
    // The leading dot makes this a hidden file, which the dialog must offer as well.
    const auto hidden = folder.write(".hidden-notes", "x");
    const auto visible = folder.write("visible.txt", "y");
    bool answered = false;
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        // The dialog lists its folder in the background; an accept that comes
        // before the names are known can leave it open, so answer again until
        // it closes.
        // Earlier tests' windows may still be about, so the dialog is looked for
        // among the top-level windows rather than taken as the active one.
        // An accept that resolves the names against the folder before is
        // refused with a "File not found" box of its own; that box is closed
        // and the answer given again, or nobody would ever close it.
        QFileDialog* dialog = nullptr;
        for (auto* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                // Returning here leaves the file dialog for a later tick: while the box is up, an
                // answer to the dialog beneath it would not help.
                box->reject();
                return;
            }
            auto* candidate = qobject_cast<QFileDialog*>(widget);
            if (candidate && candidate->isVisible()) dialog = candidate;
        }
        if (!dialog) return;
        answered = true;
        EXPECT_TRUE(dialog->filter().testFlag(QDir::Hidden));
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
        // Whole paths: the answer does not wait for the dialog's listing of
        // its folder, which may still show the folder of an earlier run. They
        // are typed into the name field: selectFile() leaves a field that has
        // the focus as it is, and run after other tests the dialog has it.
        const QString names = QStringLiteral("\"%1\" \"%2\"")
                                  .arg(QString::fromStdString(hidden.string()), QString::fromStdString(visible.string()));
        auto* nameField = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(nameField, nullptr);
        nameField->setText(names);
        // QFileDialog declares accept() protected while QDialog has it public. The call goes
        // through the base class and, being virtual, still runs the file dialog's own version.
        static_cast<QDialog*>(dialog)->accept();
    });
    // The timer must be running before the item is triggered: the dialog holds the call until it
    // is answered, and only the timer's ticks inside the dialog's own event loop can do that.
    answerer.start(20);
    item->trigger();
    EXPECT_TRUE(answered);
    // The order in which the dialog hands back the files is not part of the test, so both lists
    // are brought into sorted order.
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string>{hidden.string(), visible.string()}));
}

TEST_F(AppDelegateTest, TheMenusFollowTheSettings) {
    QMenuBar menuBar;
    delegate->installApplicationMenus(menuBar);
    QAction* sidebar = nullptr;
    QMenu* textSize = nullptr;
    int inspectorItems = 0;
    QAction* afterSidebar = nullptr;
    for (auto* top : menuBar.actions()) {
        if (!top->menu()) continue;
        const auto items = top->menu()->actions();
        for (int i = 0; i < items.size(); ++i) {
            if (items[i]->data().toInt() == AppDelegate::kSidebarItemTag) {
                sidebar = items[i];
                // The neighbour is remembered while scanning, because the inspector item must
                // stand directly below the sidebar item. It stays null when the sidebar item is
                // the last one.
                afterSidebar = i + 1 < items.size() ? items[i + 1] : nullptr;
            }
            // Counted over all top menus, so that an inspector item added twice would be noticed.
            if (items[i]->data().toInt() == AppDelegate::kInspectorItemTag) ++inspectorItems;
            if (items[i]->menu() && items[i]->text() == "Text Size") textSize = items[i]->menu();
        }
    }
    ASSERT_TRUE(sidebar && textSize && afterSidebar);
    EXPECT_EQ(inspectorItems, 1);
    EXPECT_EQ(afterSidebar->text(), "Show Inspector");
    EXPECT_EQ(afterSidebar->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I));
    afterSidebar->trigger();
    EXPECT_EQ(windows->actions, std::vector<std::string>{"toggleInspectorAction"});

    // A second menu bar with its own sidebar item: only the first one gets an inspector item.
    QMenuBar noSidebar;
    // This bar has no sidebar item to stand next to. Its one menu must keep its single entry.
    noSidebar.addMenu("Edit")->addAction("Copy");
    delegate->installInspectorMenuItem(noSidebar);
    EXPECT_EQ(noSidebar.actions().front()->menu()->actions().size(), 1);

    defaults().set("sidebarShouldShowSidebar", true);
    // Validating does two things: it says whether the item is enabled and sets its title from the
    // current setting. The title is therefore checked only after such a call.
    EXPECT_TRUE(delegate->validateMenuItem(sidebar));
    EXPECT_EQ(sidebar->text(), "Hide Sidebar");
    // Triggering flips the stored setting from true to false, but the title follows only at the
    // next validation.
    sidebar->trigger();
    EXPECT_FALSE(defaults().boolForKey("sidebarShouldShowSidebar"));
    delegate->validateMenuItem(sidebar);
    EXPECT_EQ(sidebar->text(), "Show Sidebar");

    QAction* fourteen = nullptr;
    for (auto* item : textSize->actions()) {
        // The items carry their text size as data, so the item for 14 is found without relying on
        // its title.
        if (item->data().toInt() == 14) fourteen = item;
    }
    ASSERT_TRUE(fourteen);
    // The handler stays registered for the rest of the run: it must not hold this test's stack.
    auto changes = std::make_shared<int>(0);
    Preferences::PreferencesDidChangeNotification([changes] { ++*changes; });
    fourteen->trigger();
    EXPECT_EQ(defaults().integerForKey("listTextSize"), 14);
    // At least one notice is enough; how many the change sends out is not fixed here.
    EXPECT_GE(*changes, 1);
    delegate->menuNeedsUpdate(textSize);
    // The check marks are brought up to date when the menu is about to open. Exactly one item may
    // be ticked, so the others are checked for being clear too.
    for (auto* item : textSize->actions()) EXPECT_EQ(item->isChecked(), item == fourteen) << item->text().toStdString();
}

TEST_F(AppDelegateTest, FailuresOfTheLoginItemAndAMissingCrashFolderAreShown) {
    // The autostart folder cannot be made: a file stands where it would be.
    std::filesystem::create_directories(autostartEntry().parent_path().parent_path());
    // Only the folder above is created. An ordinary file takes the name of the autostart folder,
    // so creating that folder and writing the entry must fail.
    std::ofstream(autostartEntry().parent_path()) << "in the way";
    std::vector<std::string> alerts;
    // Alerts are collected here instead of being shown, so no message box can hold up the test.
    // The presenter refers to a local vector and is removed once the login item checks are over.
    corvix::GuruMeditation::setAlertPresenter(
        [&](const corvix::Error& error, const std::string&, int) { alerts.push_back(error.localizedDescription()); });
    defaults().set("bringToFrontHotKey", true);
    delegate->activateOrQuitHotKeyStatusMenuSupportApp();
    quorvel::testing::runUiUntil([&] { return !alerts.empty(); });
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "Sorry, Quorvel couldn't be configured to open at startup.");
    // Unregistering only logs.
    defaults().set("bringToFrontHotKey", false);
    defaults().set("showInMenuBar", false);
    delegate->activateOrQuitHotKeyStatusMenuSupportApp();
    quorvel::testing::processUiEvents();
    // The count is still 1: with both settings off the entry is to be removed, and whatever goes
    // wrong there must not reach the user.
    EXPECT_EQ(alerts.size(), 1u);
    corvix::GuruMeditation::setAlertPresenter(nullptr);

    const auto folder = AppDelegate::crashReportsFolder();
    std::filesystem::remove_all(folder);
    // The answerer must be there before the call, which comes back only after its box has been
    // answered. That is why done() can be checked straight away, without waiting.
    AlertAnswerer answerer({"OK"});
    delegate->showCrashReports();
    ASSERT_TRUE(answerer.done());
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].text, "Crash Reports folder not found");
    EXPECT_EQ(answerer.seen[0].informativeText.toStdString(),
              "The folder at " + folder.string() + " does not exist on this computer.");
    // The folder is given as a full path, without the short form for the home folder.
    EXPECT_EQ(answerer.seen[0].informativeText.toStdString().find('~'), std::string::npos);
}

// The web links go to the desktop's opener; when it is missing or no browser
// takes the address, an alert says so and gives the address.
TEST_F(AppDelegateTest, WithoutABrowserTheWebLinksSayWhereToGo) {
    TemporaryDirectory bin;
    const std::string previousPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    // Puts a fake opener in place of the last one, or only removes it when no script is given. The
    // file needs its execute permission, or it would count as missing.
    const auto opener = [&](const char* script) {
        std::filesystem::remove(bin.path() / "xdg-open");
        if (!script) return;
        std::ofstream(bin.path() / "xdg-open") << script;
        std::filesystem::permissions(bin.path() / "xdg-open", std::filesystem::perms::owner_all);
    };
    // The search path holds nothing but the test's folder, so the real opener cannot be found. The
    // scripts still run, as they name /bin/sh by its full path and use only a shell builtin.
    setenv("PATH", bin.path().c_str(), 1);
    // No opener at all and one that fails with status 3 must both lead to the alert; an opener
    // that ends with status 0 must not.
    const struct {
        const char* script;  // none: no opener at all
        bool told;
    } cases[] = {{nullptr, true}, {"#!/bin/sh\nexit 3\n", true}, {"#!/bin/sh\nexit 0\n", false}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.script ? each.script : "no opener");
        opener(each.script);
        AlertAnswerer answerer({"OK"});
        delegate->visitWebsiteAction();
        if (each.told) {
            // The outcome of the opener is learned after the call has returned, so the alert has
            // to be waited for here.
            ASSERT_TRUE(quorvel::testing::runUiUntil([&] { return answerer.done(); }));
            ASSERT_EQ(answerer.seen.size(), 1u);
            EXPECT_EQ(answerer.seen[0].text, "No web browser could be opened.");
            EXPECT_TRUE(answerer.seen[0].informativeText.contains(QString::fromUtf8(AppDelegate::kWebsite)));
        } else {
            // There is no event to wait for when nothing should happen, so a full second is left
            // for a wrong alert to appear.
            quorvel::testing::runUiUntil([] { return false; }, platform::Seconds(1));
            EXPECT_TRUE(answerer.seen.empty());
        }
    }
    setenv("PATH", previousPath.c_str(), 1);
}

TEST_F(AppDelegateTest, QuittingWhileAnIndexIsUpdatingAsksAndWaitsForTheBuilds) {
    delegate->applicationWillFinishLaunching();
    delegate->applicationDidFinishLaunching();
    TemporaryDirectory tree;
    tree.write("a/notes.txt", "hello");
    auto& manager = corvix::ContentIndexManager::shared();
    const auto support = std::filesystem::path(corvix::FileManager::applicationSupportDirectory().path());
    auto index = manager.newIndex(platform::URL::fileURL(tree.path().string(), true), support / "quit.qvcache",
                                  std::nullopt);
    // The build queue is busy with something else: the refresh waits its turn.
    std::promise<void> release;
    // A shared future can be copied along with the operation that waits on it, which a plain
    // future cannot.
    auto released = release.get_future().share();
    corvix::ContentIndex::indexBuildQueue().addOperation([released] { released.wait(); });
    index->refresh(true);
    // The refresh has not begun, yet waiting in the queue must already count as indexing; the
    // question on quitting depends on it.
    ASSERT_TRUE(manager.isIndexing());

    {
        AlertAnswerer answerer({"Keep Running"});
        delegate->terminate();
        ASSERT_TRUE(answerer.done());
        EXPECT_EQ(answerer.seen[0].text, AppDelegate::kBusyMessage);
        EXPECT_EQ(answerer.seen[0].informativeText, AppDelegate::kBusyInformativeText);
    }
    // Choosing to keep running leaves everything as it was: the run goes on and the note of an
    // earlier launch is not written.
    EXPECT_EQ(runsEnded, 0);
    EXPECT_FALSE(defaults().boolForKey("hasLaunchedBefore"));
    {
        AlertAnswerer answerer({"Quit"});
        delegate->terminate();
        ASSERT_TRUE(answerer.done());
    }
    delegate->terminate();  // while the answer is pending: no second question
    // Events are processed while the queue is still blocked, to give a premature end of the run
    // the chance to show.
    quorvel::testing::processUiEvents();
    EXPECT_EQ(runsEnded, 0) << "the builds are still being stopped";
    // Lets the blocking operation finish. Only now can the queue come to rest and the delayed end
    // of the run follow, once and with no index at work.
    release.set_value();
    ASSERT_TRUE(quorvel::testing::runUiUntil([&] { return runsEnded == 1; }, platform::Seconds(10)));
    EXPECT_FALSE(manager.isIndexing());
    EXPECT_FALSE(delegate->mustLeaveWithoutTeardown());
    EXPECT_TRUE(defaults().boolForKey("hasLaunchedBefore"));
    // This switch is shared by all indexes and outlasts the delegate, so refreshing is allowed
    // again for the tests that follow. The index is then taken out of the shared manager.
    corvix::ContentIndex::setRefreshesSuspended(false);
    manager.remove(index);
    quorvel::testing::processUiEvents();
}

// Once launched, every engine that finishes a search is filed in the query
// statistics, which are written to their file and shown by the Window menu's
// "Query Statistics".
TEST_F(AppDelegateTest, FinishedEnginesAreFiledInTheQueryStatisticsAndShownFromTheWindowMenu) {
    delegate->applicationWillFinishLaunching();
    delegate->applicationDidFinishLaunching();
    auto& statistics = corvix::QueryStatisticsController::shared();
    // The controller is shared by the process, so runs filed by earlier tests are cleared; the
    // counts of 1 below depend on it.
    statistics.clear();
    TemporaryDirectory folder;
    folder.write("report-2023.txt");
    const corvix::QueryContainer query("report", corvix::SearchLocation({platform::URL::fileURL(folder.path().string(), true)}),
                                       false);
    // Only the end of the search matters here. The other calls have to be defined because the
    // interface requires them, and do nothing.
    struct Ended final : corvix::SearchManagerDelegate {
        bool ended = false;
        void searchManagerIsBeginingSearches(const corvix::QueryContainer&) override {}
        void searchManagerFoundItems(std::vector<corvix::SearchResult>, const corvix::QueryContainer&) override {}
        void searchManagerHasFinishedAllSearches(const corvix::QueryContainer&) override { ended = true; }
        void searchManagerProgress(const corvix::SearchManagerProgress&) override {}
        void searchingInsideFile(const std::string&, bool, float) override {}
        void searchInvalidQuery() override {}
    };
    auto receiver = std::make_shared<Ended>();
    auto manager = corvix::SearchManager::make(query, false, receiver);
    manager->search();
    ASSERT_TRUE(quorvel::testing::runUiUntil([&] { return receiver->ended; }, platform::Seconds(60)));
    // The end of the search is no proof that the last engine's entry has been filed, so events run
    // a little longer before counting.
    quorvel::testing::runUiUntil([] { return false; }, platform::Seconds(0.2));
    ASSERT_EQ(statistics.all().size(), 1u);
    // A reference into the controller's own list: it may be used until the statistics are cleared
    // at the end, and not after.
    const auto& filed = statistics.all().front();
    EXPECT_EQ(filed.rawQuery, "report");
    ASSERT_EQ(filed.results.size(), 1u) << "one run";
    EXPECT_FALSE(filed.results.front().durations.empty()) << "one entry per finished engine";
    // The run is dated by the creation of its search manager, which is how entries from several
    // engines come together as one run.
    EXPECT_EQ(filed.results.front().date, manager->created());

    // Saving goes on in the background, so the file is read only after the pending writes are
    // done.
    statistics.waitForPendingSaves();
    const auto file = corvix::QueryStatisticsController::storeURL();
    ASSERT_TRUE(file);
    const auto stored = nlohmann::json::parse(quorvel::testing::readFile(*file));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["rawQuery"], "report");

    QMenuBar menuBar;
    delegate->installApplicationMenus(menuBar);
    QAction* item = nullptr;
    for (auto* top : menuBar.actions()) {
        if (!top->menu()) continue;
        for (auto* action : top->menu()->actions()) {
            if (action->text() == corvix::QueryStatisticsWindow::kTitle) item = action;
        }
    }
    ASSERT_TRUE(item);
    item->trigger();
    auto* window = corvix::QueryStatisticsWindow::window();
    ASSERT_TRUE(window);
    ASSERT_EQ(window->table()->topLevelItemCount(), 1);
    EXPECT_EQ(window->table()->topLevelItem(0)->text(0).toStdString(), "report");
    // The query is one top row, and each finished engine of its run is a row below it, so the
    // children must match the number of durations.
    EXPECT_EQ(window->table()->topLevelItem(0)->childCount(), static_cast<int>(filed.results.front().durations.size()));
    window->close();
    statistics.clear();
    // The launch installed an observer for the whole process. Without it, searches in later tests
    // no longer add to the statistics.
    corvix::SearchManager::setEngineFinishedObserver(nullptr);
}
