/*
 * Shows the media sources manager's folders as table rows and turns the user's edits into calls on
 * that manager. The chooser, the drop and the remove button each change the manager first and then
 * call refresh(), which rebuilds tableDisplayItems_ and the rows from it, so the table is never
 * edited directly. The switch and the name live in the user defaults instead: the switch is stored
 * and then acted on through the shell's hooks, while the name is only stored.
 */
#include "Corvix/app/MediaServerPrefsVC.h"

#include "Corvix/app/ShellHooks.h"
#include "Corvix/mediaserver/MediaServer.h"
#include "Corvix/mediaserver/MediaSources.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/DraggedURLs.h"
#include "platform/ui/FileDropTable.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QDropEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <sys/stat.h>

#include <set>

namespace corvix {
namespace {

using mediaserver::MediaServer;

// stat() follows symbolic links, so a link to a folder counts as one. A path that is missing or
// cannot be examined answers false.
bool isExistingFolder(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::vector<std::string> chooseMediaFolders(QWidget* parent) {
    return platform::chooseItems(parent, QStringLiteral("Add Media Folders"), platform::ChooserMode::folders, true,
                                 false);
}

// Adding and removing both convert paths here, so the manager is given URLs built the same way in
// both cases.
std::vector<platform::URL> folderURLs(const std::vector<std::string>& paths) {
    std::vector<platform::URL> urls;
    for (const auto& path : paths) urls.push_back(platform::URL::fileURL(path, true));
    return urls;
}

}  // namespace

// The list takes drops of several items at once; the table of the other panes
// hands on only the first.
class MediaServerPrefsVC::FolderTable : public platform::FileDropTable {
public:
    explicit FolderTable(MediaServerPrefsVC* owner) : platform::FileDropTable(1, owner), owner_(owner) {
        validateDrop = [](const std::optional<std::string>& path) { return MediaServerPrefsVC::validateDrop(path); };
        deleteSelected = [owner] { owner->deleteSelected(); };
    }

protected:
    // The first path decides for the whole drop: a folder followed by a file is taken, and
    // acceptDrop() then leaves the file out, while a file followed by a folder is refused
    // entirely.
    void dropEvent(QDropEvent* event) override {
        const auto paths = platform::draggedFilePaths(event->mimeData());
        if (!paths || !MediaServerPrefsVC::validateDrop(paths->front())) {
            event->ignore();
            return;
        }
        // A link action tells the drag's source that its items stay where they are; after a move
        // the source may delete the originals.
        event->setDropAction(Qt::LinkAction);
        event->accept();
        owner_->acceptDrop(*paths);
    }

private:
    MediaServerPrefsVC* owner_;
};

// Answers a reference to one function shared by all panes, so assigning to it replaces the chooser
// for each later click of an add button.
std::function<std::vector<std::string>(QWidget*)>& MediaServerPrefsVC::folderChooser() {
    static std::function<std::vector<std::string>(QWidget*)> chooser = chooseMediaFolders;
    return chooser;
}

MediaServerPrefsVC::MediaServerPrefsVC(mediaserver::MediaSourcesManager& manager, QWidget* parent)
    : QWidget(parent), manager_(manager), table_(new FolderTable(this)), addButton_(new QToolButton(this)),
      removeButton_(new QToolButton(this)),
      enabledSwitch_(new QCheckBox(QStringLiteral("Share these folders with media players on this network"), this)),
      nameField_(new QLineEdit(this)), statusText_(new QLabel(this)) {
    setObjectName(QStringLiteral("MediaServerPrefsVC"));
    table_->setHorizontalHeaderLabels({QStringLiteral("Shared Folders")});
    table_->horizontalHeaderItem(0)->setData(Qt::UserRole, QStringLiteral("name"));
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->verticalHeader()->hide();
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setIconSize(QSize(18, 18));
    addButton_->setText(QStringLiteral("+"));
    addButton_->setToolTip(QStringLiteral("Add folders to share"));
    removeButton_->setText(QStringLiteral("−"));
    removeButton_->setToolTip(QStringLiteral("Stop sharing the selected folders"));
    nameField_->setPlaceholderText(QString::fromUtf8(MediaServer::kDefaultName));
    statusText_->setWordWrap(true);
    statusText_->setText(QStringLiteral(
        "Players on this network (televisions, game consoles, media apps) find the audio and video files directly "
        "inside these folders under the name above. Subfolders and hidden files are not shared."));

    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("Name:"), this));
    nameRow->addWidget(nameField_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(0);
    buttons->addWidget(addButton_);
    buttons->addWidget(removeButton_);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(enabledSwitch_);
    layout->addLayout(nameRow);
    layout->addWidget(table_, 1);
    layout->addLayout(buttons);
    layout->addWidget(statusText_);

    QObject::connect(addButton_, &QToolButton::clicked, this, [this] { addFoldersAction(); });
    QObject::connect(removeButton_, &QToolButton::clicked, this, [this] { deleteSelected(); });
    QObject::connect(table_, &QTableWidget::itemSelectionChanged, this, [this] { outlineViewSelectionDidChange(); });
    // Only the user's click stores the switch's state; showing it stores nothing.
    QObject::connect(enabledSwitch_, &QCheckBox::clicked, this, [this](bool checked) {
        // Must come before toggleEnabledAction(), which reads the stored value and not the switch;
        // the other way round the server would follow the previous state.
        platform::UserDefaults::standard().set(MediaServer::kEnabledKey, checked);
        toggleEnabledAction();
    });
    // Sent when Return is pressed or the field loses the focus, so a half-typed name is not stored
    // at every key.
    QObject::connect(nameField_, &QLineEdit::editingFinished, this, [this] { nameEdited(); });
    // Comes last because it fills the table, the switch and the name field and sets the remove
    // button, all of which must exist by then.
    refresh();
}

QTableWidget* MediaServerPrefsVC::outlineView() const { return table_; }

void MediaServerPrefsVC::viewDidAppear() { refresh(); }

// Keeps row N of the table equal to tableDisplayItems_[N], which deleteSelected() relies on to
// turn selected rows back into paths.
void MediaServerPrefsVC::refresh() {
    tableDisplayItems_.clear();
    for (const auto& url : manager_.folders()) tableDisplayItems_.push_back(url.path());
    const QFileIconProvider icons;
    table_->clearContents();
    table_->setRowCount(static_cast<int>(tableDisplayItems_.size()));
    for (std::size_t row = 0; row < tableDisplayItems_.size(); ++row) {
        const QString path = QString::fromStdString(tableDisplayItems_[row]);
        const QFileInfo info(path);
        // "/srv/Music" is listed as "Music", with the full path in the tooltip to tell folders of
        // the same name apart. The root "/" has no file name, so its path is shown instead. The
        // table takes ownership of the item.
        auto* item = new QTableWidgetItem(icons.icon(info), info.fileName().isEmpty() ? path : info.fileName());
        item->setToolTip(path);
        table_->setItem(static_cast<int>(row), 0, item);
    }
    enabledSwitch_->setChecked(platform::UserDefaults::standard().boolForKey(MediaServer::kEnabledKey));
    // With no name stored the field is left empty and its placeholder shows the default name.
    nameField_->setText(QString::fromStdString(
        platform::UserDefaults::standard().stringForKey(MediaServer::kNameKey).value_or(std::string())));
    // Called directly so that the remove button is right even if the rebuild sends no selection
    // signal, as when the pane is first made.
    outlineViewSelectionDidChange();
}

void MediaServerPrefsVC::outlineViewSelectionDidChange() {
    removeButton_->setEnabled(!table_->selectionModel()->selectedRows().isEmpty());
}

void MediaServerPrefsVC::addFoldersAction() {
    // A copy keeps the function alive if the shared one is replaced while the dialog is open. An
    // empty function makes the add button do nothing.
    const auto chooser = folderChooser();
    if (!chooser) return;
    const auto chosen = chooser(this);
    if (chosen.empty()) return;  // cancelled: nothing changes, nothing is reloaded
    manager_.add(folderURLs(chosen));
    refresh();
}

// Collects the paths of all selected rows before the manager is changed, since refresh() renumbers
// the rows. The range check skips a row that has no entry in tableDisplayItems_.
void MediaServerPrefsVC::deleteSelected() {
    std::set<int> rows;
    for (const auto& index : table_->selectionModel()->selectedRows()) rows.insert(index.row());
    std::vector<std::string> removed;
    for (int row : rows)
        if (row >= 0 && static_cast<std::size_t>(row) < tableDisplayItems_.size())
            removed.push_back(tableDisplayItems_[static_cast<std::size_t>(row)]);
    manager_.remove(folderURLs(removed));
    refresh();
}

void MediaServerPrefsVC::toggleEnabledAction() {
    const auto& hooks = ShellHooks::shared();
    // Both choices are members of the shared hooks, so the reference binds to the hook itself
    // without copying it. A hook that was not installed is empty and is skipped.
    const auto& hook = platform::UserDefaults::standard().boolForKey(MediaServer::kEnabledKey) ? hooks.mediaServerStartup
                                                                                 : hooks.mediaServerShutdown;
    if (hook) hook();
}

// A drag that carries no path is refused as well.
bool MediaServerPrefsVC::validateDrop(const std::optional<std::string>& firstPath) {
    return firstPath && isExistingFolder(*firstPath);
}

void MediaServerPrefsVC::acceptDrop(const std::vector<std::string>& paths) {
    std::vector<std::string> folders;
    for (const auto& path : paths)
        if (isExistingFolder(path)) folders.push_back(path);
    manager_.add(folderURLs(folders));
    refresh();
}

// Spaces around the name are dropped, so "  Den  " is stored as "Den". A name equal to the stored
// one is not written again; when none is stored, the comparison counts as different and the name
// is written.
void MediaServerPrefsVC::nameEdited() {
    const std::string name = nameField_->text().trimmed().toStdString();
    auto& defaults = platform::UserDefaults::standard();
    if (name.empty()) {
        // An emptied field goes back to the default name rather than none.
        if (defaults.stringForKey(MediaServer::kNameKey)) defaults.set(MediaServer::kNameKey, std::string(MediaServer::kDefaultName));
        nameField_->setText(QString::fromUtf8(MediaServer::kDefaultName));
        return;
    }
    if (defaults.stringForKey(MediaServer::kNameKey) != name) defaults.set(MediaServer::kNameKey, name);
}

}  // namespace corvix
