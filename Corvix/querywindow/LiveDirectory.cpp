#include "Corvix/querywindow/LiveDirectory.h"

#include "Corvix/Language/UnicodeText.h"
#include "Corvix/core/DiskInfo.h"
#include "Corvix/core/Logger.h"
#include "Corvix/core/VolumeURLs.h"
#include "Corvix/results/SortCollation.h"
#include "Corvix/search/FSEventsWatcher.h"
#include "platform/catalog/DirectoryReader.h"
#include "platform/foundation/MountTable.h"

#include <sys/stat.h>

#include <algorithm>
#include <numeric>

namespace corvix {

// ---- The watcher

// The event stream holds its delegate weakly: this one lives as long as the
// watcher and is cut off from it when the watcher goes.
struct LiveDirectoryWatcher::Relay final : FSEventsWatcherProtocol {
    LiveDirectoryWatcher* owner = nullptr;
    void didChange() override {
        if (owner) owner->didChange();
    }
};

LiveDirectoryWatcher::LiveDirectoryWatcher() : relay_(std::make_shared<Relay>()) { relay_->owner = this; }

LiveDirectoryWatcher::~LiveDirectoryWatcher() {
    LogFunc("");
    relay_->owner = nullptr;
    stop();
}

void LiveDirectoryWatcher::watch(const std::optional<platform::URL>& folder) {
    const bool same = folder.has_value() == watchedURL_.has_value() && (!folder || folder->path() == watchedURL_->path());
    if (same) return;
    stop();
    if (!folder) return;
    // One level: a change deep inside a subfolder does not change the listing.
    fsWatcher_ = std::make_unique<FSEventsWatcher>(kLatency, false);
    fsWatcher_->setDelegate(relay_);
    fsWatcher_->setPaths({folder->path()});
    watchedURL_ = folder;
}

void LiveDirectoryWatcher::stop() {
    if (fsWatcher_) fsWatcher_->stop();
    fsWatcher_.reset();
    watchedURL_.reset();
}

void LiveDirectoryWatcher::didChange() {
    if (auto target = delegate.lock()) target->liveDirectoryDidChange();
}

bool LiveDirectoryWatcher::isWatching() const { return fsWatcher_ && fsWatcher_->isWatching(); }

// ---- Paths

namespace {

// Trailing "/" dropped, except for "/" itself.
std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string parentPath(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

std::string lastComponent(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string childPath(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (path.back() != '/') path.push_back('/');
    path.append(name);
    return path;
}

// The file manager's tests: links are followed, an error counts as absent.
bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Whether `path` is `base` or lies below it, by whole components.
bool isInside(const std::string& path, const std::string& base) {
    return platform::pathIsInside(path, base);
}

}  // namespace

// What a typed text names on disk, and how paths below a volume typed by its
// name are written back.
struct LiveDirectory::Target {
    std::string path;  // real, without trailing "/" (except "/")
    // The volume the first component named: its mount point is written "/Name".
    std::optional<LiveVolume> volume;

    // `real` as the user writes it: a folder gets a trailing "/".
    std::string display(const std::string& real, bool folder) const {
        std::string text = real;
        if (volume && isInside(real, volume->mountPoint.path())) {
            text = "/" + volume->name + real.substr(volume->mountPoint.path().size());
        }
        if (folder && text != "/" && text.back() != '/') text.push_back('/');
        return text;
    }
    Matchable matchable(const std::string& real, bool folder) const {
        return Matchable{display(real, folder), platform::URL::fileURL(real, folder), lastComponent(real)};
    }
};

LiveDirectory::Target LiveDirectory::makeTarget(const std::string& input, const std::vector<LiveVolume>& volumes) const {
    Target target;
    // Blanks before the "/" make no path (the text is still a live prompt);
    // blanks after it may be part of a name and stay.
    const auto start = input.find_first_not_of(" \t");
    target.path = withoutTrailingSlash(start == std::string::npos ? std::string() : input.substr(start));
    if (target.path.size() < 2 || target.path.front() != '/') return target;
    const auto end = target.path.find('/', 1);
    const std::string first = target.path.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    // An entry at the top written exactly so is that entry: a disk labelled
    // "home" must not hide /home, which Linux keeps at the top.
    struct stat top {};
    if (::lstat(("/" + first).c_str(), &top) == 0) return target;
    const std::string wanted = lowercased(first);
    for (const auto& volume : volumes) {
        if (lowercased(volume.name) != wanted) continue;
        // The volume's real path: on a file system that tells letter cases apart
        // the typed case would name nothing.
        const std::string rest = end == std::string::npos ? std::string() : target.path.substr(end);
        target.path = withoutTrailingSlash(volume.mountPoint.path() + rest);
        target.volume = volume;
        break;
    }
    return target;
}

// ---- Listing

std::vector<LiveDirectory::Matchable> LiveDirectory::buildMatchables(const Target& folder,
                                                                     const std::vector<LiveVolume>& volumes,
                                                                     bool showHiddenItems,
                                                                     const std::string& containing) const {
    // Entries that cannot match are dropped before anything is made of them:
    // in a large folder a typed fragment keeps few, and only those are sorted.
    const auto mayMatch = [&containing](std::string_view name) {
        return containing.empty() || lowercased(name).find(containing) != std::string::npos;
    };
    struct Entry {
        std::string key;
        Matchable matchable;
    };
    auto sorted = [](std::vector<Entry>& entries) {
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    };

    std::vector<Entry> volumeEntries;
    const bool isTop = folder.path == "/";
    if (isTop) {
        for (const auto& volume : volumes) {
            if (!mayMatch(volume.name)) continue;
            Matchable matchable{"/" + volume.name + "/", volume.mountPoint, volume.name};
            volumeEntries.push_back({standardSortKey(volume.name), std::move(matchable)});
        }
        sorted(volumeEntries);
    }

    std::vector<Entry> entries;
    platform::DirectoryReader reader;
    if (reader.open(folder.path, true) == 0) {
        reader.forEach([&](const platform::DirectoryEntry& entry) {
            if (entry.name == ".nofollow") return;  // never shown by the file manager either
            if (!showHiddenItems && entry.name.front() == '.') return;
            if (!mayMatch(entry.name)) return;
            bool folderEntry = entry.type == platform::EntryType::directory;
            if (entry.type == platform::EntryType::symbolicLink || entry.type == platform::EntryType::unknown) {
                struct stat info {};
                folderEntry = ::fstatat(reader.fd(), entry.name.data(), &info, 0) == 0 && S_ISDIR(info.st_mode);
            }
            const std::string path = childPath(folder.path, entry.name);
            entries.push_back({standardSortKey(entry.name), folder.matchable(path, folderEntry)});
        });
    }
    sorted(entries);

    std::vector<Matchable> result;
    result.reserve(volumeEntries.size() + entries.size());
    for (auto& entry : volumeEntries) result.push_back(std::move(entry.matchable));
    for (auto& entry : entries) {
        // A volume mounted right below "/" under its own name is listed once.
        const bool listedAsVolume = std::any_of(volumeEntries.begin(), volumeEntries.end(), [&](const Entry& volume) {
            return volume.matchable.url.path() == entry.matchable.url.path() && volume.matchable.name == entry.matchable.name;
        });
        if (!listedAsVolume) result.push_back(std::move(entry.matchable));
    }
    return result;
}

std::vector<LiveDirectory::Matchable> LiveDirectory::findAndOrderMatches(const std::string& searchString,
                                                                         std::vector<Matchable> input) {
    const std::string wanted = lowercased(searchString);
    std::vector<Matchable> prefixGroup;
    std::vector<Matchable> containingGroup;
    for (auto& matchable : input) {
        const std::string name = lowercased(matchable.name);
        if (name.starts_with(wanted)) prefixGroup.push_back(std::move(matchable));
        else if (name.find(wanted) != std::string::npos) containingGroup.push_back(std::move(matchable));
    }
    for (auto& matchable : containingGroup) prefixGroup.push_back(std::move(matchable));
    return prefixGroup;
}

// ---- Completion

std::string LiveDirectory::Matchable::getDisplayStringMatchedWithUserInputCase(const std::string& typed) const {
    // Compared by characters, in any case: "/users/b" completes "/Users/bob/" as "/users/bob/".
    const std::string shown = lowercased(displayString);
    const std::string wanted = lowercased(typed);
    if (!shown.starts_with(wanted)) return displayString;
    const CharacterList characters(displayString);
    return typed + std::string(characters.slice(characterCount(typed), characters.size()));
}

std::string LiveDirectory::Result::displaySuggestionMatchingInputCase() const {
    return suggestion ? suggestion->getDisplayStringMatchedWithUserInputCase(input) : std::string();
}

// ---- Processing a text

LiveDirectory::LiveDirectory(VolumeSource volumes) : volumes_(std::move(volumes)) {
    if (!volumes_) volumes_ = [] { return mountedVolumes(); };
}

LiveDirectory::~LiveDirectory() { directoryWatcher_.stop(); }

std::optional<LiveDirectory::Result> LiveDirectory::process(const std::string& input, bool showHiddenItems) {
    const auto volumes = volumes_();
    const Target target = makeTarget(input, volumes);
    if (target.path.empty() || target.path.front() != '/') return std::nullopt;

    // The deepest existing folder, and the first missing name below it; the top
    // folder itself is never tested.
    std::string candidate = target.path;
    std::string partial;
    while (candidate != "/") {
        if (exists(candidate)) break;
        partial = lastComponent(candidate);
        candidate = parentPath(candidate);
    }

    Result result;
    result.input = input;
    if (partial.empty()) {
        const bool folder = isDirectory(target.path);
        result.lastValid = platform::URL::fileURL(target.path, folder);
        result.suggestion = target.matchable(target.path, folder);
        result.lastValidIsDirectory = folder;
        if (folder) {
            setCurrentDirectory(*result.lastValid);
            // The top folder's listing holds the volumes too, so it is given whole.
            if (target.path == "/") {
                for (auto& matchable : buildMatchables(target, volumes, showHiddenItems)) {
                    result.displayItems.push_back(std::move(matchable.url));
                }
            }
        } else {
            setCurrentDirectory(platform::URL::fileURL(parentPath(target.path), true));
            result.displayItems = {*result.lastValid};
        }
        return result;
    }

    Target holder = target;
    holder.path = candidate;
    auto matches = findAndOrderMatches(partial, buildMatchables(holder, volumes, showHiddenItems, lowercased(partial)));
    if (matches.empty()) return std::nullopt;
    // The folder searched, not the first match's parent: a volume listed at the
    // top is mounted elsewhere.
    result.lastValid = platform::URL::fileURL(candidate, true);
    result.suggestion = matches.front();
    result.displayItems.reserve(matches.size());
    for (auto& matchable : matches) result.displayItems.push_back(std::move(matchable.url));
    result.displayWordsToHighlight = {lowercased(partial)};
    return result;
}

void LiveDirectory::setCurrentDirectory(const platform::URL& folder) {
    currentDirectory_ = folder;
    directoryWatcher_.watch(folder);
}

void LiveDirectory::stopWatching() { directoryWatcher_.watch(std::nullopt); }

std::string LiveDirectory::addSlashIfDirectory(const std::string& text, const platform::URL& url) {
    if (!text.empty() && text.back() == '/') return text;
    return isDirectory(url.path()) ? text + "/" : text;
}

std::string LiveDirectory::parentText(const std::string& text) {
    return parentPath(withoutTrailingSlash(text));
}

// ---- Volumes

std::vector<LiveVolume> LiveDirectory::namedVolumes(const std::vector<DiskInfo>& disks) {
    std::vector<LiveVolume> volumes;
    for (const auto& disk : disks) {
        if (disk.url.path() == "/") continue;
        auto name = volumeName(disk.url);
        if (!name || name->empty() || name->find('/') != std::string::npos) continue;
        volumes.push_back({std::move(*name), disk.url});
    }
    return volumes;
}

std::vector<LiveVolume> LiveDirectory::mountedVolumes() { return namedVolumes(DiskInfoManager::shared().volumes()); }

}  // namespace corvix
