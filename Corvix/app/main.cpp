// The Quorvel application. One copy runs per user: a later start hands its
// request (a quorvel: link, a command-line Services request, files, or nothing)
// to the running copy and ends. The first copy starts its services in their
// order through the application delegate and runs until it is quit.

#include "Corvix/app/AppDelegate.h"
#include "Corvix/app/DisksWindow.h"
#include "Corvix/app/FileBrowserWC.h"
#include "Corvix/app/GeneralVC.h"
#include "Corvix/app/FileViewHooks.h"
#include "Corvix/app/ImageCategoriesWindow.h"
#include "Corvix/app/LaunchRequest.h"
#include "Corvix/app/MediaServerHooks.h"
#include "Corvix/app/NetworkingHooks.h"
#include "Corvix/app/NetworkingKeyPromptWC.h"
#include "Corvix/app/PairedDeviceHooks.h"
#include "Corvix/app/QueryWindowSearchWindows.h"
#include "Corvix/app/SettingsWindowController.h"
#include "Corvix/app/ShellHooks.h"
#include "Corvix/contentindex/ContentIndexManager.h"
#include "Corvix/core/Logger.h"
#include "Corvix/inspector/views/AdvancedInfoWC.h"
#include "Corvix/querywindow/QueryWindowController.h"
#include "Corvix/querywindow/ShellWindowOpeners.h"
#include "Corvix/results/UINodeIconCache.h"
#include "Corvix/results/views/ColumnsVC.h"
#include "Corvix/results/views/GroupsVC.h"
#include "Corvix/search/SearchManager.h"
#include "platform/foundation/Allocator.h"
#include "platform/foundation/BuildInfo.h"
#include "platform/foundation/DescriptorLimits.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainRunLoop.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/MainRunLoopDriver.h"
#include "platform/ui/TerminationSignals.h"
#include "platform/ui/WindowPlacement.h"
#include "platform/xpc/SingleInstance.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr std::chrono::milliseconds kForwardTimeout{10000};
// How long the end of the run waits for the searches' engines to stop (a listing
// once begun runs to its end; a slow network folder may take a while).
constexpr platform::Seconds kSearchStopTimeout{8};

// Our own arguments: everything but the options Qt takes for itself.
std::vector<std::string> programArguments(int argc, char* argv[]) {
    static const std::set<std::string> qtOptionsWithValue = {
        "-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-qwindowgeometry", "-qwindowicon",
        "-qwindowtitle", "-display", "-geometry", "-style", "-stylesheet", "-session", "-name", "-title"};
    static const std::set<std::string> qtFlags = {"-reverse", "-widgetcount", "-nograb", "-dograb", "-sync"};
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (qtOptionsWithValue.count(argument) != 0) {
            ++i;
            continue;
        }
        if (qtFlags.count(argument) != 0 || argument.rfind("-style=", 0) == 0) continue;
        arguments.push_back(argument);
    }
    return arguments;
}

}  // namespace

