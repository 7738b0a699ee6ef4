/*
 * Builds the search location box and remembers what the user chose in it. A rebuild first reads
 * the volumes on a background queue, then applyRebuild() recreates the entries on the GUI thread
 * and restores the selection from the remembered location or the stored titles. A pick goes
 * through userPicked(), which records it in the preferences and requests a search after a delay,
 * or opens the folder chooser or the groups. Item i of the box and locations_[i] belong together,
 * so code that adds or removes an item has to do the same to locations_.
 */
#include "Corvix/querywindow/LocationPopupController.h"

#include "Corvix/Language/UnicodeText.h"
#include "Corvix/core/CommonExtensions.h"
#include "Corvix/core/GCDAdditions.h"
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/core/Security.h"
#include "Corvix/core/VolumeURLs.h"
#include "Corvix/core/DiskInfo.h"
#include "Corvix/core/FSUtilities.h"
#include "Corvix/querywindow/ShellWindowOpeners.h"
#include "Corvix/search/LocationPopupEntries.h"
#include "Corvix/stores/GroupStore.h"
#include "Corvix/stores/RecentItems.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/ui/FileDropTable.h"

#include <QAbstractItemView>
#include <QDir>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QShortcut>
#include <QStandardItemModel>
#include <QStyledItemDelegate>

#include <algorithm>
#include <filesystem>
#include <unicode/coll.h>
#include <unicode/unistr.h>

namespace corvix {

namespace {

struct Preset {
    SearchLocationURLSet set;
    const char* title;
    const char* icon;
};
// The row number is also the index in the box. prepPresets() refreshes these entries in place
// instead of removing them.
constexpr Preset kPresets[LocationPopupController::kPresetCount] = {
    {SearchLocationURLSet::home, "in home", "user-home"},
    {SearchLocationURLSet::macDisks, "on this computer", "computer"},
    {SearchLocationURLSet::localDisks, "on local disks", "drive-harddisk"},
    {SearchLocationURLSet::external, "on external disks", "drive-removable-media"},
    {SearchLocationURLSet::networkDisks, "on network disks", "network-server"},
    {SearchLocationURLSet::backups, "in backups", "drive-multidisk"},
};

// Recognises a cloud folder by the beginning of its name; title is what the popup shows,
// locationName what the SearchLocation is given.
struct CloudStorageFolder {
    const char* prefix;
    const char* title;
    const char* locationName;  // nullptr: the prefix in lower case
    const char* icon;
};
constexpr CloudStorageFolder kCloudServices[] = {
    {"iCloud", "iCloud Drive", "iclouddrive", "folder-cloud"},
    {"GoogleDrive", "Google Drive", "googledrive", "folder-google-drive"},
    {"OneDrive", "OneDrive", nullptr, "folder-onedrive"},
    {"Dropbox", "Dropbox", nullptr, "folder-dropbox"},
};

// Letter case counts and the first match wins: "OneDrive - Work" finds the OneDrive row,
// "onedrive" finds none. The pointer leads into the constant table, so it stays valid.
const CloudStorageFolder* cloudServiceFor(const std::string& displayName) {
    for (const auto& service : kCloudServices) {
        if (displayName.starts_with(service.prefix)) return &service;
    }
    return nullptr;
}

// "/mnt/data/" gives "data". The root stays "/", since cutting at its slash would leave nothing.
std::string lastComponent(const std::string& path) {
    if (path == "/") return path;
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const auto slash = trimmed.find_last_of('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// Code-point order of the NFC forms: the same folders always sort alike,
// whatever the locale.
std::string plainKey(const std::string& text) { return normalizedNFC(text); }

// Stable, so folders with equal last components keep the order they came in.
void sortByPlainLastComponent(std::vector<platform::URL>& urls) {
    std::stable_sort(urls.begin(), urls.end(), [](const platform::URL& a, const platform::URL& b) {
        return plainKey(lastComponent(a.path())) < plainKey(lastComponent(b.path()));
    });
}

// Paints an entry's state text in grey after its title.
class StateTextDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The base class draws icon and title, then the state text starts behind them. With a 16 pixel
    // icon and a 100 pixel title it begins 124 pixels from the left edge (16 + 8 + 100).
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        const QString state = index.data(LocationPopupController::kStateTextRole).toString();
        if (state.isEmpty()) return;
        QStyleOptionViewItem opt = option;
        // Fills in opt.text, the title measured on the next line.
        initStyleOption(&opt, index);
        const int titleWidth = opt.fontMetrics.horizontalAdvance(opt.text);
        QRect area = opt.rect;
        area.setLeft(area.left() + opt.decorationSize.width() + 8 + titleWidth);
        // The grey pen must not carry over to whatever is painted next.
        painter->save();
        painter->setPen(opt.palette.color(QPalette::Disabled, QPalette::Text));
        painter->drawText(area, Qt::AlignVCenter | Qt::AlignLeft, state);
        painter->restore();
    }
    // Adds the room paint() uses after the title, the same 8 pixels included, so the state text is
    // not cut off.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const QString state = index.data(LocationPopupController::kStateTextRole).toString();
        if (!state.isEmpty()) size.rwidth() += option.fontMetrics.horizontalAdvance(state) + 8;
        return size;
    }
};

}  // namespace

