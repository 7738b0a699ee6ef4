/*
 * Shows one folder per window, with a toolbar, an outline list and a path bar. A static list of
 * shared pointers keeps the controllers alive: open() adds one or raises the window already on
 * that path, and windowClosing() takes it out. windowDidLoad() builds the widgets and starts the
 * listing; its completion shows the window and restores the stored state, one expanded folder
 * after another. Menu commands, shortcuts and double clicks take their rows from relevantItems().
 * Closing saves the state under the key the next opening reads.
 */
#include "Corvix/app/FileBrowserWC.h"

#include "Corvix/app/FileBrowserState.h"
#include "Corvix/app/ShellHooks.h"
#include "Corvix/core/Error.h"
#include "Corvix/core/GuruMeditation.h"
#include "Corvix/core/Logger.h"
#include "Corvix/core/MoveToTrash.h"
#include "Corvix/core/VolumeURLs.h"
#include "Corvix/inspector/views/AdvancedInfoWC.h"
#include "Corvix/querywindow/PathVC.h"
#include "Corvix/querywindow/PopupButtonMenuCopier.h"
#include "Corvix/querywindow/ScriptingMenuController.h"
#include "Corvix/querywindow/SharingMenuController.h"
#include "Corvix/querywindow/ShellWindowOpeners.h"
#include "Corvix/results/Column.h"
#include "Corvix/results/views/ResultColumns.h"
#include "Corvix/results/views/ResultsItemModel.h"
#include "Corvix/results/views/ResultsOutlineView.h"
#include "Corvix/results/views/ResultsOutlineViewVC.h"
#include "Corvix/results/views/ResultsTableViewHeader.h"
#include "Corvix/stores/RecentItems.h"
#include "platform/foundation/MainRunLoop.h"
#include "platform/ui/Alert.h"
#include "platform/ui/PlainMessageBox.h"
#include "platform/desktop/RevealInFileManager.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace corvix {

// The window of a controller: its close is the controller's close.
class FileBrowserWindow final : public QWidget {
public:
    explicit FileBrowserWindow(FileBrowserWC& controller) : controller_(controller) {
        setObjectName(QStringLiteral("FileBrowserWC"));
        // The controller holds the window in a unique_ptr. If Qt deleted it on close as well, it
        // would be destroyed twice.
        setAttribute(Qt::WA_DeleteOnClose, false);
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        // Runs before the base class handles the event, while the widgets still have the geometry
        // and rows to be saved. The controller, and this window with it, is released on a later
        // turn, so returning into this method is valid.
        controller_.windowClosing(true);
        QWidget::closeEvent(event);
    }

private:
    FileBrowserWC& controller_;
};

namespace {

// Stored frames and widths come from a file: anything out of these bounds is
// ignored rather than applied.
constexpr double kMaxStoredExtent = 100000;

// The entries are owning references: once the caller of open() drops its pointer, this list is
// what keeps the window alive. Created on first use.
std::vector<std::shared_ptr<FileBrowserWC>>& controllers() {
    static std::vector<std::shared_ptr<FileBrowserWC>> list;
    return list;
}

bool isExpandableFolder(const UINode& node) { return node.kind() == UINode::Kind::folder; }

}  // namespace

// ---- Class-level operations

const std::vector<std::shared_ptr<FileBrowserWC>>& FileBrowserWC::allFileBrowserWCs() { return controllers(); }

FileBrowserWC::FileBrowserWC() = default;

FileBrowserWC::~FileBrowserWC() {
    if (Logger::shouldLog.load(std::memory_order_relaxed)) LogFunc("deinit");
}

// The building step is separate from the constructor because windowDidLoad() calls
// shared_from_this() and weak_from_this(), which work only once a shared_ptr owns the controller.
void FileBrowserWC::load(const std::shared_ptr<FileBrowserWC>& controller) {
    controllers().push_back(controller);
    controller->windowDidLoad();
}

// One window per path: the path texts are compared, and a match brings the existing window forward
// instead of making a second one.
std::shared_ptr<FileBrowserWC> FileBrowserWC::open(const platform::URL& url) {
    const std::string path = url.path();
    for (const auto& controller : controllers()) {
        if (!controller->targetURL_ || controller->targetURL_->path() != path) continue;
        controller->window_->show();
        controller->window_->raise();
        controller->window_->activateWindow();
        return controller;
    }
    std::shared_ptr<FileBrowserWC> controller(new FileBrowserWC);
    // Set before load(), since windowDidLoad() takes the title, the path bar and the listing from
    // it.
    controller->targetURL_ = platform::URL::fileURL(path, true);
    load(controller);
    return controller;
}

