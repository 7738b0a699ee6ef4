/*
 * Holds the places a search looks in and decides whether a found path lies in them. Presets,
 * folders or ready targets end up in allTargets_, and prepare() then resolves each folder target
 * once into folderTargets_ at the same index. Membership tests compare real paths with those
 * entries, and a cache owned by the location saves resolving the same parent folder again. Targets
 * that stand for an index are instead asked for their folder at each call. The rest expands
 * presets into volumes and collects the indexes that lie inside the location's folders.
 */
#include "Corvix/search/SearchLocation.h"

#include "Corvix/contentindex/ContentIndex.h"
#include "Corvix/contentindex/ContentIndexManager.h"
#include "Corvix/core/CommonExtensions.h"
#include "Corvix/core/DiskInfo.h"
#include "Corvix/core/FSUtilities.h"
#include "Corvix/core/Locks.h"
#include "Corvix/core/VolumeURLs.h"
#include "Corvix/search/RealPath.h"
#include "platform/foundation/MountTable.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace corvix {

// The real paths of item folders already looked up. Results of one search come
// in runs from the same folders, so this saves a realpath() per result; bounded
// because a location can live as long as a window.
class SearchLocation::RealFolderCache {
public:
    std::string realFolder(const std::string& folder) {
        {
            // Read by every thread that judges a search's items at once: they share the lock.
            std::shared_lock lock(mutex_);
            // The answer is copied out while the lock is held, because another thread may clear
            // the map as soon as it is released.
            if (const auto found = folders_.find(folder); found != folders_.end()) return found->second;
        }
        // The disk is read with no lock held, so a slow volume does not hold up threads whose
        // folders are already known. Two threads may resolve the same folder at once; emplace
        // keeps the first answer, and each caller returns its own.
        auto real = realFolderPath(folder);
        std::unique_lock lock(mutex_);
        // A full map is emptied as a whole instead of tracking which entries are old; the only
        // cost is resolving some folders again.
        if (folders_.size() >= kCapacity) folders_.clear();
        folders_.emplace(folder, real);
        return real;
    }

private:
    static constexpr std::size_t kCapacity = 4096;
    std::shared_mutex mutex_;
    // From folded folder path to real path. An entry is not refreshed while it stays here, so a
    // link changed in the meantime keeps its earlier answer.
    std::unordered_map<std::string, std::string> folders_;
};

namespace {

std::vector<platform::URL> volumeURLs(const std::function<bool(const DiskInfo&)>& wanted) {
    std::vector<platform::URL> urls;
    for (const auto& volume : DiskInfoManager::shared().volumes()) {
        if (wanted(volume)) urls.push_back(volume.url);
    }
    return urls;
}

// Folders without an absolute path are dropped, so positions in the result need not match those in
// the input.
std::vector<std::string> realFolders(const std::vector<platform::URL>& folders) {
    std::vector<std::string> real;
    for (const auto& folder : folders) {
        auto path = realFolderPath(folder.path());
        if (!path.empty()) real.push_back(std::move(path));
    }
    return real;
}

bool insideAny(const std::string& realPath, const std::vector<std::string>& folders) {
    return std::any_of(folders.begin(), folders.end(),
                       [&realPath](const std::string& folder) { return platform::pathIsInside(realPath, folder); });
}

}  // namespace

std::string locationName(SearchLocationURLSet preset) {
    switch (preset) {
        case SearchLocationURLSet::allDisks: return "all";
        case SearchLocationURLSet::macDisks: return "macdisks";
        case SearchLocationURLSet::localDisks: return "local";
        case SearchLocationURLSet::networkDisks: return "network";
        case SearchLocationURLSet::backups: return "backups";
        case SearchLocationURLSet::home: return "home";
        case SearchLocationURLSet::external: return "external";
    }
    // Reached only by a value outside the enumeration. With no default label above, a compiler can
    // warn when a new preset has no case.
    return {};
}

