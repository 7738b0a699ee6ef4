/*
 * Shows the entries of one content index on the left and the paths of the selected entry on the
 * right. Two section models, one for words and one for files and folders, do the loading and
 * filtering; displayKind_ says which one is shown. User actions change the window's state and then
 * call the shown model, which reports back through didChange, and modelDidChange refreshes the
 * lists and status line. The cache is remembered by id and looked up when needed, so the list of
 * caches can be replaced at any time. refreshCaches has to run before commonUpdate, as it settles
 * which cache is loaded.
 */
#include "Corvix/databaseviewer/CacheViewerWindow.h"

#include "Corvix/contentindex/ContentIndexManager.h"
#include "Corvix/core/PreferenceKeys.h"
#include "platform/desktop/RevealInFileManager.h"
#include "platform/ui/Alert.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMetaObject>
#include <QProgressBar>
#include <QScreen>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>

namespace corvix {
namespace {

// Set by show() and reset by the destructor. As the window deletes itself on close, a null pointer
// here means that none is open.
CacheViewerWindow* sharedWindow = nullptr;

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QTreeView* uniformList(QWidget* parent, const char* name) {
    auto* list = new QTreeView(parent);
    list->setObjectName(QString::fromUtf8(name));
    list->setHeaderHidden(true);
    list->setUniformRowHeights(true);  // 100,000 rows scroll without measuring each one
    list->setAlternatingRowColors(true);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setTextElideMode(Qt::ElideMiddle);
    list->setAnimated(false);
    return list;
}

}  // namespace

// An open window is just raised, without reloading. A new one is shown first and then filled:
// refreshCaches picks a cache, and commonUpdate starts loading it.
void CacheViewerWindow::show() {
    if (sharedWindow) {
        sharedWindow->raise();
        sharedWindow->activateWindow();
        return;
    }
    sharedWindow = new CacheViewerWindow;
    // Qualified because the static show() hides QWidget::show(); a plain call would come back to
    // this function.
    sharedWindow->QWidget::show();
    sharedWindow->raise();
    sharedWindow->activateWindow();
    sharedWindow->refreshCaches();
    sharedWindow->commonUpdate();
}

CacheViewerWindow* CacheViewerWindow::shared() { return sharedWindow; }

CacheViewerWindow::~CacheViewerWindow() {
    if (sharedWindow == this) sharedWindow = nullptr;
}

// Members are initialised in the header's order, which puts both models before the lists built on
// them. Keep it so when adding members.
CacheViewerWindow::CacheViewerWindow()
    : wordsList_(wordsModel_), namesList_(fsModel_), cacheMenu_(new QComboBox(this)), kindMenu_(new QComboBox(this)),
      progress_(new QProgressBar(this)), filterField_(new QLineEdit(this)), modeMenu_(new QComboBox(this)),
      listTitle_(new QLabel(this)), entryList_(uniformList(this, "entryList")), pathList_(uniformList(this, "pathList")),
      statusLine_(new QLabel(this)) {
    setObjectName(QStringLiteral("CacheViewerWindow"));
    setWindowTitle(QStringLiteral("Cache Viewer"));
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(600, 400);
    resize(1224, 612);
    if (const auto* screen = QApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }

    cacheMenu_->setObjectName(QStringLiteral("cacheMenu"));
    cacheMenu_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    kindMenu_->setObjectName(QStringLiteral("kindMenu"));
    kindMenu_->addItem(QStringLiteral("Show File/Folders"), static_cast<int>(DisplayKind::filesFolders));
    kindMenu_->addItem(QStringLiteral("Show Words"), static_cast<int>(DisplayKind::words));
    progress_->setObjectName(QStringLiteral("progress"));
    // An empty range turns the bar into a busy indicator without a percentage.
    progress_->setRange(0, 0);
    progress_->setMaximumSize(60, 12);
    progress_->setTextVisible(false);
    progress_->hide();
    filterField_->setObjectName(QStringLiteral("filterField"));
    filterField_->setPlaceholderText(QStringLiteral("Filter (return to apply)"));
    filterField_->setFixedWidth(240);
    filterField_->setClearButtonEnabled(true);
    modeMenu_->setObjectName(QStringLiteral("modeMenu"));
    modeMenu_->addItem(QStringLiteral("Includes"), static_cast<int>(CacheViewerSearchMode::includes));
    modeMenu_->addItem(QStringLiteral("Starts With"), static_cast<int>(CacheViewerSearchMode::startsWith));
    // Row 1 is "Starts With", the initial value of searchMode_. setSearchMode relies on the same
    // row order, and setDisplayKind likewise on the rows of kindMenu_.
    modeMenu_->setCurrentIndex(1);
    modeMenu_->setFixedWidth(120);
    statusLine_->setObjectName(QStringLiteral("statusLine"));
    statusLine_->setAlignment(Qt::AlignCenter);
    listTitle_->setObjectName(QStringLiteral("listTitle"));
    pathList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    pathList_->setRootIsDecorated(false);
    pathList_->setContextMenuPolicy(Qt::CustomContextMenu);
    pathList_->setModel(&pathsList_);
    pathList_->setIconSize(QSize(16, 16));

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(cacheMenu_);
    top->addWidget(kindMenu_);
    top->addWidget(progress_);
    top->addStretch(1);
    top->addWidget(filterField_);
    top->addSpacing(-2);
    top->addWidget(modeMenu_);
    layout->addLayout(top);
    layout->addWidget(divider(this));
    auto* split = new QSplitter(Qt::Horizontal, this);
    auto* side = new QWidget(split);
    auto* sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    sideLayout->addWidget(listTitle_);
    sideLayout->addWidget(entryList_, 1);
    side->setMinimumWidth(300);
    split->addWidget(side);
    split->addWidget(pathList_);
    split->setStretchFactor(1, 1);
    split->setChildrenCollapsible(true);
    split->setSizes({340, 884});
    layout->addWidget(split, 1);
    layout->addWidget(divider(this));
    layout->addWidget(statusLine_);

    for (auto* model : {static_cast<CacheSectionModel*>(&wordsModel_), static_cast<CacheSectionModel*>(&fsModel_)}) {
        // Both models report to the same handler, which needs the reference to tell the shown one
        // from the hidden one.
        model->didChange = [this, model](CacheSectionModel::Change change) { modelDidChange(*model, change); };
        // Counted one turn of the main queue later, as the models report from inside their work.
        model->setLoading = [this](bool loading) {
            // The call is bound to this window, so it is dropped if the window is destroyed before
            // its turn comes.
            QMetaObject::invokeMethod(this, [this, loading] { setLoading(loading); }, Qt::QueuedConnection);
        };
    }
    // Gives the entry list its model before a report can arrive; without one, selectionModel()
    // would be null in modelDidChange.
    showEntries();

    QObject::connect(cacheMenu_, &QComboBox::currentIndexChanged, this, [this](int row) {
        // Menu rows match positions in caches_. With no caches the placeholder is row 0, which the
        // size check turns away.
        if (rebuildingMenu_ || row < 0 || row >= static_cast<int>(caches_.size())) return;
        selectCache(caches_[static_cast<std::size_t>(row)]->id());
    });
    // setDisplayKind sets this menu itself, which brings the signal back here. By then the kind is
    // already stored, so the second call returns at once. The mode menu below works the same way.
    QObject::connect(kindMenu_, &QComboBox::currentIndexChanged, this,
                     [this](int row) { setDisplayKind(static_cast<DisplayKind>(kindMenu_->itemData(row).toInt())); });
    QObject::connect(modeMenu_, &QComboBox::currentIndexChanged, this, [this](int row) {
        setSearchMode(static_cast<CacheViewerSearchMode>(modeMenu_->itemData(row).toInt()));
    });
    QObject::connect(filterField_, &QLineEdit::returnPressed, this, [this] { commitSearchText(); });
    QObject::connect(entryList_, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        auto& list = displayKind_ == DisplayKind::words ? wordsList_ : namesList_;
        // Expansion is kept by group key rather than by index, so that showEntries can restore it
        // after a reload. The status line counts visible rows and so changes too.
        expandedKeys_.insert(list.groupKey(index));
        updateStatus();
    });
    QObject::connect(entryList_, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        auto& list = displayKind_ == DisplayKind::words ? wordsList_ : namesList_;
        expandedKeys_.erase(list.groupKey(index));
        updateStatus();
    });
    QObject::connect(pathList_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const auto row = pathList_->indexAt(at);
        if (!row.isValid()) return;
        // The targets are taken before the menu opens and copied into the actions. exec() runs an
        // event loop in which the path list may change, and row numbers could then mean other
        // files.
        const auto targets = menuTargets(row.row());
        QMenu menu(this);
        menu.addAction(QStringLiteral("Show in File Manager"), this, [this, targets] { showInFileManager(targets); });
        menu.addAction(QStringLiteral("Copy Path"), this, [this, targets] { copyPaths(targets); });
        menu.exec(pathList_->viewport()->mapToGlobal(at));
    });

    auto& center = platform::NotificationCenter::defaultCenter();
    // The callback uses this window's members. The registration is the last member declared and is
    // therefore destroyed first.
    preferencesObserver_ = platform::ObserverRegistration(
        center, center.addObserver(Preferences::DidChangeNotification, nullptr, nullptr, [this](const platform::Notification&) {
            refreshCaches();
            commonUpdate();
        }));
}