bool FileBrowserWC::canOpenInWindow(const UINode& node) { return node.kind() == UINode::Kind::folder; }

void FileBrowserWC::openInWindows(const std::vector<UINodePtr>& nodes) {
    for (const auto& node : nodes) {
        // Null nodes and nodes that are not folders are passed over, so a mixed selection opens
        // just its folders.
        if (!node || !canOpenInWindow(*node)) continue;
        RecentItems().addPopularItem({node->fileURL()}, true);
        open(node->fileURL());
    }
}

void FileBrowserWC::restoreOpenWindows() {
    for (const auto& path : FileBrowserState::openWindowPaths()) {
        // Accepts absolute paths alone: "/data/music" is opened, while "" and "data/music" are
        // skipped.
        if (path.empty() || path.front() != '/') continue;
        open(platform::URL::fileURL(path, true));
    }
}

// Gives one entry per controller, in list order. A window without a target, or whose folder could
// not be listed, gives an empty entry rather than being left out.
std::vector<std::optional<std::string>> FileBrowserWC::recordedTargetPaths() {
    std::vector<std::optional<std::string>> paths;
    for (const auto& controller : controllers()) {
        if (!controller->targetURL_ || controller->listingFailed_) {
            paths.emplace_back();
        } else {
            paths.emplace_back(controller->targetURL_->path());
        }
    }
    return paths;
}

// Connects this class to code that reaches it through function objects instead of calling it
// directly. The callbacks capture nothing, so they stay valid whichever windows come and go.
void FileBrowserWC::installShellHooks() {
    auto& hooks = ShellHooks::shared();
    hooks.restoreFileBrowserWindows = [] { restoreOpenWindows(); };
    hooks.fileBrowserTargetPaths = [] { return recordedTargetPaths(); };
    hooks.fileBrowserStore = [] { return FileBrowserState::metadata(); };
    ShellWindowOpeners::shared().openInFolderWindows = [](const std::vector<UINodePtr>& nodes) {
        openInWindows(nodes);
    };
    ShellWindowOpeners::shared().openFolderWindow = [](const platform::URL& folder) { open(folder); };
}

void FileBrowserWC::releaseAllWindows() {
    // Taking the list into a local variable empties the shared one first, so nothing that runs
    // while the controllers are destroyed finds them there. They are released when this function
    // returns, unless someone else still holds one.
    auto list = std::move(controllers());
    controllers().clear();
    for (const auto& controller : list) {
        // With closed_ set, a later windowClosing() returns at once: no state is saved here and
        // the list is not searched. Hiding, unlike closing, sends no close event.
        controller->closed_ = true;
        controller->window_->hide();
    }
}

// ---- Building the window

QWidget* FileBrowserWC::window() const { return window_.get(); }