std::vector<platform::URL> urls(SearchLocationURLSet preset) {
    switch (preset) {
        case SearchLocationURLSet::allDisks: {
            // The presets nest: this list starts with localDisks, which itself starts with
            // macDisks. The order is therefore native local volumes, other local ones, network
            // volumes, then backups.
            auto all = urls(SearchLocationURLSet::localDisks);
            for (auto set : {SearchLocationURLSet::networkDisks, SearchLocationURLSet::backups}) {
                auto more = urls(set);
                all.insert(all.end(), more.begin(), more.end());
            }
            return all;
        }
        // This computer's own disks are those in the formats of the system it runs,
        // which on Linux are not the Mac's: they are the boot volume and the
        // volumes in Linux formats, and a Mac-formatted disk is a foreign one.
        case SearchLocationURLSet::macDisks:
            return volumeURLs([](const DiskInfo& disk) { return disk.isLocal && !disk.isBackup && disk.isNativeFS; });
        case SearchLocationURLSet::localDisks: {
            auto local = urls(SearchLocationURLSet::macDisks);
            // The macDisks test with isNativeFS turned round, so one disk cannot pass both
            // filters.
            auto others = volumeURLs([](const DiskInfo& disk) { return disk.isLocal && !disk.isBackup && !disk.isNativeFS; });
            local.insert(local.end(), others.begin(), others.end());
            return local;
        }
        case SearchLocationURLSet::networkDisks:
            return volumeURLs([](const DiskInfo& disk) { return !disk.isLocal; });
        case SearchLocationURLSet::backups:
            return volumeURLs([](const DiskInfo& disk) { return disk.isBackup; });
        case SearchLocationURLSet::home:
            // One entry exactly; pathIsInLocation() relies on it when it tests only target 0 for
            // this preset.
            return {platform::URL::fileURL(FSUtilities::userHomeDirectory(), true)};
        case SearchLocationURLSet::external: {
            std::vector<platform::URL> external;
            for (const auto& disk : DiskInfoManager::shared().externalDisks()) external.push_back(disk.url);
            return external;
        }
    }
    return {};
}

// ---- SearchTarget

std::string SearchTarget::displayName() const {
    if (const auto* folder = folderURL()) {
        const auto name = corvix::displayName(*folder);
        // A folder without a display name is shown by its path.
        return name.empty() ? folder->path() : name;
    }
    const auto* offline = index();
    return offline && *offline ? (*offline)->displayName() : std::string();
}

// Empty for an index that is not a content index, and for a content index that does not know its
// folder yet, so callers must expect no answer.
std::optional<platform::URL> SearchTarget::coveredFolder() const {
    if (const auto* folder = folderURL()) return *folder;
    const auto* offline = index();
    // Only a content index knows the folder it was built from; it may learn it later.
    const auto* contentIndex = offline ? dynamic_cast<const ContentIndex*>(offline->get()) : nullptr;
    return contentIndex ? contentIndex->targetURL() : std::nullopt;
}

// Resolves both the item's folder and the covered folder on the disk at each call.
// SearchLocation's own test does the same job with remembered folders and suits long runs of items
// better.
bool SearchTarget::pathIsInLocation(std::string_view path) const {
    const auto folder = coveredFolder();
    if (!folder) return false;
    const auto real = realItemPath(path);
    return !real.empty() && platform::pathIsInside(real, realFolderPath(folder->path()));
}

// Folder targets are equal by URL and index targets by id, so two index objects with one id count
// as the same target. A folder never equals an index, and a target with neither is equal to
// nothing.
bool SearchTarget::operator==(const SearchTarget& other) const {
    if (const auto* folder = folderURL()) {
        const auto* otherFolder = other.folderURL();
        return otherFolder && *folder == *otherFolder;
    }
    const auto* mine = index();
    const auto* theirs = other.index();
    if (!mine || !theirs || !*mine || !*theirs) return false;
    return (*mine)->id() == (*theirs)->id();
}

// ---- SearchLocation

