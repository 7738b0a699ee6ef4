#pragma once
// The rows of a search window's sidebar: six sections (saved searches, the
// built-in Changed and Downloads queries, history, favourite folders, recent
// folders), each a header node holding its items. The same tree is shown by
// the sidebar views and sent to paired devices by the remote search server,
// which is why this library uses no widgets. Nodes are immutable after they are
// made; a refresh builds a whole new tree. Any thread for the nodes; the stores
// they read and write follow their own rules.

#include "Corvix/stores/SavedSearches.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/URL.h"

#include <QImage>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvix {

enum class SidebarNodeCategory : std::int64_t {
    query = 1,         // a built-in search (Changed, Downloads)
    favourite = 2,     // a favourite folder, by its key
    recent = 3,        // a recent folder, by its URL
    savedSearch = 4,
    history = 5,
    group = 6,         // a section header
    other = 7,
    disabledItem = 8,  // a placeholder that can be neither selected nor acted on
};

// The case for 1 to 8; none for any other raw value.
std::optional<SidebarNodeCategory> sidebarNodeCategory(std::int64_t rawValue);
// Whether the item can be removed from the store it came from.
bool deletable(SidebarNodeCategory category);

// The six sidebar sections.
enum class GroupKey { contentSavedSearches, contentChanged, contentDownloads, contentHistory, contentFavorites, contentPopular };

// The section key ("contentSavedSearches", ...), also its key in "sidebarContentOrder".
const char* rawValue(GroupKey key);
std::optional<GroupKey> groupKey(std::string_view rawValue);
// The section title ("Saved Searches", "Changed", "Downloads", "History", "Favorites", "Recent").
const char* dispayName(GroupKey key);
// The boolean user default that shows or hides the section.
const char* visibilityKey(GroupKey key);
// All six in their default order.
const std::vector<GroupKey>& allGroupKeys();

struct SidebarNodeForTransmission;

// Draws the image behind an icon name; a null image when there is none.
using SidebarIconRenderer = std::function<QImage(const std::string& imageName)>;

class SidebarNode {
    struct Passkey {};

public:
    using Ptr = std::shared_ptr<const SidebarNode>;

    // A node with a fixed query text.
    static Ptr make(SidebarNodeCategory type, std::string name, std::string query, std::string image = {});
    // A node whose query is worked out every time it is read.
    static Ptr make(SidebarNodeCategory type, std::string name, std::function<std::string()> query,
                    std::string image = {});
    // A favourite folder; its folder is found through `key` when asked.
    static Ptr favourite(std::string displayName, std::string key, std::string query, std::string image = {});
    static Ptr savedSearch(const SavedSearchItem& item);
    static Ptr popular(const platform::URL& folder);
    static Ptr group(GroupKey key, std::vector<Ptr> children, std::string image = {});
    static Ptr disabledItem(std::string name);

    explicit SidebarNode(Passkey, SidebarNodeCategory type, std::string name, std::string image);

    // The fallback icon of favourites.
    static constexpr const char* searchImage = "magnifyingglass";

    SidebarNodeCategory type() const { return type_; }
    const std::string& name() const { return name_; }
    // An icon name ("" for none): a symbol name, or "folder" for a folder.
    const std::string& image() const { return image_; }
    // Present, possibly empty, exactly on section headers.
    const std::optional<std::vector<Ptr>>& children() const { return children_; }
    const std::optional<std::string>& key() const { return key_; }
    const std::optional<platform::URL>& targetURL() const { return targetURL_; }
    const std::optional<SavedSearchItem>& item() const { return item_; }
    const std::optional<std::string>& queryString() const { return queryString_; }

