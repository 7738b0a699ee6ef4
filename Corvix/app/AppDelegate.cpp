/*
 * Runs the program's life from launch to exit. Launch has two stages: the first installs hooks and
 * windows and opens the way for links, the second starts the services and opens it for other
 * requests. Requests that come too early wait in one queue, which each stage tries again.
 * Activation restores a minimised search window or asks for a new one. The ways of quitting meet
 * in performTermination(), which runs once, saves state and ends the run, after index builds were
 * told to stop where some were running. A few flags record how far launch and termination have
 * got.
 */
#include "Corvix/app/AppDelegate.h"

#include "Corvix/Language/QueryLanguageHooks.h"
#include "Corvix/app/ActivityWindow.h"
#include "Corvix/app/App.h"
#include "Corvix/app/GuruMeditationAlert.h"
#include "Corvix/app/HelpWindow.h"
#include "Corvix/app/LogWindowController.h"
#include "Corvix/app/QtIndexPrompts.h"
#include "Corvix/app/ShellHooks.h"
#include "Corvix/databaseviewer/CacheViewerWindow.h"
#include "Corvix/contentindex/ContentIndexManager.h"
#include "Corvix/core/FinderSelection.h"
#include "Corvix/core/GCDAdditions.h"
#include "Corvix/core/Logger.h"
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/core/Security.h"
#include "Corvix/search/IgnoreItems.h"
#include "Corvix/search/SearchManager.h"
#include "Corvix/search/ShowAppsCommandDataSource.h"
#include "Corvix/stores/FavoriteFolders.h"
#include "Corvix/stores/HierarchicalDB.h"
#include "Corvix/stores/History.h"
#include "Corvix/stores/LabelTagManager.h"
#include "Corvix/stores/PendingSaves.h"
#include "Corvix/stores/RecentItems.h"
#include "Corvix/stores/Statistics.h"
#include "Corvix/textextraction/WordsiftCommunications.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SystemLog.h"
#include "platform/desktop/RevealInFileManager.h"
#include "platform/foundation/Workspace.h"
#include "platform/ui/Alert.h"
#include "platform/ui/DistributedNotificationCenter.h"
#include "platform/ui/PlainMessageBox.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPushButton>
#include <QWidget>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <string_view>

