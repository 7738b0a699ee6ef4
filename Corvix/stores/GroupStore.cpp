/*
 * Loads the groups from JSON data in the user defaults, holds them in memory and writes them back
 * on a queue. The list holds shared pointers, so an editor changes a group in place and then calls
 * save(), which copies the groups by value before it queues the encoding and the write. Changes to
 * the list itself are made on a copy and go through setContent(), which posts WillChange before
 * the swap. GroupModel turns its members and index ids into rows and search targets by asking
 * ContentIndexManager at each call, so results follow the indexes that exist then.
 */
#include "Corvix/stores/GroupStore.h"

#include "Corvix/contentindex/ContentIndexManager.h"
#include "Corvix/core/FSUtilities.h"
#include "Corvix/core/Locks.h"
#include "Corvix/core/Logger.h"
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/core/URLValues.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SetAside.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

namespace corvix {
namespace {

platform::UserDefaults& defaults() { return Preferences::defaults(); }

// Keeps stored groups that did not read, under a free dated name beginning with
// GroupStore::kUnreadableKey.
void keepAside(const platform::PropertyValue& stored) {
    // The damaged value stays under kDefaultsKey until the next save, so every
    // start until then reads it again: kept once.
    for (const auto& key : defaults().storedKeys()) {
        // Compares the values, not the names: an equal copy found at an earlier start ends the
        // search, whatever its date.
        if (key.starts_with(GroupStore::kUnreadableKey) && defaults().storedObject(key) == stored) return;
    }
    // The callback reports a name as taken when something is stored under it. When no free name
    // comes back, nothing is written.
    const auto key = platform::freeAsideName(GroupStore::kUnreadableKey, "", [](const std::string& name) {
        return defaults().storedObject(name).has_value();
    });
    if (key) defaults().set(*key, stored);
}

// Lets defaultStoreExists() answer without calling defaultStore(), which would create the store
// just by being asked.
std::atomic<bool> defaultStoreCreated{false};

// Brings names to Unicode form NFC, so that "é" as one code point and as "e" plus a combining
// accent compare as equal. If ICU fails, the text is used unchanged.
std::string normalised(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const auto* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return text;
    const auto unicode = nfc->normalize(icu::UnicodeString::fromUTF8(text), status);
    if (U_FAILURE(status)) return text;
    std::string converted;
    unicode.toUTF8String(converted);
    return converted;
}

bool existsOnDisk(const platform::URL& url) {
    std::error_code error;
    // The overload with an error code does not throw for a path that cannot be examined; such a
    // path counts as missing.
    return std::filesystem::exists(url.path(), error);
}

std::string describe(const std::vector<SearchTarget>& targets) {
    std::string text;
    for (const auto& target : targets) {
        if (!text.empty()) text += ", ";
        text += target.folderURL() ? target.folderURL()->path()
                                   : target.displayName() + (target.isExplicit() ? " (index)" : " (covering index)");
    }
    return text;
}

}  // namespace

void to_json(platform::Json& json, const URLID& member) {
    json = platform::Json{{"id", member.id}, {"url", member.url}};
    if (member.diskKey) json["diskKey"] = *member.diskKey;
}

// A missing "id" or "url" throws, and so does a "diskKey" that is not text. A missing "diskKey"
// clears the field, so that a reused member does not keep its old key.
void from_json(const platform::Json& json, URLID& member) {
    member.id = json.at("id").get<platform::UUID>();
    member.url = json.at("url").get<platform::URL>();
    if (const auto key = json.find("diskKey"); key != json.end()) member.diskKey = key->get<std::string>();
    else member.diskKey.reset();
}

void to_json(platform::Json& json, const GroupModel& group) {
    json = platform::Json{{"id", group.id}, {"name", group.name}, {"urls", group.urls}};
    if (group.cacheIDs) json["cacheIDs"] = *group.cacheIDs;
}

// A throw can leave the group half filled. The store's constructor decodes into a temporary, so a
// group like that never reaches the list.
void from_json(const platform::Json& json, GroupModel& group) {
    group.id = json.at("id").get<platform::UUID>();
    group.name = json.at("name").get<std::string>();
    group.urls = json.at("urls").get<std::vector<URLID>>();
    if (const auto ids = json.find("cacheIDs"); ids != json.end()) group.cacheIDs = ids->get<std::vector<platform::UUID>>();
    else group.cacheIDs.reset();
}

GroupModel::GroupModel(std::string groupName) : name(std::move(groupName)) {}

std::vector<platform::URL> GroupModel::fileUrls() const {
    std::vector<platform::URL> result;
    for (const auto& member : urls) result.push_back(member.url);
    return result;
}

std::vector<DisplayItem> GroupModel::displayItems() const {
    std::vector<DisplayItem> items;
    for (const auto& member : urls) items.push_back(DisplayItem::url(member));
    for (const auto& indexID : cacheIDs.value_or(std::vector<platform::UUID>{})) {
        // An id without an index gives no row but stays in cacheIDs, so the row comes back if the
        // manager knows the index again.
        if (auto index = ContentIndexManager::shared().cacheWithID(indexID)) items.push_back(DisplayItem::cache(std::move(index)));
    }
    return items;
}

void GroupModel::addCaches(const std::vector<platform::UUID>& ids) {
    if (!cacheIDs) cacheIDs.emplace();
    for (const auto& indexID : ids) {
        // Listed once: a repeated id would show the same index row twice.
        if (std::find(cacheIDs->begin(), cacheIDs->end(), indexID) == cacheIDs->end()) cacheIDs->push_back(indexID);
    }
}

// Members and indexes share one set of ids because DisplayItem::id() answers either kind; a
// selection of mixed rows can be passed in as it is.
void GroupModel::remove(const std::set<platform::UUID>& ids) {
    std::erase_if(urls, [&ids](const URLID& member) { return ids.count(member.id) != 0; });
    if (cacheIDs) std::erase_if(*cacheIDs, [&ids](const platform::UUID& indexID) { return ids.count(indexID) != 0; });
}

std::set<platform::UUID> GroupModel::add(const std::vector<platform::URL>& folderURLs) {
    std::vector<URLID> added;
    for (const auto& url : folderURLs) {
        const bool isMember = std::any_of(urls.begin(), urls.end(), [&url](const URLID& member) { return member.url == url; });
        if (isMember) continue;
        URLID member{platform::UUID(), url, std::nullopt};
        // The key is taken once, when the folder is added, and searchTargets() later hands it to
        // the index lookup together with the URL. A URL without a readable volume still becomes a
        // member, with no key.
        if (const auto volumeURL = volume(url)) member.diskKey = FSUtilities::keyForDisk(*volumeURL);
        added.push_back(std::move(member));
    }
    std::set<platform::UUID> ids;
    for (auto& member : added) {
        ids.insert(member.id);
        urls.push_back(std::move(member));
    }
    return ids;
}

std::vector<SearchTarget> GroupModel::searchTargets() const {
    std::vector<SearchTarget> targets;
    // Shared by the two index loops, so an index becomes a target once. The loop over the user's
    // own indexes must run first: an index that is in cacheIDs and also covers two member folders
    // then gives one target, marked explicit.
    std::set<platform::UUID> listed;
    auto& manager = ContentIndexManager::shared();

    for (const auto& indexID : cacheIDs.value_or(std::vector<platform::UUID>{})) {
        if (auto index = manager.cacheWithID(indexID); index && listed.insert(index->id()).second) {
            targets.push_back(SearchTarget::offline(index, true));
        }
    }
    for (const auto& member : urls) {
        for (auto& index : manager.cachesForItem(member.url, member.diskKey)) {
            if (listed.insert(index->id()).second) targets.push_back(SearchTarget::offline(index, false));
        }
    }
    for (const auto& member : urls) {
        // Looks at the disk on each call, so a folder that is gone now can be a target again at
        // the next call.
        if (existsOnDisk(member.url)) targets.push_back(SearchTarget::url(member.url));
    }
    LogFunc(describe(targets));
    return targets;
}

GroupStore& GroupStore::defaultStore() {
    static GroupStore store;
    // Set after the static store is built, so the flag does not turn true while the constructor is
    // still running.
    defaultStoreCreated = true;
    return store;
}

bool GroupStore::defaultStoreExists() { return defaultStoreCreated; }

GroupStore::GroupStore() : ioQueue_(std::make_unique<platform::OperationQueue>("GroupStore.ioQueue", 1)) {
    const auto stored = defaults().storedObject(kDefaultsKey);
    if (!stored) return;

    bool unreadable = false;
    if (const auto* data = stored->get<platform::Data>()) {
        try {
            const auto array = platform::parseJson(
                std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
            // Valid JSON of another shape is thrown as a library error, so that it ends in the
            // same handler as text that does not parse.
            if (!array.is_array()) throw platform::Json::type_error::create(302, "not an array of groups", &array);
            for (const auto& element : array) {
                // The inner try confines a failure to one group: with three groups and a broken
                // second, the first and third load. An error in the array itself reaches the outer
                // handler and no group loads.
                try {
                    content_.push_back(std::make_shared<GroupModel>(element.get<GroupModel>()));
                } catch (const platform::Json::exception& error) {
                    unreadable = true;
                    LogFunc(std::string("skipped an unreadable group: ") + error.what());
                }
            }
        } catch (const platform::Json::exception& error) {
            unreadable = true;
            LogFunc(std::string("unreadable groups: ") + error.what());
        }
    } else {
        unreadable = true;  // text or another kind where data belongs
    }
    // Needed even when some groups were read, because the next save writes only those and the
    // skipped ones would vanish from kDefaultsKey.
    if (unreadable) keepAside(*stored);
}

GroupStore::~GroupStore() { ioQueue_->waitUntilAllOperationsAreFinished(); }

void GroupStore::tellObservers() { platform::NotificationCenter::defaultCenter().post(WillChange, this); }

void GroupStore::setContent(std::vector<std::shared_ptr<GroupModel>> content) {
    tellObservers();
    content_ = std::move(content);
}

std::shared_ptr<GroupModel> GroupStore::load(const std::optional<platform::UUID>& id) const {
    if (!id) return nullptr;
    const auto it = std::find_if(content_.begin(), content_.end(), [&id](const auto& group) { return group->id == *id; });
    return it == content_.end() ? nullptr : *it;
}

std::shared_ptr<GroupModel> GroupStore::newGroup() {
    auto group = std::make_shared<GroupModel>("Untitled");
    // Copies the pointers, not the groups, so content_ stays as it was until setContent() has told
    // the observers. They hear WillChange twice here, from setContent() and from save(true).
    auto content = content_;
    content.push_back(group);
    setContent(std::move(content));
    save(true);
    return group;
}

void GroupStore::removeGroup(const platform::UUID& id) {
    auto content = content_;
    std::erase_if(content, [&id](const auto& group) { return group->id == id; });
    setContent(std::move(content));
    save(true);
}

void GroupStore::sort() {
    auto content = content_;
    // Groups whose normalised names are equal keep their order, so sorting again does not shuffle
    // them.
    std::stable_sort(content.begin(), content.end(), [](const auto& left, const auto& right) {
        // UTF-8 byte order is code-point order.
        return normalised(left->name) < normalised(right->name);
    });
    setContent(std::move(content));
}

void GroupStore::save(bool broadcastTopLevelChange) {
    if (broadcastTopLevelChange) {
        tellObservers();
        LogFunc("");
    }
    // Value copies taken here, on the main thread: the write never reads a group
    // while an editor changes it.
    std::vector<GroupModel> snapshot;
    snapshot.reserve(content_.size());
    for (const auto& group : content_) snapshot.push_back(*group);
    if (broadcastTopLevelChange) LogFunc("");

    // A write already running completes; one queued and not started is replaced.
    ioQueue_->cancelAllOperations();
    // The operation owns the snapshot and does not touch the store, so the groups may change
    // freely while it runs.
    ioQueue_->addOperation([snapshot = std::move(snapshot)] {
        std::string text;
        try {
            // Text that is not valid UTF-8 (a name from a damaged source) is
            // replaced rather than failing the whole save.
            text = platform::Json(snapshot).dump(-1, ' ', false, platform::Json::error_handler_t::replace);
        } catch (const platform::Json::exception&) {
            // Leaves the value stored earlier in place when the encoding fails.
            return;
        }
        // Stored as data because the constructor takes any other kind for unreadable.
        defaults().set(kDefaultsKey, platform::dataFromString(text));
        LogFunc("");
    });
}

void GroupStore::waitForPendingSaves() {
    // The queue must be empty before synchronising, or the last write could come after it and miss
    // the disk.
    ioQueue_->waitUntilAllOperationsAreFinished();
    defaults().synchronize();
}

// Runs searchTargets() for each group, so building the menu asks the index manager and checks the
// member folders on disk.
std::vector<GroupStore::MenuEntry> GroupStore::menuItems() const {
    std::vector<MenuEntry> entries;
    for (const auto& group : content_) entries.push_back({group->name, SearchLocation(group->searchTargets())});
    return entries;
}

}  // namespace corvix
