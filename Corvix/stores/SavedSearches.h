#pragma once
// Saved searches: named query texts with the search location they used, kept in
// the user defaults under "savedSearches" and rewritten whole on every save,
// which is announced as "SavedSearches.DidChange". There is no shared instance:
// each user makes its own SavedSearches handle, which follows every save.
//
// Main thread only.

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyValue.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvix {

class SavedSearches;

struct SavedSearchItem {
    std::string id;  // upper-case UUID text, fixed at creation
    std::string displayName;
    std::string queryString;         // as typed in the query field
    bool searchHiddenLocations = false;  // system and application locations included
    std::string location;            // name of the search-location entry; "" when unknown
    bool dirty = false;              // changed since loaded; never stored

    SavedSearchItem(std::string id, std::string displayName, std::string query, bool searchHiddenLocations,
                    std::string location);
    // The item that stands for "no saved search loaded": a fresh id, all else empty.
    static SavedSearchItem makeNew();

    // The menu icon's symbol name: "plus.magnifyingglass" when text follows the
    // first ":" of the query, else "magnifyingglass" (fallback image
    // "magnifyingglass_copy").
    std::string image() const;

    bool operator==(const SavedSearchItem&) const = default;

private:
    friend class SavedSearches;
    platform::PropertyValue::Dictionary dictionary() const;
    // None when "userName", "queryString", "searchHidden" or "location" is missing
    // or of another kind; a missing "id" gets a fresh one.
    static std::optional<SavedSearchItem> fromDictionary(const platform::PropertyValue::Dictionary& stored);
};

class SavedSearches {
public:
    static constexpr const char* DidChange = "SavedSearches.DidChange";

    // Reads the stored set, and reads it again after every save by any handle
    // (delivered on the main queue), discarding changes not saved.
    SavedSearches();
    SavedSearches(const SavedSearches&) = delete;
    SavedSearches& operator=(const SavedSearches&) = delete;

    std::vector<SavedSearchItem> items() const;
    // Put the item under its id, replacing one with the same id. Not saved yet.
    void add(const SavedSearchItem& item);
    void update(const SavedSearchItem& item);
    // Removes the item with that id, if any. Not saved yet.
    void deleteItem(const SavedSearchItem& item);
    // Writes this handle's set and announces it.
    void save();

    // The name itself when no item has it (exact, case-sensitive), else the first
    // of "name-1", "name-2", ... that no item has.
    std::string makeUniqueName(const std::string& name) const;
    // The name Save As proposes: the current saved search's name, else the query
    // text, else "Untitled"; its first character upper-cased, then made unique,
    // so the proposal never collides with a stored name.
    std::string proposedSaveAsName(const SavedSearchItem& current, const std::optional<std::string>& rawQuery) const;
    // Whether a stored saved search (read afresh) has exactly this name.
    static bool nameIsTaken(const std::string& name);

    // The items in menu order: by display name in the user's locale, equal names
    // in items() order.
    std::vector<SavedSearchItem> menuItems() const;

    // Calls `call` on the main queue after every save, until the registration is dropped.
    [[nodiscard]] static platform::ObserverRegistration didChange(std::function<void()> call);

private:
    static std::map<std::string, SavedSearchItem> load();
    static void save(const std::map<std::string, SavedSearchItem>& items);

    std::map<std::string, SavedSearchItem> contents_;  // by id
    platform::ObserverRegistration changeObserver_;
};

}  // namespace corvix