LocationPopupController::LocationPopupController(QWidget* parent)
    : QComboBox(parent), volumeLookups_(std::make_unique<platform::OperationQueue>("LocationPopup volumes", 1)) {
    setObjectName("searchLocationPopup");
    setAccessibleName("searchLocationPopup");
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    setItemDelegate(new StateTextDelegate(this));
    // Placeholders from the last run show the remembered title at once.
    prepPresets();
    // The stored titles are used only when all of them are strings. A placeholder gets an empty
    // location, so userPicked() ignores it until a rebuild puts a real entry there.
    if (const auto stored = Preferences::defaults().arrayForKey(kContentsKey)) {
        const bool allStrings =
            std::all_of(stored->begin(), stored->end(), [](const auto& value) { return value.template get<std::string>(); });
        if (allStrings) {
            for (const auto& value : *stored) {
                addItem(QString::fromStdString(*value.template get<std::string>()));
                locations_.emplace_back(std::nullopt);
            }
        }
    }
    // When the remembered title belongs to a placeholder, lastSearchLocation_ stays empty and the
    // first rebuild looks the entry up by title again.
    restoreFromPreferences();
    // This signal comes from user choices only. setCurrentIndex() does not send it, so the
    // shortcuts call userPicked() themselves.
    connect(this, QOverload<int>::of(&QComboBox::activated), this, [this](int index) { userPicked(index); });

    auto* choose = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), this);
    choose->setContext(Qt::WindowShortcut);
    connect(choose, &QShortcut::activated, this, [this] {
        // A negative index stands for no such entry in the box.
        if (chooseIndex_ < 0) return;
        setCurrentIndex(chooseIndex_);
        userPicked(chooseIndex_);
    });

    // Becomes null when the popup is destroyed, so a notification or a delayed block arriving
    // later does nothing.
    QPointer<LocationPopupController> self(this);
    auto& center = platform::NotificationCenter::defaultCenter();
    const auto groups = center.addObserver(GroupStore::WillChange, nullptr, &platform::OperationQueue::main(),
                                           [self](const platform::Notification&) {
                                               // The store tells before it changes: rebuild on a later turn.
                                               GCDAdditions::performBlockAfterTinyDelay([self] {
                                                   if (self) self->rebuildSearchLocationPopup();
                                               });
                                           });
    groupsObserver_ = platform::ObserverRegistration(center, groups);
    const auto disks = center.addObserver(DiskInfoManager::kRebuildLocationPopupNotification, nullptr,
                                          &platform::OperationQueue::main(), [self](const platform::Notification&) {
                                              if (self) self->rebuildSearchLocationPopup();
                                          });
    disksObserver_ = platform::ObserverRegistration(center, disks);
    // Only queues the work: the constructor returns with presets and placeholders, and the full
    // list follows on a later turn.
    rebuildSearchLocationPopup();
}

LocationPopupController::~LocationPopupController() {
    // A look-up still running must not hand its result to a popup that is gone.
    volumeLookups_->cancelAllOperations();
    // This blocks the GUI thread for as long as a look-up already running still needs.
    volumeLookups_->waitUntilAllOperationsAreFinished();
}

// ---- Entries

const std::optional<SearchLocation>& LocationPopupController::locationAt(int index) const {
    // An index outside the list, such as -1 for no selection, gets a reference to this empty
    // value, so callers need no range check of their own.
    static const std::optional<SearchLocation> none;
    if (index < 0 || std::size_t(index) >= locations_.size()) return none;
    return locations_[std::size_t(index)];
}

