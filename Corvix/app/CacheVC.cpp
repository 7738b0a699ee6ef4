/*
 * Implements the settings pane that lists the content indexes, with the tree model and the
 * drop-accepting view behind it. The model has one row per index and one child row for its
 * details, and the pane lays real widgets over both. Most user actions change the manager, an
 * index or a preference and then lead to update(), which resets the model, rebuilds the row
 * widgets and restores expansion and selection by id. Notices about activity, disks and
 * preferences lead there too. Row widgets capture an index's id, and their actions look it up
 * again when they run.
 */
#include "Corvix/app/CacheVC.h"

#include "Corvix/app/HelpWindow.h"
#include "Corvix/contentindex/ContentIndexErrors.h"
#include "Corvix/contentindex/ContentIndexManager.h"
#include "Corvix/contentindex/IndexPrompts.h"
#include "Corvix/core/ActivityController.h"
#include "Corvix/core/ActivityItem.h"
#include "Corvix/core/DateHelper.h"
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/results/ByteCountText.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/DraggedURLs.h"
#include "platform/ui/SymbolIcons.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace corvix {
namespace {

using Tag = Preferences::CachingUpdatesTag;

// The added one keeps the details of row 0, which carry 1, from being mistaken for an index row.
constexpr quintptr kIndexRowId = 0;  // internal id of an index row; a details row holds its parent's row + 1

struct TagTitle {
    int tag;
    const char* title;
};
// The order here is the order in the popup. The tag travels as item data to updateEveryAction, so
// it has to equal a value of Preferences::CachingUpdatesTag.
constexpr TagTitle kUpdateTitles[] = {
    {0, "Default"},         {100, "When Quorvel Starts"}, {200, "Every Day"},
    {300, "Every 2 Days"},  {400, "Every 3 Days"},        {500, "Every Week"},
    {600, "Every 2 Weeks"}, {700, "Every Month"},         {800, "Never"},
};
// The tags are cast to ContentIndexMode in contentIndexModeAction, which accepts 0 to 2; a further
// entry needs that range check widened as well.
constexpr TagTitle kModeTitles[] = {
    {0, "Names Only"},
    {1, "Names and Text Documents"},
    {2, "Names, Text Documents and Text in Images"},
};

platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }
std::string key(Preferences::Keys which) { return std::string(Preferences::keyName(which)); }

QString sizeTextOf(const ContentIndex& index) {
    // A negative size is raised to 0 before the cast to unsigned, where -1 would otherwise become
    // about 18 quintillion bytes.
    return QString::fromStdString(byteCountFileStyle(static_cast<std::uint64_t>(std::max<std::int64_t>(0, index.cacheSizeOnDisk()))));
}

bool isBusy(const ContentIndex& index) { return index.state() != ContentIndexLMDBState::none; }

QIcon iconFor(const ContentIndex& index) {
    const auto image = index.displayImage();
    if (image.fileIcon) {
        static QFileIconProvider provider;
        return provider.icon(QFileInfo(QString::fromStdString(image.fileIcon->path())));
    }
    return platform::symbolIcon(image.symbolName);
}

// The time of day the picker shows for a stored date, in local time.
QTime localTimeOf(platform::Date date) {
    // The stored value is in seconds and Qt wants milliseconds, hence the factor 1000.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(date.timeIntervalSince1970() * 1000.0)).time();
}
// Today at that time of day, as stored: the daily pass reads only its hour and minute.
platform::Date dateOfTimeToday(QTime time) {
    // Building the time from hour and minute alone drops the seconds: 14:30:45 is stored as
    // today's 14:30:00.
    const QDateTime today(QDate::currentDate(), QTime(time.hour(), time.minute()));
    return platform::Date::fromUnixTime(static_cast<double>(today.toSecsSinceEpoch()));
}

// The row actions take null to mean that the id is no longer listed, and then do nothing.
std::shared_ptr<ContentIndex> listedIndex(const platform::UUID& id) { return ContentIndexManager::shared().cacheWithID(id); }

}  // namespace

// ---- The model

void CacheIndexModel::setIndexes(std::vector<std::shared_ptr<ContentIndex>> indexes) {
    // A full reset invalidates the existing model indexes and makes the view drop its selection,
    // expansion and cell widgets. CacheVC::update saves the first two before this call and
    // rebuilds the widgets after it.
    beginResetModel();
    indexes_ = std::move(indexes);
    endResetModel();
}