// The order matters in places: the sharing controller must exist before
// buildSelectionCommandsMenu() attaches a submenu to it, and the widgets and delegates must be in
// place before the listing starts and reports to them.
void FileBrowserWC::windowDidLoad() {
    window_ = std::make_unique<FileBrowserWindow>(*this);
    window_->resize(760, 520);
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 6, 8, 6);
    actionButton_ = new QToolButton(window_.get());
    actionButton_->setObjectName(QStringLiteral("actionButton"));
    actionButton_->setText(QStringLiteral("Actions"));
    actionButton_->setToolTip(QStringLiteral("Commands on the selected items"));
    actionButton_->setPopupMode(QToolButton::InstantPopup);
    // The Preview control is a pop-up whose menu never opens: a click runs its
    // first item, the preview.
    quickLookButton_ = new platform::ClickThroughPopUpButton(window_.get());
    quickLookButton_->setObjectName(QStringLiteral("quickLookButton"));
    quickLookButton_->setText(QStringLiteral("Preview"));
    quickLookButton_->setToolTip(QStringLiteral("Shows or hides the preview of the selected items"));
    quickLookMenu_ = new QMenu(QStringLiteral("Preview"), quickLookButton_);
    quickLookMenu_->setObjectName(QStringLiteral("quickLookMenu"));
    auto* preview = quickLookMenu_->addAction(QStringLiteral("Preview"));
    QObject::connect(preview, &QAction::triggered, window_.get(), [this] { quickLookAction(); });
    quickLookButton_->setItemsMenu(quickLookMenu_);
    auto* scriptsButton = new QToolButton(window_.get());
    scriptsButton->setObjectName(QStringLiteral("scriptsButton"));
    scriptsButton->setText(QStringLiteral("Scripts"));
    scriptsButton->setToolTip(QStringLiteral("Runs a script of the scripts folder on the selected items"));
    scriptsButton->setPopupMode(QToolButton::InstantPopup);
    scriptsMenu_ = new QMenu(scriptsButton);
    scriptsMenu_->setObjectName(QStringLiteral("scriptsMenu"));
    scriptingMenuController_ = std::make_shared<ScriptingMenuController>();
    // A weak reference, because this controller holds the menu controller by shared_ptr: a strong
    // one back would keep both alive for good.
    scriptingMenuController_->delegate = weak_from_this();
    scriptingMenuController_->parentWindow = window_.get();
    scriptingMenuController_->attach(scriptsMenu_);
    scriptsButton->setMenu(scriptsMenu_);
    auto* shareButton = new QToolButton(window_.get());
    shareButton->setObjectName(QStringLiteral("shareButton"));
    shareButton->setText(QStringLiteral("Share"));
    shareButton->setToolTip(QStringLiteral("Shares the selected item"));
    shareButton->setPopupMode(QToolButton::InstantPopup);
    sharingMenuController_ = std::make_shared<SharingMenuController>();
    sharingMenuController_->delegate = weak_from_this();
    sharingMenuController_->parentWindow = window_.get();
    sharingMenu_ = new QMenu(QStringLiteral("Share"), shareButton);
    sharingMenu_->setObjectName(QStringLiteral("sharingMenu"));
    // The same sharing controller serves two menus, this one and the submenu that
    // buildSelectionCommandsMenu() makes.
    sharingMenuController_->attach(sharingMenu_);
    shareButton->setMenu(sharingMenu_);
    bar->addWidget(actionButton_);
    bar->addWidget(quickLookButton_);
    bar->addWidget(shareButton);
    bar->addWidget(scriptsButton);
    bar->addStretch(1);
    layout->addLayout(bar);

    noticeLabel_ = new QLabel(window_.get());
    noticeLabel_->setObjectName(QStringLiteral("noticeLabel"));
    // The notice contains a system error message. As plain text it is shown as it stands, with no
    // characters taken for markup.
    noticeLabel_->setTextFormat(Qt::PlainText);
    noticeLabel_->setWordWrap(true);
    noticeLabel_->setContentsMargins(10, 6, 10, 6);
    noticeLabel_->hide();
    layout->addWidget(noticeLabel_);

    resultsOutlineViewVC_ = new ResultsOutlineViewVC(window_.get());
    layout->addWidget(resultsOutlineViewVC_, 1);
    resultsOutlineViewVC_->setDelegate(shared_from_this());
    buildSelectionCommandsMenu();
    resultsOutlineViewVC_->setMenu(selectionCommandsMenu_);
    // From here until the turn after the menu hides, relevantItems() takes the right-clicked row
    // into account. With window_ as the context object, the connection ends with the window.
    QObject::connect(resultsOutlineViewVC_->resultsOutlineView(), &QWidget::customContextMenuRequested,
                     window_.get(), [this] { contextMenuOpen_ = true; });
    // A command chosen in the menu runs right after the menu hides, in the
    // same turn: the clicked row stays relevant until the next turn.
    QObject::connect(selectionCommandsMenu_, &QMenu::aboutToHide, window_.get(), [this, weak = weak_from_this()] {
        // The validation was for this showing; the shortcuts check the items
        // when they run (every command does nothing without items).
        for (auto* item : selectionCommandsMenu_->actions()) item->setEnabled(true);
        // The weak pointer matters because the posted call can run after the window has closed and
        // the controller is gone.
        platform::MainRunLoop::shared().post([weak] {
            if (auto self = weak.lock()) self->contextMenuOpen_ = false;
        });
    });
    // A copy of the selection commands, made as it opens: the same items,
    // validated for this opening.
    actionMenu_ = new QMenu(QStringLiteral("Actions"), actionButton_);
    actionMenu_->setObjectName(QStringLiteral("actionMenu"));
    QObject::connect(actionMenu_, &QMenu::aboutToShow, actionMenu_, [this] {
        // Emitting the signal by hand runs the validation connected in
        // buildSelectionCommandsMenu(). It must come before the copy, or the copied items would
        // show the enabled state of an earlier moment.
        emit selectionCommandsMenu_->aboutToShow();
        copyPopupMenuItems(*actionMenu_, selectionCommandsMenu_);
    });
    QObject::connect(actionMenu_, &QMenu::aboutToHide, actionMenu_, [this] {
        // The validation above also disabled the original items. Qt ignores the shortcut of a
        // disabled action, so without this a menu opened with nothing selected would leave the
        // shortcuts dead after a row is selected.
        for (auto* item : selectionCommandsMenu_->actions()) item->setEnabled(true);
    });
    actionButton_->setMenu(actionMenu_);
    resultsOutlineViewVC_->setModel(nodeModel_);
    nodeModel_->setSelectionDelegate(shared_from_this());
    nodeModel_->createCheckNodesTimer();

    pathViewVC_ = new PathVC(window_.get());
    pathViewVC_->setObjectName(QStringLiteral("pathBar"));
    pathViewVC_->setContentsMargins(10, 0, 10, 0);
    // The bar measures its height; the list above takes the rest.
    pathViewVC_->onHeightChange = [bar = QPointer<PathVC>(pathViewVC_)](double height) {
        if (bar) bar->setFixedHeight(int(std::ceil(height)));
    };
    layout->addWidget(pathViewVC_);

    // The boot volume has one name here ("/"), so the rewrite of its other name is an identity.
    if (targetURL_) targetURL_ = correctRootBasedURL(*targetURL_);

    // Without a target the widgets exist but nothing is listed and the window is not shown from
    // here.
    if (!targetURL_) return;
    const std::string path = targetURL_->path();
    const std::string name = targetURL_->lastPathComponent();
    // A folder whose last path component is empty is titled with its whole path instead of a
    // blank.
    window_->setWindowTitle(QString::fromStdString(name.empty() ? path : name));
    window_->setWindowFilePath(QString::fromStdString(path));
    pathViewVC_->updateWithPath(path, false);

    // A folder that cannot be listed opens empty with a short notice, so the
    // user sees why and can close it; it is not reopened at the next start-up.
    std::error_code error;
    // Opening the iterator is the test; its entries are not used. The error_code overload reports
    // a missing or unreadable folder through `error` instead of throwing.
    std::filesystem::directory_iterator probe(path, error);
    if (error) {
        // Also keeps windowClosing() from saving: the empty list of such a window would otherwise
        // delete the stored selection and expanded rows, which are still wanted if the folder
        // becomes readable again.
        listingFailed_ = true;
        noticeLabel_->setText(QString::fromStdString(std::string(kUnlistableNotice) + error.message() + "."));
        noticeLabel_->show();
        // The window is shown here because the return below skips the listing, whose completion
        // shows it in the normal case. The stored state is not restored either.
        window_->show();
        window_->raise();
        return;
    }
    auto nodes = UINode::nodesForContentsOfFolder(*targetURL_, false, {});
    std::weak_ptr<FileBrowserWC> weak = weak_from_this();
    // The window appears only when the nodes are in, through showResultsCompletion(). The
    // completion holds a weak pointer, so a listing that outlasts the controller does nothing.
    nodeModel_->showResults(std::move(nodes), [weak] {
        if (auto self = weak.lock()) self->showResultsCompletion();
    });
}

