/*
 * Builds the settings window from a list of pane makers, with the titles on the left and the
 * selected pane on the right. The constructor makes the panes hidden, adds a row for each,
 * connects the selection signal and then selects a row, so selectionDidChange() brings in the
 * first pane just as it does later ones. Optional callbacks tell the panes about each swap. An
 * accepted close tells the pane on screen as well and clears the pointer by which show() keeps to
 * one window.
 */
#include "Corvix/app/SettingsWindowController.h"

#include "Corvix/app/CacheVC.h"
#include "Corvix/app/FavoriteFoldersVC.h"
#include "Corvix/app/GeneralVC.h"
#include "Corvix/app/IgnoreItemsVC.h"
#include "Corvix/app/MediaServerPrefsVC.h"
#include "Corvix/app/ShellHooks.h"
#include "Corvix/app/SidebarPreferencesVC.h"
#include "Corvix/app/UtilitiesSettingsVC.h"
#include "Corvix/core/Logger.h"
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/mediaserver/MediaServer.h"
#include "Corvix/results/views/ColumnsVC.h"
#include "platform/ui/SymbolIcons.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QListWidget>
#include <QVBoxLayout>

namespace corvix {
namespace {

SettingsWindowController* sharedWindow = nullptr;

// The order here is the order of the rows. The closures after the view are positional, so an
// unused one is written as {} to keep the later ones in place. They capture a raw pane pointer,
// which stays valid because the window's container owns the pane.
std::vector<SettingsPaneMaker> standardPaneMakers() {
    return {
        {"General", "switch.2",
         [] {
             auto* pane = new GeneralVC;
             return SettingsPane{pane, [pane] { pane->viewWillAppear(); }, {}, {}, {}};
         }},
        {CacheVC::kTitle, "externaldrive",
         [] {
             auto* pane = new CacheVC;
             return SettingsPane{pane, {}, [pane] { pane->viewDidAppear(); }, {}, {}};
         }},
        {SidebarPreferencesVC::kTitle, "sidebar.squares.left",
         [] {
             auto* pane = new SidebarPreferencesVC;
             return SettingsPane{pane, [pane] { pane->viewWillAppear(); }, {}, {}, {}};
         }},
        {ColumnsVC::kTitle, "rectangle.split.3x1",
         [] {
             auto* pane = new ColumnsVC;
             return SettingsPane{pane, [pane] { pane->viewWillAppear(); }, {}, {}, {}};
         }},
        {"Favorite Folders", "folder",
         [] {
             auto* pane = new FavoriteFoldersVC;
             return SettingsPane{pane, {}, [pane] { pane->viewDidAppear(); }, [pane] { pane->viewWillDisappear(); }, {}};
         }},
        {IgnoreItemsVC::kTitle, "nosign",
         [] {
             auto* pane = new IgnoreItemsVC;
             return SettingsPane{pane, [pane] { pane->rebuildTable(); }, {}, {}, {}};
         }},
        {UtilitiesSettingsVC::kTitle, "wrench.and.screwdriver",
         [] {
             auto* pane = new UtilitiesSettingsVC;
             return SettingsPane{pane, [pane] { pane->refreshCount(); }, {}, {}, {}};
         }},
        // Only where the media server is installed (the program, not every test).
        {MediaServerPrefsVC::kTitle, "rectangle.3.group",
         [] {
             // Asked each time a window is built, not when the list is made, so a hook installed
             // in between still counts.
             if (!ShellHooks::shared().mediaServerStartup) return SettingsPane{};
             auto* pane = new MediaServerPrefsVC(mediaserver::MediaServer::shared()->mediaSourcesManager());
             return SettingsPane{pane, {}, [pane] { pane->viewDidAppear(); }, {}, {}};
         }},
    };
}

// Panes leave out the callbacks they do not need, and calling an empty std::function would throw.
void call(const std::function<void()>& callback) {
    if (callback) callback();
}

}  // namespace

// Static, so a reopened window starts on the row chosen last. It counts the rows actually made,
// not the makers.
int SettingsWindowController::lastSelectedSettingsRow = 0;

// Made at the first call and handed out by reference; a change to the list affects windows built
// afterwards.
std::vector<SettingsPaneMaker>& SettingsWindowController::paneMakers() {
    static std::vector<SettingsPaneMaker> makers = standardPaneMakers();
    return makers;
}

SettingsWindowController::SettingsWindowController()
    : outlineView_(new QListWidget(this)), containerView_(new QWidget(this)),
      containerLayout_(new QVBoxLayout(containerView_)) {
    setObjectName(QStringLiteral("SettingsWindowController"));
    setWindowTitle(QStringLiteral("Settings"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QHBoxLayout(this);
    outlineView_->setObjectName(QStringLiteral("name"));
    outlineView_->setFixedWidth(180);
    outlineView_->setIconSize(QSize(18, 18));
    outlineView_->setSelectionMode(QAbstractItemView::SingleSelection);
    containerLayout_->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(outlineView_);
    layout->addWidget(containerView_, 1);

    LogFunc("");
    changedPreference();
    // Every pane is made now, not when first shown, and lives as long as the window.
    for (const auto& maker : paneMakers()) {
        SettingsPane pane = maker.make ? maker.make() : SettingsPane{};
        if (!pane.view) continue;  // a maker that could not make its pane leaves its row out
        const QString title = QString::fromStdString(maker.title);
        // Parenting gives the container ownership of the pane; hiding it keeps it out of sight
        // until its row is selected.
        pane.view->setParent(containerView_);
        pane.view->setToolTip(title);
        pane.view->hide();
        const QIcon image = platform::symbolIcon(maker.systemImageName);
        // The row and its displayItems_ entry are added together, so one number indexes both.
        outlineView_->addItem(new QListWidgetItem(image, title));
        displayItems_.push_back({title, image, std::move(pane)});
    }
    LogFunc("");
    // Connected after the rows are in, so filling the list cannot start a swap, but before
    // selectRow(), which relies on this signal to show the first pane.
    QObject::connect(outlineView_, &QListWidget::itemSelectionChanged, this, [this] { selectionDidChange(); });
    // The remembered row can lie past the end when fewer panes were made this time: with 7 rows, a
    // stored 7 falls back to 0.
    selectRow(lastSelectedSettingsRow < static_cast<int>(displayItems_.size()) ? lastSelectedSettingsRow : 0);
    resize(760, 520);
}

SettingsWindowController::~SettingsWindowController() {
    // Covers a window deleted without a close. The comparison matters when a closed window is
    // destroyed late: a newer one may already be in sharedWindow and must stay there.
    if (sharedWindow == this) sharedWindow = nullptr;
}

void SettingsWindowController::show() {
    if (!sharedWindow) sharedWindow = new SettingsWindowController;
    sharedWindow->QWidget::show();
    sharedWindow->raise();
    sharedWindow->activateWindow();
}

SettingsWindowController* SettingsWindowController::shared() { return sharedWindow; }

// Called while the window is built and again when it closes, so observers are notified at both
// moments, whether or not a setting changed.
void SettingsWindowController::changedPreference() { Preferences::PostDidChangeNotification(); }

// Rows out of range are ignored. The swap itself happens in selectionDidChange(), through the
// list's signal.
void SettingsWindowController::selectRow(int row) {
    if (row < 0 || row >= outlineView_->count()) return;
    outlineView_->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
}

void SettingsWindowController::selectionDidChange() {
    const auto selected = outlineView_->selectedItems();
    if (selected.size() != 1) return;
    const int row = outlineView_->row(selected.front());
    // Selecting the row already shown ends here, so its pane gets no second round of callbacks.
    if (row < 0 || row >= static_cast<int>(displayItems_.size()) || row == currentRow_) return;
    lastSelectedSettingsRow = row;
    const SettingsPane* old = nullptr;
    // When no item holds the current view, old stays null and the steps for an outgoing pane are
    // skipped.
    for (const auto& item : displayItems_) {
        if (item.pane.view == currentPaneViewController_) old = &item.pane;
    }
    const SettingsPane& incoming = displayItems_[static_cast<std::size_t>(row)].pane;
    if (old) call(old->viewWillDisappear);
    // Runs while the incoming pane is still hidden, so a pane that refreshes itself here is up to
    // date when it appears.
    call(incoming.viewWillAppear);
    if (old) {
        // Removing the widget from the layout neither hides nor deletes it; it stays a child of
        // the container and can be shown again later.
        containerLayout_->removeWidget(old->view);
        old->view->hide();
        call(old->viewDidDisappear);
    }
    containerLayout_->addWidget(incoming.view);
    incoming.view->show();
    call(incoming.viewDidAppear);
    currentPaneViewController_ = incoming.view;
    currentRow_ = row;
}

void SettingsWindowController::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // A refused close leaves the window up, so its pane gets no callbacks and the shared pointer
    // stays.
    if (!event->isAccepted()) return;
    LogFunc("");
    // The pane on screen goes with the window, so it is told as in a swap: the
    // Favorite Folders pane brings back a removed Downloads entry then.
    for (const auto& item : displayItems_) {
        if (item.pane.view != currentPaneViewController_) continue;
        call(item.pane.viewWillDisappear);
        call(item.pane.viewDidDisappear);
    }
    // Cleared before the delayed deletion, so a show() in between builds a new window.
    if (sharedWindow == this) sharedWindow = nullptr;
    changedPreference();
}

}  // namespace corvix