CacheSectionModel& CacheViewerWindow::shownModel() {
    return displayKind_ == DisplayKind::words ? static_cast<CacheSectionModel&>(wordsModel_) : fsModel_;
}

// Gives null when nothing is selected or the selected id is no longer among caches_. The callers
// pass that null on to the model.
std::shared_ptr<ContentIndex> CacheViewerWindow::selectedCache() const {
    if (!selectedCacheID_) return nullptr;
    for (const auto& cache : caches_) {
        if (cache->id() == *selectedCacheID_) return cache;
    }
    return nullptr;
}

// Keeps the selected cache while it is still listed, otherwise takes the first one. With A and B
// listed and B selected, losing B selects A and drops the selection, paths and expanded groups
// that belonged to B. Nothing is loaded here, so callers follow up with commonUpdate.
void CacheViewerWindow::refreshCaches() {
    caches_ = ContentIndexManager::shared().indexes();
    const bool listed = selectedCacheID_ && std::any_of(caches_.begin(), caches_.end(), [this](const auto& cache) {
                            return cache->id() == *selectedCacheID_;
                        });
    if (!listed) {
        const auto first = caches_.empty() ? std::nullopt : std::optional<platform::UUID>(caches_.front()->id());
        // Equal at this point means that both are empty: there was no selection and there is still
        // no cache, so nothing has to be cleared.
        if (first != selectedCacheID_) {
            // Stored before the models are reset, because a selection report makes modelDidChange
            // look up the cache by this id.
            selectedCacheID_ = first;
            wordsModel_.setSelectedEntry(std::nullopt);
            wordsModel_.clearPaths();
            fsModel_.setSelectedEntry(std::nullopt);
            fsModel_.clearPaths();
            expandedKeys_.clear();
        }
    }
    rebuildCacheMenu();
}

