/*
 * Shows the members of the group whose id is set and edits that group in the store. The editing
 * actions load the group afresh by its id, change it, save and end in rebuild, which refills the
 * whole list. Changes announced by the store arrive through GroupStoreFollower and end in the same
 * rebuild. The actions work from selectedIDs_, not from the list's rows; the rows mirror that set,
 * and rebuilding_ keeps a refill from being taken for a choice of the user.
 */
#include "Corvix/results/views/GroupContentsView.h"

#include "Corvix/contentindex/ContentIndexManager.h"
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/stores/GroupStore.h"
#include "platform/desktop/RevealInFileManager.h"
#include "platform/ui/Alert.h"
#include "platform/ui/DraggedURLs.h"
#include "platform/ui/PlainMessageBox.h"
#include "platform/ui/SymbolIcons.h"

#include <QAbstractItemView>
#include <QAction>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

namespace corvix {
namespace {

// Each row keeps its member's id as text under this role, which leads from a selected row back to
// the member.
constexpr int kUUIDRole = Qt::UserRole + 1;

// The error_code overload gives false instead of throwing, so a path that cannot be examined
// counts as missing.
bool existsOnDisk(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// Follows symbolic links, so a link to a folder counts as one; a failed query gives false.
bool isFolder(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

// An item without a member, or whose folder is not on disk at the moment, gets the drive symbol
// instead of a system icon.
QIcon imageOf(const DisplayItem& item) {
    if (const auto* member = item.member(); member && existsOnDisk(member->url.path())) {
        return QFileIconProvider().icon(QFileInfo(QString::fromStdString(member->url.path())));
    }
    return platform::symbolIcon("externaldrive");
}

QString qText(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// Turns a burst of announcements into one rebuild: three in the same turn of the event loop start
// one timer, as pending_ drops the second and third. The timer callback also uses this object, so
// the follower has to live as long as its context; the owners here hold it as a member.
GroupStoreFollower::GroupStoreFollower(GroupStore& store, QObject* context, std::function<void()> rebuild)
    : context_(context), rebuild_(std::move(rebuild)) {
    auto& center = platform::NotificationCenter::defaultCenter();
    observer_ = platform::ObserverRegistration(center, center.addObserver(GroupStore::WillChange, &store, nullptr, [this](const auto&) {
        if (pending_) return;
        pending_ = true;
        QTimer::singleShot(0, context_, [this] {
            // Cleared before the rebuild, so that a change announced while it runs schedules
            // another one.
            pending_ = false;
            rebuild_();
        });
    }));
}

GroupContentsView::GroupContentsView(GroupStore& store, QWidget* parent)
    : QWidget(parent),
      revealItems([this](const std::vector<platform::URL>& folders) {
          // The window is asked for when the action runs, because GroupsVC places the pane in its
          // window only after building it.
          platform::revealInFileManager(folders, platform::revealFailureAlert(window()));
          return true;
      }),
      store_(store) {
    setObjectName("groupContentsView");
    auto* layout = new QVBoxLayout(this);

    helpRow_ = new QWidget(this);
    helpRow_->setObjectName("groupContentsHelp");
    auto* helpLayout = new QHBoxLayout(helpRow_);
    helpLayout->setContentsMargins(10, 12, 10, 0);
    auto* help = new QLabel(kHelpText, helpRow_);
    help->setTextFormat(Qt::PlainText);
    help->setWordWrap(true);
    helpLayout->addWidget(help, 1);
    auto* closeHelp = new QToolButton(helpRow_);
    closeHelp->setObjectName("closeHelp");
    closeHelp->setIcon(platform::symbolIcon("x.circle"));
    closeHelp->setAutoRaise(true);
    closeHelp->setToolTip("Hide this help");
    helpLayout->addWidget(closeHelp, 0, Qt::AlignTop);
    connect(closeHelp, &QToolButton::clicked, this, [this] { setShowHelpView(false); });
    layout->addWidget(helpRow_);
    const auto stored = Preferences::defaults().storedObject(kShowHelpViewKey);
    // Shows the help until the user has closed it. The separate look at the stored object is
    // needed because a missing value must count as true here.
    helpRow_->setVisible(!stored || Preferences::defaults().boolForKey(kShowHelpViewKey));

    list_ = new QListWidget(this);
    list_->setObjectName("groupContentsList");
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setAlternatingRowColors(true);
    list_->setIconSize(QSize(16, 16));
    // Drops go to the pane, which takes folders only.
    list_->setAcceptDrops(false);
    // Drag events of a scroll area arrive at its viewport, so that has to refuse them as well for
    // the drop to reach the pane.
    list_->viewport()->setAcceptDrops(false);
    layout->addWidget(list_, 1);
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
        // Without this check, clearing the list in rebuild could empty selectedIDs_ before the
        // rows were selected again.
        if (rebuilding_) return;
        selectedIDs_.clear();
        for (auto* item : list_->selectedItems()) {
            if (const auto id = platform::UUID::fromString(item->data(kUUIDRole).toString().toStdString())) selectedIDs_.insert(*id);
        }
        updateEnabling();
    });
    // The widget context limits the key to the time when the list itself has the focus.
    auto* deleteKey = new QShortcut(QKeySequence(Qt::Key_Delete), list_, nullptr, nullptr, Qt::WidgetShortcut);
    connect(deleteKey, &QShortcut::activated, this, [this] {
        if (!selectedIDs_.empty()) remove();
    });

    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(0, 0, 15, 5);
    showButton_ = new QPushButton(kShowInFileManagerTitle, this);
    showButton_->setObjectName("showInFinder");
    showButton_->setMinimumWidth(115);
    connect(showButton_, &QPushButton::clicked, this, [this] { showInFinder(); });
    bar->addWidget(showButton_);
    bar->addStretch(1);
    removeButton_ = new QPushButton("Remove", this);
    removeButton_->setObjectName("removeMembers");
    removeButton_->setMinimumWidth(80);
    connect(removeButton_, &QPushButton::clicked, this, [this] { remove(); });
    bar->addWidget(removeButton_);
    addButton_ = new QToolButton(this);
    addButton_->setObjectName("addMembers");
    addButton_->setText("Add");
    addButton_->setMaximumWidth(100);
    addButton_->setPopupMode(QToolButton::InstantPopup);
    auto* addMenu = new QMenu(addButton_);
    connect(addMenu->addAction("Add Disk or Folder..."), &QAction::triggered, this, [this] { add(); });
    cacheMenu_ = addMenu->addMenu("Add Cache");
    cacheMenu_->setObjectName("addCacheMenu");
    // Refilled at each opening, because the indexes and the group's members may have changed since
    // the last one.
    connect(cacheMenu_, &QMenu::aboutToShow, this, [this] { fillCacheMenu(); });
    fillCacheMenu();
    addButton_->setMenu(addMenu);
    bar->addWidget(addButton_);
    layout->addLayout(bar);

    setAcceptDrops(true);
    // Comes after the list and the buttons have been made, since rebuild and updateEnabling use
    // them.
    storeFollower_ = std::make_unique<GroupStoreFollower>(store_, this, [this] { rebuild(); });
    rebuild();
}

GroupContentsView::~GroupContentsView() = default;

// Loaded on each call and not kept, so callers see the store's present state. They must check for
// null: the id may be unset or may no longer name a group.
std::shared_ptr<GroupModel> GroupContentsView::group() const { return store_.load(groupId_); }

// The selection is emptied even when the id is the same as before.
void GroupContentsView::setGroupId(std::optional<platform::UUID> groupId) {
    groupId_ = std::move(groupId);
    selectedIDs_.clear();
    rebuild();
}

std::vector<DisplayItem> GroupContentsView::shownItems() const {
    const auto shown = group();
    return shown ? shown->displayItems() : std::vector<DisplayItem>{};
}

// Ids without a row in the shown group are dropped by rebuild, so the resulting selection may be
// smaller than the set passed in.
void GroupContentsView::setSelectedIDs(std::set<platform::UUID> ids) {
    selectedIDs_ = std::move(ids);
    rebuild();
}

bool GroupContentsView::selectionContainsCaches() const {
    const auto shown = group();
    // An unset cacheIDs counts as no content indexes.
    if (!shown || !shown->cacheIDs) return false;
    return std::any_of(shown->cacheIDs->begin(), shown->cacheIDs->end(),
                       [this](const platform::UUID& id) { return selectedIDs_.count(id) != 0; });
}

// Carries the selection over the refill by id, since the old rows are destroyed. With A and B
// selected and B gone from the group, only A is selected afterwards and selectedIDs_ shrinks to
// match.
void GroupContentsView::rebuild() {
    rebuilding_ = true;
    list_->clear();
    std::set<platform::UUID> stillShown;
    for (const auto& item : shownItems()) {
        // Naming the list as parent appends the row at once, which setSelected below relies on: it
        // has no effect on an item outside a list.
        auto* row = new QListWidgetItem(imageOf(item), qText(item.displayPath()), list_);
        const auto id = item.id();
        row->setData(kUUIDRole, qText(id.uuidString()));
        row->setToolTip(qText(item.displayPath()));
        if (selectedIDs_.count(id) != 0) {
            row->setSelected(true);
            stillShown.insert(id);
        }
    }
    selectedIDs_ = std::move(stillShown);
    rebuilding_ = false;
    // The selection handler was muted during the refill, so the buttons are brought up to date
    // here.
    updateEnabling();
}

void GroupContentsView::updateEnabling() {
    const std::size_t selected = selectedIDs_.size();
    // One selected folder enables the button and one content index does not. Two or more rows
    // enable it whatever they are; showInFinder then picks out the folders.
    showButton_->setEnabled(selected >= 2 || (selected == 1 && !selectionContainsCaches()));
    removeButton_->setEnabled(selected > 0);
    addButton_->setEnabled(groupId_.has_value());
}

// With no indexes the menu gets a single disabled entry. Otherwise each index has its own,
// disabled when the shown group already includes it.
void GroupContentsView::fillCacheMenu() {
    cacheMenu_->clear();
    const auto indexes = ContentIndexManager::shared().indexes();
    if (indexes.empty()) {
        cacheMenu_->addAction("none")->setEnabled(false);
        return;
    }
    const auto shown = group();
    for (const auto& index : indexes) {
        // The name as the user gave it: never markup, never translated.
        auto* item = cacheMenu_->addAction(qText(index->displayName()));
        // Copied for the action, which fires after the local list of indexes has gone out of
        // scope.
        const auto id = index->id();
        const bool included = shown && shown->cacheIDs &&
                              std::find(shown->cacheIDs->begin(), shown->cacheIDs->end(), id) != shown->cacheIDs->end();
        item->setEnabled(!included);
        connect(item, &QAction::triggered, this, [this, id] { addCache(id); });
    }
}

void GroupContentsView::setShowHelpView(bool show) {
    Preferences::defaults().set(kShowHelpViewKey, show);
    helpRow_->setVisible(show);
}

// Matches the selection against the group's folders, so selected content indexes fall out. One
// folder present on disk is enough: the whole list, missing ones included, then goes to
// revealItems. The message appears when none is there, which includes an empty list.
void GroupContentsView::showInFinder() {
    const auto shown = group();
    if (!shown) return;
    std::vector<platform::URL> folders;
    for (const auto& member : shown->urls) {
        if (selectedIDs_.count(member.id) != 0) folders.push_back(member.url);
    }
    const bool anyThere = std::any_of(folders.begin(), folders.end(),
                                      [](const platform::URL& folder) { return existsOnDisk(folder.path()); });
    if (!anyThere) {
        platform::PlainMessageBox alert(QMessageBox::Information, "Groups", kUnavailableMessage, QMessageBox::Ok, window());
        alert.setInformativeText(kUnavailableInformative);
        alert.exec();
        return;
    }
    // The function is a public member that can be replaced or emptied, and calling an empty one
    // would throw.
    if (revealItems) revealItems(folders);
}

void GroupContentsView::remove() {
    const auto shown = group();
    if (!shown) return;
    // Reads selectedIDs_ as the members to take out, so the set may be cleared only after this.
    shown->remove(selectedIDs_);
    store_.save(true);
    selectedIDs_.clear();
    rebuild();
}

void GroupContentsView::add() {
    if (!group()) return;
    QFileDialog panel(window(), "Add Disk or Folder");
    panel.setObjectName("groupFolderPanel");
    // The views searched for below exist only in Qt's own dialog; a native one would offer no
    // child views to switch to multiple selection.
    panel.setOption(QFileDialog::DontUseNativeDialog);
    panel.setFileMode(QFileDialog::Directory);
    panel.setOption(QFileDialog::ShowDirsOnly);
    panel.setLabelText(QFileDialog::Accept, "Choose");
    panel.setDirectory(QDir::homePath());
    // Several folders at once.
    for (auto* view : panel.findChildren<QAbstractItemView*>()) {
        if (qobject_cast<QListView*>(view) || qobject_cast<QTreeView*>(view)) {
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        }
    }
    // Points to a dialog on the stack, so it must be reset as soon as exec returns.
    folderPanel_ = &panel;
    const bool chosen = panel.exec() == QDialog::Accepted;
    folderPanel_ = nullptr;
    std::set<platform::UUID> added;
    // The group may have gone while the dialog was up.
    if (const auto target = group(); target && chosen) {
        std::vector<platform::URL> folders;
        for (const auto& path : panel.selectedFiles()) {
            // Cleaning gives differently written paths one form: "/a//b/" and "/a/./b" both become
            // "/a/b".
            folders.push_back(platform::URL::fileURL(QDir::cleanPath(path).toStdString(), true));
        }
        added = target->add(folders);
    }
    store_.save(true);
    setSelectedIDs(std::move(added));
}

// Leaves the selection as it is, unlike add and dropPaths, which select what they added.
void GroupContentsView::addCache(const platform::UUID& indexID) {
    const auto shown = group();
    if (!shown) return;
    shown->addCaches({indexID});
    store_.save(true);
    rebuild();
}

// True means that a group took the drop, not that a folder was added: a drop of files alone also
// gives true.
bool GroupContentsView::dropPaths(const std::vector<std::string>& paths) {
    const auto shown = group();
    if (!shown) return false;
    std::vector<platform::URL> folders;
    for (const auto& path : paths) {
        if (isFolder(path)) folders.push_back(platform::URL::fileURL(path, true));
    }
    auto added = shown->add(folders);
    store_.save(true);
    setSelectedIDs(std::move(added));
    return true;
}

// Looks only for a group id and local paths. Whether the paths are folders is settled at the drop,
// by dropPaths.
void GroupContentsView::dragEnterEvent(QDragEnterEvent* event) {
    if (groupId_ && platform::draggedFilePaths(event->mimeData())) event->acceptProposedAction();
    else event->ignore();
}

void GroupContentsView::dragMoveEvent(QDragMoveEvent* event) {
    if (groupId_ && platform::draggedFilePaths(event->mimeData())) event->acceptProposedAction();
    else event->ignore();
}

void GroupContentsView::dropEvent(QDropEvent* event) {
    const auto paths = platform::draggedFilePaths(event->mimeData());
    if (!groupId_ || !paths) {
        event->ignore();
        return;
    }
    dropPaths(*paths);
    event->acceptProposedAction();
}

}  // namespace corvix
