/*
 * Runs the groups window: a sidebar lists the store's groups and a pane shows the members of the
 * chosen one. A choice in the sidebar goes to setGroupID, which stores the id in the preferences
 * and passes it to the pane through a callback. Both halves follow the store's announcements on
 * their own and refill themselves. The window in use is kept in openWindow, which show fills and
 * which closing or destroying that window empties.
 */
#include "Corvix/results/views/GroupsVC.h"

#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/results/views/GroupContentsView.h"
#include "Corvix/stores/GroupStore.h"
#include "platform/ui/PlainMessageBox.h"
#include "platform/ui/SymbolIcons.h"
#include "platform/ui/WindowFrameAutosave.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvix {
namespace {

constexpr int kGroupIDRole = Qt::UserRole + 1;
// Does not own the window, which deletes itself on closing, so the pointer has to be emptied by
// then.
GroupsVC* openWindow = nullptr;

QToolButton* barButton(const char* symbol, const char* name, const char* tip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(platform::symbolIcon(symbol));
    button->setToolTip(tip);
    button->setAutoRaise(true);
    return button;
}

}  // namespace

GroupsSidebar::GroupsSidebar(GroupStore& store, std::function<void(const std::optional<platform::UUID>&)> selectionChanged,
                             QWidget* parent)
    : QWidget(parent), store_(store), selectionChanged_(std::move(selectionChanged)) {
    setObjectName("groupsSidebar");
    auto* layout = new QVBoxLayout(this);
    list_ = new QListWidget(this);
    list_->setObjectName("groupsList");
    list_->setMinimumWidth(50);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::SelectedClicked);
    layout->addWidget(list_, 1);

    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(5, 0, 15, 0);
    removeButton_ = barButton("trash", "removeGroup", "Remove the group", this);
    addButton_ = barButton("plus", "addGroup", "New group", this);
    bar->addWidget(removeButton_);
    bar->addWidget(addButton_);
    bar->addStretch(1);
    layout->addLayout(bar);
    connect(removeButton_, &QToolButton::clicked, this, [this] { remove(); });
    connect(addButton_, &QToolButton::clicked, this, [this] { addGroup(); });

    connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
        // Without this check, clearing the list in rebuild could pass for the user deselecting the
        // group, and the stored choice would be lost.
        if (rebuilding_) return;
        const auto selected = list_->selectedItems();
        std::optional<platform::UUID> id;
        if (!selected.isEmpty()) id = platform::UUID::fromString(selected.front()->data(kGroupIDRole).toString().toStdString());
        setGroupID(id);
    });
    // A committed edit renames the group and saves.
    connect(list_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        // Setting flags and data on rows in rebuild emits this signal too; only edits made outside
        // a refill may go on.
        if (rebuilding_) return;
        const auto group = store_.load(platform::UUID::fromString(item->data(kGroupIDRole).toString().toStdString()));
        // An edit that leaves the name as it was saves nothing.
        if (!group || group->name == item->text().toStdString()) return;
        group->name = item->text().toStdString();
        store_.save(true);
    });

    storeFollower_ = std::make_unique<GroupStoreFollower>(store_, this, [this] { rebuild(); });

    // The stored group when it still names one, else the first, else none.
    std::optional<platform::UUID> restored;
    if (const auto stored = Preferences::defaults().stringForKey(kSelectedGroupKey)) {
        if (const auto id = platform::UUID::fromString(*stored); id && store_.load(id)) restored = id;
    }
    if (!restored && !store_.content().empty()) restored = store_.content().front()->id;
    // Set directly and not through setGroupID, so the callback does not run while the owner is
    // still being built. GroupsVC reads the id afterwards.
    groupID_ = restored;
    rebuild();
    // Written back at once, so a stored id that no longer names a group is replaced. No group is
    // stored as an empty string.
    Preferences::defaults().set(kSelectedGroupKey, groupID_ ? groupID_->uuidString() : std::string());
}

GroupsSidebar::~GroupsSidebar() = default;

// Updates the preference and the remove button on each call, but the rows and the callback only
// when the id differs from the one before. It selects among the existing rows, so a new group
// needs its row first.
void GroupsSidebar::setGroupID(std::optional<platform::UUID> id) {
    const bool changed = id != groupID_;
    groupID_ = std::move(id);
    Preferences::defaults().set(kSelectedGroupKey, groupID_ ? groupID_->uuidString() : std::string());
    removeButton_->setEnabled(groupID_.has_value());
    if (!changed) return;
    // Selecting rows emits itemSelectionChanged, whose handler would otherwise call this method
    // again halfway through.
    rebuilding_ = true;
    for (int row = 0; row < list_->count(); ++row) {
        auto* item = list_->item(row);
        const bool selected = groupID_ && item->data(kGroupIDRole).toString().toStdString() == groupID_->uuidString();
        item->setSelected(selected);
        if (selected) list_->setCurrentItem(item);
    }
    if (!groupID_) list_->clearSelection();
    rebuilding_ = false;
    if (selectionChanged_) selectionChanged_(groupID_);
}