// Must run after the sharing controller is made, since the Share submenu is attached to it. The
// tag stored in each command's data decides how validateMenuItem() judges it.
void FileBrowserWC::buildSelectionCommandsMenu() {
    selectionCommandsMenu_ = new QMenu(window_.get());
    selectionCommandsMenu_->setObjectName(QStringLiteral("selectionCommandsMenu"));
    const auto add = [this](const char* title, const char* name, void (FileBrowserWC::*command)(), int tag,
                            QKeySequence shortcut = {}) {
        auto* item = selectionCommandsMenu_->addAction(QString::fromUtf8(title));
        item->setObjectName(QString::fromUtf8(name));
        item->setData(tag);
        if (!shortcut.isEmpty()) {
            item->setShortcut(shortcut);
            item->setShortcutContext(Qt::WindowShortcut);
            // A window shortcut works only if its action belongs to a widget of the active window.
            // The menu is a pop-up that is normally hidden, so the action is added to the window
            // itself too.
            window_->addAction(item);
        }
        // The command is a member pointer held by value, so it stays valid after `add` goes out of
        // scope. The signal's checked flag is dropped.
        QObject::connect(item, &QAction::triggered, window_.get(), [this, command] { (this->*command)(); });
        return item;
    };
    add("Open", "open", &FileBrowserWC::openAction, kTagNeedsItems, QKeySequence(Qt::CTRL | Qt::Key_O));
    // Has a tag of its own because it needs more than a selection: at least one of the items must
    // be a folder.
    add("Open in Window", "openInWindow", &FileBrowserWC::openInWindowAction, kTagOpenInWindow,
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    selectionCommandsMenu_->addSeparator();
    add("Show in File Manager", "showInFinder", &FileBrowserWC::showInFinderAction, kTagNeedsItems,
        QKeySequence(Qt::CTRL | Qt::Key_R));
    add("Properties", "getInfo", &FileBrowserWC::getInfoAction, kTagNeedsItems, QKeySequence(Qt::CTRL | Qt::Key_I));
    add("Show Advanced Info", "showAdvancedInfo", &FileBrowserWC::showAdvancedInfoAction, kTagNeedsItems);
    add("Preview", "quickLook", &FileBrowserWC::quickLookAction, kTagNeedsItems);
    selectionCommandsMenu_->addSeparator();
    add("Copy Path", "copyPath", &FileBrowserWC::copyPathAction, kTagNeedsItems);
    selectionCommandsMenu_->addSeparator();
    selectionCommandsSharingSubMenu_ = selectionCommandsMenu_->addMenu(QStringLiteral("Share"));
    selectionCommandsSharingSubMenu_->setObjectName(QStringLiteral("sharingSubmenu"));
    sharingMenuController_->attach(selectionCommandsSharingSubMenu_);
    selectionCommandsMenu_->addSeparator();
    // The key of the search window's Move to Trash.
    add("Move to Trash", "moveToTrash", &FileBrowserWC::moveToTrashAction, kTagNeedsItems, QKeySequence(Qt::Key_Delete));
    // Validation when the menu opens; the shortcuts check the items themselves.
    QObject::connect(selectionCommandsMenu_, &QMenu::aboutToShow, selectionCommandsMenu_, [this] {
        // The Share submenu's entry is among these actions and is validated like the commands;
        // separators are left alone.
        for (auto* item : selectionCommandsMenu_->actions()) {
            if (!item->isSeparator()) item->setEnabled(validateMenuItem(*item));
        }
    });
}

void FileBrowserWC::showResultsCompletion() {
    // A closed controller lives on until a later turn, so the listing can still finish in between.
    // Without this check it would show the closed window again.
    if (closed_) return;
    window_->show();
    window_->raise();
    window_->activateWindow();
    restoreWindowState();
}

// ---- Closing

void FileBrowserWC::close() {
    // Goes through the close event, so closing by command and closing by the title bar take the
    // same path into windowClosing(true).
    if (window_) window_->close();
}

void FileBrowserWC::windowClosing(bool saveState) {
    if (closed_) return;
    // Set before anything else so that a second call, even one made from inside this one, stops at
    // the check above. The callbacks still under way look at it as well.
    closed_ = true;
    windowWillClose();
    // The last reference may be the list's: it goes on a later turn, never
    // inside the event or command that closed the window.
    auto self = shared_from_this();
    auto& list = controllers();
    list.erase(std::remove(list.begin(), list.end(), self), list.end());
    // Comes before the release because it reads the frame, header and rows from the live widgets.
    // The target is checked here since stateKey() dereferences it.
    if (saveState && targetURL_ && !listingFailed_) saveWindowState();
    auto* panel = PreviewPanel::sharedIfMade();
    // The panel is shared between windows, so it is hidden only while it shows this window's
    // items. Toggling a hidden panel would open it, hence the visibility test.
    if (panel && panel->dataSource() == this && panel->isVisible()) panel->toggle();
    platform::MainRunLoop::shared().post([self = std::move(self)]() mutable { self.reset(); });
}

// ---- Relevant items and commands

std::vector<UINodePtr> FileBrowserWC::relevantItems() const {
    if (!resultsOutlineViewVC_ || !resultsOutlineViewVC_->resultsOutlineView()) return {};
    auto selected = resultsOutlineViewVC_->allSelectedNodes();
    // The list remembers its last right-clicked row for good; it counts only
    // for the context menu it opened, never for a later shortcut or the
    // Actions button (which would then trash a row the user did not pick).
    const auto clicked = contextMenuOpen_ ? resultsOutlineViewVC_->clickedItem() : nullptr;
    // With A and B selected, a right click on C gives just C, while a right click on B gives A and
    // B. A clicked row outside the selection replaces it rather than joining it.
    if (clicked && std::find(selected.begin(), selected.end(), clicked) == selected.end()) return {clicked};
    return selected;
}

void FileBrowserWC::openAction() {
    for (const auto& node : relevantItems()) node->openAction();
}

// No check for folders is needed here: openInWindows() skips the other items.
void FileBrowserWC::openInWindowAction() { openInWindows(relevantItems()); }

void FileBrowserWC::copyPathAction() {
    const auto items = relevantItems();
    if (!items.empty()) UINode::copyPathOfMultipleItems(items, false);
}

void FileBrowserWC::showInFinderAction() {
    const auto items = relevantItems();
    if (items.empty()) return;
    std::vector<std::string> paths;
    for (const auto& node : items) {
        RecentItems().addPopularItem({node->fileURL()}, true);
        paths.push_back(node->fileURL().path());
    }
    // All paths go in one request, after each item has been recorded as popular. A failure is
    // reported in an alert that belongs to this window.
    platform::revealInFileManager(paths, platform::revealFailureAlert(window_.get()));
}

void FileBrowserWC::getInfoAction() {
    for (const auto& node : relevantItems()) {
        // A returned text means failure. The loop stops there, so a selection of 50 items that all
        // fail brings up one message box, not 50.
        if (auto failure = node->getInfoAction()) {
            platform::PlainMessageBox box(QMessageBox::Information, UINode::kGetInfoErrorTitle,
                                         QString::fromStdString(*failure), QMessageBox::Ok, window_.get());
            box.exec();
            return;
        }
    }
}

void FileBrowserWC::showAdvancedInfoAction() {
    for (const auto& node : relevantItems()) AdvancedInfoWC::show(node->fileURL());
}

void FileBrowserWC::quickLookAction() {
    if (resultsOutlineViewVC_) resultsOutlineViewVC_->resultsOutlineView()->viewport()->update();
    showQuickLookPanel();
}

void FileBrowserWC::moveToTrashAction() {
    const auto items = relevantItems();
    if (items.empty()) return;
    // The nodes are collected and removed together after the loop, so the list changes once and
    // not while the items are still being worked through.
    std::vector<UINodePtr> gone;
    for (const auto& node : items) {
        const std::string path = node->fileURL().path();
        // A value here is the reason for a failure; none means the move succeeded. A failure is
        // reported and the loop goes on to the next item.
        if (const auto reason = moveItemToTrash(path)) {
            GuruMeditation::showErrorAlert(Error("Quorvel.MoveToTrash", 1,
                                                 "“" + node->fileURL().lastPathComponent() +
                                                     "” could not be moved to the trash: " + *reason)
                                               .withUserInfo("path", path));
        }
        // Whatever was reported: an item no longer at its path leaves the list.
        std::error_code error;
        // symlink_status() looks at the link itself, not at its target. A dangling link that could
        // not be moved is therefore still found and keeps its row.
        if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) gone.push_back(node);
    }
    if (!gone.empty()) nodeModel_->removeNodes(std::move(gone));
}

