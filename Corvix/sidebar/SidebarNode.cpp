/*
 * Builds the sidebar as a tree of section headers and items, works out what an item stands for,
 * and converts nodes to records for paired devices and records to and from JSON. The provider
 * keeps an ordered list of section builders; nodes() runs them in turn and drops those that return
 * null. Items differ in which optional fields are filled, and query(), url() and remove() choose
 * their path by those fields. A device answers with an index path, which has to be resolved
 * against the very tree it was sent, because a later build may hold other items.
 */
#include "Corvix/sidebar/SidebarNode.h"

#include "Corvix/core/CommonExtensions.h"
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/stores/FavoriteFolders.h"
#include "Corvix/stores/History.h"
#include "Corvix/stores/RecentItems.h"

#include <QBuffer>
#include <QImageWriter>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace corvix {

// The range is checked before the cast because the enum has a fixed underlying type: casting 0 or
// 9 would compile and yield a value that matches no case. The bounds rely on the cases being
// numbered 1 to 8 without gaps, so a new case must move the upper one.
std::optional<SidebarNodeCategory> sidebarNodeCategory(std::int64_t rawValue) {
    if (rawValue < 1 || rawValue > 8) return std::nullopt;
    return SidebarNodeCategory(rawValue);
}

// The four kinds named here are the ones remove() has a branch for; the two lists have to change
// together, or an item would be offered for removal and then left in place.
bool deletable(SidebarNodeCategory category) {
    switch (category) {
    case SidebarNodeCategory::favourite:
    case SidebarNodeCategory::recent:
    case SidebarNodeCategory::savedSearch:
    case SidebarNodeCategory::history: return true;
    default: return false;
    }
}

namespace {

struct GroupInfo {
    GroupKey key;
    const char* raw;
    const char* title;
    const char* visibility;
};

// Indexed directly by the enum's value, so the rows must stand in the order in which GroupKey
// declares its cases. contentHistory has the value 3 and therefore reads the fourth row; a row out
// of place would give a section another one's title and visibility setting.
constexpr GroupInfo kGroups[] = {
    {GroupKey::contentSavedSearches, "contentSavedSearches", "Saved Searches", "sidebarShouldShowSavedSearches"},
    {GroupKey::contentChanged, "contentChanged", "Changed", "sidebarShouldShowChanged"},
    {GroupKey::contentDownloads, "contentDownloads", "Downloads", "sidebarShouldShowDownloads"},
    {GroupKey::contentHistory, "contentHistory", "History", "sidebarShouldShowHistory"},
    {GroupKey::contentFavorites, "contentFavorites", FavoriteFolders::displayName, "sidebarShouldShowQuickFolders"},
    {GroupKey::contentPopular, "contentPopular", "Recent", "sidebarShouldShowPopular"},
};

const GroupInfo& info(GroupKey key) { return kGroups[int(key)]; }

}  // namespace

const char* rawValue(GroupKey key) { return info(key).raw; }
const char* dispayName(GroupKey key) { return info(key).title; }
const char* visibilityKey(GroupKey key) { return info(key).visibility; }

// Searches by the raw text, compared exactly and with case, so "contenthistory" gives none.
std::optional<GroupKey> groupKey(std::string_view raw) {
    for (const auto& group : kGroups) {
        if (raw == group.raw) return group.key;
    }
    return std::nullopt;
}

const std::vector<GroupKey>& allGroupKeys() {
    static const std::vector<GroupKey> keys{GroupKey::contentSavedSearches, GroupKey::contentChanged,
                                            GroupKey::contentDownloads,     GroupKey::contentHistory,
                                            GroupKey::contentFavorites,     GroupKey::contentPopular};
    return keys;
}

// ---- Nodes

SidebarNode::SidebarNode(Passkey, SidebarNodeCategory type, std::string name, std::string image)
    : type_(type), name_(std::move(name)), image_(std::move(image)) {}

