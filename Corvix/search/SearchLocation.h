#pragma once
// Where a query searches: one of seven volume presets, a list of folders, or
// content indexes searched in place of the disks they cover. The engines take
// their folders and volumes from it; the search manager asks it whether a found
// path lies inside. A value, copied freely and usable from any thread.
//
// Inside-tests compare real paths by whole components: "/home/a" holds
// "/home/a/b" but not "/home/ab", and a path reached through a symbolic link
// counts where the link leads. On Linux "/" is the boot volume and has no second
// name, so no path is rewritten between a root-based and a volume-based form.

#include "Corvix/contentindex/CacheVC_IndexInterface.h"
#include "platform/foundation/URL.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvix {

// The presets of the location popup, computed from the mounted volumes.
enum class SearchLocationURLSet { allDisks, macDisks, localDisks, networkDisks, backups, home, external };

// The name a location made from the preset gets ("all", "macdisks", "local",
// "network", "backups", "home", "external").
std::string locationName(SearchLocationURLSet preset);
// The preset's volumes now, in the volume list's order (the boot volume first):
// allDisks is localDisks, networkDisks and backups one after the other, repeats
// kept; macDisks ("this computer") the local, non-backup volumes in this system's
// own formats (DiskInfo::isNativeFS: the boot volume and the Linux formats);
// localDisks the local non-backup volumes, those first; networkDisks the non-local ones;
// backups the backup volumes; home the user's home folder; external the local
// volumes that are neither internal nor disk images. Any thread.
std::vector<platform::URL> urls(SearchLocationURLSet preset);

class SearchTarget {
public:
    // A folder or volume on disk.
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

    // What the target covers: the folder, or the folder or disk the index was
    // built from (none for an index that records none).
    std::optional<platform::URL> coveredFolder() const;

    // Whether `path` lies in what the target covers (see the top of the file). An
    // index that records no folder covers nothing. Reads the disk.
    bool pathIsInLocation(std::string_view path) const;

    // Folders by URL; indexes by id alone (whether chosen explicitly or not).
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
    // The preset's volumes as folder targets, computed now; named after the
    // preset unless a name is given.
    explicit SearchLocation(SearchLocationURLSet preset, std::optional<std::string> locationName = std::nullopt);
    // Each URL as a folder target, in order; named as for targets.
    explicit SearchLocation(const std::vector<platform::URL>& urls, std::optional<std::string> locationName = std::nullopt);
    // Exactly these targets, without a preset. Without a name it is named after
    // its first target ("" when there is none).
    explicit SearchLocation(std::vector<SearchTarget> targets, std::optional<std::string> locationName = std::nullopt);

    // A copy starts with nothing looked up: a location kept in a menu for hours
    // must not answer from what the disk looked like when it was last searched.
    SearchLocation(const SearchLocation& other);
    SearchLocation& operator=(const SearchLocation& other);
    SearchLocation(SearchLocation&&) noexcept = default;
    SearchLocation& operator=(SearchLocation&&) noexcept = default;

    const std::optional<SearchLocationURLSet>& locationSet() const { return locationSet_; }
    const std::vector<SearchTarget>& allTargets() const { return allTargets_; }
    const std::string& locationName() const { return locationName_; }

    // The URLs of the folder targets, in target order.
    std::vector<platform::URL> locationURLs() const;
    // Whether there is a folder target at all (engines that search only disks
    // do nothing otherwise).
    bool arePhysicalLocations() const;
    // Whether the first folder target is `location`.
    bool singleMatchFor(const platform::URL& location) const;
    // What catalogue searches and metadata queries take as their scopes: the
    // folder targets (the root stands for the boot volume as it is).
    std::vector<platform::URL> disksForLocations() const;
    // The indexes that serve the location: every offline target's, in order,
    // then each index of the program's list whose folder lies inside one of
    // disksForLocations() (an index can so appear twice). Any thread.
    std::vector<std::shared_ptr<CacheVC_IndexInterface>> cachesForLocations() const;

    // Whether a found path lies in the location. For the home preset, whether it
    // lies in the home folder. Otherwise folder targets and explicitly chosen
    // indexes decide; only a location made of indexes found for its folders asks
    // those. A location without targets holds nothing. Reads the disk (the real
    // path of the item's folder, remembered by this value; any thread), except
    // when the caller knows `path` is real already (`pathIsReal`): then it is
    // compared as it stands.
    bool pathIsInLocation(std::string_view path, bool pathIsReal = false) const;

    // The folder of the location that a found path lies in, spelt as the path
    // spells it: the innermost folder target, or folder an index target covers,
    // that holds the path by whole components, as given or as its real path;
    // none when no folder holds the path as spelt (it was reached through a link,
    // or lies outside). Reads no disk. Any thread.
    std::optional<std::string> searchedFolderHolding(std::string_view path) const;

    // Equal targets in the same order; preset and name take no part.
    bool operator==(const SearchLocation& other) const { return allTargets_ == other.allTargets_; }

private:
    class RealFolderCache;

    void prepare();
    bool isInsideTarget(std::string_view realPath, std::size_t targetIndex) const;
    std::string realFolder(const std::string& folder) const;

    std::optional<SearchLocationURLSet> locationSet_;
    std::vector<SearchTarget> allTargets_;
    std::string locationName_;
    // Per target, the real path of a folder target when the location was made
    // ("" for index targets and folders without one).
    std::vector<std::string> folderTargets_;
    std::shared_ptr<RealFolderCache> realFolders_;
};

}  // namespace corvix