// With a single file selected, Open is enabled and Open in Window is not. With a file and a folder
// selected both are enabled, and the file is skipped when the windows are opened.
bool FileBrowserWC::validateMenuItem(const QAction& item) const {
    const auto items = relevantItems();
    if (item.data().toInt() == kTagOpenInWindow) {
        return std::any_of(items.begin(), items.end(), [](const UINodePtr& node) { return canOpenInWindow(*node); });
    }
    // Covers entries that carry no tag, such as the Share submenu: they are disabled too when
    // there are no items. The const_cast only meets the parameter type of contains(); the action
    // is not changed.
    if (selectionCommandsMenu_ && selectionCommandsMenu_->actions().contains(const_cast<QAction*>(&item))) {
        if (items.empty()) return false;
    }
    if (item.data().toInt() == kTagNeedsItems) return !items.empty();
    return true;
}

void FileBrowserWC::doubleClick(bool optionHeld) {
    // The items first: closing removes this controller from the list, and the
    // rows belong to its window.
    const auto items = relevantItems();
    // The controller may be used after this call because windowClosing() posts the release to a
    // later turn.
    if (optionHeld) close();
    // Folders open as windows here and files through openAction() below, so a mixed selection is
    // dealt with in two passes. A node that fits neither test is left alone.
    openInWindows(items);
    for (const auto& node : items) {
        const auto kind = node->kind();
        if (kind == UINode::Kind::file || kind == UINode::Kind::fileWithContentSummary) node->openAction();
    }
}

