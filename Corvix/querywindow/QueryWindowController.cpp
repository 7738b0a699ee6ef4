/*
 * Opens, registers, places and closes search windows. A static list holds a shared pointer to each
 * open window's controller, which keeps it alive; newQueryWindow adds the entry, and
 * windowWillClose or releaseAllWindows takes it out. A new window is built, titled and registered
 * before it is shown, then sized and moved against the window that referenceWindow picks. A close
 * by the user arrives through QueryWindow::closeEvent, and closed_ makes sure the cleanup runs
 * only once.
 */
#include "Corvix/querywindow/QueryWindowController.h"

#include "Corvix/core/GCDAdditions.h"
#include "Corvix/core/Logger.h"
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/querywindow/LeakDetector.h"
#include "Corvix/querywindow/QueryWindowContentController.h"
#include "Corvix/querywindow/QueryWindowContentView.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/WindowFrameAutosave.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>

#include <algorithm>

namespace corvix {

namespace {

std::vector<std::shared_ptr<QueryWindowController>>& windows() {
    static std::vector<std::shared_ptr<QueryWindowController>> list;
    return list;
}

constexpr int kScreenFrameAllowance = 48;

int& displayNumber() {
    static int number = 0;
    return number;
}

}  // namespace

// Both hooks have working defaults because windowWillClose calls them unchecked, and calling an
// empty std::function throws.
std::function<bool()> QueryWindowController::isSettingsWindowOpen = [] { return false; };
std::function<void()> QueryWindowController::quitApplication = [] { QCoreApplication::quit(); };

const std::vector<std::shared_ptr<QueryWindowController>>& QueryWindowController::allQueryWindows() { return windows(); }

// Gives the number as it stands, that of the latest window made: 0 before the first, 2 after the
// second.
int QueryWindowController::nextWindowDisplayNumber() { return displayNumber(); }

void QueryWindow::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    // The base class decides first; a close that was refused must leave the controller untouched.
    if (event->isAccepted()) controller_.windowWillClose();
}

void QueryWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    // A window not yet shown saves nothing; otherwise the default size from makeWindow could
    // replace the remembered frame before newQueryWindow restores it.
    if (isVisible()) platform::saveWindowFrame(*this, QueryWindowController::kFrameAutosaveName);
}

void QueryWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (isVisible()) platform::saveWindowFrame(*this, QueryWindowController::kFrameAutosaveName);
}

// Public so that std::make_shared can call it, while the private Passkey points callers to
// newQueryWindow. Shared ownership is required, as windowWillClose uses shared_from_this.
QueryWindowController::QueryWindowController(Passkey) {}

QueryWindowController::~QueryWindowController() {
    // The widgets go first; the content controller then finds its views gone.
    window_.reset();
}

std::shared_ptr<QueryWindowController> QueryWindowController::newQueryWindow() {
    auto controller = std::make_shared<QueryWindowController>(Passkey{});
    controller->makeWindow();
    displayNumber() += 1;
    const int number = displayNumber();
    controller->window_->setWindowTitle(number < 2 ? QString("Find") : QString("Find #%1").arg(number));
    controller->setupToolbar();
    controller->setupMenus();
    // Registered before the size test below, so a count of 1 means this is the only open window.
    windows().push_back(controller);
    // Only the first window of a run takes the remembered frame; later ones
    // follow the window the user works in.
    if (windows().size() == 1) platform::restoreWindowFrame(*controller->window_, kFrameAutosaveName);
    controller->window_->show();
    // Size comes before position, because the stagger keeps the window on screen by its final
    // width and height.
    controller->matchSizeToTopmostWindow();
    controller->staggerWindowIfNeeded();
    return controller;
}

void QueryWindowController::makeWindow() {
    window_ = std::make_unique<QueryWindow>(*this);
    window_->setObjectName("queryWindow");
    QSize size(kDefaultWidth, kDefaultHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // The window manager's frame goes around it on the same area.
        size = size.boundedTo(screen->availableGeometry().size() - QSize(kScreenFrameAllowance, kScreenFrameAllowance));
    }
    // On a free area of 1280 by 720 the limit is 1232 by 672, so the window opens at 1120 by 672.
    window_->resize(size);
    window_->setMinimumSize(400, 300);
    content_ = QueryWindowContentController::make();
    // The window takes ownership of the view, so resetting window_ deletes the view too.
    window_->setCentralWidget(content_->loadView());
}

