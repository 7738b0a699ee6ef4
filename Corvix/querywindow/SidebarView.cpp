/*
 * Shows the sidebar as a two-level tree: an item model over the view model's nodes, and a tree
 * view that handles clicks, drags, deletion and the context menu. User changes do not edit rows
 * directly; they go to the view model, the stores or the preferences. When the view model reports
 * a change, followModel resets the item model and then restores expansion and selection. Nodes are
 * replaced on such a reset, so both are remembered by text keys and not by index or pointer.
 */
#include "Corvix/querywindow/SidebarView.h"

#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/querywindow/ShellWindowOpeners.h"
#include "Corvix/querywindow/SidebarViewModel.h"
#include "Corvix/stores/FavoriteFolders.h"
#include "Corvix/stores/RecentItems.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/DraggedURLs.h"
#include "platform/ui/SymbolIcons.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

#include <filesystem>

namespace corvix {

// The key under which a section's open state is stored and its selection found again; a section
// without a key of its own goes by its name.
std::string expansionKey(const SidebarNode& section) { return section.key().value_or(section.name()); }

namespace {

// A row's image: the sidebar's own image of its symbol (folders in the sidebar's
// blue), else the symbol's icon.
QIcon sidebarIcon(const std::string& symbol) {
    using platform::SidebarImage;
    // The first image whose symbol name matches wins; a symbol outside this list falls through to
    // the general icon.
    for (const auto image : {SidebarImage::sidebarChanged, SidebarImage::sidebarRecent, SidebarImage::sidebarToday,
                             SidebarImage::sidebarRecentOther, SidebarImage::sidebarFavouritesGroup,
                             SidebarImage::sidebarFolder, SidebarImage::sidebarGroup,
                             SidebarImage::sidebarSavedSearchesGroup}) {
        if (platform::sidebarSymbolName(image) != symbol) continue;
        return image == SidebarImage::sidebarFolder ? platform::sidebarImage(image, platform::sidebarFolderColor())
                                                    : platform::sidebarImage(image);
    }
    return platform::symbolIcon(symbol);
}

// Rows carry their section's position + 1 in the internal id; headers carry 0.
constexpr quintptr kHeaderId = 0;

// What an item stands for, stable across rebuilds (nodes are new objects each time).
std::string identity(const SidebarNode& node) {
    // The first property present decides, and the prefixes keep the kinds apart. A saved search
    // goes by its id, so it is still recognised under a new name. A plain query named "cats" with
    // the text "dogs" becomes "query:", "cats", a newline and "dogs".
    if (node.item()) return "saved:" + node.item()->id;
    if (node.targetURL()) return "folder:" + node.targetURL()->path();
    if (node.key()) return "key:" + *node.key();
    return "query:" + node.name() + "\n" + node.queryString().value_or("");
}

// Folders only: a dropped plain file is no favourite folder.
std::optional<std::string> droppedFolder(const QMimeData* data) {
    const auto path = platform::draggedFilePath(data);
    std::error_code error;
    // The overload with an error code returns false for an unreadable path instead of throwing in
    // the middle of a drag.
    if (!path || !std::filesystem::is_directory(*path, error)) return std::nullopt;
    const auto paths = FavoriteFolders().paths();
    // A folder that is already a favourite is refused, so the drag shows that it cannot be
    // dropped.
    if (std::find(paths.begin(), paths.end(), *path) != paths.end()) return std::nullopt;
    return path;
}

}  // namespace

// ---- Model

SidebarItemModel::SidebarItemModel(std::shared_ptr<SidebarViewModel> viewModel, QObject* parent)
    : QAbstractItemModel(parent), viewModel_(std::move(viewModel)) {}

void SidebarItemModel::rebuild() {
    // The old nodes stay readable until the reset has begun.
    beginResetModel();
    sections_.clear();
    for (const auto& node : viewModel_->nodes()) {
        // Only sections with children are kept. The other methods rely on this when they
        // dereference children() without a check.
        if (node->children() && !node->children()->empty()) sections_.push_back(node);
    }
    endResetModel();
}

// With no sections the tree still has one top-level row, the hint. It carries the header id, so
// the empty section list is what tells it from a real header.
bool SidebarItemModel::isHintRow(const QModelIndex& index) const {
    return index.isValid() && index.internalId() == kHeaderId && sections_.empty() && index.row() == 0;
}

// Gives null for an invalid index, the hint row and a row out of range, so callers must check.
SidebarNode::Ptr SidebarItemModel::node(const QModelIndex& index) const {
    if (!index.isValid()) return nullptr;
    if (index.internalId() == kHeaderId) {
        return std::size_t(index.row()) < sections_.size() ? sections_[std::size_t(index.row())] : nullptr;
    }
    // Undoes the + 1 from index(): the id 3 stands for sections_[2].
    const auto section = std::size_t(index.internalId() - 1);
    if (section >= sections_.size()) return nullptr;
    const auto& children = *sections_[section]->children();
    return std::size_t(index.row()) < children.size() ? children[std::size_t(index.row())] : nullptr;
}

// For row 4 under the header in row 2 this creates an index with the id 3; parent() turns that 3
// back into row 2. Both must use the same offset, or the view's tree falls apart.
QModelIndex SidebarItemModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column != 0) return {};
    if (!parent.isValid()) {
        // One row when there are no sections, for the hint; rowCount must agree with this.
        const auto count = sections_.empty() ? 1 : sections_.size();
        return std::size_t(row) < count ? createIndex(row, 0, kHeaderId) : QModelIndex();
    }
    // Only headers have children. The hint row is caught by the second test, as its row 0 is not
    // below a size of 0.
    if (parent.internalId() != kHeaderId || std::size_t(parent.row()) >= sections_.size()) return {};
    const auto& children = *sections_[std::size_t(parent.row())]->children();
    return std::size_t(row) < children.size() ? createIndex(row, 0, quintptr(parent.row() + 1)) : QModelIndex();
}