// ---- The list's reports

void FileBrowserWC::showQuickLookPanel() { QuicklookSupporter::showQuickLookPanel(); }

// Asks for the keys held at this moment, not those recorded with the last event, and passes the
// answer on to doubleClick().
void FileBrowserWC::resultsDoubleClick() {
    // Alt stands for the Option key of other keyboards.
    doubleClick(QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier));
}

void FileBrowserWC::selectionDidChange() {
    if (!resultsOutlineViewVC_) return;
    const auto selected = resultsOutlineViewVC_->allSelectedNodes();
    // The bar shows the first selected node. When the selection becomes empty it keeps the last
    // path, though the preview is still told to reload.
    if (!selected.empty() && pathViewVC_) pathViewVC_->update(selected.front(), false);
    quicklookReloadIfVisible();
}

// Counts the same nodes that previewItem() indexes, so the two must go on using the same call.
int FileBrowserWC::numberOfPreviewItems() const {
    return resultsOutlineViewVC_ ? int(resultsOutlineViewVC_->selectedFileSystemItemNodes().size()) : 0;
}

platform::URL FileBrowserWC::previewItem(int index) const {
    // The index is not checked: it must lie from 0 to numberOfPreviewItems() - 1, counted for the
    // present selection. With three nodes selected, 0 to 2 are valid.
    return resultsOutlineViewVC_->selectedFileSystemItemNodes()[std::size_t(index)]->fileURL();
}

