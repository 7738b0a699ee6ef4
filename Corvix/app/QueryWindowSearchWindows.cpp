/*
 * Carries out the shell's search-window commands by finding the QueryWindowController behind a
 * widget and passing the call to its content controller. Callers hold plain widgets, which are
 * looked up in the controller list at each call; a widget that no controller owns makes the
 * command do nothing or answer false. The two methods that may open a window run the menu
 * installation afterwards, and a property on each menu bar keeps it from happening twice.
 */
#include "Corvix/app/QueryWindowSearchWindows.h"

#include "Corvix/querywindow/QueryWindowContentController.h"
#include "Corvix/querywindow/QueryWindowController.h"

#include <QApplication>
#include <QMenuBar>

namespace corvix {
namespace {

constexpr const char* kMenusInstalledProperty = "quorvelApplicationMenus";

// The pointer is only compared, not dereferenced, so it may belong to a window that is already
// gone. The shared_ptr returned keeps the controller alive while the caller works with it.
std::shared_ptr<QueryWindowController> controllerOf(const QWidget* window) {
    for (const auto& controller : QueryWindowController::allQueryWindows()) {
        if (controller->window() == window) return controller;
    }
    return nullptr;
}

}  // namespace

QueryWindowSearchWindows::QueryWindowSearchWindows(std::function<void(QMainWindow&)> installMenus)
    : installMenus_(std::move(installMenus)) {}

void QueryWindowSearchWindows::installMenusOnNewWindows() {
    if (!installMenus_) return;
    for (const auto& controller : QueryWindowController::allQueryWindows()) {
        auto* window = controller->window();
        // The mark sits on the menu bar and goes away with it, so no separate list of windows has
        // to be kept. A controller without a window is passed over and can be picked up by a later
        // pass.
        if (!window || window->menuBar()->property(kMenusInstalledProperty).toBool()) continue;
        // Set before the call, so that a nested pass started from installMenus_ skips this window.
        window->menuBar()->setProperty(kMenusInstalledProperty, true);
        installMenus_(*window);
    }
}

void QueryWindowSearchWindows::newQueryWindow() {
    QueryWindowController::newQueryWindow();
    installMenusOnNewWindows();
}

QWidget* QueryWindowSearchWindows::newQueryWindowIfNoneCurrentlyOpen(bool selectSearchField) {
    auto controller = QueryWindowController::newQueryWindowIfNoneCurrentlyOpen(selectSearchField);
    // Runs whether a window was opened or an existing one was picked, because windows already
    // marked are skipped.
    installMenusOnNewWindows();
    return controller ? controller->window() : nullptr;
}

bool QueryWindowSearchWindows::changeCurrentSearchTextAndSearch(QWidget* window, const std::string& query,
                                                                const std::string& locationName, bool performSearch,
                                                                QueryOrigin origin) {
    auto controller = controllerOf(window);
    if (!controller || !controller->windowContentController()) return false;
    controller->windowContentController()->changeCurrentSearchTextAndSearch(query, locationName, performSearch,
                                                                            origin);
    return true;
}

void QueryWindowSearchWindows::searchUsingText(const std::string& text, QueryOrigin origin) {
    auto* window = newQueryWindowIfNoneCurrentlyOpen(false);
    changeCurrentSearchTextAndSearch(window, text, "", true, origin);
}

void QueryWindowSearchWindows::searchInside(const std::vector<platform::URL>& folders, QueryOrigin) {
    auto controller = controllerOf(newQueryWindowIfNoneCurrentlyOpen(false));
    if (!controller || !controller->windowContentController()) return;
    auto& content = *controller->windowContentController();
    // The folders become this window's location; no setting of other windows changes.
    content.changeSearchInsideLocation(folders);
}

std::vector<QWidget*> QueryWindowSearchWindows::allQueryWindows() const {
    std::vector<QWidget*> windows;
    for (const auto& controller : QueryWindowController::allQueryWindows()) {
        // Controllers without a window are left out; the others keep the controller list's order.
        if (controller->window()) windows.push_back(controller->window());
    }
    return windows;
}

// Only a search window that is the active window takes the command; with any
// other window in front it does nothing.
void QueryWindowSearchWindows::sendToActiveWindow(const std::string& action) {
    auto controller = controllerOf(QApplication::activeWindow());
    if (!controller || !controller->windowContentController()) return;
    auto& content = *controller->windowContentController();
    // Commands are matched by their exact name, and other names are ignored.
    if (action == "toggleInspectorAction") content.toggleInspectorAction();
}

bool QueryWindowSearchWindows::validateInActiveWindow(QAction& item) {
    auto controller = controllerOf(QApplication::activeWindow());
    // A search window whose content does not exist yet also turns the item off.
    if (!controller || !controller->windowContentController()) return false;
    return controller->windowContentController()->validateMenuItem(item);
}

}  // namespace corvix