// Headers and the hint are top level. For an item the id alone is enough to find its header,
// without reading a node.
QModelIndex SidebarItemModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() == kHeaderId) return {};
    return createIndex(int(child.internalId() - 1), 0, kHeaderId);
}

int SidebarItemModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return sections_.empty() ? 1 : int(sections_.size());
    if (parent.internalId() != kHeaderId || std::size_t(parent.row()) >= sections_.size()) return 0;
    // Only one level: an item's own children are not shown.
    return int(sections_[std::size_t(parent.row())]->children()->size());
}

int SidebarItemModel::columnCount(const QModelIndex&) const { return 1; }

QVariant SidebarItemModel::data(const QModelIndex& index, int role) const {
    // Handled first, because node() gives null for the hint row and the roles below would stay
    // empty.
    if (isHintRow(index)) {
        if (role == Qt::DisplayRole) return QString(kHintText);
        if (role == Qt::ForegroundRole) return QPalette().brush(QPalette::Disabled, QPalette::Text);
        if (role == Qt::AccessibleTextRole) return QString(kHintText);
        return {};
    }
    const auto item = node(index);
    if (!item) return {};
    const bool header = index.internalId() == kHeaderId;
    switch (role) {
    case Qt::DisplayRole:
        if (header) {
            // The arrow is part of the text, since the view draws no root decoration. Without a
            // callback a section counts as open.
            const bool open = !isExpanded || isExpanded(expansionKey(*item));
            return QString::fromUtf8(open ? "▾  " : "▸  ") + QString::fromStdString(item->name());
        }
        return QString::fromStdString(item->type() == SidebarNodeCategory::disabledItem ? "none" : item->name());
    // Leaves out the arrow, which a screen reader would otherwise read with the title.
    case Qt::AccessibleTextRole:
        return QString::fromStdString(item->type() == SidebarNodeCategory::disabledItem ? "none" : item->name());
    case Qt::ToolTipRole: return header ? QVariant() : QString::fromStdString(item->name());
    case Qt::DecorationRole: {
        if (header || item->image().empty()) return {};
        return sidebarIcon(item->image());
    }
    case Qt::FontRole:
        if (header) {
            QFont font;
            font.setBold(true);
            return font;
        }
        return {};
    case Qt::ForegroundRole:
        if (header) return QPalette().brush(QPalette::Active, QPalette::PlaceholderText);
        if (item->type() == SidebarNodeCategory::disabledItem) {
            return QPalette().brush(QPalette::Disabled, QPalette::Text);
        }
        return {};
    default: return {};
    }
}