SearchLocation::SearchLocation(SearchLocationURLSet preset, std::optional<std::string> name)
    : locationSet_(preset), locationName_(name ? std::move(*name) : corvix::locationName(preset)) {
    // The preset becomes concrete folders here; later questions read these targets and do not ask
    // for the volumes again.
    for (auto& url : urls(preset)) allTargets_.push_back(SearchTarget::url(std::move(url)));
    prepare();
}

// Each folder is wrapped as a target before the constructor for targets runs, so naming and
// preparation happen in one place. No preset is recorded, even if the folders equal those of one.
SearchLocation::SearchLocation(const std::vector<platform::URL>& folders, std::optional<std::string> name)
    : SearchLocation(
          [&folders] {
              std::vector<SearchTarget> targets;
              for (const auto& url : folders) targets.push_back(SearchTarget::url(url));
              return targets;
          }(),
          std::move(name)) {}

SearchLocation::SearchLocation(std::vector<SearchTarget> targets, std::optional<std::string> name)
    : allTargets_(std::move(targets)) {
    // Without a given name the first target names the location; with no targets either, the name
    // keeps its default.
    if (name) locationName_ = std::move(*name);
    else if (!allTargets_.empty()) locationName_ = allTargets_.front().displayName();
    prepare();
}

// The resolved folders are copied, which spares reading the disk again, but the copy starts with
// an empty cache of its own, so the two locations share no lock or entries.
SearchLocation::SearchLocation(const SearchLocation& other)
    : locationSet_(other.locationSet_), allTargets_(other.allTargets_), locationName_(other.locationName_),
      folderTargets_(other.folderTargets_), realFolders_(std::make_shared<RealFolderCache>()) {}

SearchLocation& SearchLocation::operator=(const SearchLocation& other) {
    // The copy is completed in a temporary first, so an exception while copying leaves this
    // location as it was.
    if (this != &other) *this = SearchLocation(other);
    return *this;
}

// Keeps folderTargets_ parallel to allTargets_: an index target gets an empty string to hold its
// position. Must run again after a change to allTargets_, since isInsideTarget() uses one index
// for both without checking it.
void SearchLocation::prepare() {
    folderTargets_.clear();
    for (const auto& target : allTargets_) {
        const auto* folder = target.folderURL();
        folderTargets_.push_back(folder ? realFolderPath(folder->path()) : std::string());
    }
    realFolders_ = std::make_shared<RealFolderCache>();
}

std::vector<platform::URL> SearchLocation::locationURLs() const {
    std::vector<platform::URL> folders;
    for (const auto& target : allTargets_) {
        if (const auto* folder = target.folderURL()) folders.push_back(*folder);
    }
    return folders;
}

bool SearchLocation::arePhysicalLocations() const { return !locationURLs().empty(); }

bool SearchLocation::singleMatchFor(const platform::URL& location) const {
    const auto folders = locationURLs();
    return !folders.empty() && folders.front() == location;
}

std::vector<platform::URL> SearchLocation::disksForLocations() const {
    // Elsewhere the root folder stood for two volumes; on Linux it is one.
    return locationURLs();
}

// Indexes named as targets come first, then the managed indexes whose folder lies inside one of
// the location's folders.
std::vector<std::shared_ptr<CacheVC_IndexInterface>> SearchLocation::cachesForLocations() const {
    std::vector<std::shared_ptr<CacheVC_IndexInterface>> caches;
    for (const auto& target : allTargets_) {
        if (const auto* offline = target.index(); offline && *offline) caches.push_back(*offline);
    }
    const auto scopes = realFolders(namedBootVolumeURLsToSlashRoot(disksForLocations()));
    // With index targets only there is no folder to compare with, so the managed indexes are not
    // looked at.
    if (scopes.empty()) return caches;
    for (const auto& index : ContentIndexManager::shared().indexes()) {
        const auto target = index->targetURL();
        // An index that does not know its folder cannot be placed inside any scope.
        if (!target) continue;
        if (insideAny(realFolderPath(target->path()), scopes)) caches.push_back(index);
    }
    return caches;
}