void CacheViewerWindow::rebuildCacheMenu() {
    // Clearing and refilling the menu changes its current row. Without the flag, the first added
    // item would be taken for a user's choice and would replace the selected cache.
    rebuildingMenu_ = true;
    cacheMenu_->clear();
    for (const auto& cache : caches_) cacheMenu_->addItem(QString::fromStdString(cache->displayName()));
    if (caches_.empty()) cacheMenu_->addItem(QStringLiteral("No caches available"));
    for (std::size_t row = 0; row < caches_.size(); ++row) {
        // An empty selectedCacheID_ equals no id, so the menu then stays on its first row.
        if (caches_[row]->id() == selectedCacheID_) cacheMenu_->setCurrentIndex(static_cast<int>(row));
    }
    rebuildingMenu_ = false;
}

// Loads the shown model alone. The hidden one catches up when setDisplayKind brings it forward and
// calls this again.
void CacheViewerWindow::commonUpdate() {
    auto& model = shownModel();
    const auto cache = selectedCache();
    model.loadEntries(cache);
    model.loadPaths(cache);
}

// Both models are reset, the hidden one too, since its selected entry and paths belong to the
// former index. The id is stored first so that reports sent during the reset already find the new
// cache.
void CacheViewerWindow::selectCache(std::optional<platform::UUID> id) {
    if (id == selectedCacheID_) return;
    selectedCacheID_ = id;
    wordsModel_.setSelectedEntry(std::nullopt);
    wordsModel_.clearPaths();
    fsModel_.setSelectedEntry(std::nullopt);
    fsModel_.clearPaths();
    expandedKeys_.clear();  // a new list starts with its groups collapsed
    rebuildCacheMenu();
    commonUpdate();
}

