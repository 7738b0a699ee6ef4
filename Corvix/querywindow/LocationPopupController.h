#pragma once
// The location popup of a search window: where the next search looks. From the
// top: six preset places; the mounted volumes (Ctrl+0...9) and the cloud-storage
// folders of the home folder; the content indexes; the groups and "Edit
// Groups..."; the folders chosen together and the recent folders; "Choose..."
// (Ctrl+L). Each place entry carries its SearchLocation; an entry's build state
// ("Caching", "Updating") shows in grey after its title.
//
// The chosen entry is remembered across launches by its title, with a chain of
// fallbacks for when that entry has gone; within one window the chosen targets
// themselves are remembered, so a rebuild finds the entry again wherever it now
// stands. Picking another entry searches once, 0.1 s later.
//
// Every rebuild is asked for on the GUI thread; only the look-up of the volumes
// runs on a worker, and its result comes back to the GUI thread. The observers
// of volumes and groups end with the popup. GUI thread.

#include "Corvix/search/SearchLocation.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/FileDropTable.h"

#include <QComboBox>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QShortcut;

namespace platform {
class OperationQueue;
}

namespace corvix {

class LocationPopupController final : public QComboBox {
public:
    static constexpr const char* kLastSelectedKey = "lastSearchlocationPopupSelectedItemName";
    static constexpr const char* kPreviousSelectedKey = "previousSearchlocationPopupSelectedItemName";
    static constexpr const char* kLastBuiltInKey = "lastBuiltInSearchlocationPopupSelectedItemName";
    static constexpr const char* kWasFileManagerSelectionKey = "lastSearchlocationPopupSelectedItemNameWasFinderSelection";
    static constexpr const char* kLastPathKey = "lastSearchlocationPath";
    static constexpr const char* kContentsKey = "contentsOfSearchLocationPopup";
    static constexpr const char* kDefaultTitle = "in home";
    static constexpr const char* kEditGroupsTitle = "Edit Groups...";
    static constexpr const char* kChooseTitle = "Choose...";
    // The chooser's check box, and the setting it writes at each change.
    static constexpr const char* kSearchAllFileTypesTitle = "Search all file types";
    static constexpr const char* kSearchAllFileTypesKey = "SearchAllFileTypes";
    static constexpr const char* kWholeDiskMessage =
        "To search an entire disk, choose its name from the search location menu.";
    static constexpr int kPresetCount = 6;
    static constexpr double kSearchDelay = 0.1;
    // The item role holding an entry's grey state text.
    static constexpr int kStateTextRole = Qt::UserRole + 40;

    explicit LocationPopupController(QWidget* parent = nullptr);
    ~LocationPopupController() override;

    // Asked 0.1 s after the user picks another place.
    void setPerformSearch(std::function<void()> performSearch) { *performSearch_ = std::move(performSearch); }
    // Told when the user chose a hidden or system folder: the window then
    // searches inside system and hidden locations (that window only).
    void setSearchInsideSystemAndApps(std::function<void()> call) { searchInsideSystemAndApps_ = std::move(call); }

    // The location of the selected entry; none for "Choose...", "Edit Groups...",
    // a placeholder left from the last run, or no selection.
    std::optional<SearchLocation> locationFromPopupIndex() const;
    // The title stored for the selected place ("" when none was recorded).
    static std::string lastSearchlocationPopupSelectedItemName();
    // The name a saved search records: the selected location's locationName
    // ("home", a group's name...), so that setLocation() finds it again.
    std::string selectedLocationName() const;
    // Selects the first entry whose location name equals `name`, ignoring case;
    // the selection stays without one. Records the selection either way; false
    // when nothing matched. Starts no search.
    bool setLocation(const std::string& name);

    // The folders chosen together: setting them adds each to the recent folders;
    // the entry shows from the next rebuild.
    const std::vector<platform::URL>& customAddedLocations() const { return customAddedLocations_; }
    void setCustomAddedLocations(std::vector<platform::URL> folders);
    // Sets the folders chosen together and selects their entry once the rebuild
    // it starts has run. Starts no search.
    void setCustomLocations(const std::vector<platform::URL>& folders);

    // Starts a rebuild that ends by selecting the entry with the same targets as
    // `select`, or with none, by the restore from the settings.
    void rebuildSearchLocationPopup(std::optional<SearchLocation> select = std::nullopt);
    // The number of rebuilds whose entries are in place (tests wait on it).
    int completedRebuilds() const { return completedRebuilds_; }

    // What the folder chooser's answer does: false, changing nothing, for no
    // folders or a whole disk (which shows an alert); otherwise the folders
    // become the location (one folder through its own entry) and true.
    bool takeChosenFolders(const std::vector<std::string>& paths);
    // Runs the folder chooser, then takeChosenFolders(); starts no search.
    // With `addSearchAllTypesCheck` the chooser carries the "Search all file
    // types" box, which writes its setting as it changes.
    bool chooseLocation(bool addSearchAllTypesCheck = false);
    // Answers for the folder chooser when set (tests); it gets the check box to show, if any.
    std::function<std::vector<std::string>(const platform::ChooserCheckBox*)> folderChooser;

    // The index of the entry last recorded as the selection.
    int lastSearchPopupItem() const { return lastSearchPopupItem_; }

    // The title of the entry for several folders: the name that sorts last, then
    // ", etc. (N places)".
    static std::string displayNameForURLS(const std::vector<platform::URL>& urls);
    // The entry's title for a single folder: a cloud-storage service's name, or
    // the folder's name with blanks for full stops, cut to 32 characters.
    static std::string singleFolderTitle(const std::string& displayName, std::string* locationName = nullptr);

private:
    struct Entry;
    void prepPresets();
    void addPlace(const QString& title, SearchLocation location, const QString& iconName = {},
                  const QString& stateText = {});
    void addSeparator();
    void addURLToSearchLocationPopup(const platform::URL& folder);
    int menuItemForURL(const platform::URL& folder) const;
    void applyRebuild(const std::optional<SearchLocation>& select);
    void addCloudStorage();
    void addCustomLocations();
    void addRecentLocations();
    void restoreFromPreferences();
    bool selectTitle(const std::string& title);
    int indexWithTargets(const SearchLocation& location) const;
    void recordSelection();
    void updateLastSearchLocation();
    void saveContents();
    void userPicked(int index);
    void showGroups();
    const std::optional<SearchLocation>& locationAt(int index) const;

    std::shared_ptr<std::function<void()>> performSearch_ = std::make_shared<std::function<void()>>();
    std::function<void()> searchInsideSystemAndApps_;
    std::vector<std::optional<SearchLocation>> locations_;  // by entry index
    std::vector<platform::URL> customAddedLocations_;
    std::optional<SearchLocation> lastSearchLocation_;
    QString lastSearchTitle_;  // the title of that entry
    std::vector<QShortcut*> volumeShortcuts_;
    std::unique_ptr<platform::OperationQueue> volumeLookups_;
    platform::ObserverRegistration groupsObserver_;
    platform::ObserverRegistration disksObserver_;
    bool rebuilding_ = false;
    int lastSearchPopupItem_ = 0;
    int completedRebuilds_ = 0;
    int editGroupsIndex_ = -1;
    int chooseIndex_ = -1;
};

}  // namespace corvix
