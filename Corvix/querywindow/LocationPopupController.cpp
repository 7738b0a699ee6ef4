#include "Corvix/querywindow/LocationPopupController.h"

#include "Corvix/core/GCDAdditions.h"
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/stores/GroupStore.h"
#include "platform/foundation/OperationQueue.h"

#include <QFileDialog>
#include <QPointer>

namespace corvix {

namespace {

struct Preset {
    SearchLocationURLSet set;
    const char* title;
};
constexpr Preset kPresets[] = {
    {SearchLocationURLSet::home, "in home"},
    {SearchLocationURLSet::macDisks, "on this computer"},
    {SearchLocationURLSet::localDisks, "on local disks"},
    {SearchLocationURLSet::external, "on external disks"},
    {SearchLocationURLSet::networkDisks, "on network disks"},
    {SearchLocationURLSet::backups, "in backups"},
};

std::string lastComponent(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos || slash + 1 == path.size() ? path : path.substr(slash + 1);
}

}  // namespace

LocationPopupController::LocationPopupController(QWidget* parent) : QComboBox(parent) {
    setObjectName("searchLocationPopup");
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    rebuild();
    restoreSelection();
    connect(this, QOverload<int>::of(&QComboBox::activated), this, [this](int index) { userPicked(index); });
    QPointer<LocationPopupController> self(this);
    const auto id = platform::NotificationCenter::defaultCenter().addObserver(
        GroupStore::WillChange, nullptr, &platform::OperationQueue::main(), [self](const platform::Notification&) {
            // The store tells before it changes: rebuild on a later turn, with the new groups.
            GCDAdditions::performBlockAfterTinyDelay([self] {
                if (self) self->rebuild();
            });
        });
    groupsObserver_ = platform::ObserverRegistration(platform::NotificationCenter::defaultCenter(), id);
}

void LocationPopupController::addPlace(const std::string& title, const SearchLocation& location) {
    addItem(QString::fromStdString(title));
    locations_.emplace_back(location);
}

void LocationPopupController::rebuild() {
    rebuilding_ = true;
    const QString selectedTitle = currentText();
    clear();
    locations_.clear();
    for (const auto& preset : kPresets) addPlace(preset.title, SearchLocation(preset.set, locationName(preset.set)));
    auto separator = [this] {
        insertSeparator(count());
        locations_.emplace_back(std::nullopt);
    };
    const auto groups = GroupStore::defaultStore().menuItems();
    if (!groups.empty()) {
        separator();
        for (const auto& group : groups) addPlace(group.title, SearchLocation(group.location.allTargets(), group.title));
    }
    if (!customAddedLocations_.empty()) {
        separator();
        std::string title = customAddedLocations_.size() == 1
                                ? "in " + lastComponent(customAddedLocations_.front().path())
                                : "in " + std::to_string(customAddedLocations_.size()) + " folders";
        addPlace(title, SearchLocation(customAddedLocations_, title));
    }
    separator();
    addItem(kChooseTitle);
    locations_.emplace_back(std::nullopt);
    const int again = findText(selectedTitle);
    setCurrentIndex(again >= 0 ? again : 0);
    rebuilding_ = false;
}

std::optional<SearchLocation> LocationPopupController::locationFromPopupIndex() const {
    const int index = currentIndex();
    if (index < 0 || std::size_t(index) >= locations_.size()) return std::nullopt;
    return locations_[std::size_t(index)];
}

std::string LocationPopupController::lastSearchlocationPopupSelectedItemName() {
    return Preferences::defaults().stringForKey(kLastSelectedKey).value_or("");
}

std::string LocationPopupController::selectedLocationName() const {
    const auto location = locationFromPopupIndex();
    return location ? location->locationName() : std::string();
}

bool LocationPopupController::setLocation(const std::string& name) {
    if (name.empty()) return false;
    for (std::size_t index = 0; index < locations_.size(); ++index) {
        const auto& location = locations_[index];
        if (!location) continue;
        if (location->locationName() == name || itemText(int(index)).toStdString() == name) {
            setCurrentIndex(int(index));
            recordSelection();
            return true;
        }
    }
    return false;
}

void LocationPopupController::setCustomLocations(const std::vector<platform::URL>& folders) {
    customAddedLocations_ = folders;
    rebuild();
    for (std::size_t index = locations_.size(); index-- > 0;) {
        if (locations_[index] && !customAddedLocations_.empty() &&
            std::size_t(index) >= std::size(kPresets) && itemText(int(index)).startsWith("in ")) {
            // The custom entry is the last place entry.
            setCurrentIndex(int(index));
            break;
        }
    }
    recordSelection();
}

void LocationPopupController::recordSelection() {
    lastSearchPopupItem_ = currentIndex();
    auto& defaults = Preferences::defaults();
    const auto previous = defaults.stringForKey(kLastSelectedKey);
    if (previous && !previous->empty()) defaults.set("previousSearchlocationPopupSelectedItemName", *previous);
    defaults.set(kLastSelectedKey, currentIndex() >= 0 ? currentText().toStdString() : std::string());
    if (const auto location = locationFromPopupIndex()) {
        const auto folders = location->locationURLs();
        if (!folders.empty()) defaults.set("lastSearchlocationPath", folders.front().path());
    }
}

void LocationPopupController::restoreSelection() {
    const auto stored = lastSearchlocationPopupSelectedItemName();
    const int index = findText(QString::fromStdString(stored.empty() ? kDefaultTitle : stored));
    // A title that is gone (a group deleted) or names no place falls back to home.
    if (index >= 0 && std::size_t(index) < locations_.size() && locations_[std::size_t(index)]) setCurrentIndex(index);
    else setCurrentIndex(0);
    lastSearchPopupItem_ = currentIndex();
}

void LocationPopupController::userPicked(int index) {
    if (rebuilding_) return;
    if (itemText(index) == kChooseTitle) {
        chooseFolders();
        return;
    }
    if (index < 0 || std::size_t(index) >= locations_.size() || !locations_[std::size_t(index)]) return;
    Preferences::defaults().set("lastBuiltInSearchlocationPopupSelectedItemName", currentText().toStdString());
    recordSelection();
    GCDAdditions::perform(kSearchDelay, std::nullopt, [self = QPointer(this)] {
        if (self && self->performSearch) self->performSearch();
    });
}

void LocationPopupController::chooseFolders() {
    // Back to the entry chosen before until the dialog answers.
    setCurrentIndex(lastSearchPopupItem_);
    auto* dialog = new QFileDialog(window(), "Choose Folders to Search");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    connect(dialog, &QFileDialog::filesSelected, this, [this](const QStringList& paths) {
        std::vector<platform::URL> folders;
        for (const auto& path : paths) folders.push_back(platform::URL::fileURL(path.toStdString(), true));
        if (folders.empty()) return;
        setCustomLocations(folders);
        if (performSearch) performSearch();
    });
    dialog->open();
}

}  // namespace corvix