// The new kind is stored before anything else, because shownModel, showEntries and the menu's
// handler all read it.
void CacheViewerWindow::setDisplayKind(DisplayKind kind) {
    if (kind == displayKind_) return;
    displayKind_ = kind;
    kindMenu_->setCurrentIndex(kind == DisplayKind::words ? 1 : 0);
    expandedKeys_.clear();
    showEntries();
    commonUpdate();
    // Filter changes go to the shown model alone, so this one may still hold an older text or
    // mode.
    shownModel().applyFilter(committedSearchText_, searchMode_);
}

void CacheViewerWindow::setSearchMode(CacheViewerSearchMode mode) {
    if (mode == searchMode_) return;
    searchMode_ = mode;
    modeMenu_->setCurrentIndex(mode == CacheViewerSearchMode::includes ? 0 : 1);
    // Uses the last text confirmed with Return, not what is being typed in the field.
    shownModel().applyFilter(committedSearchText_, searchMode_);
}

void CacheViewerWindow::commitSearchText() {
    const std::string text = filterField_->text().toStdString();
    if (text == committedSearchText_) return;
    committedSearchText_ = text;
    shownModel().applyFilter(committedSearchText_, searchMode_);
}

// Counts loads that overlap: after two starts and one end the count is 1 and the bar stays
// visible. The lower bound keeps a surplus end from hiding a later load.
void CacheViewerWindow::setLoading(bool loading) {
    loadingCount_ = loading ? loadingCount_ + 1 : std::max(0, loadingCount_ - 1);
    progress_->setVisible(loadingCount_ > 0);
}

// Rebuilds the entry list from the shown model, then restores what the reload loses: first the
// expanded groups, then the selected row. Called after a filter change or a switch of kind.
void CacheViewerWindow::showEntries() {
    const bool words = displayKind_ == DisplayKind::words;
    auto& list = words ? wordsList_ : namesList_;
    list.reload();
    // setModel gives the view a new selection model, so the connection has to be made again for
    // each switch. Reloading the same list keeps the existing one, and connecting again would
    // handle a click twice.
    if (entryList_->model() != &list) {
        entryList_->setModel(&list);
        QObject::connect(entryList_->selectionModel(), &QItemSelectionModel::currentChanged, this,
                         [this](const QModelIndex& current) {
                             auto& shownList = displayKind_ == DisplayKind::words ? wordsList_ : namesList_;
                             const auto entry = shownList.entryAt(current);
                             // An index without an entry leaves the model's selection as it is.
                             if (!entry) return;
                             // One turn later, not while the list is being updated.
                             QMetaObject::invokeMethod(
                                 this, [this, entry] { shownModel().setSelectedEntry(entry); }, Qt::QueuedConnection);
                         });
    }
    listTitle_->setText(words ? QStringLiteral("Words") : QStringLiteral("Files/Folders"));
    entryList_->setRootIsDecorated(list.isGrouped());
    for (const auto& key : expandedKeys_) {
        const auto group = list.groupIndex(key);
        // This can fire the expanded handler, which inserts into the set being walked. std::set
        // keeps its iterators valid through inserts; a container that does not could not be used
        // here.
        if (group.isValid()) entryList_->setExpanded(group, true);
    }
    if (const auto& selected = shownModel().selectedEntry()) {
        const auto row = list.indexOf(*selected);
        if (row.isValid()) {
            // Restoring the row must not look like a new choice by the user, which would set the
            // entry again.
            const QSignalBlocker quiet(entryList_->selectionModel());
            entryList_->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
        }
    }
    pathsList_.setItems(shownModel().selectedEntry() ? shownModel().paths() : std::vector<FSPathItem>{});
    updateStatus();
}

