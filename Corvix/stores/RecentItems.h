#pragma once
// Two small stores of places the user works in.
//
// Popular folders (RecentItems): folders the user had open in file-manager
// windows and items the user opened, revealed or picked within the program, each
// with the time it was last seen; one JSON text under "recentSmartItems", trimmed
// to the 20 most recently seen at most once a calendar day, listed by name in the
// sidebar. Every save also hands them to the program's own recent-documents list
// (platform::RecentDocuments), leaving out folders in private data locations.
//
// Recent locations (RecentLocations): the folders chosen as search locations,
// newest first, at most "recentItemsMaxCount", as paths under "recentLocations".
//
// Main thread only. Values hold nothing between uses: each reads the store when
// made, and saves write the whole list.

#include "Corvix/core/PreferenceKeys.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/URL.h"

#include <string>
#include <vector>

namespace corvix {

struct RecentItem {
    std::string path;  // the file URL's path, no trailing "/" (except "/")
    platform::Date lastSeen;

    // Equal by path alone.
    bool operator==(const RecentItem& other) const { return path == other.path; }
    // The same path, seen now.
    RecentItem touched() const { return RecentItem{path, platform::Date::now()}; }
};
// JSON: {"path": text, "lastSeen": seconds since 2001}; both keys required.
void to_json(platform::Json& json, const RecentItem& item);
void from_json(const platform::Json& json, RecentItem& item);

class RecentItems {
public:
    static constexpr const char* DidChange = "RecentItems.DidChange";
    static constexpr std::size_t maxItems = 20;

    // The stored list; empty when the stored text is not a JSON array, and
    // without the entries that lack a key.
    RecentItems();
    explicit RecentItems(std::vector<RecentItem> list) : items(std::move(list)) {}

    // Storage order: additions and refreshed entries at the end.
    std::vector<RecentItem> items;

    // Records each URL in turn, skipping "/", hidden folders, items whose volume
    // cannot be read and volume roots given as their volume's URL; a path
    // already listed moves to the end, seen now. Saves the result when asked.
    RecentItems addPopularItem(const std::vector<platform::URL>& urls, bool save) const;
    // Without the entries of the URL's path; saves the result when asked (also
    // when nothing was removed).
    RecentItems deleteItem(const platform::URL& url, bool save) const;
    // All entries, by folder name in the user's locale, then by full path; equal
    // ones newest first.
    std::vector<RecentItem> itemsForDisplay() const;

    // Purges (at most once per calendar day, the first time at once), stores the
    // list, posts "RecentItems.DidChange" on the calling thread and rebuilds the
    // recent-documents list. Nothing happens when the list cannot be encoded.
    void save() const;
    // Hands the stored folders, in display order, to the recent-documents list,
    // except those in private data locations.
    static void tryBuildRecentMenu();

    // Once at launch: follows the file manager's open windows
    // ("FinderOpenWindowsChangedNotification", handled on the posting thread) and
    // fills the recent-documents list from the store.
    static void startup();

private:
    RecentItems purge() const;
    std::vector<RecentItem> sortedByNewest() const;
    RecentItems update() const;
};

// Whether the URL lies in a location whose contents belong to other programs'
// private data: a "Library" component followed by "Mail", "Containers", "Group
// Containers", "Mobile Documents" or "CloudStorage" (any such pair in the path),
// or the user's XDG data and config folders, ~/.ssh or ~/.gnupg.
bool isInProtectedAppDataLocation(const platform::URL& url);

// The recent search locations, newest first.
class RecentLocations : public PreferencesArray<platform::URL> {
public:
    // Reads "recentLocations"; the limit is "recentItemsMaxCount" at this moment.
    RecentLocations();
    platform::PropertyValue toSaveType(const platform::URL& url) const override;
    std::optional<platform::URL> toRuntimeType(const platform::PropertyValue& stored) const override;
};

}  // namespace corvix