void CacheIndexModel::redraw() {
    // With no rows the lower corner would be row -1, which is not a valid index.
    if (indexes_.empty()) return;
    emit dataChanged(index(0, 0), index(static_cast<int>(indexes_.size()) - 1, columnCount_ - 1));
}

// Serves both kinds of row: an index row uses its own row number, a details row its internal id,
// so that details with id 3 belong to row 2. An invalid model index or a row past the end gives
// null.
std::shared_ptr<ContentIndex> CacheIndexModel::indexFor(const QModelIndex& modelIndex) const {
    if (!modelIndex.isValid()) return nullptr;
    const auto row = static_cast<std::size_t>(isDetailsRow(modelIndex) ? modelIndex.internalId() - 1 : modelIndex.row());
    return row < indexes_.size() ? indexes_[row] : nullptr;
}

bool CacheIndexModel::isDetailsRow(const QModelIndex& modelIndex) {
    return modelIndex.isValid() && modelIndex.internalId() != kIndexRowId;
}

// The tree is two levels deep. Under the root, rows map straight to indexes_ and carry id 0. Under
// an index row there is just row 0, whose id is the parent's row plus one, so parent() needs no
// stored nodes; the details of row 4 get id 5. Details rows have no children, and a position out
// of range gives an invalid index.
QModelIndex CacheIndexModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= columnCount_) return {};
    if (!parent.isValid()) {
        return row < static_cast<int>(indexes_.size()) ? createIndex(row, column, kIndexRowId) : QModelIndex();
    }
    if (isDetailsRow(parent) || row != 0) return {};
    return createIndex(0, column, static_cast<quintptr>(parent.row()) + 1);
}

// Undoes the encoding made in index(): id 5 leads back to row 4. The parent is given at column 0,
// the one column for which rowCount reports a child.
QModelIndex CacheIndexModel::parent(const QModelIndex& child) const {
    if (!isDetailsRow(child)) return {};
    return createIndex(static_cast<int>(child.internalId() - 1), 0, kIndexRowId);
}

int CacheIndexModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return static_cast<int>(indexes_.size());
    if (isDetailsRow(parent) || parent.column() != 0) return 0;
    return 1;
}

int CacheIndexModel::columnCount(const QModelIndex&) const { return columnCount_; }

// Supplies little, because the name and the details are shown by the widgets that fillRowWidgets
// sets. The name is given as accessible text alone; as display text the view would also paint it
// beneath the name cell.
QVariant CacheIndexModel::data(const QModelIndex& modelIndex, int role) const {
    const auto cache = indexFor(modelIndex);
    if (!cache || isDetailsRow(modelIndex)) return {};
    if (role == Qt::DisplayRole && modelIndex.column() == sizeColumn) return sizeTextOf(*cache);
    if (role == Qt::AccessibleTextRole && modelIndex.column() == nameColumn) return QString::fromStdString(cache->displayName());
    if (role == Qt::SizeHintRole) return QSize(-1, 21);
    return {};
}

QVariant CacheIndexModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return section == nameColumn ? QStringLiteral("Name") : QStringLiteral("Size");
}

Qt::ItemFlags CacheIndexModel::flags(const QModelIndex& modelIndex) const {
    // The root alone is marked as a drop target, so a drop belongs to the list and not to a row.
    // Details rows cannot be selected, which keeps the selection to index rows.
    if (!modelIndex.isValid()) return Qt::ItemIsDropEnabled;
    if (isDetailsRow(modelIndex)) return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// ---- Drops: any local file or folder, onto the whole list

namespace {

// Local files are linked in; anything else is refused. Wherever it is over, the
// drop is for the whole list.
void judgeDrag(QDragMoveEvent* event) {
    // QDragEnterEvent derives from QDragMoveEvent, so one function can answer both. accept() keeps
    // the link action set before it, whereas acceptProposedAction() would put the source's
    // proposal back.
    if (platform::draggedFilePaths(event->mimeData())) {
        event->setDropAction(Qt::LinkAction);
        event->accept();
    } else {
        event->ignore();
    }
}

}  // namespace

void CacheTreeView::dragEnterEvent(QDragEnterEvent* event) { judgeDrag(event); }

void CacheTreeView::dragMoveEvent(QDragMoveEvent* event) { judgeDrag(event); }

void CacheTreeView::dropEvent(QDropEvent* event) {
    auto paths = platform::draggedFilePaths(event->mimeData());
    if (!paths) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::LinkAction);
    event->accept();
    // The callback runs last, with the event already answered, and may be empty, as it is set from
    // outside the view.
    if (droppedPaths) droppedPaths(std::move(*paths));
}

