#pragma once
// The application delegate: starts the program's services in their fixed order,
// answers activation and the login-item helper, handles `quorvel:` links and the
// command-line Services requests, the application-wide menu commands, the
// login item, and the quit request and termination.
//
// One object for the life of the process, made by main(); everything runs on the
// main thread.

#include "Corvix/app/LaunchRequest.h"
#include "Corvix/app/SearchWindows.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/LoginItem.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;

namespace corvix {

class AppDelegate {
public:
    static constexpr const char* kEnsureQueryWindowIsOpenNotification = "com.tavistrand.Quorvel.EnsureQueryWindowIsOpen";
    static constexpr const char* kPreferencesChangedNotification = "com.tavistrand.QuorvelPreferencesChanged";
    static constexpr const char* kHelperIdentifier = "com.tavistrand.QuorvelHelper";
    static constexpr const char* kHelperProgramName = "quorvel-helper";
    // Set to "1", the launch starts no service and installs no observer (windows
    // only: interface tests).
    static constexpr const char* kNoServicesVariable = "QUORVEL_NO_SERVICES";
    static constexpr const char* kApplicationDidBecomeActiveNotification = "ApplicationDidBecomeActiveNotification";

    static constexpr int kSidebarItemTag = 2110;
    static constexpr int kInspectorItemTag = 2111;

    static constexpr const char* kBusyMessage = "Quorvel is busy updating caches.";
    static constexpr const char* kBusyInformativeText =
        "If you quit Quorvel now, the caches will only be partially updated, possibly resulting in inaccurate search "
        "results.";
    static constexpr const char* kWebsite = "https://tavistrand.com/quorvel/";
    static constexpr const char* kReleaseNotes = "https://tavistrand.com/quorvel/release-notes.html";
    static constexpr const char* kFeedbackLink = "mailto:feedback@tavistrand.com?subject=Quorvel%20Feedback";

    explicit AppDelegate(std::shared_ptr<SearchWindows> searchWindows);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // The delegate of this process; none before one is made.
    static AppDelegate* shared();

    // True when the environment holds QUORVEL_NO_SERVICES with exactly "1".
    static bool noServicesRequested();

    // ---- Life cycle (called by main() and by the Qt application's signals).
    void applicationWillFinishLaunching();
    // `shiftHeld`: the Shift key was down at launch (forget stored bookmarks, ask
    // whether to forget the content indexes).
    void applicationDidFinishLaunching(bool shiftHeld = false);
    void applicationWillBecomeActive();
    void applicationDidBecomeActive();
    void applicationDidResignActive();
    // Follows the Qt application's active state from now on.
    void connectToApplicationState();

    enum class TerminateReply { terminateNow, terminateCancel, terminateLater };
    TerminateReply applicationShouldTerminate();
    void applicationWillTerminate();
    // The quit request: asks applicationShouldTerminate(), and on yes (now or
    // later) runs applicationWillTerminate(), waits for the stores' pending saves
    // and ends the run. A second request while one is pending does nothing.
    void terminate();
    // The session ends (a termination signal): no question; running index builds
    // are cancelled and waited for as after "Quit".
    void terminateWithoutAsking();
    // The run ended without terminate() (something quit the Qt application): the
    // termination steps still run, after the builds have stopped (at most 8 s).
    void runEnded();
    // The later answer to applicationShouldTerminate().
    void replyToApplicationShouldTerminate(bool shouldTerminate);
    // What ends the run (QCoreApplication::quit unless replaced, for tests).
    std::function<void()> endRun;
    // True once the run has been ended while an index build was still running:
    // main() must then leave without running static destructors under it.
    bool mustLeaveWithoutTeardown() const { return leaveWithoutTeardown_; }

    bool wasActivatedByHelper() const { return wasActivatedByHelper_; }
    // The helper's request for a search window (the distributed notification).
    void ensureQueryWindowIsOpenNotification();

    // ---- Links, files and Services requests.
    // Requests of this process's command line or of a later process: handled once
    // the link handler (links) or the Services provider (the rest) is installed.
    // No request at all (a plain second start) brings a search window forward.
    // Dropped once the termination steps have run.
    void handleLaunchRequests(const std::vector<LaunchRequest>& requests);
    void handleURL(const std::string& text);
    void handleQueryURL(const std::string& text);
    void openFiles(const std::vector<std::filesystem::path>& paths);
    void serviceSearchUsingText(const std::string& text);
    void serviceSearchInside(const std::vector<std::filesystem::path>& paths);
    void serviceShowAdvancedInfo(const std::vector<std::filesystem::path>& paths);
    // What opening a file does (platform::Workspace unless replaced, for tests).
    std::function<bool(const platform::URL&)> openWithDefaultApplication;
    std::function<bool(const std::vector<platform::URL>&)> revealInFileManager;

    // ---- Application menu actions.
    void newDocument();
    void visitWebsiteAction();
    void showPreferencesAction();
    void showPreferencesFavoritesAction();
    void showAbout();
    void showHelpAction();
    void showWhatsNewAction();
    void toggleAutomaticCheckForUpdates();
    void showHideLogUserAction();
    void newDisksWindow();
    void showTimelineWindow();
    void showActivityWindow();
    void feedbackAction();
    void textSizeDidChangeAction(QAction* sender);
    void showCacheViewer();
    // A file dialog (several files, hidden ones shown); an advanced-information
    // window for each file chosen, in the dialog's order.
    void showAdvancedInfoActionWithOpenPanel();
    void toggleSidebar();
    void showCrashReports();
    void showAccessories();
    void accessoryMenuSelectionChangedAction(QAction* sender);

    bool validateMenuItem(QAction* item);
    void menuNeedsUpdate(QMenu* menu);
    // Adds the application's menus (File, View, Window, Help) to a window's menu
    // bar, validated each time one opens, with the inspector item after the
    // sidebar item.
    void installApplicationMenus(QMenuBar& menuBar);
    // After the first item tagged 2110, an item "Show Inspector" (Ctrl+Alt+I,
    // tag 2111) for the active search window; nothing without such an item.
    void installInspectorMenuItem(QMenuBar& menuBar);

    // ---- The login item of the helper.
    void activateOrQuitHotKeyStatusMenuSupportApp();
    void tellHotKeyStatusMenuSupportAppPrefsChanged();
    // The helper's autostart entry.
    static platform::LoginItem helperLoginItem();

    // The crash-report folder the menu opens: the program's log folder.
    static std::filesystem::path crashReportsFolder();

private:
    void tryToShowAQueryWindow();
    void setLaunchAtLogin(bool launchAtLogin);
    void performTermination();
    void deliverPendingRequests();
    void handleRequest(const LaunchRequest& request);

    std::shared_ptr<SearchWindows> searchWindows_;
    bool wasActivatedByHelper_ = false;
    bool linkHandlerInstalled_ = false;
    bool servicesProviderInstalled_ = false;
    bool launched_ = false;
    bool terminationPending_ = false;
    bool terminated_ = false;
    bool leaveWithoutTeardown_ = false;
    std::vector<std::vector<LaunchRequest>> pendingRequests_;
};

}  // namespace corvix
