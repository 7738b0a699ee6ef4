#pragma once
// The folders the media server shares and the catalogue built from them.
//
// The manager keeps the list of shared folders (stored in the user defaults),
// watches them, and rebuilds in the background whenever they change: the
// streamable files directly inside each folder (regular audio, video and image
// files whose names do not begin with "."; a link only when its target lies
// inside a shared folder), the recent files, the titles of the A-Z index, the
// pictures and the series of episode files, and registers the ids of what lies
// below. Browse requests read the result through the calls below on the HTTP
// connection threads.
//
// Threads: start(), stop(), add(), remove() and didChange() on the main thread;
// everything else on any thread. Builds run on a worker pool; the locks are
// always taken in the order urlCache -> recentItems / indexFolderTitles / photoItems and
// groups -> urlCache, never the other way round.

#include "Corvix/core/Locks.h"
#include "Corvix/mediaserver/IDToURLCollection.h"
#include "Corvix/mediaserver/MediaServerContainers.h"
#include "Corvix/mediaserver/URLSortMagic.h"
#include "Corvix/search/FSEventsWatcher.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/URL.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvix::mediaserver {

// One shared folder. The id is made afresh whenever a source is created (also
// when the list is loaded) and never stored.
struct MediaSource {
    std::string id;
    platform::URL url;
};

// A listing's entries in the order of its sort, before any of them becomes an
// item: folders come as directory URLs.
struct SortedEntries {
    std::vector<platform::URL> urls;
    std::vector<bool> isFolder;
    std::vector<std::size_t> order;  // positions into urls, in listing order
};
SortedEntries sortedEntries(std::vector<platform::URL> items, const SortCriteria& sort);

struct MediaSourcesOptions {
    // Seconds over which the watcher gathers file-system events into one report.
    double watcherLatency = 5;
    // Browse requests ask whether the folders changed behind the watcher's back;
    // those checks are coalesced into one and run at most this often (seconds).
    double minimumCheckInterval = 10;
};