int main(int argc, char* argv[]) {
    platform::tuneAllocatorForSearches();
    // The servers answer peers on the network; a desktop's 1,024 descriptors
    // are soon spent, and the program's own files must still open.
    platform::raiseDescriptorLimit();
    platform::MainRunLoop::adoptCurrentThreadAsMain();
    const auto arguments = programArguments(argc, argv);
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        std::cout << corvix::LaunchRequest::kHelp;
        return 0;
    }
    if (arguments.size() == 1 && arguments[0] == "--version") {
        std::cout << "quorvel " << platform::buildinfo::kShortVersion << "\n";
        return 0;
    }
    std::error_code error;
    auto parsed = corvix::LaunchRequest::parse(arguments, std::filesystem::current_path(error));
    if (auto* failure = std::get_if<corvix::LaunchRequest::Error>(&parsed)) {
        std::cerr << "quorvel: " << failure->message << "\nTry 'quorvel --help' for more information.\n";
        return 2;
    }
    const auto requests = std::get<std::vector<corvix::LaunchRequest>>(parsed);
    // Checked here, before a running copy is handed the request: it could only drop it.
    if (const auto unavailable = corvix::LaunchRequest::unavailablePath(requests)) {
        std::cerr << "quorvel: " << unavailable->message << "\n";
        return 1;
    }

    // A signal from here on (the socket exists soon, so others may think the run
    // is under way) ends the run through its termination steps, once they exist.
    platform::catchTerminationSignals();
    // Requests of later starts arrive on the listener's thread and wait on the
    // main queue until the delegate exists and its handlers are installed.
    std::unique_ptr<platform::xpc::SingleInstance> instance;
    try {
        const auto socketPath = platform::xpc::SingleInstance::defaultSocketPath();
        platform::xpc::SingleInstance::ClaimFailure failure;
        instance = platform::xpc::SingleInstance::claim(
            socketPath,
            [](platform::xpc::Value message) {
                platform::DispatchQueue::main().async([message = std::move(message)] {
                    auto forwarded = corvix::LaunchRequest::fromMessage(message);
                    auto* delegate = corvix::AppDelegate::shared();
                    if (auto* received = std::get_if<std::vector<corvix::LaunchRequest>>(&forwarded); received && delegate) {
                        delegate->handleLaunchRequests(*received);
                    }
                });
            },
            &failure);
        if (!instance && !failure.anotherInstanceIsRunning) {
            // A second copy beside a running one would share its index and
            // settings unseen: better none until the user has put this right.
            std::cerr << "quorvel: Quorvel cannot start: " << failure.reason << "\n";
            return 1;
        }
        if (!instance) {
            platform::releaseTerminationSignals();
            std::string whyNot;
            if (platform::xpc::SingleInstance::forward(socketPath, corvix::LaunchRequest::toMessage(requests),
                                                       kForwardTimeout, &whyNot)) {
                return 0;
            }
            std::cerr << "quorvel: Quorvel is running, but the request did not reach it: " << whyNot << "\n";
            return 1;
        }
    } catch (const std::exception& failure) {
        // No runtime folder: this copy runs on its own.
        std::cerr << "quorvel: " << failure.what() << "\n";
    }

    QApplication application(argc, argv);
    corvix::useInstalledIconTheme();
    QApplication::setApplicationName("Quorvel");
    QApplication::setOrganizationDomain("tavistrand.com");
    QApplication::setDesktopFileName("com.tavistrand.Quorvel");
    // Windows come and go; the run ends through the delegate's termination.
    QApplication::setQuitOnLastWindowClosed(false);
    platform::MainRunLoopDriver mainRunLoop;
    platform::keepNewWindowsOnScreen();

    corvix::AppDelegate* delegatePointer = nullptr;
    auto searchWindows = std::make_shared<corvix::QueryWindowSearchWindows>([&delegatePointer](QMainWindow& window) {
        if (delegatePointer) delegatePointer->installApplicationMenus(*window.menuBar());
    });
    corvix::AppDelegate delegate(searchWindows);
    delegatePointer = &delegate;
    corvix::installPairedDeviceHooks();
    corvix::installMediaServerHooks();
    corvix::installNetworkingHooks();
    corvix::QueryWindowController::isSettingsWindowOpen = [] {
        return corvix::SettingsWindowController::shared() != nullptr;
    };
    // On a later turn: this is asked inside the last window's close event.
    corvix::QueryWindowController::quitApplication = [&delegate] {
        platform::DispatchQueue::main().async([&delegate] { delegate.terminate(); });
    };

    corvix::FileBrowserWC::installShellHooks();
    // The volumes with their size and free space, rather than a folder listing of their roots.
    corvix::ShellHooks::shared().newDisksWindow = [] { corvix::DisksWindow::show(); };
    corvix::ShellHooks::shared().showAdvancedInfo = [](const platform::URL& url) { corvix::AdvancedInfoWC::show(url); };
    corvix::installFileViewHooks();
    corvix::ShellWindowOpeners::shared().showImageCategories = [] { corvix::ImageCategoriesWindow::show(); };
    corvix::ShellWindowOpeners::shared().showGroups = [] { corvix::GroupsVC::show(); };
    corvix::ShellWindowOpeners::shared().showHelp = [](std::optional<std::string> topic) {
        if (const auto& show = corvix::ShellHooks::shared().showHelp) show(std::move(topic));
    };
    corvix::ShellWindowOpeners::shared().showColumnSettings = &corvix::SettingsWindowController::showPane<corvix::ColumnsVC>;
    corvix::ShellWindowOpeners::shared().showGeneralSettings = &corvix::SettingsWindowController::showPane<corvix::GeneralVC>;
    corvix::ShellWindowOpeners::shared().showLog = [] {
        if (const auto& show = corvix::ShellHooks::shared().showLog) show();
    };

    corvix::installNetworkingKeyPrompt();
    const bool shiftHeld = QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
    delegate.applicationWillFinishLaunching();
    delegate.applicationDidFinishLaunching(shiftHeld);
    delegate.connectToApplicationState();
    platform::onTerminationSignal([&delegate] { delegate.terminateWithoutAsking(); });
    // What this start asked for; without a request, the first activation opens a
    // search window (and a window opened now if the desktop never activates us).
    if (!requests.empty()) delegate.handleLaunchRequests(requests);
    delegate.applicationDidBecomeActive();
    if (corvix::AppDelegate::noServicesRequested()) searchWindows->newQueryWindow();

    const int status = QApplication::exec();
    delegate.runEnded();
    // The windows go before the application object, and no timed index pass
    // starts while the rest is taken down.
    corvix::QueryWindowController::quitApplication = [] {};
    corvix::QueryWindowController::releaseAllWindows();
    corvix::FileBrowserWC::releaseAllWindows();
    corvix::releaseFileViewWindows();
    corvix::ContentIndexManager::stopRefreshTimer();
    instance.reset();
    // A search's engines run on threads of their own and use the program's
    // statics (the clock, the logger, the volume list): every search ends here,
    // before they go.
    const bool searchesEnded = corvix::SearchManager::stopAllSearches(kSearchStopTimeout);
    // So does other background work, briefly (a preview or an inspector still reading, a store's write).
    const bool workersEnded = platform::OperationQueue::letWorkersEnd(std::chrono::seconds(2));
    if (!workersEnded) LogFunc("background work still running at exit");
    // Settings changed since the termination steps (a window's frame as it
    // closed) reach the file, also when the destructors do not run.
    platform::UserDefaults::synchronizeStandard();
    if (!searchesEnded || !workersEnded || delegate.mustLeaveWithoutTeardown()) {
        // A search, an index build or other background work (a text preview's
        // extraction) did not stop in time: leave without destroying what it
        // uses; the termination steps have saved the stores already.
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