// ---- The pane

std::function<std::vector<std::string>(QWidget*, CacheVC::Choice)>& CacheVC::chooser() {
    // One static function serves all panes and is handed out by reference, so a caller can put
    // another chooser in place of the dialogs. A cancelled dialog gives an empty list, on which
    // addTargets does nothing. Folders give at most one path, index files may give several.
    static std::function<std::vector<std::string>(QWidget*, Choice)> choose = [](QWidget* parent, Choice choice) {
        std::vector<std::string> paths;
        if (choice == Choice::folders) {
            const QString folder = QFileDialog::getExistingDirectory(parent, QStringLiteral("Add Folder"));
            if (!folder.isEmpty()) paths.push_back(folder.toStdString());
        } else {
            const auto files = QFileDialog::getOpenFileNames(parent, QStringLiteral("Add Index File"), {},
                                                             QStringLiteral("Quorvel caches (*.qvcache)"));
            for (const auto& file : files) paths.push_back(file.toStdString());
        }
        return paths;
    };
    return choose;
}

// Builds the widgets, loads the stored values into them and then connects the signals, so that
// filling in the controls does not run their handlers. The index list stays empty until
// update(true) runs.
CacheVC::CacheVC(QWidget* parent)
    : QWidget(parent), shortDescriptionField_(new QLabel(QString::fromUtf8(kShortDescription), this)),
      diskCatalogCachingButton_(new QCheckBox(QStringLiteral("Cache file and folder names"), this)),
      fileContentCachingButton_(new QCheckBox(QStringLiteral("Cache text contents of files"), this)),
      tableView_(new CacheTreeView), model_(new CacheIndexModel),
      addFolderButton_(new QPushButton(QStringLiteral("Add Folder…"), this)),
      addIndexFileButton_(new QPushButton(QStringLiteral("Add Index File…"), this)),
      deleteButton_(new QToolButton(this)), refreshButton_(new QPushButton(QStringLiteral("Update…"), this)),
      timePickerEnabledButton_(new QCheckBox(QStringLiteral("Update caches every day at"), this)),
      timePicker_(new QTimeEdit(this)), helpButton_(new QPushButton(QStringLiteral("?"), this)) {
    setObjectName(QStringLiteral("CacheVC"));
    shortDescriptionField_->setObjectName(QStringLiteral("shortDescriptionField"));
    shortDescriptionField_->setWordWrap(true);
    diskCatalogCachingButton_->setObjectName(QString::fromStdString(key(Preferences::Keys::diskCatalogCaching)));
    fileContentCachingButton_->setObjectName(QString::fromStdString(key(Preferences::Keys::fileContentCaching)));
    // Both objects were created without a parent; from here on the pane owns and deletes them.
    model_->setParent(this);
    tableView_->setParent(this);
    tableView_->setObjectName(QStringLiteral("tableView"));
    tableView_->setModel(model_);
    tableView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tableView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView_->setAcceptDrops(true);
    tableView_->viewport()->setAcceptDrops(true);
    tableView_->setDragDropMode(QAbstractItemView::DropOnly);
    tableView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableView_->header()->setStretchLastSection(false);
    // The header has these sections only once the model is set, so setModel has to come earlier.
    // With the stretch of the last section off, the name column takes the free width and the size
    // column stays at 90 pixels.
    tableView_->header()->setSectionResizeMode(CacheIndexModel::nameColumn, QHeaderView::Stretch);
    tableView_->header()->setSectionResizeMode(CacheIndexModel::sizeColumn, QHeaderView::Fixed);
    tableView_->header()->resizeSection(CacheIndexModel::sizeColumn, 90);
    addFolderButton_->setObjectName(QStringLiteral("addFolderButton"));
    addIndexFileButton_->setObjectName(QStringLiteral("addIndexFileButton"));
    deleteButton_->setObjectName(QStringLiteral("deleteButton"));
    deleteButton_->setText(QStringLiteral("−"));
    deleteButton_->setToolTip(QStringLiteral("Delete the selected caches"));
    refreshButton_->setObjectName(QStringLiteral("refreshButton"));
    timePickerEnabledButton_->setObjectName(QStringLiteral("timePickerEnabledButton"));
    timePicker_->setObjectName(QStringLiteral("timePicker"));
    // Hours and minutes: the daily pass reads no more.
    timePicker_->setDisplayFormat(QLocale().timeFormat(QLocale::ShortFormat).remove(QStringLiteral(":ss")));
    // Shown while no time is stored; setting it here does not store it, as timeChanged is not
    // connected yet.
    timePicker_->setTime(QTime(3, 0));
    helpButton_->setObjectName(QStringLiteral("helpButton"));
    helpButton_->setToolTip(QStringLiteral("Help"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(shortDescriptionField_);
    layout->addWidget(diskCatalogCachingButton_);
    layout->addWidget(fileContentCachingButton_);
    layout->addWidget(tableView_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(addFolderButton_);
    buttons->addWidget(addIndexFileButton_);
    buttons->addWidget(deleteButton_);
    buttons->addStretch(1);
    buttons->addWidget(refreshButton_);
    layout->addLayout(buttons);
    auto* timeRow = new QHBoxLayout;
    timeRow->addWidget(timePickerEnabledButton_);
    timeRow->addWidget(timePicker_);
    timeRow->addStretch(1);
    timeRow->addWidget(helpButton_);
    layout->addLayout(timeRow);

    if (const auto stored = defaults().dateForKey(ContentIndexManager::kUpdateTimeKey)) {
        timePicker_->setTime(localTimeOf(*stored));
    }
    diskCatalogCachingButton_->setChecked(Preferences::boolean(Preferences::Keys::diskCatalogCaching));
    fileContentCachingButton_->setChecked(Preferences::boolean(Preferences::Keys::fileContentCaching));
    // Before the observers: a first notice does not reach the pane itself.
    toggleCachingChoice(false);
    updateButtons();

    // The preference is written first because toggleCachingChoice reads it back. Passing true
    // posts the notice even when the combined flag stays the same, as when names are switched on
    // while text contents are already on.
    QObject::connect(diskCatalogCachingButton_, &QCheckBox::toggled, this, [this](bool on) {
        defaults().set(key(Preferences::Keys::diskCatalogCaching), on);
        toggleCachingChoice(true);
    });
    QObject::connect(fileContentCachingButton_, &QCheckBox::toggled, this, [this](bool on) {
        defaults().set(key(Preferences::Keys::fileContentCaching), on);
        toggleCachingChoice(true);
    });
    QObject::connect(addFolderButton_, &QPushButton::clicked, this, [this] { addFolderAction(); });
    QObject::connect(addIndexFileButton_, &QPushButton::clicked, this, [this] { addIndexFileAction(); });
    QObject::connect(deleteButton_, &QToolButton::clicked, this, [this] { deleteCachesAction(); });
    QObject::connect(refreshButton_, &QPushButton::clicked, this, [this] { refreshAction(); });
    // This uses clicked and not toggled: updateButtons calls setChecked on this box, which would
    // emit toggled and start the action without the user.
    QObject::connect(timePickerEnabledButton_, &QCheckBox::clicked, this, [this] { timeEnabledButtonAction(); });
    QObject::connect(timePicker_, &QTimeEdit::timeChanged, this, [this] { timePickerAction(); });
    QObject::connect(helpButton_, &QPushButton::clicked, this, [this] { helpAction(); });
    // setModel gives the view a new selection model, so this connection has to be made after it.
    QObject::connect(tableView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                     [this] { updateButtons(); });
    tableView_->droppedPaths = [pane = QPointer<CacheVC>(this)](std::vector<std::string> paths) {
        // After the drop has been acknowledged: the manager may ask questions.
        QTimer::singleShot(0, pane, [pane, paths = std::move(paths)] {
            if (pane) pane->addTargets(paths);
        });
    };

    // Posted on the main thread; a pane that is gone is not reached (the
    // registrations end with it).
    auto& center = platform::NotificationCenter::defaultCenter();
    // Passing false reuses the current list and just rebuilds the row widgets, which is enough to
    // bring their status text and stop button up to date.
    activityObserver_ = platform::ObserverRegistration(
        center, center.addObserver(ActivityController::StatusChangedNotification, nullptr, &platform::OperationQueue::main(),
                                   [pane = QPointer<CacheVC>(this)](const platform::Notification&) {
                                       if (pane) pane->update(false);
                                   }));
    // A mounted or removed disk can change the answer of isTargetMounted, on which the state of
    // the Update button depends.
    diskMountUnmountNotification_ = DiskMountUnmountNotification::onNotification([pane = QPointer<CacheVC>(this)] {
        if (pane) pane->update(true);
    });
    preferencesObserver_ = platform::ObserverRegistration(
        center, center.addObserver(Preferences::DidChangeNotification, nullptr, nullptr,
                                   [pane = QPointer<CacheVC>(this)](const platform::Notification&) {
                                       if (pane) pane->update(true);
                                   }));
    ContentIndexManager::shared();
}

void CacheVC::viewDidAppear() { update(true); }

// Details rows are left out, since their row 0 would be taken for the first index. Selected rows
// need not come in list order, so they are sorted. The shared pointers keep the indexes alive for
// the caller even if the model is reset meanwhile.
std::vector<std::shared_ptr<ContentIndex>> CacheVC::selectedIndexes() const {
    std::vector<int> rows;
    for (const auto& selected : tableView_->selectionModel()->selectedRows()) {
        if (!CacheIndexModel::isDetailsRow(selected)) rows.push_back(selected.row());
    }
    std::sort(rows.begin(), rows.end());
    std::vector<std::shared_ptr<ContentIndex>> result;
    for (const int row : rows) {
        if (auto cache = model_->indexFor(model_->index(row, 0))) result.push_back(std::move(cache));
    }
    return result;
}

// Ids that are no longer listed are skipped. The old selection is cleared in any case, so an empty
// list of ids deselects everything.
void CacheVC::selectIndexes(const std::vector<platform::UUID>& ids) {
    QItemSelection selection;
    const auto& shown = model_->indexes();
    for (std::size_t row = 0; row < shown.size(); ++row) {
        if (std::find(ids.begin(), ids.end(), shown[row]->id()) == ids.end()) continue;
        const auto rowIndex = model_->index(static_cast<int>(row), 0);
        selection.select(rowIndex, rowIndex.siblingAtColumn(CacheIndexModel::sizeColumn));
    }
    tableView_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Expansion belongs to column 0 of the index row. An id that is not listed counts as collapsed,
// and setExpanded ignores it.
bool CacheVC::isExpanded(const platform::UUID& id) const {
    const auto& shown = model_->indexes();
    for (std::size_t row = 0; row < shown.size(); ++row) {
        if (shown[row]->id() == id) return tableView_->isExpanded(model_->index(static_cast<int>(row), 0));
    }
    return false;
}

void CacheVC::setExpanded(const platform::UUID& id, bool expanded) {
    const auto& shown = model_->indexes();
    for (std::size_t row = 0; row < shown.size(); ++row) {
        if (shown[row]->id() == id) tableView_->setExpanded(model_->index(static_cast<int>(row), 0), expanded);
    }
}

// The order matters here: expansion and selection are read before the reset that discards them,
// the row widgets are made anew after it, and then the saved state is put back. With
// reloadDisplayData false the same indexes are shown again; with true the manager's list is
// fetched, so added and removed ones take effect.
void CacheVC::update(bool reloadDisplayData) {
    std::vector<platform::UUID> expanded;
    for (const auto& cache : model_->indexes()) {
        if (isExpanded(cache->id())) expanded.push_back(cache->id());
    }
    // By id, not by position: after a delete the selection must not move to another
    // index, which the next Delete would then remove.
    std::vector<platform::UUID> selected;
    for (const auto& cache : selectedIndexes()) selected.push_back(cache->id());

    model_->setIndexes(reloadDisplayData ? ContentIndexManager::shared().indexes() : model_->indexes());
    fillRowWidgets();
    for (const auto& id : expanded) setExpanded(id, true);
    if (!selected.empty()) selectIndexes(selected);
    // Needed although selection changes call it too: resetting a selection model emits no signal,
    // so a selection that vanished with its index would leave Delete enabled.
    updateButtons();
}

// Has to run after each reset, since the view drops its cell widgets then. setIndexWidget hands a
// widget over to the view, which also disposes of it.
void CacheVC::fillRowWidgets() {
    const auto& shown = model_->indexes();
    for (std::size_t row = 0; row < shown.size(); ++row) {
        const auto rowIndex = model_->index(static_cast<int>(row), CacheIndexModel::nameColumn);
        tableView_->setIndexWidget(rowIndex, makeNameCell(*shown[row]));
        const auto details = model_->index(0, 0, rowIndex);
        // The details are a single form, so they span both columns and are not squeezed into the
        // name column.
        tableView_->setFirstColumnSpanned(0, rowIndex, true);
        tableView_->setIndexWidget(details, makeDetailsView(shown[row]));
    }
}

// The cell shows the state at this moment and does not follow later changes; a new status appears
// when update() builds another cell.
QWidget* CacheVC::makeNameCell(const ContentIndex& index) {
    auto* cell = new QWidget;
    cell->setObjectName(QStringLiteral("name"));
    auto* layout = new QHBoxLayout(cell);
    layout->setContentsMargins(2, 0, 2, 0);
    auto* image = new QLabel(cell);
    image->setObjectName(QStringLiteral("imageView"));
    image->setPixmap(iconFor(index).pixmap(16, 16));
    auto* text = new QLabel(cell);
    text->setObjectName(QStringLiteral("textField"));
    auto* stop = new QToolButton(cell);
    stop->setObjectName(QStringLiteral("stop"));
    stop->setIcon(cell->style()->standardIcon(QStyle::SP_BrowserStop));
    stop->setAutoRaise(true);
    stop->setToolTip(QStringLiteral("Stop"));
    stop->hide();
    auto* error = new QToolButton(cell);
    error->setObjectName(QStringLiteral("error"));
    error->hide();
    layout->addWidget(image);
    layout->addWidget(text, 1);
    layout->addWidget(stop);
    layout->addWidget(error);

    QString name = QString::fromStdString(index.displayName());
    // An activity under the index's id means that work is running. The name Photos with the status
    // 12 % reads "Photos (12 %)"; the stop button appears even without a short status.
    if (const auto activity = ActivityController::shared().isActivityForID(index.id())) {
        if (const auto status = activity->shortStatus()) name += QStringLiteral(" (") + QString::fromStdString(*status) + ')';
        stop->show();
        // The handler keeps a copy of the id, not the reference to the index, which may be gone by
        // the time of the click.
        const auto id = index.id();
        QObject::connect(stop, &QToolButton::clicked, this, [this, id] { cancelAction(id); });
    }
    text->setText(name);
    // Without this QLabel would guess the format, and a name that looks like markup would be
    // rendered instead of shown as it is.
    text->setTextFormat(Qt::PlainText);
    // The explicit minimum lets a long name be cut off; the label would otherwise demand the width
    // of its whole text.
    text->setMinimumWidth(40);
    return cell;
}

// Builds the form below an index row from the index's present state. While the index is busy, the
// controls that change it are disabled; they become usable again when a later update() finds the
// state back at none.
QWidget* CacheVC::makeDetailsView(const std::shared_ptr<ContentIndex>& index) {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("details"));
    const bool busy = isBusy(*index);
    const auto info = index->documentInfo();
    const auto id = index->id();

    auto* updatePopup = new QComboBox(view);
    updatePopup->setObjectName(QStringLiteral("updatePopup"));
    for (const auto& item : kUpdateTitles) updatePopup->addItem(QString::fromUtf8(item.title), item.tag);
    // findData looks for the tag. A value that is not in kUpdateTitles gives -1, and the popup
    // then shows no entry.
    updatePopup->setCurrentIndex(updatePopup->findData(static_cast<int>(index->updatesEvery())));
    updatePopup->setEnabled(!busy);

    QString sizeText = sizeTextOf(*index);
    // The count is left out when it is unknown or below 1. With 12345 items an English locale adds
    // ",  12,345 items" to the size.
    if (info.numberOfFSItems && *info.numberOfFSItems >= 1) {
        sizeText += QStringLiteral(",  ") + QLocale().toString(static_cast<qlonglong>(*info.numberOfFSItems)) +
                    QStringLiteral(" items");
    }
    auto* cacheSize = new QLabel(sizeText, view);
    cacheSize->setObjectName(QStringLiteral("cacheSize"));
    auto* lastUpdated = new QLabel(
        QString::fromStdString(QWCDateFormatter(DateStyle::shortStyle, DateStyle::shortStyle).dateToString(info.lastUpdated)), view);
    lastUpdated->setObjectName(QStringLiteral("lastUpdated"));

    auto* contentIndexPopup = new QComboBox(view);
    contentIndexPopup->setObjectName(QStringLiteral("contentIndexPopup"));
    for (const auto& item : kModeTitles) contentIndexPopup->addItem(QString::fromUtf8(item.title), item.tag);
    contentIndexPopup->setCurrentIndex(contentIndexPopup->findData(static_cast<int>(info.lastIndexMode)));
    contentIndexPopup->setEnabled(!busy);

    auto* chooseTarget = new QPushButton(QStringLiteral("Choose…"), view);
    chooseTarget->setObjectName(QStringLiteral("chooseTarget"));
    chooseTarget->setEnabled(!busy);
    auto* targetLocationDescription = new QLabel(QString::fromStdString(index->displayTargetLocationDescription()), view);
    targetLocationDescription->setObjectName(QStringLiteral("targetLocationDescription"));
    targetLocationDescription->setTextFormat(Qt::PlainText);

    auto* grid = new QVBoxLayout(view);
    grid->setContentsMargins(24, 4, 4, 6);
    auto* first = new QHBoxLayout;
    first->addWidget(new QLabel(QStringLiteral("Update:"), view));
    first->addWidget(updatePopup);
    first->addSpacing(12);
    first->addWidget(new QLabel(QStringLiteral("Text content:"), view));
    first->addWidget(contentIndexPopup);
    first->addStretch(1);
    auto* second = new QHBoxLayout;
    second->addWidget(new QLabel(QStringLiteral("Size:"), view));
    second->addWidget(cacheSize);
    second->addSpacing(12);
    second->addWidget(new QLabel(QStringLiteral("Last updated:"), view));
    second->addWidget(lastUpdated);
    second->addStretch(1);
    auto* third = new QHBoxLayout;
    third->addWidget(new QLabel(QStringLiteral("Folder:"), view));
    third->addWidget(targetLocationDescription, 1);
    third->addWidget(chooseTarget);
    grid->addLayout(first);
    grid->addLayout(second);
    grid->addLayout(third);

    // activated fires for the user's own choice, not for setCurrentIndex. The row is turned into
    // its tag here: row 2, Every Day, passes 200.
    QObject::connect(updatePopup, &QComboBox::activated, this,
                     [this, id, updatePopup](int row) { updateEveryAction(id, updatePopup->itemData(row).toInt()); });
    QObject::connect(contentIndexPopup, &QComboBox::activated, this, [this, id, contentIndexPopup](int row) {
        contentIndexModeAction(id, contentIndexPopup->itemData(row).toInt());
    });
    QObject::connect(chooseTarget, &QPushButton::clicked, this, [this, id] { chooseTargetAction(id); });
    return view;
}

void CacheVC::updateButtons() {
    // The stored preference decides, not the check box, so the box also follows a change made
    // elsewhere.
    const bool timed = Preferences::boolean(Preferences::Keys::fileContentCachingTimeUpdatesEnabled);
    timePicker_->setEnabled(timed);
    timePickerEnabledButton_->setChecked(timed);
    const auto selected = selectedIndexes();
    deleteButton_->setEnabled(!selected.empty());
    // One selected index that is mounted and idle is enough to enable the button; refreshAction
    // then calls refresh on the whole selection.
    const bool refreshable = std::any_of(selected.begin(), selected.end(), [](const auto& cache) {
        return cache->isTargetMounted() && !isBusy(*cache);
    });
    refreshButton_->setEnabled(refreshable && !ContentIndexManager::shared().isDoingScheduldedRefresh());
}

// ---- Actions

void CacheVC::toggleCachingChoice(bool postWhenUnchanged) {
    // The combined flag is true when at least one of the two kinds of caching is on; it is written
    // just when it differs from the stored value.
    const bool enabled = Preferences::boolean(Preferences::Keys::diskCatalogCaching) ||
                         Preferences::boolean(Preferences::Keys::fileContentCaching);
    const bool changed = defaults().boolForKey(kEnableCachingOptionsKey) != enabled;
    if (changed) defaults().set(kEnableCachingOptionsKey, enabled);
    // The constructor passes false and so posts just when the stored flag was out of step. The
    // check boxes pass true, because one of the preferences behind the flag has changed in any
    // case.
    if (changed || postWhenUnchanged) Preferences::PostDidChangeNotification();
}

void CacheVC::addFolderAction() { addTargets(chooser()(this, Choice::folders)); }

void CacheVC::addIndexFileAction() { addTargets(chooser()(this, Choice::indexFiles)); }

// Drops and both Add buttons end here. The paths go to the manager in one call, and the list is
// reloaded whatever it made of them.
void CacheVC::addTargets(const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    std::vector<platform::URL> targets;
    for (const auto& path : paths) targets.push_back(platform::URL::fileURL(path));
    ContentIndexManager::userDropped(targets);
    update(true);
}

void CacheVC::deleteCachesAction() {
    // The selection is taken once, before the question, so the indexes counted in the alert are
    // the ones removed even if the list is rebuilt while it is open.
    const auto selected = selectedIndexes();
    if (selected.empty()) return;
    // The local file cannot be brought back, and it may be the only copy of a disk
    // that is not connected: ask first, with Cancel the default.
    const std::string what = selected.size() == 1 ? "the cache “" + selected.front()->displayName() + "”"
                                                  : std::to_string(selected.size()) + " caches";
    // The order of the buttons is part of the logic: the answer is a position in this list, 0 for
    // Cancel and 1 for Delete.
    const IndexPrompts::Alert alert{
        "Delete " + what + "?",
        "Its index file on this computer is deleted; a build that runs is stopped first. A copy saved in another "
        "place is kept.",
        {"Cancel", "Delete"}};
    const auto prompts = IndexPrompts::current();
    // Anything but an explicit Delete stops here, be it a missing prompts object, no answer or
    // Cancel.
    if (!prompts || prompts->runAlert(alert) != std::optional<std::size_t>(1)) return;
    for (const auto& cache : selected) ContentIndexManager::shared().remove(cache);
    update(true);
}

void CacheVC::refreshAction() {
    // There are three outcomes: no answer abandons the action, true refreshes the indexes as they
    // are, and false marks each one dirty first.
    const auto answer = ContentIndexManager::showAlertAskingWhetherToUpdateOrRecreate();
    if (!answer) return;
    for (const auto& cache : selectedIndexes()) {
        if (!*answer) cache->setDirty();
        cache->refresh(true);
    }
}

void CacheVC::cancelAction(const platform::UUID& id) {
    // The activity is looked up again, since it may have ended after the cell was built.
    const auto activity = ActivityController::shared().isActivityForID(id);
    if (!activity) return;
    if (const auto target = activity->cancelTarget()) target->cancel(*activity);
}

void CacheVC::updateEveryAction(const platform::UUID& id, int tag) {
    const auto cache = listedIndex(id);
    if (!cache) return;
    // A tag that is no known interval falls back to the default timing.
    cache->setUpdatesEvery(Preferences::cachingUpdatesTag(tag).value_or(Tag::defaultTiming));
    ContentIndexManager::shared().save();
    update(true);
}

void CacheVC::contentIndexModeAction(const platform::UUID& id, int tag) {
    const auto cache = listedIndex(id);
    if (!cache) return;
    // The range check comes before the cast, so a number outside 0 to 2 becomes off and not an
    // undefined mode.
    const auto mode = tag >= 0 && tag <= 2 ? static_cast<ContentIndexMode>(tag) : ContentIndexMode::off;
    try {
        cache->changeMode(mode);
    } catch (const std::exception& failure) {
        showErrorAlertUnlessCancelled(errorFromException(failure));
        return;
    }
    update(true);
}

void CacheVC::chooseTargetAction(const platform::UUID& id) {
    const auto cache = listedIndex(id);
    if (!cache) return;
    // A throw leaves before save() and update(), so a failed choice is not saved by this action.
    try {
        cache->userPickTarget();
    } catch (const std::exception& failure) {
        showErrorAlertUnlessCancelled(errorFromException(failure));
        return;
    }
    ContentIndexManager::shared().save();
    update(true);
}

void CacheVC::timeEnabledButtonAction() {
    const bool on = timePickerEnabledButton_->isChecked();
    // Written before updateButtons, which reads this preference to set the box and enable the
    // picker; in the other order the click would be undone on screen.
    defaults().set(key(Preferences::Keys::fileContentCachingTimeUpdatesEnabled), on);
    // The daily pass needs a stored time; without one it would never run, though
    // the picker shows a time.
    if (on && !defaults().dateForKey(ContentIndexManager::kUpdateTimeKey)) timePickerAction();
    updateButtons();
}

void CacheVC::timePickerAction() {
    // Each edit of the picker is stored at once, and timeEnabledButtonAction calls this to store
    // the time shown when none was stored before.
    defaults().set(ContentIndexManager::kUpdateTimeKey, dateOfTimeToday(timePicker_->time()));
}

void CacheVC::helpAction() { HelpWindow::show(std::string(HelpWindow::kDiskCachingPage)); }

}  // namespace corvix