namespace corvix {
namespace {

// Set by the constructor and cleared by the destructor, so shared() returns null before a delegate
// exists and after it is gone. It does not own the object.
AppDelegate* currentDelegate = nullptr;

}  // namespace

AppDelegate::AppDelegate(std::shared_ptr<SearchWindows> searchWindows) : searchWindows_(std::move(searchWindows)) {
    // The three actions below are plain function members, so a test can replace them after
    // construction. runEnded() also clears this one.
    endRun = [] { QCoreApplication::quit(); };
    openWithDefaultApplication = [](const platform::URL& url) { return platform::Workspace::openURL(url); };
    revealInFileManager = [](const std::vector<platform::URL>& items) {
        platform::revealInFileManager(items, platform::revealFailureAlert());
        // Reports success whatever happened; a failure to reveal goes to the handler passed on the
        // line above.
        return true;
    };
    currentDelegate = this;
}

AppDelegate::~AppDelegate() {
    // A delegate made later has already taken the pointer over, and destroying the older one must
    // not clear it.
    if (currentDelegate == this) currentDelegate = nullptr;
}

AppDelegate* AppDelegate::shared() { return currentDelegate; }

bool AppDelegate::noServicesRequested() {
    const char* value = std::getenv(kNoServicesVariable);
    // Only the exact text "1" counts: an unset variable, an empty one, "true" or "01" all leave
    // the services on.
    return value && std::string_view(value) == "1";
}

// First stage of launch, which also runs when no services are wanted. The hooks are filled here
// because installApplicationMenus() leaves out the items whose hook is empty, so a menu bar built
// earlier would lack them.
void AppDelegate::applicationWillFinishLaunching() {
    App::configurePrereleaseBuildIfNeeded();
    // Before any query is parsed or any error can be shown.
    installQueryLanguageHooks();
    GuruMeditationAlert::install();
    installActivityWindow();
    HelpWindow::install();
    ShellHooks::shared().showCacheViewer = [] { CacheViewerWindow::show(); };
    LogWindowController::install();
    IndexPrompts::install(std::make_shared<QtIndexPrompts>());
    // The link handler: links that arrived before now were held.
    linkHandlerInstalled_ = true;
    // Must follow the flag above, which is what lets links through. Other requests go back into
    // the queue until applicationDidFinishLaunching().
    deliverPendingRequests();
}

// Second stage of launch. With QUORVEL_NO_SERVICES set to "1" it only measures the time: launched_
// stays false, so the quitting code never asks the index manager anything, and requests other than
// links stay queued.
void AppDelegate::applicationDidFinishLaunching(bool shiftHeld) {
    const auto launchStart = std::chrono::steady_clock::now();
    LogFunc("");
    if (!noServicesRequested()) {
        // From here on a request other than a link counts as ready; those already queued are
        // delivered at the end of this block.
        servicesProviderInstalled_ = true;
        // The first run starts with the menu-bar item off: the helper becomes a login
        // item only when the user turns the hot key or the menu-bar item on.
        auto& defaults = Preferences::defaults();
        // Written only when nothing is stored, so a choice the user made earlier survives. It has
        // to come before activateOrQuitHotKeyStatusMenuSupportApp() below, which reads this
        // setting to decide on the login item.
        if (!defaults.storedObject("showInMenuBar")) defaults.set("showInMenuBar", false);
        Preferences::startup();
        HistoryController::startup();
        Security::shared().startup(shiftHeld);
        FavoriteFolders::startup();
        IgnoreItems::startup();
        ShowAppsCommandDataSource::shared();
        FinderSelection::shared();
        // Links the search engine to the statistics: the observer passes on the start, the query
        // text, the result supplier and the duration of a finished search.
        SearchManager::setEngineFinishedObserver([](platform::Date started, const std::string& rawQuery,
                                                    SearchResultSupplier supplier, std::int64_t seconds) {
            QueryStatisticsController::shared().add(started, rawQuery, supplier, seconds);
        });
        // The file-URL send type of the Services entries: the command-line requests
        // take paths, nothing to register.
        activateOrQuitHotKeyStatusMenuSupportApp();
        auto& hooks = ShellHooks::shared();
        // Hooks may be empty, and calling an empty std::function throws, hence the test before
        // each call.
        if (hooks.restoreFileBrowserWindows) hooks.restoreFileBrowserWindows();
        RecentItems::startup();
        if (hooks.networkingStartup) hooks.networkingStartup();
        ContentIndexManager::startup(shiftHeld);
        ContentIndexManager::startRefreshTimer();
        WordsiftCommunications::shared().setError(
            [](std::uint32_t status) { LogFunc("WordsiftCommunications error: " + std::to_string(status)); });
        if (hooks.mediaServerStartup) hooks.mediaServerStartup();
        const bool observing = platform::DistributedNotificationCenter::defaultCenter().addObserver(
            kEnsureQueryWindowIsOpenNotification, [this] { ensureQueryWindowIsOpenNotification(); });
        // Launch goes on without the bus; only the helper's request for a window is lost.
        if (!observing) LogFunc("No session bus: the helper cannot ask for a search window.");
        // Set after ContentIndexManager::startup(), since the quitting code takes it as leave to
        // ask the manager whether it is indexing.
        launched_ = true;
        deliverPendingRequests();
    }
    // A steady clock is used, so a change of the system time during launch cannot distort the
    // figure.
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - launchStart;
    // A figure for whoever is looking into start-up, not a line for every start.
    if (Logger::shouldLog) platform::systemLog("⏱ launch finished in " + std::to_string(elapsed.count()) + "s");
}

// Only records that the helper asked. The flag is read by the deferred call in
// applicationDidBecomeActive() and lasts until the program loses the active state.
void AppDelegate::ensureQueryWindowIsOpenNotification() {
    LogFunc("");
    wasActivatedByHelper_ = true;
}

void AppDelegate::connectToApplicationState() {
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    // The cast gives null without an application object or with one that has no GUI; there is then
    // no state to follow.
    if (!application) return;
    QObject::connect(application, &QGuiApplication::applicationStateChanged, application,
                     [this](Qt::ApplicationState state) {
                         // Qt has a single signal for becoming active, so both steps run here in
                         // turn: the minimised window is restored before the check for an open
                         // window is scheduled. The hidden and suspended states are ignored.
                         if (state == Qt::ApplicationActive) {
                             applicationWillBecomeActive();
                             applicationDidBecomeActive();
                         } else if (state == Qt::ApplicationInactive) {
                             applicationDidResignActive();
                         }
                     });
}

void AppDelegate::applicationWillBecomeActive() {
    if (noServicesRequested()) return;
    tryToShowAQueryWindow();
}

// Restores at most one window, and only if all of them are minimised. With A and B both minimised,
// A comes back; with A minimised and B showing, the loop returns at B and nothing changes.
void AppDelegate::tryToShowAQueryWindow() {
    if (!searchWindows_) return;
    const auto windows = searchWindows_->allQueryWindows();
    QWidget* firstMinimised = nullptr;
    for (auto* window : windows) {
        if (!window) continue;
        if (!window->isMinimized()) return;
        if (!firstMinimised) firstMinimised = window;
    }
    if (firstMinimised) firstMinimised->showNormal();
}

void AppDelegate::applicationDidBecomeActive() {
    if (noServicesRequested()) return;
    platform::NotificationCenter::defaultCenter().post(kApplicationDidBecomeActiveNotification);
    // The flag is read when the deferred call runs, not now, so a helper request that arrives in
    // between still counts. The weak pointer turns the call into nothing once the search windows
    // are gone.
    GCDAdditions::perform(0.01, std::nullopt, [this, alive = std::weak_ptr(searchWindows_)] {
        if (auto windows = alive.lock()) windows->newQueryWindowIfNoneCurrentlyOpen(wasActivatedByHelper_);
    });
}

void AppDelegate::applicationDidResignActive() {
    LogFunc("");
    // The next activation counts as the user's own unless the helper asks again.
    wasActivatedByHelper_ = false;
}

// Asks the user only while an index build is running. The order of the test matters: before
// launched_ is set the index manager is not touched at all.
AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate() {
    if (!launched_ || !ContentIndexManager::shared().isIndexing()) return TerminateReply::terminateNow;
    platform::PlainMessageBox alert(QMessageBox::Warning, QString::fromUtf8(kBusyMessage),
                                    QString::fromUtf8(kBusyMessage));
    alert.setInformativeText(QString::fromUtf8(kBusyInformativeText));
    auto* quit = alert.addButton(QStringLiteral("Quit"), QMessageBox::AcceptRole);
    alert.addButton(QStringLiteral("Keep Running"), QMessageBox::RejectRole);
    alert.setDefaultButton(quit);
    alert.exec();
    // Anything but a click on Quit keeps the program running, including closing the box with
    // Escape.
    if (alert.clickedButton() != quit) return TerminateReply::terminateCancel;
    // The builds stop in their own time; the answer comes back through
    // replyToApplicationShouldTerminate(), which ends the run.
    ContentIndexManager::shared().cancelAllAndAwaitTermination([this] { replyToApplicationShouldTerminate(true); });
    return TerminateReply::terminateLater;
}

void AppDelegate::terminate() {
    // Keeps a repeated Ctrl+Q from asking again while builds are being stopped, or after the end.
    if (terminationPending_ || terminated_) return;
    switch (applicationShouldTerminate()) {
    case TerminateReply::terminateNow: performTermination(); break;
    case TerminateReply::terminateCancel: break;
    case TerminateReply::terminateLater: terminationPending_ = true; break;
    }
}

void AppDelegate::terminateWithoutAsking() {
    if (terminationPending_ || terminated_) return;
    if (!launched_ || !ContentIndexManager::shared().isIndexing()) {
        performTermination();
        return;
    }
    // Set before the cancel call, because replyToApplicationShouldTerminate() ignores an answer
    // when no request is pending.
    terminationPending_ = true;
    ContentIndexManager::shared().cancelAllAndAwaitTermination([this] { replyToApplicationShouldTerminate(true); });
}

// Does nothing after a normal quit, because terminated_ is already set. Otherwise the
// application's own event loop is over, so a local one is run to let the index builds report that
// they have stopped.
void AppDelegate::runEnded() {
    if (terminated_) return;
    // Leaves performTermination() with nothing to call at its end, so it does not ask for a quit a
    // second time.
    endRun = nullptr;  // the run is over already
    if (launched_ && ContentIndexManager::shared().isIndexing()) {
        QEventLoop wait;
        bool stopped = false;
        ContentIndexManager::shared().cancelAllAndAwaitTermination([&] {
            stopped = true;
            wait.quit();
        });
        // The callback may already have run inside the call above. Its quit() would then have come
        // before exec() and had no effect, and the wait would not end; the flag prevents that.
        if (!stopped) wait.exec();
    }
    performTermination();
}

void AppDelegate::replyToApplicationShouldTerminate(bool shouldTerminate) {
    if (!terminationPending_) return;
    // Cleared for either answer, so after a "no" a later quit request is taken up afresh.
    terminationPending_ = false;
    if (shouldTerminate) performTermination();
}

void AppDelegate::performTermination() {
    if (terminated_) return;
    // Set before any step runs, so a quit request or a launch request that arrives during the
    // steps is turned away.
    terminated_ = true;
    applicationWillTerminate();
    // Comes after applicationWillTerminate(), whose own saves may still be pending, and before
    // endRun(), after which the process may go.
    waitForPendingStoreSaves();
    // A build that did not stop within the wait may still be inside an index
    // transaction: leave without tearing down what it uses (LMDB drops the
    // unfinished transaction; the index stays as it was before it).
    leaveWithoutTeardown_ = launched_ && ContentIndexManager::shared().isIndexing();
    if (endRun) endRun();
}

// Saves what the next launch needs. A failed save of the folder windows is logged and does not
// hold up the steps after it.
void AppDelegate::applicationWillTerminate() {
    auto& hooks = ShellHooks::shared();
    if (hooks.mediaServerShutdown) hooks.mediaServerShutdown();
    LabelTagManager::shared().save();
    activateOrQuitHotKeyStatusMenuSupportApp();
    if (hooks.fileBrowserTargetPaths) {
        auto paths = nlohmann::json::array();
        for (const auto& path : hooks.fileBrowserTargetPaths()) {
            // A window without a path is left out: "/a", none, "/b" is stored as ["/a","/b"]. With
            // no windows at all the stored list is [].
            if (path) paths.push_back(*path);
        }
        // A connection of this save alone, dropped when it is done.
        std::unique_ptr<SQLite> store = hooks.fileBrowserStore ? hooks.fileBrowserStore() : nullptr;
        if (store) {
            try {
                write(*store, DBValue::json(paths.dump()), "openWindowPaths", "FileBrowserWC", DBValue::DefaultFamily);
            } catch (const std::exception& error) {
                LogFunc(std::string("The open folder windows were not saved: ") + error.what());
            }
        }
    }
    // Written only here, so a first run that crashes still counts as not having launched before.
    Preferences::defaults().set(std::string(Preferences::keyName(Preferences::Keys::hasLaunchedBefore)), true);
}

// ---- Requests from the command line and from later processes.

void AppDelegate::handleLaunchRequests(const std::vector<LaunchRequest>& requests) {
    // One that arrives while the run ends would open a window or start a search
    // after they have been taken down.
    if (terminated_) return;
    // Goes through the queue even when the program is ready, so that delivery has a single path.
    pendingRequests_.push_back(requests);
    deliverPendingRequests();
}

void AppDelegate::deliverPendingRequests() {
    // The queue is emptied before the loop, because groups that are not ready are pushed back onto
    // it while the loop runs. Looping over the member itself would break on those insertions.
    auto pending = std::move(pendingRequests_);
    pendingRequests_.clear();
    for (auto& requests : pending) {
        if (requests.empty()) {
            // A plain second start: the user wants a search window.
            if (!servicesProviderInstalled_) {
                // Stays an empty group, so the next delivery still reads it as a plain second
                // start.
                pendingRequests_.push_back(std::move(requests));
                continue;
            }
            // Called first, so that a minimised search window is restored before a new one is
            // considered.
            applicationWillBecomeActive();
            if (searchWindows_) {
                if (auto* window = searchWindows_->newQueryWindowIfNoneCurrentlyOpen(false)) {
                    window->raise();
                    window->activateWindow();
                }
            }
            continue;
        }
        // Splits a group by readiness. For a link and a text search arriving between the two
        // launch stages, the link is handled now and the search is kept as a group of one.
        std::vector<LaunchRequest> held;
        for (auto& request : requests) {
            const bool ready =
                request.kind == LaunchRequest::Kind::openLink ? linkHandlerInstalled_ : servicesProviderInstalled_;
            if (ready) {
                handleRequest(request);
            } else {
                held.push_back(std::move(request));
            }
        }
        // An empty remainder must not be queued: the next delivery would take it for a plain
        // second start and bring up a window.
        if (!held.empty()) pendingRequests_.push_back(std::move(held));
    }
}

void AppDelegate::handleRequest(const LaunchRequest& request) {
    switch (request.kind) {
    case LaunchRequest::Kind::openLink: handleURL(request.text); break;
    case LaunchRequest::Kind::searchText: serviceSearchUsingText(request.text); break;
    case LaunchRequest::Kind::searchInside: serviceSearchInside(request.paths); break;
    case LaunchRequest::Kind::advancedInfo: serviceShowAdvancedInfo(request.paths); break;
    case LaunchRequest::Kind::openFiles: openFiles(request.paths); break;
    }
}

}  // namespace corvix
