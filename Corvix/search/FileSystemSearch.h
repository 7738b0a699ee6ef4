#pragma once
// The file-system engine of a word-based query: every item on disk below the
// query's location whose name passes the engine's name test, reported with
// supplier fileSystem. For each folder of the location it either asks the
// volume's catalogue (our catalogue search, platform/catalog) for the items that
// meet one criterion, or walks the folder tree. The catalogue answers for a
// whole volume at once, so it is asked only for a volume root and only when the
// query's words must narrow every name: a query with an or, a depth limit or no
// words is walked, and so is a folder location.
//
// On Linux "/" is the boot volume. As on the program's first platform it is
// always walked: most of it is system folders, which the walk does not even list
// unless hidden items are shown, while the catalogue would scan them all. There
// is no second name of the boot volume and no system data volume, so no path is
// rewritten and nothing else is refused.
//
// The walk lists folders with the directory iterator, several at a time (one
// per core, at most kMaxConcurrentListings), each listing taking the latest
// folder found as soon as it is free, and does not enter other mounts
// (other volumes, pseudo and network file systems), hidden and system folders
// (unless hidden items are shown), or folders below the query's depth limit.
// Where a content index decides a file for the query's content command (its
// record current, its postings without the words) and that command's exclusion
// is the query's, the file is left out as it is listed
// (ContentSearchCommand::decidingForTheWalk).
// Symbolic links are never followed, so below a root that is its own real path
// every item is reported with SearchResult::pathIsReal and the manager does not
// resolve it again. Folders whose paths pass PATH_MAX are opened a stretch at a
// time (platform::openPath), so the walk and the catalogue go on below it and
// report such items with their long paths.
//
// The search registers an activity for its duration; cancelling the activity
// cancels the whole search when the receiver (the search manager) can be
// cancelled, else this engine.

#include "Corvix/Language/QueryContainer.h"
#include "Corvix/core/ActivityItem.h"
#include "Corvix/core/Locks.h"
#include "Corvix/search/SearchDataSource.h"
#include "platform/catalog/CatalogSearch.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace corvix {

class DirectoryIterator;

class FileSystemSearch final : public SearchDataSource,
                               public ActivityItemCancelProtocol,
                               public std::enable_shared_from_this<FileSystemSearch> {
public:
    // The catalogue's answer to a stop request between two calls.
    static constexpr int kStoppedByRequest = EAGAIN;
    // Matches one catalogue call hands back at most.
    static constexpr std::size_t kMaxMatchesPerCall = 10'000;
    // Listings running at once. Where many names match, every match costs a
    // status call of its own, and two listings at a time left the walk the
    // slowest part of a search (a million entries, a third of them matches: 2.6 s
    // with two, 0.7 s with eight); past eight the kernel's directory locks gain
    // nothing more.
    static constexpr int kMaxConcurrentListings = 8;

    FileSystemSearch();
    ~FileSystemSearch() override;
    FileSystemSearch(const FileSystemSearch&) = delete;
    FileSystemSearch& operator=(const FileSystemSearch&) = delete;

    SearchResultSupplier type() const override { return SearchResultSupplier::fileSystem; }
    // Runs the whole search on the calling thread and returns when every folder of
    // the location is done or skipped. Call once per engine.
    void search(const QueryContainer& query, SearchDataSourceDelegate& handler) override;
    // Raises userCanceled, drops the listings not yet started and ends a running
    // catalogue call. Any thread.
    void searchShouldStop() override;
    std::string debugDescription() const override { return "FileSystemSearch"; }

    // The activity's cancel: raises userCanceled only. Main thread (any is safe).
    void cancel(ActivityItem& item) override;

    // The catalogue search of the volume mounted at `diskPath`: 0 when it ran to its
    // end; kStoppedByRequest when the receiver asked to stop; ENOTSUP for the boot
    // volume, which is walked instead (as after EPERM); else the errno that ended it.
    int searchfs(const std::string& diskPath, const std::string& diskKey, const QueryContainer& query,
                 SearchDataSourceDelegate& handler);

    // The one criterion the catalogue is asked for: the query's word when it has
    // one and neither sound-alike matching nor an or is on; else its
    // modification-date range, else its creation-date range, else its size range
    // (which no directory meets); else none, and the name test alone decides.
    // `matchDirectories` tells whether directories may match. Any thread.
    static platform::CatalogCriterion prepareSearchArguments(const QueryContainer& query, bool& matchDirectories);

    // True when the walk does not enter `path`: it is one of `skipPaths`.
    static bool shouldSkip(const std::string& path, const std::vector<std::string>& skipPaths);

    // The folders of the walk of `base` that are never entered: below "/", the
    // kernel's own trees, which hold no files of the user even where they are not
    // mounted as such.
    void makeSkipPaths(const std::string& base);
    const std::vector<std::string>& skipPaths() const { return skipPaths_; }

    bool userCanceled() const { return userCanceled_.load(); }
    std::int64_t directoriesSearched() const { return directoriesSearched_.value(); }

private:
    struct Walk;
    // A folder the walk is to list, with where an index's records hold it.
    struct WalkFolder;

    void walk(const platform::URL& url, const std::string& diskKey, const QueryContainer& query,
              SearchDataSourceDelegate& handler);
    // Hands over the matches of the current folders below `top` (the walked
    // folder) from their records, and answers the folders the walk starts at:
    // those of `waiting` (its subfolders) and below them not taken.
    std::vector<WalkFolder> takeCurrentFolders(const WalkFolder& top, Walk& walk, SearchDataSourceDelegate& handler,
                                               std::vector<WalkFolder> waiting);
    // Lists one folder with the caller's iterator and hands over what it found;
    // answers its subfolders, which the caller counts.
    std::vector<WalkFolder> iterate(const WalkFolder& folder, Walk& walk, SearchDataSourceDelegate& handler,
                                    DirectoryIterator& iterator);
    // Counts folders found to the handler and the activity.
    void reportSearchedDirectories(SearchDataSourceDelegate& handler, std::int64_t directories);
    void reportWalkProgress(std::int64_t directories);
    // Counts a folder that could not be listed among the items not read, where
    // that leaves the answer incomplete; once a search, however many of its
    // locations hold it.
    void supplyFolderNotListed(SearchDataSourceDelegate& handler, const std::string& folder, int error);
    // An item as both ways report it: a new identifier, not checked for existence,
    // whole seconds of the times; `pathIsReal` when the way it was found started
    // from a real folder (neither follows a link below it).
    static SearchResult foundItem(const std::string& diskKey, std::string_view path, bool isDirectory, std::uint64_t size,
                                  const std::timespec& createTime, const std::timespec& modifyTime,
                                  const std::timespec& accessTime, bool pathIsReal);
    // Whether `folder` (absolute, no trailing "/") is its own real path, so that
    // what a walk below it finds is real too. One realpath() per search root.
    static bool isRealFolder(const std::string& folder);

    QueryContainer query_;  // the query of the search in progress
    std::unique_ptr<TrackableOperationQueue> directoryIterationQueue_;
    std::vector<std::string> skipPaths_;
    std::atomic<bool> userCanceled_{false};
    std::shared_ptr<ActivityItem> progressItem_;
    Locked<std::int64_t> directoriesSearched_{0};
    Locked<std::unordered_set<std::string>> foldersNotListed_;
    DelayTimer progressUpdateTimer_{0.25};
    // The catalogue call in progress, so that a stop request ends it at once.
    std::mutex catalogMutex_;
    platform::CatalogSearch* runningCatalog_ = nullptr;
};

}  // namespace corvix
