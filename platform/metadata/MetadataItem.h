#pragma once
// One file or folder as the metadata engine sees it: its attributes, each read
// on first use from the cheapest source that has it and kept for the item's life.
// An item is used by one thread at a time; it may be moved to another thread.

#include "platform/foundation/Date.h"
#include "platform/metadata/MetadataAttribute.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

// An attribute's value: absent (monostate), a text, a list of texts, a number or
// a date.
using MetadataValue = std::variant<std::monostate, std::string, std::vector<std::string>, double, Date>;

// What one statx of the item tells, symbolic links not followed.
struct MetadataFileStatus {
    bool isDirectory = false;
    bool isRegularFile = false;
    bool isSymbolicLink = false;
    std::uint64_t size = 0;
    std::optional<Date> creationDate;  // none where the file system keeps no birth time
    Date modificationDate;
    Date attributeChangeDate;
    Date accessDate;
    std::uint32_t ownerUserID = 0;
    std::uint32_t ownerGroupID = 0;
};

class MetadataItem {
public:
    // The item at an absolute path; nothing is read yet.
    explicit MetadataItem(std::string path);
    // An entry met by a walk: `folder` and `name` must outlive every call until
    // detachFromWalk(); `folderDescriptor` is the open folder, used for statx
    // relative to it; `entryType` is the directory entry's DT_* type.
    MetadataItem(std::string_view folder, std::string_view name, int folderDescriptor, unsigned char entryType);

    MetadataItem(MetadataItem&&) noexcept;
    MetadataItem& operator=(MetadataItem&&) noexcept;
    MetadataItem(const MetadataItem&) = delete;
    MetadataItem& operator=(const MetadataItem&) = delete;
    ~MetadataItem();

    // The absolute path ("/a/b.pdf") and the last component ("b.pdf").
    const std::string& path();
    std::string_view name() const;

    // The status; none when the item cannot be examined (gone, no permission).
    const std::optional<MetadataFileStatus>& status();
    // From the directory entry where it tells, else from the status.
    bool isDirectory();

    // The attribute's value; absent (monostate) when the item does not have it or
    // it cannot be read. The reference stays valid for the item's life.
    const MetadataValue& value(MetadataAttribute attribute);
    // Name, display name or path without copying; empty for other attributes.
    std::string_view nameText(MetadataAttribute attribute);

    // Whether the item has read that source already (the name costs nothing and
    // counts as read).
    bool hasRead(MetadataSource source) const;

    // Makes the item independent of the walk's folder buffer and descriptor, so
    // that it can leave the walk's thread. Reads the path and status first.
    void detachFromWalk();

private:
    void load(MetadataSource source);
    void loadStatus();
    void loadExtendedAttributes();
    void loadMimeType();
    void loadDocument();
    void loadTextContent();
    void store(MetadataAttribute attribute, MetadataValue value);

    std::string path_;           // empty until built for a walk entry
    std::string_view folder_;    // walk entries: the folder's path
    std::string_view name_;      // walk entries, until detached: into the walk's buffer
    std::size_t nameOffset_ = 0;  // items that own their path: where the name starts in path_
    int folderDescriptor_ = -1;  // walk entries, until detached
    unsigned char entryType_ = 0;
    std::optional<MetadataFileStatus> status_;
    bool statusLoaded_ = false;
    std::uint8_t loadedSources_ = 0;  // bit per MetadataSource
    std::map<MetadataAttribute, MetadataValue> values_;
};

}  // namespace platform
