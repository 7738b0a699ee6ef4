#pragma once
// Where a query searches: a list of targets, each a folder on disk or a content
// index searched in place of folders that may not be connected.

#include "Corvix/contentindex/CacheVC_IndexInterface.h"
#include "platform/foundation/URL.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvix {

class SearchTarget {
public:
    // A folder that exists on disk.
    static SearchTarget url(platform::URL folder) { return SearchTarget(Storage(std::move(folder))); }
    // A content index; `isExplicit` is true when the user chose the index itself,
    // false when it was found because it covers one of the chosen folders.
    // Requires: index is not null.
    static SearchTarget offline(std::shared_ptr<CacheVC_IndexInterface> index, bool isExplicit) {
        return SearchTarget(Storage(Offline{std::move(index), isExplicit}));
    }

    // The folder of a url target, else nullptr.
    const platform::URL* folderURL() const { return std::get_if<platform::URL>(&storage_); }
    // The index of an offline target, else nullptr.
    const std::shared_ptr<CacheVC_IndexInterface>* index() const {
        const auto* offline = std::get_if<Offline>(&storage_);
        return offline ? &offline->index : nullptr;
    }
    // Whether an offline target was chosen by the user; false for folders.
    bool isExplicit() const {
        const auto* offline = std::get_if<Offline>(&storage_);
        return offline && offline->isExplicit;
    }

    // The index's display name, or the folder's (its name; "/" for the root).
    std::string displayName() const;

    // Folders by URL; indexes by id and the explicit flag.
    bool operator==(const SearchTarget& other) const;

private:
    struct Offline {
        std::shared_ptr<CacheVC_IndexInterface> index;
        bool isExplicit = false;
    };
    using Storage = std::variant<platform::URL, Offline>;
    explicit SearchTarget(Storage storage) : storage_(std::move(storage)) {}
    Storage storage_;
};

class SearchLocation {
public:
    // A location without a preset whose targets are exactly `targets`, in order.
    // Without a name it is named after its first target (no name when there is
    // no target).
    explicit SearchLocation(std::vector<SearchTarget> targets, std::optional<std::string> locationName = std::nullopt);

    const std::vector<SearchTarget>& targets() const { return targets_; }
    const std::optional<std::string>& locationName() const { return locationName_; }

    // Whether a path (absolute, no trailing "/") lies inside one of the folder
    // targets, by whole path components. A content-index target contains nothing
    // here yet; a location without folder targets contains no path.
    bool pathIsInLocation(std::string_view path) const;

private:
    std::vector<SearchTarget> targets_;
    std::optional<std::string> locationName_;
};

}  // namespace corvix