// Cuts the box back to its presets, or adds them on the first call. Their locations are made anew
// each time, since the disks a preset covers may have changed; titles and icons stay.
void LocationPopupController::prepPresets() {
    while (count() > kPresetCount) removeItem(kPresetCount);
    // On the first call the box is still empty, so the list is cut to nothing and addPlace() fills
    // it in step with the items.
    locations_.resize(std::size_t(std::min(count(), kPresetCount)));
    for (int index = 0; index < kPresetCount; ++index) {
        const auto& preset = kPresets[index];
        SearchLocation location(preset.set, locationName(preset.set));
        if (index < count()) {
            locations_[std::size_t(index)] = std::move(location);
        } else {
            addPlace(preset.title, std::move(location), preset.icon);
        }
    }
}

// Appends an item and its location together, which keeps both lists in step. The state text goes
// into a role of its own, so itemText() stays the bare title that the stored selection is compared
// with.
void LocationPopupController::addPlace(const QString& title, SearchLocation location, const QString& iconName,
                                       const QString& stateText) {
    addItem(title);
    const int index = count() - 1;
    if (!iconName.isEmpty()) setItemIcon(index, QIcon::fromTheme(iconName, QIcon::fromTheme("folder")));
    if (!stateText.isEmpty()) setItemData(index, stateText, kStateTextRole);
    locations_.emplace_back(std::move(location));
}

void LocationPopupController::addSeparator() {
    // Empty sections (no indexes, no groups) would leave separators in a row.
    if (count() > 0 && itemData(count() - 1, Qt::AccessibleDescriptionRole).toString() == "separator") return;
    insertSeparator(count());
    locations_.emplace_back(std::nullopt);
}

// Gives the popup title and, when asked, the name for the SearchLocation. "OneDrive - Work" gets
// the title "OneDrive" and the name "onedrive"; "my.project" gets the title "my project" but keeps
// "my.project" as its name.
std::string LocationPopupController::singleFolderTitle(const std::string& displayName, std::string* locationName) {
    if (const auto* service = cloudServiceFor(displayName)) {
        if (locationName) {
            std::string name = service->locationName ? service->locationName : service->prefix;
            if (!service->locationName) std::transform(name.begin(), name.end(), name.begin(), ::tolower);
            *locationName = name;
        }
        return service->title;
    }
    if (locationName) *locationName = displayName;
    QString title = QString::fromStdString(displayName);
    title.replace('.', ' ');
    title = title.trimmed();
    // Counted in characters a reader sees, so a long name is never cut inside one.
    const auto graphemes = title.toStdU32String();
    // A title of 32 code points stays whole; from 33 on, the first 32 are kept and an ellipsis is
    // added, so the result is never longer than 33.
    if (graphemes.size() >= 33) title = QString::fromStdU32String(graphemes.substr(0, 32)) + QChar(0x2026);
    return title.toStdString();
}

// Returns the first entry whose leading folder target is this folder, or -1. Separators and
// command entries have no location and are passed over.
int LocationPopupController::menuItemForURL(const platform::URL& folder) const {
    for (std::size_t index = 0; index < locations_.size(); ++index) {
        const auto& location = locations_[index];
        if (!location) continue;
        for (const auto& target : location->allTargets()) {
            const auto* url = target.folderURL();
            if (!url) continue;
            if (*url == folder) return int(index);
            break;  // only the first folder target counts
        }
    }
    return -1;
}

// A folder already listed, for example as a volume, is not added again. The section that offers a
// folder first keeps it, so the order of the calls in applyRebuild() decides where it appears.
void LocationPopupController::addURLToSearchLocationPopup(const platform::URL& folder) {
    if (menuItemForURL(folder) >= 0) return;
    std::string name;
    const std::string title = singleFolderTitle(displayName(folder), &name);
    const auto* service = cloudServiceFor(displayName(folder));
    addPlace(QString::fromStdString(title), SearchLocation(std::vector<platform::URL>{folder}, name),
             service ? service->icon : "folder");
}