std::shared_ptr<QueryWindowController> QueryWindowController::newQueryWindowIfNoneCurrentlyOpen(bool selectSearchField) {
    auto& list = windows();
    if (list.empty()) return newQueryWindow();
    const QWidget* active = QApplication::activeWindow();
    auto chosen = list.front();
    for (const auto& controller : list) {
        // Without the null test, a controller that has no window would match when no window is
        // active.
        if (controller->window() && controller->window() == active) {
            chosen = controller;
            break;
        }
    }
    if (selectSearchField && chosen->content_ && chosen->content_->queryTextFieldsVC()) {
        chosen->content_->queryTextFieldsVC()->makeFirstResponder();
    }
    return chosen;
}

void QueryWindowController::releaseAllWindows() {
    // The list is taken over first, so nothing that runs during the teardown can alter the vector
    // being walked.
    auto open = std::move(windows());
    windows().clear();
    for (auto& controller : open) {
        // Set before anything is torn down, so a late windowWillClose returns at once and can't
        // quit the application.
        controller->closed_ = true;
        if (controller->content_) controller->content_->dispose();
        controller->window_.reset();
        controller->content_.reset();
    }
}

void QueryWindowController::searchForText(const std::string& text) {
    auto controller = newQueryWindowIfNoneCurrentlyOpen(false);
    if (controller->content_) controller->content_->changeCurrentSearchTextAndSearch(text, "", true);
}

QWidget* QueryWindowController::referenceWindow() const {
    auto& list = windows();
    std::vector<QWidget*> earlier;
    for (const auto& controller : list) {
        if (controller.get() != this && controller->window()) earlier.push_back(controller->window());
    }
    if (earlier.empty()) return nullptr;
    // The new window may already be the active one. It was left out above, so then the newest
    // earlier window is used.
    const QWidget* active = QApplication::activeWindow();
    for (auto* candidate : earlier) {
        if (candidate == active) return candidate;
    }
    return earlier.back();
}

void QueryWindowController::matchSizeToTopmostWindow() {
    auto* reference = referenceWindow();
    if (!reference || !window_) return;
    window_->resize(reference->size());
}

void QueryWindowController::staggerWindowIfNeeded() {
    auto* reference = referenceWindow();
    if (!reference || !window_) return;
    int x = reference->x() + kStaggerOffset;
    int y = reference->y() + kStaggerOffset;
    QScreen* screen = reference->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
        // Kept on the visible area: the right edge never beyond it, the bottom
        // edge never below it.
        const QRect visible = screen->availableGeometry();
        // QRect::right() is the last pixel inside, hence the 1: on an area 1920 wide starting at
        // 0, a window 1120 wide gets an x of at most 800.
        x = std::min(x, visible.right() + 1 - window_->frameGeometry().width());
        y = std::min(y, visible.bottom() + 1 - window_->frameGeometry().height());
        // Applied last so that the top left corner wins: a window 2000 wide on that area would get
        // -80 above and is put back to 0.
        x = std::max(x, visible.left());
        y = std::max(y, visible.top());
    }
    window_->move(x, y);
}

void QueryWindowController::changedPreference() {
    GCDAdditions::performBlockAfterTinyDelay(
        [] { platform::NotificationCenter::defaultCenter().post(Preferences::DidChangeNotification); });
}

void QueryWindowController::windowWillClose() {
    if (closed_) return;
    closed_ = true;
    if (content_) {
        content_->dispose();
        LeakDetector::check(content_, content_->description());
    }
    // Erasing the list entry may drop the last other owner; this reference keeps the object alive
    // for the rest of the method and for the queued release.
    auto self = shared_from_this();
    auto& list = windows();
    list.erase(std::remove(list.begin(), list.end(), self), list.end());
    // Released on a later turn: this runs inside the window's own close event.
    platform::DispatchQueue::main().async([self]() mutable {
        self->window_.reset();
        self->content_.reset();
        self.reset();
    });
    // Tested after the erase, so the list is empty exactly when this was the last search window.
    if (Preferences::defaults().boolForKey(kQuitAfterLastWindowKey) && list.empty() && !isSettingsWindowOpen()) {
        quitApplication();
    }
}

QUndoStack* QueryWindowController::windowWillReturnUndoManager() const {
    auto* field = content_ ? content_->queryTextFieldsVC() : nullptr;
    return field ? field->queryUndoManager() : nullptr;
}

}  // namespace corvix