    bool isGroup() const { return children_.has_value(); }
    // The saved search's text, else the fixed text, else the computed one.
    std::string query() const;
    // The folder the node stands for: its own URL, else the favourite folder
    // stored under its key at the time of the call.
    std::optional<platform::URL> url() const;
    // Removes the node's entry from its store and saves it (which announces the
    // change); nodes of other kinds are left alone. The node itself is unchanged.
    void remove() const;
    // The record sent to paired devices, icons drawn by `render`.
    SidebarNodeForTransmission transmittable(const SidebarIconRenderer& render = {}) const;

private:
    SidebarNodeCategory type_;
    std::string name_;
    std::string image_;
    std::optional<std::vector<Ptr>> children_;
    std::optional<std::string> key_;
    std::optional<platform::URL> targetURL_;
    std::optional<SavedSearchItem> item_;
    std::optional<std::string> queryString_;
    std::function<std::string()> queryFunc_ = [] { return std::string(); };
};

// A sidebar tree in the form sent to paired devices. Its JSON is an object with
// exactly "type" (the category's integer), "name", "children" (objects of the
// same form), "queryString" and "image" (Base64 of TIFF data, "" for none).
struct SidebarNodeForTransmission {
    SidebarNodeCategory type = SidebarNodeCategory::other;
    std::string name;
    std::vector<SidebarNodeForTransmission> children;
    std::string queryString;
    platform::Data image;

    bool operator==(const SidebarNodeForTransmission&) const = default;

    platform::Json json() const;
    // Throws std::invalid_argument naming the fault when a key is missing or of
    // the wrong kind, "type" is no category, or "image" is not Base64.
    static SidebarNodeForTransmission fromJson(const platform::Json& json);
};

// The TIFF bytes of the image fitted into 24 x 24 (never enlarged); empty for a
// null image or when TIFF cannot be written here.
platform::Data sidebarIconTIFF(const QImage& image);
// The image fitted into `side` x `side` (proportions kept, never enlarged), or
// scaled to exactly that size when `forceSize`.
QImage fittedIcon(const QImage& image, int side, bool forceSize = false);
// The TIFF bytes of the image as it is, uncompressed or LZW-compressed; empty
// for a null image or when TIFF cannot be written here.
enum class TIFFCompression { none, lzw };
platform::Data imageTIFF(const QImage& image, TIFFCompression compression = TIFFCompression::none);

// What a device's choice of a sidebar item stands for: a folder to list or a
// query text to run; neither when the index path leads nowhere.
struct SidebarItemTarget {
    std::optional<platform::URL> folder;
    std::optional<std::string> queryText;
};

class SidebarNodeProvider {
public:
    static constexpr const char* kContentOrderKey = "sidebarContentOrder";

    struct Entry {
        std::string key;
        std::function<SidebarNode::Ptr()> build;  // none when hidden or empty
    };

    // The six sections in their default order, then the stored order applied.
    SidebarNodeProvider();

    std::vector<Entry> contentOrder;

    // Stores the keys of contentOrder as "sidebarContentOrder".
    void saveContentOrder() const;
    // Moves the section `draggedKey` to the front (`afterKey` none) or directly
    // after `afterKey`; false, order unchanged, when a key is unknown.
    bool moveSection(const std::string& draggedKey, const std::optional<std::string>& afterKey);

    // The visible, non-empty sections in the user's order.
    std::vector<SidebarNode::Ptr> nodes() const;
    // Saved Searches (when any), Changed, Downloads, Favorites (when any); no
    // visibility setting consulted.
    std::vector<SidebarNode::Ptr> defaultNodes() const;
    // What a paired device is sent: nodes(), or defaultNodes() when that is empty.
    std::vector<SidebarNode::Ptr> transmissionTree() const;
    std::vector<SidebarNodeForTransmission> nodesForTransmission(const SidebarIconRenderer& render = {}) const;
    // Resolves (section, item) against `tree`; the server keeps the tree it sent
    // so that searches run in between do not shift the items under the device.
    static SidebarItemTarget resultsForSidebarNodeForTransmission(const std::vector<SidebarNode::Ptr>& tree,
                                                                   const std::vector<std::int64_t>& indexPath);

private:
    void loadContentOrder();
};

}  // namespace corvix
