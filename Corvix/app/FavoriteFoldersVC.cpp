/*
 * Shows a snapshot of the favourites store in an editable two-column table and turns each user
 * action into a change of the store. The actions share one path: change the store or the Downloads
 * preference, then call rebuildTable(), which reads a new snapshot into rememberFolders_ and fills
 * the table from it. Row numbers are therefore indexes into that snapshot's displayItems(), and
 * snapshot and table must be replaced together. Filling the table is done with its signals
 * blocked, since a changed cell is otherwise taken for a user's edit.
 */
#include "Corvix/app/FavoriteFoldersVC.h"

#include "Corvix/core/PreferenceKeys.h"
#include "platform/ui/FileDropTable.h"
#include "platform/ui/PlainMessageBox.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvix {
namespace {

constexpr int kNameColumn = 0;
constexpr int kFolderColumn = 1;

std::vector<std::string> chooseFoldersWithDialog(QWidget* parent) {
    return platform::chooseItems(parent, QStringLiteral("Add Favorite Folders"), platform::ChooserMode::folders, true,
                                 false);
}

}  // namespace

// Forwards the drop and delete hooks of the generic table to the pane. They hold a bare owner
// pointer, which works because the table is a child of the pane and is destroyed with it.
class FavoriteFoldersVC::Table : public platform::FileDropTable {
public:
    explicit Table(FavoriteFoldersVC* owner) : platform::FileDropTable(2, owner) {
        validateDrop = [owner](const std::optional<std::string>& path) { return owner->validateDrop(path); };
        acceptDrop = [owner](const std::optional<std::string>& path) { return owner->acceptDrop(path); };
        // The Edit menu's Delete while the list has focus.
        deleteSelected = [owner] { owner->deleteSelected(); };
    }
};

// Returns a reference to a function-local static, so assigning to the result replaces the chooser
// for every pane in the process.
std::function<std::vector<std::string>(QWidget*)>& FavoriteFoldersVC::folderChooser() {
    static std::function<std::vector<std::string>(QWidget*)> chooser = chooseFoldersWithDialog;
    return chooser;
}