void LocationPopupController::addCloudStorage() {
    // Linux keeps no common folder for cloud storage: the services' clients sync
    // into folders of the home folder named after them.
    std::error_code error;
    std::vector<platform::URL> folders;
    // If the home folder cannot be opened, error is set and the loop runs over nothing.
    for (const auto& item : std::filesystem::directory_iterator(FSUtilities::userHomeDirectory(), error)) {
        const auto name = item.path().filename().string();
        if (name.starts_with('.') || !cloudServiceFor(name)) continue;
        std::error_code ignored;
        if (!item.is_directory(ignored)) continue;
        folders.push_back(platform::URL::fileURL(item.path().string(), true));
    }
    // A directory is read in no fixed order; sorting keeps the entries in the same places from one
    // rebuild to the next.
    sortByPlainLastComponent(folders);
    for (const auto& folder : folders) addURLToSearchLocationPopup(folder);
}

// Names one folder for the whole set. The sort is descending, so it is the name that collates
// last: Alpha, Music and Work give "Work, etc. (3 places)".
std::string LocationPopupController::displayNameForURLS(const std::vector<platform::URL>& urls) {
    const std::string count = std::to_string(urls.size());
    if (urls.empty()) return count + " places";
    auto sorted = urls;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(status));
    std::stable_sort(sorted.begin(), sorted.end(), [&](const platform::URL& a, const platform::URL& b) -> bool {
        const auto left = icu::UnicodeString::fromUTF8(lastComponent(a.path()));
        const auto right = icu::UnicodeString::fromUTF8(lastComponent(b.path()));
        // Without a collator the names are compared unit by unit, in the same descending
        // direction.
        if (!collator) return left > right;
        UErrorCode compareStatus = U_ZERO_ERROR;
        return bool(collator->compare(left, right, compareStatus) == UCOL_GREATER);
    });
    return lastComponent(sorted.front().path()) + ", etc. (" + count + " places)";
}

// A single custom folder becomes an ordinary folder entry, or none if it is already listed.
// Several become one joint entry that covers them all.
void LocationPopupController::addCustomLocations() {
    if (customAddedLocations_.empty()) return;
    if (customAddedLocations_.size() == 1) {
        addURLToSearchLocationPopup(customAddedLocations_.front());
        return;
    }
    addPlace(QString::fromStdString(displayNameForURLS(customAddedLocations_)),
             SearchLocation(customAddedLocations_), "folder");
}

void LocationPopupController::addRecentLocations() {
    // Linux file managers publish no list of their open windows: only the
    // stored recent folders are offered.
    std::vector<platform::URL> folders;
    const RecentLocations recent;
    for (const auto& folder : recent.contents()) {
        if (std::find(folders.begin(), folders.end(), folder) != folders.end()) continue;
        std::error_code error;
        // A folder that was deleted or whose disk is not mounted is left out of the popup; the
        // stored list itself is not changed here.
        if (!std::filesystem::exists(folder.path(), error)) continue;
        folders.push_back(folder);
    }
    sortByPlainLastComponent(folders);
    for (const auto& folder : folders) addURLToSearchLocationPopup(folder);
}

// ---- Rebuilds

void LocationPopupController::rebuildSearchLocationPopup(std::optional<SearchLocation> select) {
    QPointer<LocationPopupController> self(this);
    // Shared so that both queued blocks can carry the location without copying it.
    auto selected = std::make_shared<std::optional<SearchLocation>>(std::move(select));
    volumeLookups_->addOperation([self, selected] {
        // Reads the mount table and the volumes' labels, which may stall on a
        // sleeping network disk; the entries themselves are made on the GUI thread.
        (void)SearchLocation(SearchLocationURLSet::allDisks);
        // The popup pointer is tested only in this block, on the main queue, because the worker
        // may not touch the widget.
        platform::OperationQueue::main().addOperation([self, selected] {
            if (self) self->applyRebuild(*selected);
        });
    });
}