std::string SearchLocation::realFolder(const std::string& folder) const {
    // A moved-from location has no cache; it still answers.
    return realFolders_ ? realFolders_->realFolder(folder) : realFolderPath(folder);
}

// Requires a path that is already real and an index below the number of targets. A folder target
// whose path could not be made absolute has an empty entry and holds nothing.
bool SearchLocation::isInsideTarget(std::string_view realPath, std::size_t targetIndex) const {
    const auto& target = allTargets_[targetIndex];
    if (target.folderURL()) return !folderTargets_[targetIndex].empty() && platform::pathIsInside(realPath, folderTargets_[targetIndex]);
    // An index's folder is read at each call: the index may have been moved to its folder's new place.
    const auto folder = target.coveredFolder();
    if (!folder) return false;
    // Folding first gives different spellings one cache key: "/a/./b" and "/a/b" share an entry.
    const auto real = realFolder(foldedPath(folder->path()));
    return !real.empty() && platform::pathIsInside(realPath, real);
}

// The longest matching folder wins. With targets "/a" and "/a/b", the path "/a/b/c" first takes
// "/a" (length 2), then "/a/b" (length 4) replaces it.
std::optional<std::string> SearchLocation::searchedFolderHolding(std::string_view path) const {
    // Asked for every found item: folder paths are compared in place; only an
    // index's folder, which is read afresh, is copied.
    std::string_view innermost;
    std::string indexFolder;
    const auto consider = [&](std::string_view folder) {
        while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
        // The length test also turns away the empty entries that stand for index targets, and on
        // equal length the folder found earlier stays.
        if (folder.size() <= innermost.size() || !platform::pathIsInside(path, folder)) return false;
        innermost = folder;
        return true;
    };
    for (std::size_t i = 0; i < allTargets_.size(); ++i) {
        if (const auto* folder = allTargets_[i].folderURL()) {
            consider(folder->rawPath());
        } else if (const auto covered = allTargets_[i].coveredFolder()) {
            if (auto candidate = covered->path(); consider(candidate)) {
                // The view still points into candidate, which ends with this block, so the text
                // moves to a string that lives until the return. The view is then set again,
                // because a short string keeps its characters inside the object and a move changes
                // their address.
                indexFolder = std::move(candidate);
                innermost = indexFolder;
            }
        }
        // The resolved form is tried as well, because the path may come in either spelling: a
        // target "/link" that leads to "/data" also holds "/data/x".
        if (i < folderTargets_.size()) consider(folderTargets_[i]);
    }
    if (innermost.empty()) return std::nullopt;
    return std::string(innermost);
}

bool SearchLocation::pathIsInLocation(std::string_view path, bool pathIsReal) const {
    if (allTargets_.empty()) return false;
    // Asked for every found item: a real path is compared as it stands, not copied.
    std::string resolved;
    if (!pathIsReal) resolved = realItemPath(path, [this](const std::string& folder) { return realFolder(folder); });
    // This may be a view into resolved, which therefore has to live until the last comparison.
    const std::string_view real = pathIsReal ? path : std::string_view(resolved);
    if (real.empty()) return false;

    // The home preset has a single target, so that one decides.
    if (locationSet_ == SearchLocationURLSet::home) return isInsideTarget(real, 0);

    // The folders and the explicit targets; all targets when there are none of those.
    const auto counts = [this](std::size_t i) { return allTargets_[i].folderURL() || allTargets_[i].isExplicit(); };
    bool anyCounts = false;
    for (std::size_t i = 0; i < allTargets_.size(); ++i) {
        if (!counts(i)) continue;
        anyCounts = true;
        if (isInsideTarget(real, i)) return true;
    }
    // A target that is neither a folder nor explicit is asked only when there are no others. With
    // a folder "/a" and a non-explicit index of "/b", the path "/b/x" is outside the location.
    if (anyCounts) return false;
    for (std::size_t i = 0; i < allTargets_.size(); ++i) {
        if (isInsideTarget(real, i)) return true;
    }
    return false;
}

}  // namespace corvix