void FileBrowserWC::previewPanelHandleKey(QKeyEvent& event) {
    ResultsOutlineViewVC* const list = resultsOutlineViewVC_.data();
    // Hands a key pressed in the preview panel to the list. If it moves the selection there,
    // selectionDidChange() reloads the panel.
    if (list && list->resultsOutlineView()) list->resultsOutlineView()->keyPressEvent(&event);
}

// ---- Stored state

std::string FileBrowserWC::stateKey() const { return FileBrowserState::stateKey(*targetURL_); }

// Gives no name for an invalid row. saveWindowState() depends on this when the list is empty or
// nothing is selected.
std::optional<std::string> FileBrowserWC::nameOfItemAtRow(const QModelIndex& row) const {
    const UINode* node = ResultsItemModel::nodeAt(row);
    if (!row.isValid() || !node) return std::nullopt;
    return node->fileURL().lastPathComponent();
}

void FileBrowserWC::saveWindowState() {
    if (!resultsOutlineViewVC_) return;
    auto* view = resultsOutlineViewVC_->resultsOutlineView();
    FileBrowserWindowState state;
    // geometry() leaves out the title bar and borders, and so does setGeometry() in
    // restoreWindowState(). Mixing in frameGeometry() would shift the window a little at each
    // opening.
    const QRect frame = window_->geometry();
    state.windowPosition = Rect{double(frame.x()), double(frame.y()), double(frame.width()), double(frame.height())};
    // The point lies just inside the top left corner of the viewport, so it hits the topmost
    // visible row. An empty list gives no name, and the stored one then stays.
    state.firstVisibleRowName = nameOfItemAtRow(view->indexAt(QPoint(1, 1)));
    // The row selected last: the current row when it is selected, else the
    // bottom one of the selection.
    const auto* selection = view->selectionModel();
    // The current cell may be in another column; column 0 stands for its row, as in
    // selectedRows(0) below. The current row can also be deselected, so being current is not
    // enough.
    QModelIndex selected = selection->currentIndex().siblingAtColumn(0);
    if (!selected.isValid() || !selection->isRowSelected(selected.row(), selected.parent())) {
        const auto rows = selection->selectedRows(0);
        selected = rows.isEmpty() ? QModelIndex() : rows.back();
    }
    state.lastSelectedRowName = nameOfItemAtRow(selected);
    const auto& header = resultsOutlineViewVC_->header();
    for (int visual = 0; visual < header.count(); ++visual) {
        const int logical = header.logicalIndex(visual);
        // A hidden column shows no width of its own: its earlier one stays.
        if (logical < 0 || header.isSectionHidden(logical)) continue;
        if (const auto column = listColumnAt(logical)) {
            // Widths are stored by column name, not by position, so moving a column does not give
            // its width to another one.
            state.columnWidths.emplace_back(std::string(columnName(*column)), double(header.sectionSize(logical)));
        }
    }
    // The order is kept as it comes, because restoreExpandedItems() needs a folder to stand before
    // the folders inside it.
    if (const auto expanded = resultsOutlineViewVC_->expandedItems()) {
        for (const auto& node : *expanded) state.expandedItems.push_back(node->fileURL().path());
    }
    FileBrowserState::saveWindowState(stateKey(), state);
}