// Recreates what lies below the presets in a fixed order: volumes, cloud folders, cached indexes,
// groups, custom and recent folders, then the chooser entry. A location passed in is selected and
// recorded; without one the former selection is looked up again.
void LocationPopupController::applyRebuild(const std::optional<SearchLocation>& select) {
    // While this is set userPicked() returns at once, so a half-built list is never searched or
    // recorded.
    rebuilding_ = true;
    // Read before prepPresets(), which removes entries and can thereby move the selection.
    const int wasSelected = currentIndex();
    // The old shortcuts hold indexes of the former build, which may belong to other entries now.
    for (auto* shortcut : volumeShortcuts_) delete shortcut;
    volumeShortcuts_.clear();
    prepPresets();
    addSeparator();
    QPointer<LocationPopupController> self(this);
    for (auto& entry : volumeEntries()) {
        // The position addPlace() is about to fill; the shortcut below captures it.
        const int index = count();
        addPlace(QString::fromStdString(entry.title), std::move(entry.location), QString::fromStdString(entry.iconName),
                 QString::fromStdString(entry.stateText));
        if (entry.shortcutDigit) {
            // Qt's digit keys follow one another from Key_0, so digit 3 gives Ctrl+3.
            auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | (Qt::Key_0 + *entry.shortcutDigit)), this);
            shortcut->setContext(Qt::WindowShortcut);
            connect(shortcut, &QShortcut::activated, this, [this, index] {
                setCurrentIndex(index);
                userPicked(index);
            });
            volumeShortcuts_.push_back(shortcut);
        }
    }
    addCloudStorage();
    addSeparator();
    const auto indexes = cachedLocationEntries();
    // Taken by copy because the location is moved out of it.
    for (auto entry : indexes) {
        addPlace(QString::fromStdString(entry.title), std::move(entry.location), QString::fromStdString(entry.iconName),
                 QString::fromStdString(entry.stateText));
    }
    if (!indexes.empty()) addSeparator();
    for (const auto& group : GroupStore::defaultStore().menuItems()) {
        addPlace(QString::fromStdString(group.title), group.location, "folder-saved-search");
    }
    // The entry exists only when the shell has installed a way to show groups. Otherwise -1
    // remains, which no pick can equal, since userPicked() turns negative indexes away.
    editGroupsIndex_ = -1;
    if (ShellWindowOpeners::shared().showGroups) {
        editGroupsIndex_ = count();
        addItem(kEditGroupsTitle);
        locations_.emplace_back(std::nullopt);
    }
    addSeparator();
    addCustomLocations();
    addRecentLocations();
    addSeparator();
    // Its location is empty like a separator's, so userPicked() and Ctrl+L recognise the entry by
    // this index.
    chooseIndex_ = count();
    addItem(kChooseTitle);
    locations_.emplace_back(std::nullopt);
    setItemData(chooseIndex_, "Ctrl+L", Qt::ToolTipRole);

    // Removing entries moved the selection; start from where it stood.
    setCurrentIndex(std::clamp(wasSelected, 0, count() - 1));
    if (!select) {
        restoreFromPreferences();
    } else {
        const int index = indexWithTargets(*select);
        if (index >= 0) setCurrentIndex(index);
        recordSelection();
    }
    saveContents();
    rebuilding_ = false;
    ++completedRebuilds_;
}

// The first equal location wins. Presets that cover no volumes are equal to each other, which is
// why restoreFromPreferences() tries the title before it comes here.
int LocationPopupController::indexWithTargets(const SearchLocation& location) const {
    for (std::size_t index = 0; index < locations_.size(); ++index) {
        if (locations_[index] && *locations_[index] == location) return int(index);
    }
    return -1;
}

// Stores the titles the next popup shows as placeholders; the presets are left out, as
// prepPresets() supplies them. Entries A, separator, B, separator, "Choose..." are stored as A, an
// empty string and B.
void LocationPopupController::saveContents() {
    platform::PropertyValue::Array titles;
    for (int index = kPresetCount; index < count(); ++index) titles.emplace_back(itemText(index).toStdString());
    // The last separator and "Choose..." are made anew by every popup.
    if (titles.size() > 2) titles.resize(titles.size() - 2);
    Preferences::defaults().set(kContentsKey, std::move(titles));
}

// ---- Selection

std::optional<SearchLocation> LocationPopupController::locationFromPopupIndex() const {
    return locationAt(currentIndex());
}

std::string LocationPopupController::lastSearchlocationPopupSelectedItemName() {
    return Preferences::defaults().stringForKey(kLastSelectedKey).value_or("");
}

// Empty when the selected entry has no location, as with a separator or a placeholder.
std::string LocationPopupController::selectedLocationName() const {
    const auto location = locationFromPopupIndex();
    return location ? location->locationName() : std::string();
}

// Compares in lower case and takes the first match. The selection is recorded in either case:
// without a match the current entry stays, is recorded again, and the result is false.
bool LocationPopupController::setLocation(const std::string& name) {
    const QString wanted = QString::fromStdString(name).toLower();
    bool found = false;
    for (std::size_t index = 0; index < locations_.size(); ++index) {
        const auto& location = locations_[index];
        if (location && QString::fromStdString(location->locationName()).toLower() == wanted) {
            setCurrentIndex(int(index));
            found = true;
            break;
        }
    }
    recordSelection();
    return found;
}