// Nodes are filled in through a pointer to a non-const object and become const only on return, as
// Ptr. The private Passkey keeps outside code from constructing a node directly, while
// std::make_shared can still reach the public constructor.
SidebarNode::Ptr SidebarNode::make(SidebarNodeCategory type, std::string name, std::string query, std::string image) {
    auto node = std::make_shared<SidebarNode>(Passkey{}, type, std::move(name), std::move(image));
    node->queryString_ = std::move(query);
    return node;
}

SidebarNode::Ptr SidebarNode::make(SidebarNodeCategory type, std::string name, std::function<std::string()> query,
                                   std::string image) {
    auto node = std::make_shared<SidebarNode>(Passkey{}, type, std::move(name), std::move(image));
    // An empty function is not taken over, so the default that returns "" stays. query() calls
    // queryFunc_ without testing it, and calling an empty std::function would throw.
    if (query) node->queryFunc_ = std::move(query);
    return node;
}

SidebarNode::Ptr SidebarNode::favourite(std::string displayName, std::string key, std::string query,
                                        std::string image) {
    // The fallback icon is used only when the caller names none; favoritesNode() passes "folder".
    auto node = std::make_shared<SidebarNode>(Passkey{}, SidebarNodeCategory::favourite, std::move(displayName),
                                              image.empty() ? std::string(searchImage) : std::move(image));
    node->key_ = std::move(key);
    node->queryString_ = std::move(query);
    return node;
}

// Keeps a whole copy of the item, so query() can answer without opening the store and remove() can
// hand the same item back to it.
SidebarNode::Ptr SidebarNode::savedSearch(const SavedSearchItem& item) {
    auto node = std::make_shared<SidebarNode>(Passkey{}, SidebarNodeCategory::savedSearch, item.displayName,
                                              item.image());
    node->item_ = item;
    return node;
}

// Sets a URL but no query text, so query() gives "" for such a node and its folder is what counts.
SidebarNode::Ptr SidebarNode::popular(const platform::URL& folder) {
    auto node = std::make_shared<SidebarNode>(Passkey{}, SidebarNodeCategory::recent, folder.lastPathComponent(),
                                              "folder");
    node->targetURL_ = folder;
    return node;
}

SidebarNode::Ptr SidebarNode::group(GroupKey key, std::vector<Ptr> children, std::string image) {
    auto node = std::make_shared<SidebarNode>(Passkey{}, SidebarNodeCategory::group, dispayName(key), std::move(image));
    // Assigning the list, even an empty one, is what makes the node a header: isGroup() asks
    // whether the list is present, not whether it has entries.
    node->children_ = std::move(children);
    node->key_ = rawValue(key);
    return node;
}

SidebarNode::Ptr SidebarNode::disabledItem(std::string name) {
    return std::make_shared<SidebarNode>(Passkey{}, SidebarNodeCategory::disabledItem, std::move(name), std::string());
}

// The order matters only if several sources are set. With none, as on headers, recent folders and
// disabled items, the default function answers "".
std::string SidebarNode::query() const {
    if (item_) return item_->queryString;
    if (queryString_) return *queryString_;
    return queryFunc_();
}

std::optional<platform::URL> SidebarNode::url() const {
    if (targetURL_) return targetURL_;
    if (!key_) return std::nullopt;
    // The favourites are opened anew on each call, so a key that now points to another folder
    // yields the new one, and a key that has been removed yields none.
    FavoriteFolders favorites;
    const auto found = favorites.keyFolderPairs.find(*key_);
    if (found == favorites.keyFolderPairs.end()) return std::nullopt;
    return platform::URL::fileURL(found->second, true);
}