// Reports from the hidden model are dropped. Nothing is lost, since setDisplayKind rebuilds the
// list and loads again when that model is shown.
void CacheViewerWindow::modelDidChange(CacheSectionModel& model, CacheSectionModel::Change change) {
    if (&model != &shownModel()) return;
    switch (change) {
        case CacheSectionModel::Change::filtered: {
            // A selected entry the filter leaves out is deselected, and its paths go.
            const auto& selected = model.selectedEntry();
            const auto& filtered = model.filteredEntries();
            if (selected && std::find(filtered.begin(), filtered.end(), *selected) == filtered.end()) {
                // `selected` refers to the model's own value, so it must not be read after this
                // reset.
                model.setSelectedEntry(std::nullopt);
                model.clearPaths();
            }
            showEntries();
            break;
        }
        case CacheSectionModel::Change::selection:
            // Asks for the new entry's paths, then shows what the model holds at this moment. A
            // later Change::paths report fills the list again.
            model.loadPaths(selectedCache());
            if (!model.selectedEntry()) {
                const QSignalBlocker quiet(entryList_->selectionModel());
                entryList_->selectionModel()->clear();
            }
            pathsList_.setItems(model.selectedEntry() ? model.paths() : std::vector<FSPathItem>{});
            updateStatus();
            break;
        case CacheSectionModel::Change::paths:
            pathsList_.setItems(model.selectedEntry() ? model.paths() : std::vector<FSPathItem>{});
            updateStatus();
            break;
        case CacheSectionModel::Change::entries:
            // The rows themselves wait for Change::filtered; here the totals are brought up to
            // date.
            updateStatus();
            break;
    }
}

// Reads for example "Shown: 12 of 3,400 • Paths: 5" in an English locale. The first number depends
// on which groups are expanded, the second counts the entries before filtering.
std::string CacheViewerWindow::statusText() const {
    const bool words = displayKind_ == DisplayKind::words;
    const auto& model = words ? static_cast<const CacheSectionModel&>(wordsModel_) : fsModel_;
    const auto& list = words ? wordsList_ : namesList_;
    const QLocale locale;
    const auto number = [&locale](std::size_t value) { return locale.toString(static_cast<qulonglong>(value)); };
    return (QStringLiteral("Shown: ") + number(list.visibleCount(expandedKeys_)) + QStringLiteral(" of ") +
            number(model.entries().size()) + QStringLiteral(" \u2022 Paths: ") + number(model.paths().size()))
        .toStdString();
}

void CacheViewerWindow::updateStatus() { statusLine_->setText(QString::fromStdString(statusText())); }

std::vector<FSPathItem> CacheViewerWindow::menuTargets(int row) const {
    const auto& items = pathsList_.items();
    std::vector<FSPathItem> targets;
    if (row < 0 || row >= static_cast<int>(items.size())) return targets;
    // The selection only holds rows of the current list (a new list clears it).
    const auto selected = pathList_->selectionModel()->selectedRows();
    // With rows 5 and 2 selected, a menu opened on row 2 gives rows 2 and 5, while one opened on
    // row 7 gives row 7 alone and leaves the selection untouched.
    const bool rowSelected = std::any_of(selected.begin(), selected.end(), [row](const auto& index) { return index.row() == row; });
    if (!rowSelected) return {items[static_cast<std::size_t>(row)]};
    std::vector<int> rows;
    for (const auto& index : selected) rows.push_back(index.row());
    // The selection lists its rows in no promised order; sorting makes the result follow the list
    // from top to bottom.
    std::sort(rows.begin(), rows.end());
    for (const int selectedRow : rows) {
        if (selectedRow < static_cast<int>(items.size())) targets.push_back(items[static_cast<std::size_t>(selectedRow)]);
    }
    return targets;
}

void CacheViewerWindow::showInFileManager(const std::vector<FSPathItem>& targets) const {
    std::vector<platform::URL> urls;
    for (const auto& target : targets) urls.push_back(platform::URL::fileURL(target.url.string(), target.isDirectory));
    // Without targets neither the file manager nor the failure alert is involved.
    if (urls.empty()) return;
    platform::revealInFileManager(urls, platform::revealFailureAlert(window()));
}

void CacheViewerWindow::copyPaths(const std::vector<FSPathItem>& targets) const {
    QStringList paths;
    for (const auto& target : targets) paths << QString::fromStdString(target.url.string());
    // One path per line, with no line break after the last.
    QApplication::clipboard()->setText(paths.join('\n'));
}

}  // namespace corvix