// Changes the stored folders only; the box follows at the next rebuild. The folders also join the
// recent ones, so they can still be offered after another custom set replaces this one.
void LocationPopupController::setCustomAddedLocations(std::vector<platform::URL> folders) {
    customAddedLocations_ = std::move(folders);
    RecentLocations recent;
    for (const auto& folder : customAddedLocations_) recent.bringToFront(folder, true);
}

// The folders have to be stored first, because the rebuild makes its custom entry from them and
// then selects it.
void LocationPopupController::setCustomLocations(const std::vector<platform::URL>& folders) {
    setCustomAddedLocations(folders);
    rebuildSearchLocationPopup(SearchLocation(folders));
}

// The whole title must match, letter case included. A miss leaves the selection as it was, so the
// caller can try another title.
bool LocationPopupController::selectTitle(const std::string& title) {
    const int index = findText(QString::fromStdString(title), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) return false;
    setCurrentIndex(index);
    return true;
}

// Looks first for the location remembered in this object, then for the last stored title, then for
// the one before it. With no stored title the box keeps the entry it has.
void LocationPopupController::restoreFromPreferences() {
    auto& defaults = Preferences::defaults();
    const auto name = defaults.stringForKey(kLastSelectedKey);
    if (!name) return;
    if (lastSearchLocation_) {
        // Presets over no volumes at all (no network disks, no backups) have equal
        // empty targets: the remembered title tells which of them was chosen.
        int index = findText(lastSearchTitle_, Qt::MatchExactly | Qt::MatchCaseSensitive);
        // A matching title is not enough, since another entry may carry it now. If the location
        // differs too, the targets decide.
        if (index < 0 || !locationAt(index) || !(*locationAt(index) == *lastSearchLocation_)) {
            index = indexWithTargets(*lastSearchLocation_);
        }
        if (index >= 0) {
            setCurrentIndex(index);
            // Only the index is renewed, as the same place may sit in another row after a rebuild.
            lastSearchPopupItem_ = index;
            return;
        }
    }
    if (!selectTitle(*name)) {
        const auto previous = defaults.stringForKey(kPreviousSelectedKey);
        if (!previous) return;
        if (!selectTitle(*previous)) {
            // No file manager tells its open windows here: the fallback is the
            // entry the user last picked.
            if (defaults.boolForKey(kWasFileManagerSelectionKey)) {
                if (count() > kPresetCount) setCurrentIndex(kPresetCount);
            } else if (const auto builtIn = defaults.stringForKey(kLastBuiltInKey)) {
                selectTitle(*builtIn);
            }
        }
    }
    lastSearchPopupItem_ = currentIndex();
    updateLastSearchLocation();
}

// Copies the location and title out of the box, because after a rebuild the same index can mean
// another entry.
void LocationPopupController::updateLastSearchLocation() {
    lastSearchLocation_ = locationAt(lastSearchPopupItem_);
    lastSearchTitle_ = lastSearchPopupItem_ >= 0 ? itemText(lastSearchPopupItem_) : QString();
}

// Makes the current entry the remembered one and moves the former title down a step: with "in
// home" stored, selecting "in backups" stores "in home" as previous and "in backups" as last.
void LocationPopupController::recordSelection() {
    lastSearchPopupItem_ = currentIndex();
    updateLastSearchLocation();
    auto& defaults = Preferences::defaults();
    const auto previous = defaults.stringForKey(kLastSelectedKey);
    // An empty title is not moved down, so the previous key keeps the last real one.
    if (previous && !previous->empty()) defaults.set(kPreviousSelectedKey, *previous);
    defaults.set(kLastSelectedKey, currentIndex() >= 0 ? currentText().toStdString() : std::string());
    if (const auto& location = locationAt(lastSearchPopupItem_)) {
        const auto folders = location->locationURLs();
        // An entry that covers no folders leaves the former path in place.
        if (!folders.empty()) defaults.set(kLastPathKey, folders.front().path());
    }
}

