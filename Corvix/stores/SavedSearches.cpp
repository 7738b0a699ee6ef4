/*
 * Holds the saved searches in a map keyed by id and moves them to and from one array in the user
 * defaults. add(), update() and deleteItem() change only the map; save() writes the whole map and
 * posts DidChange. Each SavedSearches object listens for that notification and replaces its map
 * with the stored one, so edits not yet saved are lost when another object saves: call save()
 * right after changing something.
 */
#include "Corvix/stores/SavedSearches.h"

#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/stores/LocalizedCompare.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/UUID.h"

#include <unicode/unistr.h>

#include <algorithm>

namespace corvix {
namespace {

constexpr const char* kSavedSearchesKey = "savedSearches";

// The text with its first character in upper case (full case mapping), the rest kept.
std::string upperCasingFirstCharacter(const std::string& text) {
    const auto unicode = icu::UnicodeString::fromUTF8(text);
    if (unicode.isEmpty()) return text;
    // Moves by a whole code point, so a character stored as a surrogate pair is not cut in half.
    const std::int32_t firstEnd = unicode.moveIndex32(0, 1);
    icu::UnicodeString result(unicode, 0, firstEnd);
    result.toUpper();
    // Upper-casing can lengthen the text, so the rest is taken from the original at its own index:
    // "ßa" becomes "SSa".
    result.append(unicode, firstEnd, unicode.length() - firstEnd);
    std::string converted;
    result.toUTF8String(converted);
    return converted;
}

}  // namespace

SavedSearchItem::SavedSearchItem(std::string itemID, std::string name, std::string query, bool searchHidden,
                                 std::string locationName)
    : id(std::move(itemID)), displayName(std::move(name)), queryString(std::move(query)),
      searchHiddenLocations(searchHidden), location(std::move(locationName)) {}

// The fresh id makes a later add() a new entry instead of replacing one.
SavedSearchItem SavedSearchItem::makeNew() { return SavedSearchItem(platform::UUID().uuidString(), "", "", false, ""); }

// Chooses the plus symbol only when something follows the first colon: "a:b" gets it, "a:" and
// "ab" do not.
std::string SavedSearchItem::image() const {
    const auto colon = queryString.find(':');
    const bool hasCommandPart = colon != std::string::npos && colon + 1 < queryString.size();
    return hasCommandPart ? "plus.magnifyingglass" : "magnifyingglass";
}

// The keys must match those fromDictionary() reads; a changed key would make entries already
// stored unreadable. The display name goes under "userName".
platform::PropertyValue::Dictionary SavedSearchItem::dictionary() const {
    return {{"id", id},
            {"userName", displayName},
            {"queryString", queryString},
            {"searchHidden", searchHiddenLocations},
            {"location", location}};
}

// Needs all four fields besides the id, each of the right kind, or gives none. Pointers tell a
// missing value from an empty text or a false. An entry without an id gets a new one at each load
// until it is saved.
std::optional<SavedSearchItem> SavedSearchItem::fromDictionary(const platform::PropertyValue::Dictionary& stored) {
    const auto text = [&stored](const char* key) -> const std::string* {
        const auto it = stored.find(key);
        return it == stored.end() ? nullptr : it->second.get<std::string>();
    };
    const auto* name = text("userName");
    const auto* query = text("queryString");
    const auto* location = text("location");
    const auto hidden = stored.find("searchHidden");
    const bool* searchHidden = hidden == stored.end() ? nullptr : hidden->second.get<bool>();
    if (!name || !query || !location || !searchHidden) return std::nullopt;
    const auto* id = text("id");
    return SavedSearchItem(id ? *id : platform::UUID().uuidString(), *name, *query, *searchHidden, *location);
}

SavedSearches::SavedSearches() : contents_(load()) {
    // The callback captures `this`, so the registration must not outlive the object.
    changeObserver_ = didChange([this] { contents_ = load(); });
}

// The order is that of the ids, not of names or age; menuItems() sorts by name.
std::vector<SavedSearchItem> SavedSearches::items() const {
    std::vector<SavedSearchItem> list;
    list.reserve(contents_.size());
    for (const auto& [id, item] : contents_) list.push_back(item);
    return list;
}

// Same effect as update(): an unknown id is added and a known one is replaced.
void SavedSearches::add(const SavedSearchItem& item) { contents_.insert_or_assign(item.id, item); }
void SavedSearches::update(const SavedSearchItem& item) { contents_.insert_or_assign(item.id, item); }
// Matches by id alone; the other fields may differ, and an unknown id changes nothing.
void SavedSearches::deleteItem(const SavedSearchItem& item) { contents_.erase(item.id); }
void SavedSearches::save() { save(contents_); }

// Compares names exactly, capitals included. With "Work" and "Work-1" taken, "Work" gives
// "Work-2". The loop ends because the map holds finitely many names.
std::string SavedSearches::makeUniqueName(const std::string& name) const {
    const auto taken = [this](const std::string& candidate) {
        return std::any_of(contents_.begin(), contents_.end(),
                           [&candidate](const auto& entry) { return entry.second.displayName == candidate; });
    };
    if (!taken(name)) return name;
    for (std::size_t number = 1;; ++number) {
        auto candidate = name + "-" + std::to_string(number);
        if (!taken(candidate)) return candidate;
    }
}

std::string SavedSearches::proposedSaveAsName(const SavedSearchItem& current,
                                              const std::optional<std::string>& rawQuery) const {
    std::string proposal = "Untitled";
    if (!current.displayName.empty()) {
        proposal = current.displayName;
    } else if (rawQuery && !rawQuery->empty()) {
        proposal = *rawQuery;
    }
    // Upper-cased before it is made unique: the other way round the upper-cased
    // proposal could be a name that already exists.
    return makeUniqueName(upperCasingFirstCharacter(proposal));
}

// Asks the store, not an object's map, so names added but not yet saved do not count, unlike in
// makeUniqueName().
bool SavedSearches::nameIsTaken(const std::string& name) {
    const auto stored = load();
    return std::any_of(stored.begin(), stored.end(), [&name](const auto& entry) { return entry.second.displayName == name; });
}

std::vector<SavedSearchItem> SavedSearches::menuItems() const {
    auto list = items();
    // Stable, so searches whose names compare equal stay in id order.
    std::stable_sort(list.begin(), list.end(), [](const SavedSearchItem& left, const SavedSearchItem& right) {
        return localizedCompare(left.displayName, right.displayName) < 0;
    });
    return list;
}

platform::ObserverRegistration SavedSearches::didChange(std::function<void()> call) {
    auto& center = platform::NotificationCenter::defaultCenter();
    // The main queue is named here so that the callback runs there even when save() posts from
    // another thread.
    return platform::ObserverRegistration(
        center, center.addObserver(DidChange, nullptr, &platform::OperationQueue::main(),
                                   [call = std::move(call)](const platform::Notification&) { call(); }));
}

std::map<std::string, SavedSearchItem> SavedSearches::load() {
    std::map<std::string, SavedSearchItem> loaded;
    const auto stored = Preferences::defaults().arrayForKey(kSavedSearchesKey);
    if (!stored) return loaded;
    for (const auto& element : *stored) {
        // An element that is not a dictionary is skipped rather than emptying the
        // whole store, whose next save would then lose the good entries.
        const auto* dictionary = element.get<platform::PropertyValue::Dictionary>();
        if (!dictionary) continue;
        // Two entries with one id: the later one wins.
        if (auto item = SavedSearchItem::fromDictionary(*dictionary)) loaded.insert_or_assign(item->id, std::move(*item));
    }
    return loaded;
}

// Replaces the whole stored array, so whatever the map lacks is gone afterwards. The array is set
// before the post because the observers answer by calling load().
void SavedSearches::save(const std::map<std::string, SavedSearchItem>& items) {
    platform::PropertyValue::Array stored;
    for (const auto& [id, item] : items) stored.emplace_back(item.dictionary());
    Preferences::defaults().set(kSavedSearchesKey, std::move(stored));
    platform::NotificationCenter::defaultCenter().post(DidChange);
}

}  // namespace corvix