void GroupsSidebar::rebuild() {
    rebuilding_ = true;
    list_->clear();
    const QIcon icon = platform::symbolIcon(GroupStore::groupIcon);
    bool selectedShown = false;
    for (const auto& group : store_.content()) {
        auto* item = new QListWidgetItem(icon, QString::fromStdString(group->name), list_);
        // List items are not editable by default, and the edit triggers set in the constructor
        // have no effect without this flag.
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        item->setData(kGroupIDRole, QString::fromStdString(group->id.uuidString()));
        if (groupID_ && group->id == *groupID_) {
            item->setSelected(true);
            list_->setCurrentItem(item);
            selectedShown = true;
        }
    }
    rebuilding_ = false;
    // A group removed elsewhere is no longer selected.
    if (groupID_ && !selectedShown) setGroupID(std::nullopt);
    removeButton_->setEnabled(groupID_.has_value());
}

void GroupsSidebar::addGroup() {
    const auto group = store_.newGroup();
    // The row must exist before setGroupID looks for it, and the follower's own rebuild comes only
    // on a later turn of the event loop.
    rebuild();
    setGroupID(group->id);
}

std::string GroupsSidebar::removeMessage(const std::string& groupName) {
    return "Are you sure you wish to remove the group \"" + groupName + "\"? This cannot be undone.";
}

// A group whose urls are empty is removed without asking. An id that no longer names a group gives
// false, which ends the removal.
bool GroupsSidebar::confirmRemove() {
    const auto group = store_.load(groupID_);
    if (!group) return false;
    if (group->urls.empty()) return true;
    // The name is the user's own text: shown as it stands.
    platform::PlainMessageBox alert(QMessageBox::Warning, GroupsVC::kTitle, QString::fromStdString(removeMessage(group->name)),
                                    QMessageBox::NoButton, window());
    auto* removeChoice = alert.addButton("Remove", QMessageBox::DestructiveRole);
    alert.addButton("Cancel", QMessageBox::RejectRole);
    alert.setDefaultButton(removeChoice);
    alert.exec();
    // Only the Remove button gives true; Cancel and Escape give false.
    return alert.clickedButton() == removeChoice;
}

void GroupsSidebar::remove() {
    if (!groupID_) return;
    if (!confirmRemove()) return;
    store_.removeGroup(*groupID_);
    // Emptied before the rebuild, so that no row is looked for under the removed id. No
    // neighbouring group is selected in its place.
    setGroupID(std::nullopt);
    rebuild();
}

GroupsVC::GroupsVC(GroupStore& store) {
    setObjectName("GroupsVC");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(kTitle);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* columns = new QSplitter(Qt::Horizontal, this);
    columns->setChildrenCollapsible(false);
    // Built before the sidebar, whose callback uses it. Both get their parent when they are added
    // to the splitter.
    contents_ = new GroupContentsView(store);
    sidebar_ = new GroupsSidebar(store, [this](const std::optional<platform::UUID>& id) {
        if (contents_) contents_->setGroupId(id);
    });
    columns->addWidget(sidebar_);
    columns->addWidget(contents_);
    columns->setStretchFactor(0, 0);
    columns->setStretchFactor(1, 1);
    columns->setSizes({200, 540});
    layout->addWidget(columns);
    // The sidebar restores its choice without calling back, so the pane is given its first group
    // here.
    contents_->setGroupId(sidebar_->groupID());

    resize(740, 380);
    if (const auto* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Subtracts half of the 740 by 380 size, which centres the window in the available area.
        move(area.center() - QPoint(370, 190));
    }
    // Comes last, so that a saved frame replaces the default size and place.
    platform::restoreWindowFrame(*this, kFrameName);
}

// Covers a window destroyed without being closed. The comparison matters because a closed window
// is deleted later: by then a new one may be open, and its pointer must stay.
GroupsVC::~GroupsVC() {
    if (openWindow == this) openWindow = nullptr;
}

void GroupsVC::closeEvent(QCloseEvent* event) {
    platform::saveWindowFrame(*this, kFrameName);
    // The next show() builds a fresh window.
    if (openWindow == this) openWindow = nullptr;
    QWidget::closeEvent(event);
}

// Sorts the store only when a new window is built; one that is already open is brought to the
// front with its rows as they are.
void GroupsVC::show() {
    if (!openWindow) {
        auto& store = GroupStore::defaultStore();
        store.sort();
        openWindow = new GroupsVC(store);
    }
    // Qualified because the static show hides QWidget's in this class, and an unqualified call
    // would come back here without end.
    openWindow->QWidget::show();
    openWindow->raise();
    openWindow->activateWindow();
}

GroupsVC* GroupsVC::windowController() { return openWindow; }

void GroupsVC_Show() { GroupsVC::show(); }

}  // namespace corvix