Qt::ItemFlags SidebarItemModel::flags(const QModelIndex& index) const {
    // The invalid index stands for the empty area around the rows; this lets drops there reach
    // canDropMimeData.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    if (isHintRow(index)) return Qt::ItemIsEnabled | Qt::ItemIsDropEnabled;
    const auto item = node(index);
    if (!item) return Qt::NoItemFlags;
    // Headers can be dragged and dropped on but not selected, so that a selection stands for an
    // item and not for a section.
    if (item->isGroup()) return Qt::ItemIsEnabled | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    // Without flags the row is neither selectable nor clickable, so its "none" is only text.
    if (item->type() == SidebarNodeCategory::disabledItem) return Qt::NoItemFlags;
    // Items take no drops themselves; a drop between them arrives with their header as parent.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QStringList SidebarItemModel::mimeTypes() const { return {kReorderMimeType, "text/uri-list"}; }

QMimeData* SidebarItemModel::mimeData(const QModelIndexList& indexes) const {
    if (indexes.isEmpty()) return nullptr;
    // Only section headers are dragged, to reorder the sections.
    const auto first = node(indexes.front());
    // Returning null keeps the drag from starting. A section without a key cannot be moved, as the
    // key is all that the drop receives.
    if (!first || !first->isGroup() || !first->key()) return nullptr;
    auto* data = new QMimeData;
    data->setData(kReorderMimeType, QByteArray::fromStdString(*first->key()));
    return data;
}

Qt::DropActions SidebarItemModel::supportedDragActions() const { return Qt::MoveAction; }
Qt::DropActions SidebarItemModel::supportedDropActions() const {
    // Reordering is a move, while file managers may offer a folder as a copy or a link.
    return Qt::MoveAction | Qt::LinkAction | Qt::CopyAction;
}

// Qt asks this again and again while the pointer moves, so it must only look and change nothing.
bool SidebarItemModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                       const QModelIndex& parent) const {
    if (!data) return false;
    if (data->hasFormat(kReorderMimeType)) {
        // Onto a header, between a section's items or between the sections; not onto an item.
        if (!parent.isValid() || isHintRow(parent)) return true;
        const auto target = node(parent);
        return target && target->isGroup();
    }
    return droppedFolder(data).has_value();
}

bool SidebarItemModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                    const QModelIndex& parent) {
    // Tests again at the drop itself. This also guarantees that node(parent) below is not null for
    // a valid parent other than the hint row.
    if (!canDropMimeData(data, action, row, column, parent)) return false;
    if (data->hasFormat(kReorderMimeType)) {
        const auto dragged = data->data(kReorderMimeType).toStdString();
        // Stays empty for a drop outside the sections; otherwise it holds the key of the header
        // dropped on, or of the section whose items it fell between.
        std::optional<std::string> after;
        if (parent.isValid() && !isHintRow(parent)) after = node(parent)->key();
        // The order is rebuilt through the view model's reload, after this drop returns.
        return viewModel_->moveSection(dragged, after);
    }
    // Looked up a second time, because the folder can vanish or become a favourite after the
    // check.
    const auto folder = droppedFolder(data);
    if (!folder) return false;
    FavoriteFolders().add(*folder);  // its change notification rebuilds every sidebar
    return true;
}

// ---- View

SidebarView::SidebarView(std::shared_ptr<SidebarViewModel> viewModel, QWidget* parent)
    : QTreeView(parent), viewModel_(std::move(viewModel)), expandedSections_(PreferenceValue::SidebarExpandedSections()) {
    setObjectName("sidebar");
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setItemsExpandable(true);
    // Headers toggle on a click in itemClicked, and a double click on a folder opens it; the
    // view's own toggle would get in the way.
    setExpandsOnDoubleClick(false);
    setIndentation(12);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setWordWrap(true);
    setTextElideMode(Qt::ElideRight);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    model_ = new SidebarItemModel(viewModel_, this);
    // A section without a stored choice starts open. The model asks this for its arrow and
    // applyExpansion for the real state, so the two agree.
    model_->isExpanded = [this](const std::string& key) {
        const auto found = expandedSections_.find(key);
        return found == expandedSections_.end() || found->second;
    };
    setModel(model_);
    connect(this, &QTreeView::clicked, this, [this](const QModelIndex& index) { itemClicked(index); });
    connect(this, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) { itemDoubleClicked(index); });
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) { storeExpansion(index, true); });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) { storeExpansion(index, false); });
    modelSubscription_ = viewModel_->changed.subscribe([this] { followModel(); });
    // The subscription reports only later changes; this call fills the model for the first time.
    followModel();
    auto* remove = new QAction("Delete", this);
    remove->setObjectName("sidebarDelete");
    remove->setShortcuts({QKeySequence::Delete, QKeySequence(Qt::Key_Backspace)});
    // The keys work only while the sidebar has the focus, so Backspace in a text field does not
    // delete an entry.
    remove->setShortcutContext(Qt::WidgetShortcut);
    connect(remove, &QAction::triggered, this, [this] { deleteSelected(); });
    addAction(remove);
}

