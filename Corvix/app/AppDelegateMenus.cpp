// The application-wide menu commands, their validation, and the login item of
// the helper.

#include "Corvix/app/AccessoriesWC.h"
#include "Corvix/app/ActivityWindow.h"
#include "Corvix/app/App.h"
#include "Corvix/app/AppDelegate.h"
#include "Corvix/app/FavoriteFoldersVC.h"
#include "Corvix/app/GeneralVC.h"
#include "Corvix/app/ImageCategoriesWindow.h"
#include "Corvix/app/QueryStatisticsWindow.h"
#include "Corvix/app/SettingsWindowController.h"
#include "Corvix/app/ShellHooks.h"
#include "Corvix/core/Error.h"
#include "Corvix/core/GuruMeditation.h"
#include "Corvix/core/Logger.h"
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/querywindow/HistoryMenuController.h"
#include "QuorvelBuildInfo.h"
#include "platform/foundation/AppDirectories.h"
#include "platform/foundation/Workspace.h"
#include "platform/ui/DistributedNotificationCenter.h"
#include "platform/ui/PlainMessageBox.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QWidget>

#include <filesystem>
#include <system_error>

namespace corvix {
namespace {

// The sidebar item starts with this title, and validateMenuItem() sets the right one each time the
// menu opens.
constexpr const char* kHideSidebarTitle = "Hide Sidebar";
constexpr const char* kShowSidebarTitle = "Show Sidebar";
// Each size serves as the title and the tag of its menu item, and the tag is what gets stored as
// the setting. A new size needs only an entry here.
constexpr int kTextSizes[] = {10, 11, 12, 13, 14, 16, 18};
// Marks the items this delegate validates (a window's own items share its menus).
constexpr const char* kApplicationItemProperty = "quorvelApplicationItem";

int tagOf(const QAction* action) {
    bool ok = false;
    const int tag = action->data().toInt(&ok);
    // An item with no number in its data gives 0, so 0 means "no tag" throughout and cannot be
    // used as a real one.
    return ok ? tag : 0;
}

// Makes an item that validateOnOpen will look after, thanks to the property set here. The defaults
// mean no tag and no shortcut. The item is the context of the connection, so the action goes away
// with it.
QAction* addItem(QMenu* menu, const char* title, std::function<void()> action, int tag = 0,
                 const QKeySequence& shortcut = {}) {
    auto* item = menu->addAction(QString::fromUtf8(title));
    item->setProperty(kApplicationItemProperty, true);
    if (tag != 0) item->setData(tag);
    if (!shortcut.isEmpty()) item->setShortcut(shortcut);
    QObject::connect(item, &QAction::triggered, item, [action = std::move(action)] { action(); });
    return item;
}

// Blocks until the box is closed. The text can be selected with the mouse, so the user can copy an
// address or a path out of it.
void alert(const QString& message, const QString& informativeText) {
    platform::PlainMessageBox box(QMessageBox::Warning, message, message);
    box.setInformativeText(informativeText);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.exec();
}

// The desktop's opener tells only by its exit status whether a browser took
// the address: without one (or without the opener) the user learns so and
// gets the address to take elsewhere.
void openLink(const char* text) {
    const QString address = QString::fromUtf8(text);
    // Lives on the heap because the opener outlasts this function. Each way it can end calls
    // deleteLater(); the application is only the fallback owner.
    auto* opener = new QProcess(qApp);
    opener->setProgram(QStringLiteral("xdg-open"));
    opener->setArguments({address});
    opener->setStandardInputFile(QProcess::nullDevice());
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setStandardErrorFile(QProcess::nullDevice());
    // Shared by both handlers below. The process object is released first, as the alert then
    // blocks for as long as the user leaves it open.
    const auto failed = [opener, address] {
        opener->deleteLater();
        alert(QStringLiteral("No web browser could be opened."),
              QStringLiteral("Open this address in a web browser:\n%1").arg(address));
    };
    QObject::connect(opener, &QProcess::errorOccurred, opener, [failed](QProcess::ProcessError error) {
        // Only a failed start is handled here, since finished() is not emitted for it. A crash
        // emits both signals, and reacting to it here too would show the alert twice.
        if (error == QProcess::FailedToStart) failed();
    });
    QObject::connect(opener, &QProcess::finished, opener, [opener, failed](int code, QProcess::ExitStatus status) {
        // A crash can come with any exit code, so the status is tested as well as the code.
        if (code != 0 || status != QProcess::NormalExit) failed();
        else opener->deleteLater();
    });
    opener->start();
}

}  // namespace

void AppDelegate::newDocument() {
    if (searchWindows_) searchWindows_->newQueryWindow();
}

void AppDelegate::visitWebsiteAction() { openLink(kWebsite); }

void AppDelegate::showWhatsNewAction() { openLink(kReleaseNotes); }

void AppDelegate::feedbackAction() { openLink(kFeedbackLink); }

void AppDelegate::showPreferencesAction() { SettingsWindowController::show(); }

void AppDelegate::showPreferencesFavoritesAction() { SettingsWindowController::showPane<FavoriteFoldersVC>(); }

void AppDelegate::showAbout() {
    QString version = QString::fromUtf8(platform::buildinfo::kShortVersion);
    const std::string build = platform::buildinfo::kBuildNumber;
    // The build number takes the place of the short version when there is one. For a build "412"
    // with the badge "BETA" the second line reads "Version 412 - Direct Download BETA".
    if (!build.empty()) version = QString::fromStdString(build) + QStringLiteral(" - Direct Download");
    // Desktops have no badge on the program's icon: a pre-release shows it here.
    if (const auto badge = App::badgeText(); App::isPreReleaseVersion && !badge.empty()) {
        version += QStringLiteral(" ") + QString::fromStdString(badge);
    }
    QMessageBox::about(QApplication::activeWindow(), QStringLiteral("About Quorvel"),
                       QStringLiteral("Quorvel %1\nVersion %2")
                           .arg(QString::fromUtf8(platform::buildinfo::kShortVersion), version));
}

void AppDelegate::showHelpAction() {
    // The hook is read at the moment of the click, so replacing it later takes effect without
    // rebuilding the menus.
    if (const auto& show = ShellHooks::shared().showHelp) show(std::nullopt);
}

// Updates come from the package manager: there is no automatic check to switch.
void AppDelegate::toggleAutomaticCheckForUpdates() {}

void AppDelegate::showHideLogUserAction() {
    if (const auto& show = ShellHooks::shared().showLog) show();
}

void AppDelegate::newDisksWindow() {
    if (const auto& open = ShellHooks::shared().newDisksWindow) open();
}

void AppDelegate::showTimelineWindow() {
    if (const auto& show = ShellHooks::shared().showTimeline) show();
}

void AppDelegate::showActivityWindow() { ActivityWindowShow(true); }

void AppDelegate::textSizeDidChangeAction(QAction* sender) {
    if (!sender) return;
    // The tag of the chosen item is the size itself: choosing "13" stores 13. The notification
    // must follow the write, or listeners would read the old size.
    Preferences::defaults().set(std::string(Preferences::keyName(Preferences::Keys::listTextSize)),
                                static_cast<std::int64_t>(tagOf(sender)));
    Preferences::PostDidChangeNotification();
}

void AppDelegate::showAdvancedInfoActionWithOpenPanel() {
    const auto& show = ShellHooks::shared().showAdvancedInfo;
    // Tested before the dialog, so the user is not asked to choose files that nothing can show.
    if (!show) return;
    QFileDialog dialog(nullptr, QStringLiteral("Show Advanced Info"));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    // Adds to the dialog's existing filter; setting Hidden alone would drop the flags that let
    // files and folders appear.
    dialog.setFilter(dialog.filter() | QDir::Hidden);
    if (dialog.exec() != QDialog::Accepted) return;
    for (const auto& path : dialog.selectedFiles()) show(platform::URL::fileURL(path.toStdString()));
}

void AppDelegate::showCacheViewer() {
    if (const auto& show = ShellHooks::shared().showCacheViewer) show();
}

void AppDelegate::toggleSidebar() {
    const std::string key(Preferences::keyName(Preferences::Keys::sidebarShouldShowSidebar));
    auto& defaults = Preferences::defaults();
    // Flips the stored value, not the menu title. The title follows the next time the menu opens.
    defaults.set(key, !defaults.boolForKey(key));
    Preferences::PostDidChangeNotification();
}

std::filesystem::path AppDelegate::crashReportsFolder() {
    return platform::xdg::cacheHome() / platform::buildinfo::kBundleIdentifier;
}

void AppDelegate::showCrashReports() {
    const auto folder = crashReportsFolder();
    std::error_code error;
    // The form with an error code does not throw: a folder that is missing or cannot be examined
    // gives false and leads to the alert.
    if (std::filesystem::is_directory(folder, error)) {
        platform::Workspace::openURL(platform::URL::fileURL(folder.string(), true));
        return;
    }
    alert(QStringLiteral("Crash Reports folder not found"),
          QStringLiteral("The folder at ") + QString::fromStdString(folder.string()) +
              QStringLiteral(" does not exist on this computer."));
}

void AppDelegate::showAccessories() { AccessoriesWC::show(); }

void AppDelegate::accessoryMenuSelectionChangedAction(QAction* sender) {
    if (!sender) return;
    const QString identifier = sender->property(AccessoriesWC::kIdentifierProperty).toString();
    // An item without the property gives an empty string, and then not even the accessories window
    // is opened.
    if (identifier.isEmpty()) return;
    AccessoriesWC::show()->pickAccessory(identifier.toStdString());
}

// Runs for each application item just before its menu opens; the result becomes the item's enabled
// state. At present it only brings the sidebar title up to date and leaves every item enabled.
bool AppDelegate::validateMenuItem(QAction* item) {
    if (item && tagOf(item) == kSidebarItemTag) {
        item->setText(QString::fromUtf8(Preferences::boolean(Preferences::Keys::sidebarShouldShowSidebar)
                                            ? kHideSidebarTitle
                                            : kShowSidebarTitle));
    }
    return true;
}

// Marks the current size in the Text Size menu each time it opens. A click toggles the mark of a
// checkable item by itself, so all marks are cleared first. With 13 stored, "13" is marked; with
// 15, which the menu does not offer, none is.
void AppDelegate::menuNeedsUpdate(QMenu* menu) {
    if (!menu) return;
    const auto size = Preferences::integer(Preferences::Keys::listTextSize);
    for (auto* item : menu->actions()) {
        item->setCheckable(true);
        item->setChecked(false);
    }
    for (auto* item : menu->actions()) {
        if (tagOf(item) == size) item->setChecked(true);
    }
}

// Builds the menus for one window's bar and must be called once for each bar, as a second call
// would add everything again. Items that depend on a hook are left out if the hook is empty now,
// so the hooks have to be set earlier.
void AppDelegate::installApplicationMenus(QMenuBar& menuBar) {
    const auto& hooks = ShellHooks::shared();
    const auto validateOnOpen = [this](QMenu* menu) {
        QObject::connect(menu, &QMenu::aboutToShow, menu, [this, menu] {
            for (auto* item : menu->actions()) {
                // A window's own items in the same menu lack the property and keep the state the
                // window gave them.
                if (item->property(kApplicationItemProperty).toBool()) item->setEnabled(validateMenuItem(item));
            }
        });
    };

    // The File menu comes first; a View menu the window has already is extended.
    auto* file = new QMenu(QStringLiteral("&File"), &menuBar);
    // Taken before File is inserted, so it holds only the window's own menus; the search for View
    // below relies on it too.
    const auto existing = menuBar.actions();
    // A null position appends, which covers an empty menu bar.
    menuBar.insertMenu(existing.isEmpty() ? nullptr : existing.front(), file);
    addItem(file, "New Search Window", [this] { newDocument(); }, 0, QKeySequence::New);
    if (hooks.showAdvancedInfo) addItem(file, "Show Advanced Info…", [this] { showAdvancedInfoActionWithOpenPanel(); });
    file->addSeparator();
    addItem(file, "Settings…", [this] { showPreferencesAction(); }, 0, QKeySequence::Preferences);
    addItem(file, "Favorite Folders…", [this] { showPreferencesFavoritesAction(); });
    file->addSeparator();
    // The window this menu bar belongs to, as Ctrl+W closes windows everywhere on the desktop.
    addItem(file, "Close Window", [window = QPointer<QWidget>(menuBar.window())] {
        // The pointer becomes null when the window is destroyed, so a late trigger does nothing.
        if (window) window->close();
    }, 0, QKeySequence(Qt::CTRL | Qt::Key_W));
    // Goes through terminate(), so the question about running index builds and the saves are not
    // skipped, as a direct quit of the application would do.
    addItem(file, "Quit Quorvel", [this] { terminate(); }, 0, QKeySequence::Quit);
    validateOnOpen(file);

    QMenu* view = nullptr;
    for (auto* top : existing) {
        // The "&" that marks the access key is removed from a copy of the title, so "&View" and
        // "View" both match. If several menus match, the last one is extended.
        if (top->menu() && top->text().remove(QLatin1Char('&')) == QStringLiteral("View")) view = top->menu();
    }
    if (view) {
        view->addSeparator();
    } else {
        view = menuBar.addMenu(QStringLiteral("&View"));
    }
    // The tag does two jobs: validateMenuItem() finds the item by it to set the title, and
    // installInspectorMenuItem() to place its own item.
    addItem(view, kHideSidebarTitle, [this] { toggleSidebar(); }, kSidebarItemTag);
    auto* textSize = view->addMenu(QStringLiteral("Text Size"));
    for (int size : kTextSizes) {
        auto* item = textSize->addAction(QString::number(size));
        // Stored directly instead of through addItem(), so these items lack the property and only
        // menuNeedsUpdate() looks after them.
        item->setData(size);
        QObject::connect(item, &QAction::triggered, item, [this, item] { textSizeDidChangeAction(item); });
    }
    QObject::connect(textSize, &QMenu::aboutToShow, textSize, [this, textSize] { menuNeedsUpdate(textSize); });
    validateOnOpen(view);

    auto* history = menuBar.addMenu(QStringLiteral("Hi&story"));
    history->setObjectName("historyMenu");
    new HistoryMenuController(
        *history, HistoryMenuController::Layout::mainMenu,
        [this](const std::string& query) {
            // Only a search window in front takes the entry; nothing happens otherwise.
            if (searchWindows_) {
                // Passes whatever window is active at the click, which may be null or not a search
                // window.
                searchWindows_->changeCurrentSearchTextAndSearch(QApplication::activeWindow(), query, "", true,
                                                                 QueryOrigin::user);
            }
        },
        &SettingsWindowController::showPane<GeneralVC>);

    auto* window = menuBar.addMenu(QStringLiteral("&Window"));
    addItem(window, "Activity", [this] { showActivityWindow(); });
    // This hook and the ones tested below decide whether an item exists at all, so the Window menu
    // offers no command that would do nothing.
    if (hooks.showLog) addItem(window, "Log", [this] { showHideLogUserAction(); });
    if (hooks.newDisksWindow) addItem(window, "Disks", [this] { newDisksWindow(); });
    if (hooks.showTimeline) addItem(window, "Disk Activity Timeline", [this] { showTimelineWindow(); });
    if (hooks.showCacheViewer) addItem(window, "Cache Viewer", [this] { showCacheViewer(); });
    if (hooks.showTextPreview) addItem(window, "Text Preview", [] {
            if (const auto& show = ShellHooks::shared().showTextPreview) show();
        });
    addItem(window, "Accessories", [this] { showAccessories(); });
    addItem(window, ImageCategoriesWindow::kTitle, [] { ImageCategoriesWindow::show(); });
    addItem(window, QueryStatisticsWindow::kTitle, [] { QueryStatisticsWindow::show(); });
    if (hooks.makeAudioPlayer) {
        auto* player = window->addAction(QStringLiteral("Audio Player"));
        // Carries the identifier that accessoryMenuSelectionChangedAction() reads back from the
        // item to pick the accessory.
        player->setProperty(AccessoriesWC::kIdentifierProperty, QStringLiteral("audioPlayer"));
        QObject::connect(player, &QAction::triggered, player,
                         [this, player] { accessoryMenuSelectionChangedAction(player); });
    }
    validateOnOpen(window);

    auto* help = menuBar.addMenu(QStringLiteral("&Help"));
    if (hooks.showHelp) addItem(help, "Quorvel Help", [this] { showHelpAction(); }, 0, QKeySequence::HelpContents);
    addItem(help, "Release Notes", [this] { showWhatsNewAction(); });
    addItem(help, "Quorvel Website", [this] { visitWebsiteAction(); });
    addItem(help, "Send Feedback", [this] { feedbackAction(); });
    addItem(help, "Crash Reports", [this] { showCrashReports(); });
    help->addSeparator();
    addItem(help, "About Quorvel", [this] { showAbout(); });
    validateOnOpen(help);

    // Has to come last: it looks for the sidebar item, which must already be in the View menu.
    installInspectorMenuItem(menuBar);
}

// Searches the top menus in order and stops after the first sidebar item, so one bar gets one
// inspector item per call. The item lacks the property of addItem(), so its enabled state comes
// from its own handler below.
void AppDelegate::installInspectorMenuItem(QMenuBar& menuBar) {
    for (auto* top : menuBar.actions()) {
        auto* menu = top->menu();
        if (!menu) continue;
        // A copy of the list, so inserting the new action does not disturb the loop.
        const auto items = menu->actions();
        for (int index = 0; index < items.size(); ++index) {
            if (tagOf(items[index]) != kSidebarItemTag) continue;
            auto* inspector = new QAction(QStringLiteral("Show Inspector"), menu);
            inspector->setData(kInspectorItemTag);
            inspector->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I));
            QObject::connect(inspector, &QAction::triggered, inspector, [this] {
                // Sent by name to the active search window; the delegate itself keeps no inspector
                // state.
                if (searchWindows_) searchWindows_->sendToActiveWindow("toggleInspectorAction");
            });
            // Its title says what choosing it does to the window in front.
            QObject::connect(menu, &QMenu::aboutToShow, inspector, [this, inspector] {
                inspector->setEnabled(searchWindows_ && searchWindows_->validateInActiveWindow(*inspector));
            });
            // Inserts before the item that follows the sidebar item. When the sidebar item is the
            // last one, null appends instead: with three items and a match at index 2, there is no
            // index 3.
            menu->insertAction(index + 1 < items.size() ? items[index + 1] : nullptr, inspector);
            return;
        }
    }
}