FavoriteFoldersVC::FavoriteFoldersVC(QWidget* parent)
    : QWidget(parent), table_(new Table(this)),
      setAsDownloadsButton_(new QPushButton(QStringLiteral("Set as Downloads Folder"), this)),
      addButton_(new QToolButton(this)), deleteButton_(new QToolButton(this)) {
    table_->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Folder")});
    table_->horizontalHeaderItem(kNameColumn)->setData(Qt::UserRole, QStringLiteral("name"));
    table_->horizontalHeaderItem(kFolderColumn)->setData(Qt::UserRole, QStringLiteral("folder"));
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->verticalHeader()->hide();
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    addButton_->setText(QStringLiteral("+"));
    addButton_->setToolTip(QStringLiteral("Add folders"));
    deleteButton_->setText(QStringLiteral("−"));
    deleteButton_->setToolTip(QStringLiteral("Remove the selected folder"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(addButton_);
    buttons->addWidget(deleteButton_);
    buttons->addStretch(1);
    buttons->addWidget(setAsDownloadsButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_, 1);
    layout->addLayout(buttons);

    QObject::connect(addButton_, &QToolButton::clicked, this, [this] { addFolderAction(); });
    QObject::connect(deleteButton_, &QToolButton::clicked, this, [this] { deleteSelected(); });
    QObject::connect(setAsDownloadsButton_, &QPushButton::clicked, this, [this] { setAsDownloadFolderAction(); });
    QObject::connect(table_, &QTableWidget::itemSelectionChanged, this, [this] { tableViewSelectionDidChange(); });
    // Qt emits itemChanged for changes made by code as well as for typed ones. Any code that fills
    // cells after this connection must block the table's signals, as rebuildTable() does.
    QObject::connect(table_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        onEnterInTextField(item->row(), item->column(), item->text().toStdString());
    });
    rebuildTable();
}

QTableWidget* FavoriteFoldersVC::tableView() const { return table_; }

void FavoriteFoldersVC::viewDidAppear() { rebuildTable(); }

void FavoriteFoldersVC::viewWillDisappear() { FavoriteFolders::ensureDownloadsExists(); }

void FavoriteFoldersVC::rebuildTable() {
    // Taken before the snapshot is replaced, because selectedRow() checks the row against the
    // snapshot the table is still showing. The selection is carried over by row number, not by
    // folder.
    const auto previous = selectedRow();
    rememberFolders_ = FavoriteFolders();
    const auto items = rememberFolders_.displayItems();
    {
        // Without the blocker each setItem() below would reach onEnterInTextField(), which would
        // save the cell as an edit and rebuild again in the middle of this loop.
        const QSignalBlocker quiet(table_);
        table_->clearContents();
        table_->setRowCount(static_cast<int>(items.size()));
        for (std::size_t row = 0; row < items.size(); ++row) {
            table_->setItem(static_cast<int>(row), kNameColumn,
                            new QTableWidgetItem(QString::fromStdString(items[row].first)));
            table_->setItem(static_cast<int>(row), kFolderColumn,
                            new QTableWidgetItem(QString::fromStdString(items[row].second)));
        }
        // A row number past the new end is dropped: if row 2 was selected and two rows remain,
        // nothing is selected.
        if (previous && *previous < table_->rowCount()) table_->selectRow(*previous);
    }
    // The blocker also silenced itemSelectionChanged, so the buttons are brought up to date by
    // hand once it is gone.
    tableViewSelectionDidChange();
}

std::optional<int> FavoriteFoldersVC::selectedRow() const {
    const auto rows = table_->selectionModel() ? table_->selectionModel()->selectedRows() : QModelIndexList{};
    if (rows.isEmpty()) return std::nullopt;
    const int row = rows.front().row();
    // Callers index displayItems() with the result unchecked, so a row outside the snapshot counts
    // as no selection.
    if (row < 0 || row >= static_cast<int>(rememberFolders_.displayItems().size())) return std::nullopt;
    return row;
}

void FavoriteFoldersVC::tableViewSelectionDidChange() {
    const auto row = selectedRow();
    if (!row) {
        setAsDownloadsButton_->setEnabled(false);
        deleteButton_->setEnabled(false);
        return;
    }
    deleteButton_->setEnabled(true);
    const auto downloads = rememberFolders_.downloadsName();
    // Enabled when no Downloads name is set or the selected row has another one. With "dl" as the
    // Downloads name, selecting "dl" disables the button and selecting "work" enables it.
    setAsDownloadsButton_->setEnabled(!downloads ||
                                      *downloads != rememberFolders_.displayItems()[static_cast<std::size_t>(*row)].first);
}

void FavoriteFoldersVC::addFolderAction() {
    // Calling an empty std::function throws, so a cleared chooser makes the button do nothing.
    if (!folderChooser()) return;
    const auto folders = folderChooser()(this);
    if (folders.empty()) return;
    // The folders go in through temporary store objects, so rememberFolders_ does not know them
    // until rebuildTable() reads the store again.
    for (const auto& folder : folders) FavoriteFolders().add(folder);
    rebuildTable();
}

void FavoriteFoldersVC::deleteSelected() {
    const auto row = selectedRow();
    if (!row) return;
    rememberFolders_.deleteDisplayItem(static_cast<std::size_t>(*row));
    // Must come before the rebuild, which would otherwise reselect the same row number: after
    // deleting row 1 of three, the former row 2 would be selected and a second Delete would remove
    // it too.
    table_->clearSelection();
    rebuildTable();
}

void FavoriteFoldersVC::setAsDownloadFolderAction() {
    const auto row = selectedRow();
    if (!row) return;
    // The preference holds the favourite's name, not its path, which is why renaming that
    // favourite has to update it as well.
    Preferences::defaults().set(kDownloadsFolderNameKey,
                                rememberFolders_.displayItems()[static_cast<std::size_t>(*row)].first);
    rebuildTable();
}

// Blocks until the message is dismissed. The cell still holds the refused text at that point, so
// callers follow with rebuildTable() to put the stored value back.
void FavoriteFoldersVC::refuseEdit(const QString& message) {
    platform::PlainMessageBox alert(QMessageBox::Warning, QStringLiteral("Favorite Folders"), message,
                                    QMessageBox::NoButton, this);
    alert.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    alert.exec();
}

// Starts from the stored pair and replaces just the edited half. For a row "work", "/srv/w",
// typing "job" in column 0 saves "job" with "/srv/w". A refused edit leaves the store untouched.
void FavoriteFoldersVC::onEnterInTextField(int row, int column, const std::string& text) {
    const auto items = rememberFolders_.displayItems();
    if (row < 0 || static_cast<std::size_t>(row) >= items.size()) return;
    if (column != kNameColumn && column != kFolderColumn) return;
    auto [oldKey, path] = items[static_cast<std::size_t>(row)];
    std::string key = oldKey;
    if (column == kNameColumn) {
        key = text;
        // A word that is empty or already another folder's would lose a favourite.
        if (key.empty()) {
            refuseEdit(QStringLiteral("A favorite folder needs a name."));
            rebuildTable();
            return;
        }
        // The comparison with oldKey lets a name be entered again unchanged; its own entry would
        // otherwise count as a duplicate.
        if (key != oldKey && rememberFolders_.keyFolderPairs.count(key) != 0) {
            refuseEdit(QStringLiteral("The name “%1” is already used by another favorite folder.")
                           .arg(QString::fromStdString(key)));
            rebuildTable();
            return;
        }
    } else {
        path = text;
        if (path.empty()) {
            refuseEdit(QStringLiteral("A favorite folder needs a folder."));
            rebuildTable();
            return;
        }
    }
    // Read before the change so that it can be compared with the old name. If "dl" is the
    // Downloads name, renaming "dl" to "inbox" sets the preference to "inbox", while renaming
    // "work" leaves it alone.
    const auto downloads = rememberFolders_.downloadsName();
    rememberFolders_.changeDisplayItem(static_cast<std::size_t>(row), key, path);
    // The Downloads mark follows its entry's new name.
    if (downloads && *downloads == oldKey && key != oldKey) Preferences::defaults().set(kDownloadsFolderNameKey, key);
    // Needed after a successful edit too: the rows are ordered by path, so a new folder can move
    // its row.
    rebuildTable();
}

bool FavoriteFoldersVC::validateDrop(const std::optional<std::string>& path) const {
    // Judged against the snapshot on screen, not a new read of the store. A drop that carries no
    // path is refused.
    return path && !rememberFolders_.contains(*path);
}

bool FavoriteFoldersVC::acceptDrop(const std::optional<std::string>& path) {
    if (!path) return false;
    // The duplicate test is not repeated here; validateDrop() is where it is made.
    FavoriteFolders().add(*path);
    rebuildTable();
    return true;
}

}  // namespace corvix