// Null when nothing is selected; removeNode accepts that.
SidebarNode::Ptr SidebarView::selectedNode() const {
    const auto current = selectionModel()->selectedIndexes();
    if (current.isEmpty() || model_->isHintRow(current.front())) return nullptr;
    return model_->node(current.front());
}

bool SidebarView::canDeleteSelected() const {
    const auto node = selectedNode();
    return node && deletable(node->type());
}

void SidebarView::deleteSelected() { removeNode(selectedNode()); }

// The Delete keys and the context menu both end here. The keys are not disabled for items that
// must stay, so the check is made here and not left to the menu.
void SidebarView::removeNode(const SidebarNode::Ptr& node) {
    if (!node || !deletable(node->type())) return;
    node->remove();
    // No row is taken out here: the view follows once the view model reports its change.
    viewModel_->reload();
}

void SidebarView::followModel() {
    // The selection is carried over by what the item stands for, not by row.
    std::optional<std::pair<std::string, std::string>> selected;
    // Must be read before rebuild(), since the reset clears the selection and makes the old
    // indexes invalid.
    if (const auto current = selectionModel()->selectedIndexes(); !current.isEmpty()) {
        const auto node = model_->node(current.front());
        const auto section = model_->node(current.front().parent());
        // The section belongs to the key because one folder can stand in two sections: "folder:/a"
        // among the favourites and the recent folders would otherwise select the first of them.
        if (node && section) selected = std::pair{expansionKey(*section), identity(*node)};
    }
    model_->rebuild();
    // A reset leaves the tree collapsed, so the stored state is applied each time.
    applyExpansion();
    if (!selected) return;
    for (int s = 0; s < model_->rowCount(); ++s) {
        const auto header = model_->index(s, 0);
        const auto section = model_->node(header);
        if (!section || expansionKey(*section) != selected->first) continue;
        for (int r = 0; r < model_->rowCount(header); ++r) {
            const auto row = model_->index(r, 0, header);
            if (identity(*model_->node(row)) != selected->second) continue;
            // Setting the index emits no click, so restoring the selection does not run the item's
            // query again. If the item is gone, nothing is selected.
            selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
            return;
        }
    }
}

void SidebarView::applyExpansion() {
    // setExpanded emits expanded and collapsed, which lead to storeExpansion; the flag keeps it
    // from saving these as choices of the user.
    applying_ = true;
    for (int s = 0; s < model_->rowCount(); ++s) {
        const auto header = model_->index(s, 0);
        if (const auto section = model_->node(header)) setExpanded(header, model_->isExpanded(expansionKey(*section)));
    }
    applying_ = false;
}

void SidebarView::storeExpansion(const QModelIndex& header, bool expanded) {
    if (applying_) return;
    const auto section = model_->node(header);
    if (!section || !section->isGroup()) return;
    const auto key = expansionKey(*section);
    // Updated before dataChanged goes out, as the repaint asks this map which arrow to draw.
    expandedSections_[key] = expanded;
    // Only this key is written, over what is stored now: other windows' choices stay.
    auto& defaults = Preferences::defaults();
    auto stored = defaults.dictionaryForKey(kExpandedSectionsKey).value_or(platform::PropertyValue::Dictionary{});
    // If the preferences hold A closed and this window closes B, both are then stored as closed,
    // even when this window's own map still has A open.
    stored[key] = expanded;
    defaults.set(kExpandedSectionsKey, std::move(stored));
    // The arrow is part of the header's text, so the row has to be drawn again.
    emit model_->dataChanged(header, header, {Qt::DisplayRole});
}

// Saving is left to the expanded and collapsed signals, so keyboard changes are stored in the same
// way.
void SidebarView::toggleSection(const QModelIndex& header) { setExpanded(header, !isExpanded(header)); }

void SidebarView::itemClicked(const QModelIndex& index) {
    // The queued call below copies this shared pointer, so the node stays alive even if a rebuild
    // comes first.
    const auto node = model_->node(index);
    if (!node) return;
    if (node->isGroup()) {
        toggleSection(index);
        return;
    }
    // After the view has finished handling the click.
    QMetaObject::invokeMethod(
        this, [model = viewModel_, node] { model->select(*node); }, Qt::QueuedConnection);
}

