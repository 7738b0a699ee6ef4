/*
 * Keeps the list of recently used folders in the user defaults and passes it on to the
 * recent-documents list. A change works on a copy: addPopularItem() and deleteItem() return a new
 * RecentItems, and nothing reaches the store until save() runs. save() trims through purge(),
 * writes the JSON text, posts the change and then rebuilds the recent documents from what was
 * stored. startup() ties this to the file manager's window notification. RecentLocations, at the
 * end, only converts between URLs and the stored paths.
 */
#include "Corvix/stores/RecentItems.h"

#include "Corvix/core/FinderSelection.h"
#include "Corvix/core/URLValues.h"
#include "Corvix/stores/LocalizedCompare.h"
#include "platform/foundation/AppDirectories.h"
#include "platform/foundation/MountTable.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RecentDocuments.h"
#include "platform/foundation/UserDefaults.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>

namespace corvix {
namespace {

constexpr const char* RecentSmartItemsKey = "recentSmartItems";
constexpr const char* RecentSmartLastPurgeKey = "recentSmartLastPurge";

platform::UserDefaults& defaults() { return Preferences::defaults(); }

// The calendar day of a date in the user's time zone.
std::array<int, 3> localDay(platform::Date date) {
    // Rounded down, not toward zero, so that times before 1970 stay in the right second: -0.5
    // becomes -1, where a bare cast would give 0.
    const auto seconds = static_cast<std::time_t>(std::floor(date.timeIntervalSince1970()));
    std::tm parts{};
    localtime_r(&seconds, &parts);
    // The year counts from 1900 and the month from 0; that does no harm because the result is only
    // compared for equality.
    return {parts.tm_year, parts.tm_mon, parts.tm_mday};
}

// Stops at one character so that the root stays "/"; "/a//" becomes "/a".
std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Expects no trailing slash: "/a/b" gives "b", but "/a/b/" would give the empty text.
std::string lastComponent(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void to_json(platform::Json& json, const RecentItem& item) {
    json = platform::Json{{"path", item.path}, {"lastSeen", item.lastSeen}};
}

// at() throws for a missing key and get() for a value of the wrong kind; the RecentItems
// constructor relies on that to drop a damaged entry.
void from_json(const platform::Json& json, RecentItem& item) {
    item.path = json.at("path").get<std::string>();
    item.lastSeen = json.at("lastSeen").get<platform::Date>();
}

RecentItems::RecentItems() {
    const auto text = defaults().stringForKey(RecentSmartItemsKey);
    if (!text) return;
    // Entry by entry, so that one damaged entry does not take the good ones with
    // it at the next save.
    const auto array = platform::fromJSON<std::vector<platform::Json>>(*text);
    if (!array) return;
    for (const auto& element : *array) {
        try {
            items.push_back(element.get<RecentItem>());
        } catch (const platform::Json::exception&) {
        }
    }
}

// Starts from a copy of this list and leaves the object itself unchanged. With `save` set, the
// store receives the list as purge() trims it, while the returned list is the untrimmed one.
RecentItems RecentItems::addPopularItem(const std::vector<platform::URL>& urls, bool save) const {
    RecentItems result(items);
    for (const auto& url : urls) {
        const auto path = url.path();
        if (path == "/") continue;
        if (lastComponent(path).starts_with('.')) continue;
        const auto volumeURL = volume(url);
        if (!volumeURL || *volumeURL == url) continue;  // volume roots are not recorded

        RecentItem entry{path, platform::Date::now()};
        // Equality looks at the path alone, so this removes the older entry despite its different
        // time. It must come before the push, or the new entry would be erased as well.
        std::erase(result.items, entry);
        result.items.push_back(std::move(entry));
    }
    if (save) result.save();
    return result;
}

RecentItems RecentItems::deleteItem(const platform::URL& url, bool save) const {
    RecentItems result(items);
    const auto path = url.path();
    std::erase_if(result.items, [&path](const RecentItem& item) { return item.path == path; });
    if (save) result.save();
    return result;
}

std::vector<RecentItem> RecentItems::sortedByNewest() const {
    auto sorted = items;
    // A stable sort, so entries with the same time keep their storage order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const RecentItem& left, const RecentItem& right) { return left.lastSeen > right.lastSeen; });
    return sorted;
}

std::vector<RecentItem> RecentItems::itemsForDisplay() const {
    auto sorted = sortedByNewest();
    // Sorting stably on top of the newest-first order is what leaves entries that compare equal
    // newest first; a plain sort could shuffle them.
    std::stable_sort(sorted.begin(), sorted.end(), [](const RecentItem& left, const RecentItem& right) {
        const int byName = localizedCompare(lastComponent(left.path), lastComponent(right.path));
        if (byName != 0) return byName < 0;
        return localizedCompare(left.path, right.path) < 0;
    });
    return sorted;
}

// Trims only on the first call of a local calendar day: later calls that day return the list as it
// is, even above maxItems. A trimming call also reorders the list newest first, however short it
// is, so that cutting at maxItems drops the oldest. With 23 entries the first call keeps 20.
RecentItems RecentItems::purge() const {
    const auto now = platform::Date::now();
    if (const auto stored = defaults().object(RecentSmartLastPurgeKey)) {
        if (const auto seconds = stored->asDouble(); seconds && localDay(platform::Date(*seconds)) == localDay(now)) {
            return *this;
        }
    }
    // Stored as seconds since the reference date, the form the comparison above turns back into a
    // Date. The day counts as purged from here on, whether or not the caller then stores the list.
    defaults().set(RecentSmartLastPurgeKey, now.timeIntervalSinceReferenceDate);
    auto newest = sortedByNewest();
    if (newest.size() > maxItems) newest.resize(maxItems);
    return RecentItems(std::move(newest));
}

// Does not save, because the caller does. Its purge() marks the day, so the one inside the
// following save() normally returns the list untouched.
RecentItems RecentItems::update() const { return addPopularItem(FinderSelection::shared().allOpenWindowURLs(), false).purge(); }

void RecentItems::save() const {
    // Purged on every save: on this platform the file-manager windows, the one
    // road the trim once depended on, may never report, and the list must still
    // be kept to the latest entries.
    const auto trimmed = purge();
    const auto text = platform::toJSON(trimmed.items);
    if (!text) return;
    // Written before the notification, so that an observer that makes a new RecentItems reads the
    // new list.
    defaults().set(RecentSmartItemsKey, *text);
    platform::NotificationCenter::defaultCenter().post(DidChange);
    tryBuildRecentMenu();
}

void RecentItems::tryBuildRecentMenu() {
    // Reads the store again instead of using an object's list, so it must run after the list has
    // been written.
    for (const auto& item : RecentItems().itemsForDisplay()) {
        const auto url = platform::URL::fileURL(item.path);
        if (!isInProtectedAppDataLocation(url)) platform::RecentDocuments::noteNewRecentDocumentURL(url);
    }
}

void RecentItems::startup() {
    // Keeps a second call from adding a second observer, which would record and save each window
    // change twice.
    static bool started = false;
    if (started) return;
    started = true;
    platform::NotificationCenter::defaultCenter().addObserver(
        FinderSelection::FinderOpenWindowsChangedNotification, nullptr, nullptr,
        [](const platform::Notification&) { RecentItems().update().save(); });
    tryBuildRecentMenu();
}

bool isInProtectedAppDataLocation(const platform::URL& url) {
    static constexpr std::array<std::string_view, 5> kProtected = {"Mail", "Containers", "Group Containers",
                                                                   "Mobile Documents", "CloudStorage"};
    const auto components = url.standardized().pathComponents();
    // Looks at neighbouring pairs, so a path that merely ends in "Library" does not match. Writing
    // index + 1 < size() instead of subtracting keeps an empty list from wrapping around.
    for (std::size_t index = 0; index + 1 < components.size(); ++index) {
        if (components[index] == "Library" &&
            std::find(kProtected.begin(), kProtected.end(), components[index + 1]) != kProtected.end()) {
            return true;
        }
    }
    const auto path = url.standardized().path();
    const auto home = platform::xdg::homeDirectory();
    for (const auto& privateFolder : {platform::xdg::dataHome(), platform::xdg::configHome(), home / ".ssh", home / ".gnupg"}) {
        // lexically_normal() keeps a trailing slash, which a folder taken from the environment may
        // have, so it is cut before the comparison.
        if (platform::pathIsInside(path, withoutTrailingSlash(privateFolder.lexically_normal().string()))) return true;
    }
    return false;
}

RecentLocations::RecentLocations() {
    // Key and limit are set before load(), which takes no arguments and so has only the members to
    // go by.
    defaultsKey = "recentLocations";
    maxElements = Preferences::integer(Preferences::Keys::recentItemsMaxCount);
    load();
}

platform::PropertyValue RecentLocations::toSaveType(const platform::URL& url) const { return url.path(); }

// A stored value that is not text gives none instead of a URL made from nothing.
std::optional<platform::URL> RecentLocations::toRuntimeType(const platform::PropertyValue& stored) const {
    const auto* path = stored.get<std::string>();
    if (!path) return std::nullopt;
    return platform::URL::fileURL(*path);
}

}  // namespace corvix