// ---- The helper's login item.

platform::LoginItem AppDelegate::helperLoginItem() {
    std::error_code error;
    // The helper is expected beside the running program: /usr/bin/quorvel gives
    // /usr/bin/quorvel-helper. If the link cannot be read, the path is empty and only the bare
    // program name remains.
    auto program = std::filesystem::read_symlink("/proc/self/exe", error).parent_path() / kHelperProgramName;
    return platform::LoginItem(kHelperIdentifier, "Quorvel Helper", {program.string()});
}

// Brings the login item into line with the settings: wanted if either the hot key or the menu-bar
// item is on, removed if both are off. It runs at launch and again at termination.
void AppDelegate::activateOrQuitHotKeyStatusMenuSupportApp() {
    const bool wanted = Preferences::boolean(Preferences::Keys::bringToFrontHotKey) ||
                        Preferences::boolean(Preferences::Keys::showInMenuBar);
    setLaunchAtLogin(wanted);
}

void AppDelegate::setLaunchAtLogin(bool launchAtLogin) {
    const auto item = helperLoginItem();
    // The result holds a message on failure and is empty on success.
    const auto failure = launchAtLogin ? item.registerItem() : item.unregisterItem();
    if (!failure) return;
    LogFunc(*failure);
    // Only a failed registration is shown to the user, who would otherwise wait for a helper that
    // never starts. A failed removal is just logged.
    if (launchAtLogin) {
        GuruMeditation::showErrorAlert(Error("LoginItem", 1, "Sorry, Quorvel couldn't be configured to open at startup.")
                                           .withUserInfo(Error::kRecoverySuggestionKey, *failure));
    }
}

void AppDelegate::tellHotKeyStatusMenuSupportAppPrefsChanged() {
    LogFunc("");
    // The helper reads the settings file when told: it must hold the changes.
    Preferences::defaults().synchronize();
    auto& center = platform::DistributedNotificationCenter::defaultCenter();
    center.post(kPreferencesChangedNotification);
    center.post(kPreferencesChangedNotification);
}

}  // namespace corvix