class MediaSourcesManager : public FSEventsWatcherProtocol,
                            public std::enable_shared_from_this<MediaSourcesManager> {
public:
    static constexpr const char* kSourceFoldersKey = "MediaSourcesManager:sourceFolders";
    // The titles of the fixed containers of the root (each begins with a blank).
    static constexpr const char* kIndexTitle = " Index";
    static constexpr const char* kRecentTitle = " Recent";
    static constexpr const char* kSeriesTitle = " Series";
    // The fourth fixed container: the pictures among the shared files.
    static constexpr const char* kPhotosTitle = " Photos";
    // The first index title, for the files listed under no other.
    static constexpr const char* kOtherIndexTitle = "#@!";
    // Entries below the shared folders one build registers ids for at most.
    static constexpr std::size_t kMaxRegisteredPerBuild = 200000;

    // Loads the stored folder list; nothing is watched or built before start().
    // Main thread.
    static std::shared_ptr<MediaSourcesManager> make(MediaSourcesOptions options = {});
    // Waits for the builds and checks in progress; the watcher stops with it.
    ~MediaSourcesManager() override;
    MediaSourcesManager(const MediaSourcesManager&) = delete;
    MediaSourcesManager& operator=(const MediaSourcesManager&) = delete;

    // The shared folders, in the order they were added. Any thread.
    std::vector<platform::URL> folders() const;
    std::vector<MediaSource> mediaSources() const;

    // Watching begins and a build starts. Main thread.
    void start();
    // The watcher stops; the catalogue keeps what the last build found. Harmless
    // when not started. Main thread.
    void stop();
    // Adds the folders not yet shared (a URL given twice is added once), stores
    // the list and refreshes, also when nothing was added. Main thread.
    void add(const std::vector<platform::URL>& urls);
    // Removes the given folders, stores the list and refreshes. Main thread.
    void remove(const std::vector<platform::URL>& urls);

    // ---- What Browse asks

    // One container per shared folder, parent "0", in list order. Any thread.
    MediaItemList folderItems();
    // The fixed containers " Index", " Recent", " Series" and " Photos",
    // parent "0". " Series" shows 0 children while a grouping runs. Any thread.
    MediaItemList defaultRootItems() const;
    // The children of a catalogue container ("index", "index:<n>", "recent",
    // "group", "group:<n>"); none when the id names no catalogue container (an
    // "index:" position out of range included), so that the caller tries it as
    // a folder or file id; an empty list for a "group:" position out of range. Every id that reaches the
    // catalogue also asks for a (coalesced, rate-limited) change check. Any thread.
    std::optional<MediaItemList> processDefaultItem(std::string_view id, const MediaEnvironment& environment);
    // The same, one page of it: only the items in the window are made.
    std::optional<Listing> processDefaultItem(std::string_view id, const MediaEnvironment& environment,
                                              const ListingWindow& window);
    // A catalogue container itself ("index", "index:<n>", "recent", "group",
    // "group:<n>"), with its parent; none for any other id. Any thread.
    std::optional<FolderItem> defaultItemMetadata(std::string_view id);
    // A number that changes whenever a build finds the shared folders' content
    // changed; it starts from the time the manager was made, so that it differs
    // from what an earlier run answered. Any thread.
    std::uint32_t systemUpdateID() const { return systemUpdateID_.load(); }
    // The id of a folder or file, derived from its path and the same in every
    // run. Any thread.
    std::string urlToID(const platform::URL& url);
    // The URL an id names; none for anything not registered in this run. Each
    // build registers the shared folders and every folder and media file below
    // them (up to kMaxRegisteredPerBuild), so that an id a player kept from an
    // earlier run resolves without browsing to it first, and at its end drops
    // the ids of paths that are gone. Any thread.
    std::optional<platform::URL> idToURL(std::string_view id) const;
    // The children of a folder of the shares (its visible subfolders and served
    // files) in the order `sort` gives. A folder is read and sorted once and
    // kept, for the few folders browsed last, until its entries change or a
    // build runs (which the watcher starts when a file inside changes), so that
    // each page of a large folder costs a page. Any thread.
    std::shared_ptr<const SortedEntries> sortedChildren(const platform::URL& folder, const SortCriteria& sort);

    // ---- Changes

    // The watcher's report: starts a build. Main thread.
    void didChange() override;
    // Asks for a check whether anything below the shared folders changed since
    // the last build; returns at once. Checks run on a thread of their own, one
    // pending at a time, at most once per minimumCheckInterval. Any thread.
    void didFoldersChangedBehindOurBack();

    // ---- The last build, for tests and diagnostics (copies; any thread)

    std::vector<platform::URL> urlCache() const { return urlCache_.value(); }
    std::vector<platform::URL> recentItems() const { return recentItems_.value(); }
    std::vector<platform::URL> photoItems() const { return photoItems_.value(); }
    std::vector<std::string> indexFolderTitles() const { return indexFolderTitles_.value(); }
    std::vector<Group> groups() const { return groups_.value(); }
    platform::Date newestContentModificationDate() const { return newestContentModificationDate_.value(); }
    // Builds asked for so far (each refresh, report and changed check asks for
    // one; a request while another build waits to begin is folded into it).
    std::size_t buildsStarted() const { return buildsStarted_.load(); }
    // Change checks that ran to their end (walked the folders).
    std::size_t checksRun() const { return checksRun_.load(); }
    // The folders and files that have an id now. Each build drops those gone.
    std::size_t registeredIDCount() const { return idCollection_.size(); }
    // Blocks until the pending check, the builds and the groupings have finished.
    // Not from the main thread while a build waits for it (none does).
    void waitUntilIdle();

    // ---- The rules, pure functions of their input (any thread)

    // The newest modification date of the folders and everything below them,
    // visible entries only, links not followed; the distant past when none.
    static platform::Date newestContentModificationDate(const std::vector<platform::URL>& urls);
    // The files used or modified today or yesterday, the ten most recently used
    // and the ten most recently modified, each once, newest first. `lastUsed`
    // maps a file path to the date it was last used (the desktop's recent list).
    static std::vector<platform::URL> calculateRecentItems(const std::vector<platform::URL>& urls,
                                                           const std::unordered_map<std::string, platform::Date>& lastUsed,
                                                           platform::Date now);
    // "#@!", then the distinct first characters of the names in lower case,
    // digits and punctuation left out, in ascending order.
    static std::vector<std::string> buildIndex(const std::vector<platform::URL>& urls);

private:
    explicit MediaSourcesManager(MediaSourcesOptions options);

    void loadPreferences();
    void savePreferences() const;
    void refresh();
    void buildCatalog();
    void runBuild();
    void runGrouping();
    void runChangeCheck();
    std::vector<platform::URL> allStreamableItems() const;
    // newestContentModificationDate's walk, handing each visible entry to
    // `found` (its path, whether it is a folder) when there is one.
    static platform::Date walkShares(const std::vector<platform::URL>& urls,
                                     const std::function<void(const std::string&, bool)>& found);

    std::vector<std::string> indexFoldersForDisplay(const std::vector<std::string>& titles) const;
    std::vector<platform::URL> itemsStartingWith(std::size_t index, const std::vector<std::string>& titles) const;
    std::vector<platform::URL> itemsStartingWith(std::string_view prefix) const;
    MediaItemList recentItemsListing(const MediaEnvironment& environment);
    MediaItemList groupItems() const;
    std::vector<Group> groupsUnlessGrouping() const;

    const MediaSourcesOptions options_;

    Locked<std::vector<platform::URL>> urlCache_;
    Locked<std::vector<std::string>> indexFolderTitles_;
    Locked<std::vector<platform::URL>> recentItems_;
    Locked<std::vector<platform::URL>> photoItems_;  // the images of urlCache_, in its order
    Locked<std::vector<Group>> groups_;
    std::unique_ptr<FSEventsWatcher> fsWatcher_;
    Locked<platform::Date> newestContentModificationDate_{platform::Date::distantPast()};
    IDToURLCollection idCollection_;
    Locked<std::vector<MediaSource>> mediaSources_;

    std::atomic<std::uint32_t> systemUpdateID_;
    // The folders' sorted listings, most recently used first; each is good
    // while its folder's status and the build count are those it was read at.
    struct KeptListing {
        std::string key;  // path and sort
        std::array<std::int64_t, 6> stamp{};
        std::size_t builds = 0;
        std::shared_ptr<const SortedEntries> entries;
    };
    static constexpr std::size_t kKeptListings = 8;
    std::mutex listingsMutex_;
    std::deque<KeptListing> listings_;
    std::atomic<std::size_t> buildsFinished_{0};
    std::atomic<std::size_t> buildsStarted_{0};
    std::atomic<std::size_t> checksRun_{0};
    std::atomic<bool> buildQueued_{false};  // a build is queued and has not begun

    // The change check: one pending at a time, spaced by minimumCheckInterval.
    std::atomic<bool> checkPending_{false};
    std::mutex checkMutex_;
    std::condition_variable checkWake_;
    bool shuttingDown_ = false;                       // under checkMutex_
    std::optional<platform::MonotonicTime> lastCheck_;  // under checkMutex_

    std::unique_ptr<platform::OperationQueue> checkQueue_;
    std::unique_ptr<platform::OperationQueue> buildQueue_;
    std::unique_ptr<platform::OperationQueue> groupingQueue_;
};

// The items for folders and files, sorted by title without regard to case:
// a container per folder, an item per media file (other files are left out).
// Ids come from the manager. Any thread.
MediaItemList urlsToContainers(const std::vector<platform::URL>& items, const std::string& parent,
                               MediaSourcesManager& mediaManager, const MediaEnvironment& environment);
// One page of that listing: the URLs are sorted first, and only those in the
// window become items (so a page of a large folder costs a page).
Listing urlsToListing(const std::vector<platform::URL>& items, const std::string& parent,
                      MediaSourcesManager& mediaManager, const MediaEnvironment& environment,
                      const ListingWindow& window);
// The window of entries sorted before; its sort is theirs.
Listing pageOf(const SortedEntries& entries, const std::string& parent, MediaSourcesManager& mediaManager,
               const MediaEnvironment& environment, const ListingWindow& window);

}  // namespace corvix::mediaserver
