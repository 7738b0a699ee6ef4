/*
 * Shows the saved ignore list as a one-column table and turns buttons, in-place edits, the table's
 * delete request and drops into changes of IgnoreItems. Every such change ends in rebuildTable(),
 * which makes a fresh IgnoreItems and fills the table from its display rows. A table row is
 * therefore a position in itemsForDisplay(), headings included, and deleting and editing hand it
 * on unchanged. Adding works on a temporary IgnoreItems, so the rebuild is what brings
 * ignoreItems_ and the table up to date.
 */
#include "Corvix/app/IgnoreItemsVC.h"

#include "platform/ui/FileDropTable.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <filesystem>

namespace corvix {
namespace {

// The extension of a path's last component as the file manager shows it: what
// follows its last "."; a name that only starts with "." (".hidden") has none.
std::string pathExtension(const std::string& path) {
    // Taking the file name first keeps dots in folder names out of it: "/tmp.d/readme" has no
    // extension, "/tmp.d/archive.tar.gz" has "gz", and "notes." gives an empty one.
    const auto name = std::filesystem::path(path).filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

bool isDirectory(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);  // an error counts as a file
}

// The default behind chooser(). The first flag differs between the two calls because several
// folders may be added at once but only a single item serves as the source of an extension.
std::vector<std::string> chooseWithDialog(QWidget* parent, IgnoreItemsVC::Choice choice) {
    if (choice == IgnoreItemsVC::Choice::folders) {
        return platform::chooseItems(parent, QStringLiteral("Ignore Folders"), platform::ChooserMode::folders, true,
                                     true);
    }
    return platform::chooseItems(parent, QStringLiteral("Ignore an Extension"), platform::ChooserMode::files, false,
                                 true);
}

}  // namespace

// Routes the drop table's callbacks to the pane. The lambdas hold a plain pointer to the owner,
// which works because the table is its child widget and is deleted along with it.
class IgnoreItemsVC::Table : public platform::FileDropTable {
public:
    explicit Table(IgnoreItemsVC* owner) : platform::FileDropTable(1, owner) {
        setObjectName(QStringLiteral("ignoreTable"));
        validateDrop = [owner](const std::optional<std::string>& path) { return owner->validateDrop(path); };
        acceptDrop = [owner](const std::optional<std::string>& path) { return owner->acceptDrop(path); };
        deleteSelected = [owner] { owner->deleteSelected(); };
    }
};

// Hands out a reference to one static function, so assigning to it changes what the add buttons of
// all panes ask from then on.
std::function<std::vector<std::string>(QWidget*, IgnoreItemsVC::Choice)>& IgnoreItemsVC::chooser() {
    static std::function<std::vector<std::string>(QWidget*, Choice)> chooser = chooseWithDialog;
    return chooser;
}

IgnoreItemsVC::IgnoreItemsVC(QWidget* parent)
    : QWidget(parent), table_(new Table(this)), addFolderButton_(new QPushButton(QStringLiteral("Add Folder…"), this)),
      addExtensionButton_(new QPushButton(QStringLiteral("Add Extension…"), this)),
      deleteButton_(new QPushButton(QStringLiteral("Remove"), this)) {
    setObjectName(QStringLiteral("IgnoreItemsVC"));
    setToolTip(QString::fromUtf8(kTitle));
    table_->horizontalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    table_->setShowGrid(false);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    // These triggers have no effect on headings, whose flags lack ItemIsEditable.
    table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    addFolderButton_->setToolTip(QStringLiteral("Leave folders, or files by their path, out of every search"));
    addExtensionButton_->setToolTip(QStringLiteral("Leave every file with the extension of the chosen item out"));
    deleteButton_->setToolTip(QStringLiteral("Remove the selected entry"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(addFolderButton_);
    buttons->addWidget(addExtensionButton_);
    buttons->addStretch(1);
    buttons->addWidget(deleteButton_);
    auto* layout = new QVBoxLayout(this);
    auto* explanation = new QLabel(
        QStringLiteral("Searches leave out files with these extensions and these folders, named or by path. Drop a "
                       "folder or file here to add it."),
        this);
    explanation->setTextFormat(Qt::PlainText);
    explanation->setWordWrap(true);
    layout->addWidget(explanation);
    layout->addWidget(table_, 1);
    layout->addLayout(buttons);

    QObject::connect(addFolderButton_, &QPushButton::clicked, this, [this] { addFolderAction(); });
    QObject::connect(addExtensionButton_, &QPushButton::clicked, this, [this] { addExtensionAction(); });
    QObject::connect(deleteButton_, &QPushButton::clicked, this, [this] { deleteSelected(); });
    QObject::connect(table_, &QTableWidget::itemSelectionChanged, this, [this] { updateDeleteButton(); });
    // itemChanged is also emitted for changes made by code, which is why rebuildTable() blocks the
    // table's signals while it fills the rows. Row and text are taken from the item before the
    // call, since the rebuild deletes the item.
    QObject::connect(table_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        onEnterInTextField(item->row(), item->text().toStdString());
    });
    rebuildTable();
}

QTableWidget* IgnoreItemsVC::ignoreTable() const { return table_; }

void IgnoreItemsVC::rebuildTable() {
    // Replaced before the rows are read, so that the row numbers later given to
    // deleteDisplayItem() and changeDisplayItemValue() refer to the list on screen.
    ignoreItems_ = IgnoreItems();
    const auto rows = ignoreItems_.itemsForDisplay();
    // Holds back itemChanged, which would otherwise come back as an edit and start another
    // rebuild. It holds back itemSelectionChanged as well, so the remove button has to be updated
    // by hand at the end.
    const QSignalBlocker quiet(table_);
    table_->clearSelection();
    table_->setRowCount(static_cast<int>(rows.size()));
    for (std::size_t row = 0; row < rows.size(); ++row) {
        auto* item = new QTableWidgetItem(QString::fromStdString(rows[row].text));
        item->setData(Qt::UserRole, QStringLiteral("string"));
        if (rows[row].type == IgnoreItemType::displayGroup) {
            // A heading: shown, never selected or edited.
            item->setFlags(Qt::ItemIsEnabled);
            QFont font = item->font();
            font.setBold(true);
            item->setFont(font);
        } else {
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
        }
        // The table takes ownership of the item and deletes the one that was in the cell.
        table_->setItem(static_cast<int>(row), 0, item);
    }
    updateDeleteButton();
}

// Headings cannot be selected, so a selection means there is an entry to remove.
void IgnoreItemsVC::updateDeleteButton() {
    const auto selected = table_->selectionModel() ? table_->selectionModel()->selectedRows() : QModelIndexList{};
    deleteButton_->setEnabled(!selected.isEmpty());
}

void IgnoreItemsVC::addFolderAction() {
    const auto chosen = chooser()(this, Choice::folders);
    if (chosen.empty()) return;
    IgnoreItems items;
    for (const auto& path : chosen) items.addPath(path);
    rebuildTable();
}

// The extension comes from the name alone, for folders too: choosing a folder "Old.bundle" leaves
// out files ending in "bundle".
void IgnoreItemsVC::addExtensionAction() {
    const auto chosen = chooser()(this, Choice::extensionSource);
    if (chosen.empty()) return;
    IgnoreItems items;
    for (const auto& path : chosen) items.addFileExtension(pathExtension(path));
    rebuildTable();
}

// Reached from the button and from the table itself, so it checks the selection again instead of
// relying on the button being disabled.
void IgnoreItemsVC::deleteSelected() {
    const auto selected = table_->selectionModel()->selectedRows();
    if (selected.isEmpty()) return;
    ignoreItems_.deleteDisplayItem(static_cast<std::size_t>(selected.front().row()));
    rebuildTable();
}

void IgnoreItemsVC::onEnterInTextField(int row, const std::string& text) {
    if (row < 0) return;
    ignoreItems_.changeDisplayItemValue(static_cast<std::size_t>(row), text, true);
    // Rebuilds whatever became of the text, so that the cell ends up showing the stored value and
    // not merely what was typed.
    rebuildTable();
}

// Refuses what the list already covers: "clip.mov" is turned down once "mov" is ignored. A file
// without an extension passes, because a dot-file can still be added by its path.
bool IgnoreItemsVC::validateDrop(const std::optional<std::string>& path) const {
    if (!path) return false;
    if (isDirectory(*path)) return !ignoreItems_.includesFolder(*path);
    const auto extension = pathExtension(*path);
    return extension.empty() || !ignoreItems_.containsExtension(extension);
}

// Does not repeat the check for duplicates. ".hidden" is added by path, but ".config.json" has an
// extension and so adds "json"; "Makefile" adds nothing. The result is true for any given path,
// even when the list stays as it was.
bool IgnoreItemsVC::acceptDrop(const std::optional<std::string>& path) {
    if (!path) return false;
    IgnoreItems items;
    const auto extension = pathExtension(*path);
    const bool dotFile = std::filesystem::path(*path).filename().string().starts_with('.');
    if (isDirectory(*path) || (extension.empty() && dotFile)) {
        items.addPath(*path);  // a dot-file is left out by its path
    } else {
        items.addFileExtension(extension);  // an empty one adds nothing
    }
    rebuildTable();
    return true;
}

}  // namespace corvix