// Handles a choice made in the list or by a shortcut. The box has to show this index already,
// since recordSelection() reads currentIndex() and not the argument.
void LocationPopupController::userPicked(int index) {
    if (rebuilding_ || index < 0 || index >= count()) return;
    if (index == chooseIndex_) {
        chooseLocation();
        return;
    }
    if (index == editGroupsIndex_) {
        showGroups();
        return;
    }
    // Separators and placeholders end here, with nothing recorded and no search.
    if (!locationAt(index)) return;
    // Read before recordSelection() overwrites it. Picking the same entry again is recorded but
    // starts no new search.
    const int former = lastSearchPopupItem_;
    auto& defaults = Preferences::defaults();
    defaults.set(kWasFileManagerSelectionKey, false);
    defaults.set(kLastBuiltInKey, itemText(index).toStdString());
    recordSelection();
    const auto folders = locationAt(index)->locationURLs();
    if (!folders.empty()) RecentLocations().bringToFront(folders.front(), true);
    if (index == former) return;
    // The block holds the callback weakly, so once its owner has let go of it the delayed request
    // does nothing; an empty callback is skipped as well.
    GCDAdditions::perform(kSearchDelay, std::nullopt, [request = std::weak_ptr(performSearch_)] {
        const auto search = request.lock();
        if (search && *search) (*search)();
    });
}

void LocationPopupController::showGroups() {
    // The entry is a command and not a place, so the former selection is put back before the
    // groups are shown.
    setCurrentIndex(lastSearchPopupItem_);
    if (const auto& show = ShellWindowOpeners::shared().showGroups) show();
}

// ---- Choosing folders

bool LocationPopupController::chooseLocation(bool addSearchAllTypesCheck) {
    std::optional<platform::ChooserCheckBox> allTypes;
    if (addSearchAllTypesCheck) {
        allTypes = platform::ChooserCheckBox{kSearchAllFileTypesTitle,
                                             Preferences::defaults().boolForKey(kSearchAllFileTypesKey),
                                             [](bool checked) { Preferences::defaults().set(kSearchAllFileTypesKey, checked); }};
    }
    // Points into allTypes, which therefore has to live until the chooser has returned.
    const platform::ChooserCheckBox* box = allTypes ? &*allTypes : nullptr;
    // The popup shows "Choose..." until the chooser answers; the rebuild after a
    // cancel puts the former entry back.
    const auto paths = folderChooser ? folderChooser(box)
                                     : platform::chooseItems(window(), "Choose", platform::ChooserMode::folders, true, true, box);
    // No paths means the user cancelled; nothing is recorded then.
    if (paths.empty()) {
        setCurrentIndex(lastSearchPopupItem_);
        rebuildSearchLocationPopup();
        return false;
    }
    return takeChosenFolders(paths);
}

// Returns true once a rebuild with the new folders is requested. That rebuild runs later, so the
// box may still show its old entries when the caller goes on.
bool LocationPopupController::takeChosenFolders(const std::vector<std::string>& paths) {
    std::vector<platform::URL> folders;
    for (const auto& path : paths) folders.push_back(platform::URL::fileURL(path, true));
    if (folders.empty()) {
        setCurrentIndex(lastSearchPopupItem_);
        return false;
    }
    // Remembered, so that a search there later checks it can still be read.
    Security::shared().addScopedURLsSuppliedByOpenPanel(folders);
    // One whole disk among the folders turns down the entire choice, the other folders included.
    const bool wholeDisk = std::any_of(folders.begin(), folders.end(), [](const auto& url) { return isDiskURL(url); });
    if (wholeDisk) {
        setCurrentIndex(lastSearchPopupItem_);
        auto* alert = new QMessageBox(QMessageBox::NoIcon, "Quorvel", kWholeDiskMessage, QMessageBox::Ok, window());
        alert->setObjectName("wholeDiskAlert");
        alert->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<LocationPopupController> self(this);
        connect(alert, &QMessageBox::finished, this, [self] {
            if (self) self->rebuildSearchLocationPopup();
        });
        // Does not wait for the answer: false is returned while the message is still open, and the
        // rebuild follows when it is closed.
        alert->open();
        return false;
    }
    for (const auto& folder : folders) {
        // One hidden folder is enough, so the callback runs at most once for a choice.
        if (FSUtilities::shared().isHidden(folder.path())) {
            if (searchInsideSystemAndApps_) searchInsideSystemAndApps_();
            break;
        }
    }
    if (folders.size() == 1) {
        // Stored before the rebuild, whose recent section then lists the folder if no earlier
        // section has it, so that it can be selected.
        RecentLocations().bringToFront(folders.front(), true);
        rebuildSearchLocationPopup(SearchLocation(folders));
    } else {
        setCustomLocations(folders);
    }
    return true;
}

}  // namespace corvix
