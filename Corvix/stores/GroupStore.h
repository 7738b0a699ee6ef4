#pragma once
// Groups: named sets of folders (or whole disks) and content indexes that the
// user searches together. GroupStore::defaultStore() holds them and keeps them in
// the user defaults as JSON data under "GroupStoreJSONData"; the search-location
// popup offers one entry per group, and the Groups window edits them.
//
// The groups are read and changed on the main thread only. Saves are written on
// the store's own queue, in call order; a burst of saves collapses into the last.

#include "Corvix/search/SearchLocation.h"
#include "Corvix/stores/DisplayItem.h"
#include "Corvix/stores/URLID.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UUID.h"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvix {

class GroupModel {
public:
    // A fresh id, the name, no members and no indexes.
    explicit GroupModel(std::string name = {});

    platform::UUID id;
    std::string name;  // not required to be unique
    std::vector<URLID> urls;  // member folders, in the order they were added
    std::optional<std::vector<platform::UUID>> cacheIDs;  // indexes the user added; none until the first

    std::vector<platform::URL> fileUrls() const;
    // A row per member, then a row per listed index that still exists.
    std::vector<DisplayItem> displayItems() const;

    // Adds the index ids not listed yet, in the given order.
    void addCaches(const std::vector<platform::UUID>& ids);
    // Removes the members and index ids with these ids.
    void remove(const std::set<platform::UUID>& ids);
    // Adds the URLs that are not members yet (compared as whole URLs), each with
    // the disk key of its volume; answers the new members' ids.
    std::set<platform::UUID> add(const std::vector<platform::URL>& folderURLs);

    // What searching the group means: the indexes the user added (explicit),
    // then the other indexes that cover a member folder, then the member folders
    // that exist now. A folder on a disk that is not connected is still searched
    // through its indexes.
    std::vector<SearchTarget> searchTargets() const;
};

// {"id", "name", "urls", "cacheIDs" (left out while none)}; all but "cacheIDs"
// required. Decoding throws the JSON library's errors.
void to_json(platform::Json& json, const GroupModel& group);
void from_json(const platform::Json& json, GroupModel& group);

class GroupStore {
public:
    // Posted on the main thread, with the store as object, before content changes.
    static constexpr const char* WillChange = "GroupStore.WillChange";
    static constexpr const char* kDefaultsKey = "GroupStoreJSONData";
    // Where stored data that could not be read is kept, so that a save never
    // overwrites the only copy of groups this version failed to read: under this
    // key, the date and time it was found ("-YYYYMMDD-HHMMSS") and, for a second
    // one in the same second, a counter. The same damaged value is kept once.
    static constexpr const char* kUnreadableKey = "GroupStoreJSONData.unreadable";
    // The symbol name of the groups' icon.
    static constexpr const char* groupIcon = "rectangle.3.group";

    // The program's store, created on first use (main thread).
    static GroupStore& defaultStore();

    // Reads the stored groups. Groups that cannot be read are skipped and logged,
    // and the stored data is then copied to a dated kUnreadableKey name first.
    GroupStore();
    // Waits for the saves still queued.
    ~GroupStore();
    GroupStore(const GroupStore&) = delete;
    GroupStore& operator=(const GroupStore&) = delete;

    const std::vector<std::shared_ptr<GroupModel>>& content() const { return content_; }
    // Replaces the list (observers are told first). Does not save.
    void setContent(std::vector<std::shared_ptr<GroupModel>> content);

    // The first group with that id; none for an unknown id or no id.
    std::shared_ptr<GroupModel> load(const std::optional<platform::UUID>& id) const;
    // Appends a group named "Untitled", saves and answers it.
    std::shared_ptr<GroupModel> newGroup();
    // Removes the groups with that id and saves.
    void removeGroup(const platform::UUID& id);
    // Orders the groups by name in code-point order of the normalised names
    // (case-sensitive, independent of the locale). Does not save.
    void sort();

    // Writes the groups as they are now: the list is copied at the call, and the
    // write replaces any write queued earlier that has not started. With
    // `broadcastTopLevelChange` observers are told first (editors change a group
    // in place, which by itself reaches no observer).
    void save(bool broadcastTopLevelChange);

    // Blocks until every queued save is written and the settings file is on disk.
    // The shell calls this (through waitForPendingStoreSaves()) at termination.
    void waitForPendingSaves();

    // One entry per group for the search-location popup, in content order: the
    // group's name and a location of its search targets (fixed now).
    struct MenuEntry {
        std::string title;
        SearchLocation location;
    };
    std::vector<MenuEntry> menuItems() const;

    // Whether defaultStore() has been created.
    static bool defaultStoreExists();

private:
    void tellObservers();

    std::unique_ptr<platform::OperationQueue> ioQueue_;
    std::vector<std::shared_ptr<GroupModel>> content_;
};

}  // namespace corvix