// Each branch needs both the right category and the field that identifies the entry in its store;
// a node lacking either falls through and nothing is changed.
void SidebarNode::remove() const {
    if (targetURL_ && type_ == SidebarNodeCategory::recent) {
        RecentItems().deleteItem(*targetURL_, true);
        return;
    }
    if (type_ == SidebarNodeCategory::favourite) {
        if (!key_) return;
        FavoriteFolders().deleteKey(*key_);
        return;
    }
    if (type_ == SidebarNodeCategory::savedSearch && item_) {
        // Unlike the other branches, this one calls save() itself after the deletion.
        SavedSearches store;
        store.deleteItem(*item_);
        store.save();
        return;
    }
    if (type_ == SidebarNodeCategory::history && queryString_) {
        HistoryController().deleteQuery(*queryString_);
    }
}

platform::Data sidebarIconTIFF(const QImage& image) { return imageTIFF(fittedIcon(image, 24)); }

QImage fittedIcon(const QImage& image, int side, bool forceSize) {
    if (forceSize) return image.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // One side over the limit is enough to scale. With a side of 24, a 48 x 32 image becomes 24 x
    // 16, while a 16 x 16 one is returned as it is.
    if (image.width() > side || image.height() > side) {
        return image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

platform::Data imageTIFF(const QImage& image, TIFFCompression compression) {
    if (image.isNull()) return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "tiff");
    if (compression == TIFFCompression::lzw) writer.setCompression(1);
    // Writing also fails when Qt has no TIFF plugin installed; the result is then empty rather
    // than partly written bytes.
    if (!writer.write(image)) return {};
    return platform::Data(bytes.begin(), bytes.end());
}

// Works depth first, so children keep their order and a device's index path fits the node tree. A
// computed query is evaluated here, which freezes its text in the record.
SidebarNodeForTransmission SidebarNode::transmittable(const SidebarIconRenderer& render) const {
    SidebarNodeForTransmission record;
    record.type = type_;
    record.name = name_;
    if (children_) {
        for (const auto& child : *children_) record.children.push_back(child->transmittable(render));
    }
    record.queryString = query();
    // Without a renderer, or for a node without an icon name, the image stays empty, which json()
    // writes as "".
    if (!image_.empty() && render) record.image = sidebarIconTIFF(render(image_));
    return record;
}

// ---- Transmission record

platform::Json SidebarNodeForTransmission::json() const {
    platform::Json children_json = platform::Json::array();
    for (const auto& child : children) children_json.push_back(child.json());
    return platform::Json{{"type", std::int64_t(type)},
                          {"name", name},
                          {"children", std::move(children_json)},
                          {"queryString", queryString},
                          {"image", platform::base64Encode(image)}};
}

// Checks each value before reading it and calls itself for the children, so a single faulty node
// at any depth throws and no partial tree is returned. Keys other than the five expected are
// ignored.
SidebarNodeForTransmission SidebarNodeForTransmission::fromJson(const platform::Json& json) {
    if (!json.is_object()) throw std::invalid_argument("a sidebar node is not an object");
    // Returns a reference into the parsed object rather than a copy; it holds as long as the
    // caller's JSON does.
    const auto field = [&](const char* key) -> const platform::Json& {
        const auto found = json.find(key);
        if (found == json.end()) throw std::invalid_argument(std::string("a sidebar node has no \"") + key + "\"");
        return *found;
    };
    SidebarNodeForTransmission record;
    const auto& type = field("type");
    if (!type.is_number_integer()) throw std::invalid_argument("a sidebar node's \"type\" is not an integer");
    const auto category = sidebarNodeCategory(type.get<std::int64_t>());
    if (!category) throw std::invalid_argument("a sidebar node's \"type\" is no known category");
    record.type = *category;
    const auto text = [&](const char* key) {
        const auto& value = field(key);
        if (!value.is_string()) throw std::invalid_argument(std::string("a sidebar node's \"") + key + "\" is not text");
        return value.get<std::string>();
    };
    record.name = text("name");
    record.queryString = text("queryString");
    const auto image = platform::base64Decode(text("image"));
    if (!image) throw std::invalid_argument("a sidebar node's \"image\" is not Base64");
    record.image = *image;
    const auto& children = field("children");
    if (!children.is_array()) throw std::invalid_argument("a sidebar node's \"children\" is not a list");
    for (const auto& child : children) record.children.push_back(fromJson(child));
    return record;
}

// ---- Provider

namespace {

using Ptr = SidebarNode::Ptr;

// With a downloads key "inbox" and "today" this gives ": inbox today"; with no key stored it gives
// ": downloads today".
std::string downloadsQuery(const char* when) {
    const auto key = FavoriteFolders().downloadsName();
    return ": " + (key ? *key : std::string("downloads")) + " " + when;
}

// Made once and then shared by every tree, which works because nodes never change after they are
// made.
const std::vector<Ptr>& builtInChangedQueries() {
    static const std::vector<Ptr> nodes{
        SidebarNode::make(SidebarNodeCategory::query, "Recently", std::string(": recent"), "clock"),
        SidebarNode::make(SidebarNodeCategory::query, "Today", std::string(": today"), "calendar"),
        SidebarNode::make(SidebarNodeCategory::query, "This Week", std::string(": this week"),
                          "calendar.day.timeline.left"),
        SidebarNode::make(SidebarNodeCategory::query, "This Month", std::string(": this month"),
                          "calendar.day.timeline.left"),
    };
    return nodes;
}

// The nodes are made once, but their query is a function, so the downloads key is looked up at
// each reading. A fixed text would keep the key that was current at the first call.
const std::vector<Ptr>& builtInDownloadsQueries() {
    static const std::vector<Ptr> nodes{
        SidebarNode::make(SidebarNodeCategory::query, "Today", std::function<std::string()>([] {
                              return downloadsQuery("today");
                          }),
                          "calendar"),
        SidebarNode::make(SidebarNodeCategory::query, "This Week", std::function<std::string()>([] {
                              return downloadsQuery("this week");
                          }),
                          "calendar.day.timeline.left"),
    };
    return nodes;
}

Ptr savedSearchesNode() {
    auto items = SavedSearches().items();
    // A stable order, so that an item's place means the same between sending the
    // tree and resolving a device's choice in it.
    std::stable_sort(items.begin(), items.end(), [](const SavedSearchItem& a, const SavedSearchItem& b) {
        // The id decides between equal names, so two searches with the same title do not change
        // places when the store lists them differently.
        return std::tie(a.displayName, a.id) < std::tie(b.displayName, b.id);
    });
    if (items.empty()) return nullptr;
    std::vector<Ptr> children;
    for (const auto& item : items) children.push_back(SidebarNode::savedSearch(item));
    return SidebarNode::group(GroupKey::contentSavedSearches, std::move(children), "folder");
}

// This section and Downloads have fixed items and so are never null when built. Since
// defaultNodes() includes both, a device is sent at least these two sections.
Ptr changedNode() { return SidebarNode::group(GroupKey::contentChanged, builtInChangedQueries(), "folder"); }
Ptr downloadsNode() { return SidebarNode::group(GroupKey::contentDownloads, builtInDownloadsQueries(), "folder"); }

// Checks its own visibility setting, so the constructor lists it without whenShown().
Ptr historyNode() {
    if (!Preferences::defaults().boolForKey(visibilityKey(GroupKey::contentHistory))) return nullptr;
    std::vector<Ptr> children;
    for (const auto& entry : HistoryController().displayItems()) {
        // The same text serves as the row's name and its query, and it is also what remove()
        // passes to the history store.
        const auto text = entry.type == HistoryItem::HistoryType::query ? entry.queryString : entry.query();
        children.push_back(SidebarNode::make(SidebarNodeCategory::history, text, text, entry.image()));
    }
    if (children.empty()) return nullptr;
    return SidebarNode::group(GroupKey::contentHistory, std::move(children), "folder");
}

// The downloads folder is left out, having a section of its own. When no downloads name is stored,
// the comparison with the empty optional is true for every key, so nothing is left out on that
// account.
Ptr favoritesNode() {
    FavoriteFolders favorites;
    const auto downloads = favorites.downloadsName();
    std::vector<std::string> keys;
    for (const auto& key : favorites.folderNames()) {
        if (!key.empty() && key != downloads) keys.push_back(key);
    }
    if (keys.empty()) return nullptr;
    std::vector<Ptr> children;
    for (const auto& key : localizedSort(keys)) {
        auto name = key;
        // Only the displayed name is capitalised: the key "docs" is shown as "Docs", while the
        // stored key and the query ": docs" keep their spelling, since url() and remove() look the
        // entry up by it.
        name[0] = char(std::toupper(static_cast<unsigned char>(name[0])));
        children.push_back(SidebarNode::favourite(name, key, ": " + key, "folder"));
    }
    return SidebarNode::group(GroupKey::contentFavorites, std::move(children), "heart");
}

Ptr popularNode() {
    if (!Preferences::defaults().boolForKey(visibilityKey(GroupKey::contentPopular))) return nullptr;
    const auto favouritePaths = FavoriteFolders().paths();
    std::vector<Ptr> children;
    for (const auto& recent : RecentItems().itemsForDisplay()) {
        // A folder that is already a favourite is skipped, so it does not appear in two sections.
        if (std::find(favouritePaths.begin(), favouritePaths.end(), recent.path) != favouritePaths.end()) continue;
        // Opened files are remembered too, but a section of folders lists folders.
        std::error_code error;
        // The overload taking an error code returns false for a path that is gone or unreadable
        // instead of throwing, so such entries are simply skipped.
        if (!std::filesystem::is_directory(recent.path, error)) continue;
        children.push_back(SidebarNode::popular(platform::URL::fileURL(recent.path, true)));
    }
    if (children.empty()) return nullptr;
    return SidebarNode::group(GroupKey::contentPopular, std::move(children), "folder");
}

// The setting is read when the returned function runs, not when it is made, so a changed setting
// takes effect at the next nodes() call without a new provider. The bare builders stay free of the
// check because defaultNodes() calls them directly.
std::function<Ptr()> whenShown(GroupKey key, Ptr (*build)()) {
    return [key, build]() -> Ptr {
        if (!Preferences::defaults().boolForKey(visibilityKey(key))) return nullptr;
        return build();
    };
}

}  // namespace

SidebarNodeProvider::SidebarNodeProvider() {
    contentOrder = {
        {rawValue(GroupKey::contentSavedSearches), whenShown(GroupKey::contentSavedSearches, savedSearchesNode)},
        {rawValue(GroupKey::contentChanged), whenShown(GroupKey::contentChanged, changedNode)},
        {rawValue(GroupKey::contentDownloads), whenShown(GroupKey::contentDownloads, downloadsNode)},
        {rawValue(GroupKey::contentHistory), historyNode},
        {rawValue(GroupKey::contentFavorites), whenShown(GroupKey::contentFavorites, favoritesNode)},
        {rawValue(GroupKey::contentPopular), popularNode},
    };
    loadContentOrder();
}

// Applies the stored order by moving entries out of the default list one at a time. A stored
// Favorites, Changed, Changed gives Favorites, Changed, Saved Searches, Downloads, History,
// Recent: the second Changed finds nothing left to take. Values that are not text and unknown keys
// are skipped.
void SidebarNodeProvider::loadContentOrder() {
    const auto stored = Preferences::defaults().arrayForKey(kContentOrderKey);
    if (!stored) return;
    std::vector<Entry> remaining = std::move(contentOrder);
    std::vector<Entry> result;
    for (const auto& value : *stored) {
        const auto* key = value.get<std::string>();
        if (!key) continue;
        auto found = std::find_if(remaining.begin(), remaining.end(), [&](const Entry& entry) { return entry.key == *key; });
        if (found == remaining.end()) continue;
        result.push_back(std::move(*found));
        remaining.erase(found);
    }
    // Sections the stored order does not mention follow in default order, so a section added later
    // still appears for users with an older stored list.
    for (auto& entry : remaining) result.push_back(std::move(entry));
    contentOrder = std::move(result);
}

void SidebarNodeProvider::saveContentOrder() const {
    platform::PropertyValue::Array keys;
    for (const auto& entry : contentOrder) keys.emplace_back(entry.key);
    Preferences::defaults().set(kContentOrderKey, std::move(keys));
}

// Changes only the order in memory; saveContentOrder() has to be called to keep it.
bool SidebarNodeProvider::moveSection(const std::string& draggedKey, const std::optional<std::string>& afterKey) {
    const auto position = [&](const std::string& key) {
        return std::find_if(contentOrder.begin(), contentOrder.end(), [&](const Entry& entry) { return entry.key == key; });
    };
    auto dragged = position(draggedKey);
    if (dragged == contentOrder.end()) return false;
    // The target is checked before anything is taken out, so a failed call leaves the list whole.
    if (afterKey && position(*afterKey) == contentOrder.end()) return false;
    if (afterKey && *afterKey == draggedKey) return true;  // onto itself: stays where it was
    Entry moved = std::move(*dragged);
    contentOrder.erase(dragged);
    if (!afterKey) {
        contentOrder.insert(contentOrder.begin(), std::move(moved));
    } else {
        // The position is searched again because the erase shifted the entries and invalidated
        // earlier iterators. Moving A after C in A, B, C first leaves B, C and then gives B, C, A.
        contentOrder.insert(std::next(position(*afterKey)), std::move(moved));
    }
    return true;
}

std::vector<SidebarNode::Ptr> SidebarNodeProvider::nodes() const {
    std::vector<Ptr> sections;
    for (const auto& entry : contentOrder) {
        if (auto node = entry.build()) sections.push_back(std::move(node));
    }
    return sections;
}

std::vector<SidebarNode::Ptr> SidebarNodeProvider::defaultNodes() const {
    std::vector<Ptr> sections;
    // History and recent folders are not among the defaults; their builders consult the visibility
    // settings, which this list must not depend on.
    for (auto* build : {savedSearchesNode, changedNode, downloadsNode, favoritesNode}) {
        if (auto node = build()) sections.push_back(std::move(node));
    }
    return sections;
}

std::vector<SidebarNode::Ptr> SidebarNodeProvider::transmissionTree() const {
    auto tree = nodes();
    return tree.empty() ? defaultNodes() : tree;
}

// Builds a fresh tree on every call and does not hand it out, so a caller that has to resolve
// choices later needs to keep a tree from transmissionTree() itself.
std::vector<SidebarNodeForTransmission> SidebarNodeProvider::nodesForTransmission(
    const SidebarIconRenderer& render) const {
    std::vector<SidebarNodeForTransmission> records;
    for (const auto& node : transmissionTree()) records.push_back(node->transmittable(render));
    return records;
}

SidebarItemTarget SidebarNodeProvider::resultsForSidebarNodeForTransmission(const std::vector<Ptr>& tree,
                                                                             const std::vector<std::int64_t>& indexPath) {
    // A path of one index names a header, which stands for nothing to open. With {1, 2} the third
    // item of the second section is taken; indexes after the second are ignored.
    if (indexPath.size() < 2) return {};
    const auto section = indexPath[0];
    const auto item = indexPath[1];
    if (section < 0 || std::size_t(section) >= tree.size()) return {};
    const auto& children = tree[std::size_t(section)]->children();
    if (!children || item < 0 || std::size_t(item) >= children->size()) return {};
    const auto& child = (*children)[std::size_t(item)];
    // The folder is preferred over the query. A favourite whose key has since been removed has no
    // folder any more and falls back to its query text.
    if (auto folder = child->url()) return {std::move(folder), std::nullopt};
    return {std::nullopt, child->query()};
}

}  // namespace corvix
