// The Quorvel application: starts the engine's services in their order, opens
// a search window and, at the end, waits for the stores' last writes.
#include "Corvix/Language/QueryLanguageHooks.h"
#include "Corvix/app/ActivityWindow.h"
#include "Corvix/app/App.h"
#include "Corvix/app/GuruMeditationAlert.h"
#include "Corvix/contentindex/ContentIndexManager.h"
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/core/Security.h"
#include "Corvix/querywindow/QueryWindowController.h"
#include "Corvix/search/IgnoreItems.h"
#include "Corvix/stores/FavoriteFolders.h"
#include "Corvix/stores/History.h"
#include "Corvix/stores/PendingSaves.h"
#include "Corvix/stores/RecentItems.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/MainRunLoopDriver.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("Quorvel");
    QApplication::setOrganizationDomain("tavistrand.com");
    platform::MainRunLoopDriver mainRunLoop;

    // The Shift key held at launch asks to forget the remembered folders and indexes.
    const bool shiftHeld = QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
    corvix::App::configurePrereleaseBuildIfNeeded();
    corvix::Preferences::startup();
    corvix::installQueryLanguageHooks();
    corvix::HistoryController::startup();
    corvix::Security::shared().startup(shiftHeld);
    corvix::FavoriteFolders::startup();
    corvix::IgnoreItems::startup();
    corvix::RecentItems::startup();
    corvix::ContentIndexManager::startup(shiftHeld);
    corvix::ContentIndexManager::startRefreshTimer();
    corvix::installActivityWindow();
    corvix::GuruMeditationAlert::install();
    platform::NotificationCenter::defaultCenter().post("ApplicationDidBecomeActiveNotification");

    corvix::QueryWindowController::newQueryWindow();
    const int status = QApplication::exec();

    corvix::ContentIndexManager::stopRefreshTimer();
    corvix::waitForPendingStoreSaves();
    return status;
}
