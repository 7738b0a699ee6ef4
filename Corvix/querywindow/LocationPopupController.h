#pragma once
// The location popup of a search window: where the next search looks. Its
// entries are the six preset places, the groups of the group store, the
// folders last chosen together, and "Choose..."; each place entry carries its
// SearchLocation. The chosen entry's title is remembered across launches and
// the window searches again 0.1 s after the user picks another entry.
// GUI thread.

#include "Corvix/search/SearchLocation.h"
#include "platform/foundation/NotificationCenter.h"

#include <QComboBox>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvix {

class LocationPopupController final : public QComboBox {
public:
    static constexpr const char* kLastSelectedKey = "lastSearchlocationPopupSelectedItemName";
    static constexpr const char* kDefaultTitle = "in home";
    static constexpr const char* kChooseTitle = "Choose...";
    static constexpr double kSearchDelay = 0.1;

    explicit LocationPopupController(QWidget* parent = nullptr);

    // Asked 0.1 s after the user picks another place.
    std::function<void()> performSearch;

    // The location of the selected entry; none for "Choose..." or when nothing
    // that stands for a place is selected.
    std::optional<SearchLocation> locationFromPopupIndex() const;
    // The title stored for the selected place ("" when none was recorded).
    static std::string lastSearchlocationPopupSelectedItemName();
    // The name a saved search records: the selected location's locationName
    // ("home", a group's name...), so that setLocation() finds it again.
    std::string selectedLocationName() const;
    // Selects the first entry whose location name or title is `name`; false
    // (selection unchanged) when there is none.
    bool setLocation(const std::string& name);
    // Puts the given folders in as the custom entry and selects it.
    void setCustomLocations(const std::vector<platform::URL>& folders);

    // Rebuilds the entries, keeping the selection by title where it still exists.
    void rebuild();

private:
    void addPlace(const std::string& title, const SearchLocation& location);
    void userPicked(int index);
    void recordSelection();
    void restoreSelection();
    void chooseFolders();

    std::vector<std::optional<SearchLocation>> locations_;  // by entry index
    std::vector<platform::URL> customAddedLocations_;
    platform::ObserverRegistration groupsObserver_;
    bool rebuilding_ = false;
    int lastSearchPopupItem_ = 0;
};

}  // namespace corvix