void FileBrowserWC::restoreWindowState() {
    if (!targetURL_) return;
    std::vector<std::string> identifiers;
    // Made with the same columnName() as in saveWindowState(), so each width is looked up under
    // the name it was stored with.
    for (const Column column : kListColumns) identifiers.emplace_back(columnName(column));
    auto state = FileBrowserState::readWindowState(stateKey(), identifiers);
    if (!state) {
        // With no store there is nothing to apply, and the restore counts as finished at once.
        stateRestored_ = true;
        return;
    }
    if (const auto& frame = state->windowPosition) {
        // Positions may be negative, as on a screen to the left: x = -1200 passes. A width of 0, a
        // height of 250000 or a NaN fails, and the default size then stays. The limit also keeps
        // the conversions to int in range.
        const auto fits = [](double value) { return std::isfinite(value) && std::abs(value) <= kMaxStoredExtent; };
        if (fits(frame->x) && fits(frame->y) && fits(frame->width) && fits(frame->height) && frame->width >= 1 &&
            frame->height >= 1) {
            window_->setGeometry(QRect(int(frame->x), int(frame->y), int(frame->width), int(frame->height)));
        }
    }
    auto& header = resultsOutlineViewVC_->header();
    for (const auto& [identifier, width] : state->columnWidths) {
        const auto column = columnNamed(identifier);
        // An unknown column name or an unusable width is skipped by itself and the other columns
        // are still set. A width of 0.5 is refused; 180.7 becomes 180.
        if (!column || !std::isfinite(width) || width < 1 || width > kMaxStoredExtent) continue;
        header.resizeSection(listColumnIndex(*column), int(width));
    }
    // The paths are copied out before the state is moved from in the next statement. They are used
    // up one by one, while the shared state travels along the callbacks until finishRestore()
    // needs the row names.
    auto paths = std::deque<std::string>(state->expandedItems.begin(), state->expandedItems.end());
    restoreExpandedItems(std::move(paths), std::make_shared<FileBrowserWindowState>(std::move(*state)));
}

// One stored path at a time, top-down: a folder is expanded once its own row
// is in the list, that is once its parent's children have loaded.
void FileBrowserWC::restoreExpandedItems(std::deque<std::string> paths,
                                         std::shared_ptr<FileBrowserWindowState> state) {
    // Checked on each entry, since later rounds arrive from posted calls and the window may have
    // closed in between.
    if (closed_ || !resultsOutlineViewVC_) return;
    auto* view = resultsOutlineViewVC_->resultsOutlineView();
    auto& rows = resultsOutlineViewVC_->itemModel();
    // With "/data/x" and "/data/x/y" stored, the first round finds x, loads and expands it; the
    // next finds y among the new rows. If x is gone, y has no row either, so both are skipped in
    // one pass and the loop ends.
    while (!paths.empty()) {
        const std::string path = std::move(paths.front());
        paths.pop_front();
        UINodePtr found;
        // indexBelow() goes down the rows as displayed, entering only expanded folders. A folder
        // is therefore found only after the ones above it have been opened.
        for (QModelIndex index = rows.index(0, 0); index.isValid(); index = view->indexBelow(index)) {
            const UINode* node = ResultsItemModel::nodeAt(index);
            if (node && node->fileURL().path() == path) {
                found = rows.sharedNodeAt(index);
                break;
            }
        }
        // A path found nowhere is skipped, and so is a row that is not a folder.
        if (!found || !isExpandableFolder(*found)) continue;
        std::weak_ptr<FileBrowserWC> weak = weak_from_this();
        auto model = nodeModel_;
        // The children are asked for in the list's current sort order. The callback owns the node,
        // the remaining paths and the state, but holds the controller weakly, so a slow folder
        // does not keep a closed window alive.
        found->loadChildren(model->currentColumn(), model->currentColumnReversed(), nullptr,
                            [weak, found, paths = std::move(paths), state]() mutable {
                                auto self = weak.lock();
                                if (!self || self->closed_ || !self->resultsOutlineViewVC_) return;
                                auto& items = self->resultsOutlineViewVC_->itemModel();
                                // The new children must be in the item model before the row is
                                // expanded. The index is looked up afresh because rows may have
                                // changed during loading, and a node no longer listed is not
                                // expanded.
                                items.refreshChildren(*found);
                                const QModelIndex index = items.indexOf(*found);
                                if (index.isValid()) self->resultsOutlineViewVC_->resultsOutlineView()->expand(index);
                                // The list's own work for the expansion is queued
                                // now: the next path is looked for after it.
                                platform::MainRunLoop::shared().post(
                                    [weak, paths = std::move(paths), state = std::move(state)]() mutable {
                                        if (auto again = weak.lock()) {
                                            again->restoreExpandedItems(std::move(paths), std::move(state));
                                        }
                                    });
                            });
        // The remaining paths now belong to the callback, which carries on from there. Going on
        // with the loop here would work on a list that has been moved from.
        return;
    }
    // Reached only when no path is left, so rows inside expanded folders exist by the time the
    // selection and the first visible row are looked up.
    finishRestore(*state);
}

void FileBrowserWC::finishRestore(const FileBrowserWindowState& state) {
    // Comes last because each expansion adds rows: a scroll position set earlier would be pushed
    // away by folders opening above it.
    resultsOutlineViewVC_->restore(state.firstVisibleRowName, state.lastSelectedRowName);
    stateRestored_ = true;
}

}  // namespace corvix