// Acts only on items with a folder. Qt reports a click before the double click, so the item's
// normal selection is requested as well.
void SidebarView::itemDoubleClicked(const QModelIndex& index) {
    const auto node = model_->node(index);
    if (!node || !node->targetURL()) return;
    RecentItems().addPopularItem({*node->targetURL()}, true);
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(node->targetURL()->path())));
}

// An empty name asks for the header itself. Among rows with the same name the first wins, and an
// invalid index means not found.
QModelIndex SidebarView::indexOf(const std::string& sectionKey, const std::string& name) const {
    for (int s = 0; s < model_->rowCount(); ++s) {
        const auto header = model_->index(s, 0);
        const auto section = model_->node(header);
        if (!section || expansionKey(*section) != sectionKey) continue;
        if (name.empty()) return header;
        for (int r = 0; r < model_->rowCount(header); ++r) {
            const auto row = model_->index(r, 0, header);
            if (model_->node(row)->name() == name) return row;
        }
    }
    return {};
}

void SidebarView::contextMenuEvent(QContextMenuEvent* event) {
    auto* menu = makeContextMenu(indexAt(event->pos()));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // popup() returns at once, so the menu must free itself when it closes.
    menu->popup(event->globalPos());
}

// For the empty area or the hint row the menu holds only the switches. The caller has to show or
// delete it, or it stays with the view.
QMenu* SidebarView::makeContextMenu(const QModelIndex& index) {
    auto* menu = new QMenu(this);
    menu->setObjectName("sidebarContextMenu");
    const auto node = model_->isHintRow(index) ? nullptr : model_->node(index);
    if (node) {
        auto* remove = menu->addAction("Delete");
        remove->setEnabled(deletable(node->type()));
        // The action keeps the node alive, so a rebuild while the menu is open does not leave it
        // with a dead pointer.
        connect(remove, &QAction::triggered, this, [this, node] { removeNode(node); });
        auto* favourite = menu->addAction("Add to Favorites");
        // Offered only for recent entries with a folder that is not a favourite yet.
        favourite->setEnabled(node->type() == SidebarNodeCategory::recent && node->targetURL() &&
                              !FavoriteFolders().contains(node->targetURL()->path()));
        connect(favourite, &QAction::triggered, this, [node] {
            if (node->targetURL()) FavoriteFolders().add(node->targetURL()->path());
        });
        menu->addSeparator();
        const bool hasFolder = node->url().has_value();
        auto* open = menu->addAction("Open in File Manager");
        open->setEnabled(hasFolder);
        connect(open, &QAction::triggered, this, [node] {
            if (const auto url = node->url()) QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(url->path())));
        });
        auto* window = menu->addAction("Open in Window");
        // Disabled while the shell has installed no opener. The action tests again when chosen,
        // since calling an empty function would throw.
        window->setEnabled(hasFolder && bool(ShellWindowOpeners::shared().openFolderWindow));
        connect(window, &QAction::triggered, this, [node] {
            const auto url = node->url();
            if (url && ShellWindowOpeners::shared().openFolderWindow) ShellWindowOpeners::shared().openFolderWindow(*url);
        });
        menu->addSeparator();
    }
    // The six switches, in a fixed order whatever the order of the sections.
    for (const auto key : allGroupKeys()) {
        const std::string title = dispayName(key);
        const char* setting = visibilityKey(key);
        const bool on = Preferences::defaults().boolForKey(setting);
        auto* toggle = menu->addAction(QString::fromStdString(title));
        toggle->setCheckable(true);
        toggle->setChecked(on);
        // The name carries the state, so a switch T that is on is found as
        // "sidebarCategoryToggle-T-on". It is fixed when the menu is made, and the next menu shows
        // the new state.
        const auto id = QString::fromStdString("sidebarCategoryToggle-" + title + (on ? "-on" : "-off"));
        toggle->setObjectName(id);
        toggle->setProperty("accessibleName", id);
        // Captures a bare pointer that is read when the user chooses, so visibilityKey must return
        // text that outlives the menu.
        connect(toggle, &QAction::triggered, this, [setting] {
            auto& defaults = Preferences::defaults();
            // Inverts what is stored at that moment, not the tick in the menu, which may be out of
            // date if another window changed it.
            defaults.set(setting, !defaults.boolForKey(setting));
            // Posted after the value is set, so that observers read the new one.
            platform::NotificationCenter::defaultCenter().post(Preferences::DidChangeNotification);
        });
    }
    return menu;
}

}  // namespace corvix
