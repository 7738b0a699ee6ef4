#include "Corvix/search/FileSystemSearch.h"

#include "Corvix/commands/MaxDepthCommand.h"
#include "Corvix/core/Error.h"
#include "Corvix/core/FSUtilities.h"
#include "Corvix/core/Logger.h"
#include "Corvix/core/VolumeURLs.h"
#include "Corvix/search/FileSystemNameTest.h"
#include "Corvix/search/SearchManager.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <source_location>
#include <thread>

namespace corvix {
namespace {

// Our catalogue reads directories rather than a catalogue file, so on a cold disk
// a call that waited for a full batch could hold matches back for minutes; a call
// hands over what it has after a quarter of a second instead, as often as the
// search manager reports progress.
constexpr platform::Seconds kCatalogCallTimeLimit{0.25};

std::int64_t wholeSeconds(const platform::Date& date) {
    // Cut toward zero, as the catalogue compares whole seconds.
    return static_cast<std::int64_t>(std::trunc(date.timeIntervalSince1970()));
}

std::string_view lastComponent(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string activityTitle(const QueryContainer& query) {
    std::string words;
    for (const auto& word : query.searchWordsOriginalCase) {
        if (!words.empty()) words += ' ';
        words += word;
    }
    return words.empty() ? "Searching File System" : "Searching File System for \u201c" + words + "\u201d";
}

// The receiver as the activity's cancel target when it can be cancelled as a
// whole (the search manager), else `engine`.
std::shared_ptr<ActivityItemCancelProtocol> cancelTarget(SearchDataSourceDelegate& handler,
                                                         std::shared_ptr<ActivityItemCancelProtocol> engine) {
    if (auto* manager = dynamic_cast<SearchManager*>(&handler)) {
        if (auto owner = manager->weak_from_this().lock()) return owner;
    }
    return engine;
}

}  // namespace

FileSystemSearch::FileSystemSearch()
    : directoryIterationQueue_(std::make_unique<TrackableOperationQueue>(
          queueName("FileSystemSearch.directoryIteration", std::source_location::current()),
          std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 2, kMaxConcurrentListings))) {}

FileSystemSearch::~FileSystemSearch() {
    // Listings still queued capture this engine; none may run after it.
    directoryIterationQueue_->cancelAllOperations();
    directoryIterationQueue_->waitUntilAllOperationsAreFinished();
    LogFunc("deinit");
}

void FileSystemSearch::search(const QueryContainer& query, SearchDataSourceDelegate& handler) {
    query_ = query;
    foldersNotListed_.access([](auto& folders) { folders.clear(); });
    auto activity = ActivityItem::make(std::nullopt, activityTitle(query_), "Searched", "", ActivityItem::Image::search, false,
                                       cancelTarget(handler, weak_from_this().lock()));
    progressItem_ = activity;

    if (query_.whereLocation()) {
        for (const auto& url : query_.whereLocation()->disksForLocations()) {
            if (handler.shouldStop() || userCanceled_.load()) continue;
            const std::string diskKey = FSUtilities::keyForDisk(url);
            const std::string path = url.path();
            const bool catalogueMayAnswer = isDiskURL(url) && !query_.searchWords.empty() &&
                                            !query_.findCommand<MaxDepth>() && !query_.includesORStatement();
            if (catalogueMayAnswer) {
                const int result = searchfs(path, diskKey, query_, handler);
                if (result != ENOTSUP && result != EPERM) continue;
            }
            walk(url, diskKey, query_, handler);
        }
    }

    platform::OperationQueue::main().addOperation([activity] { activity->remove(); });
}

void FileSystemSearch::searchShouldStop() {
    userCanceled_.store(true);
    directoryIterationQueue_->cancelAllOperations();
    std::lock_guard lock(catalogMutex_);
    if (runningCatalog_ != nullptr) runningCatalog_->stop();
}

void FileSystemSearch::cancel(ActivityItem&) { userCanceled_.store(true); }

platform::CatalogCriterion FileSystemSearch::prepareSearchArguments(const QueryContainer& query, bool& matchDirectories) {
    matchDirectories = true;
    const QuerySearchArguments& arguments = query.querySearchArguments;
    platform::CatalogCriterion criterion;
    if (arguments.word && !query.soundex() && !query.includesORStatement()) {
        criterion = platform::CatalogCriterion::nameContaining(*arguments.word);
        // The criterion only narrows ahead of the name test, so it must keep every
        // name that test could accept: case is always ignored here.
        criterion.comparison = query.wantsDiacriticInsensitiveSearch()
                                   ? platform::NameMatcher::Comparison::caseAndDiacriticInsensitive
                                   : platform::NameMatcher::Comparison::caseInsensitive;
    } else if (arguments.modificationDate) {
        criterion = platform::CatalogCriterion::modifiedBetween(wholeSeconds(arguments.modificationDate->lowerBound),
                                                                wholeSeconds(arguments.modificationDate->upperBound));
    } else if (arguments.creationDate) {
        criterion = platform::CatalogCriterion::createdBetween(wholeSeconds(arguments.creationDate->lowerBound),
                                                               wholeSeconds(arguments.creationDate->upperBound));
    } else if (arguments.fileSize) {
        criterion = platform::CatalogCriterion::sizeBetween(arguments.fileSize->lowerBound, arguments.fileSize->upperBound);
        matchDirectories = false;
    }
    criterion.matchDirectories = matchDirectories;
    return criterion;
}

int FileSystemSearch::searchfs(const std::string& diskPath, const std::string& diskKey, const QueryContainer& query,
                               SearchDataSourceDelegate& handler) {
    if (const auto boot = bootVolumeURL(); boot && boot->path() == diskPath) return ENOTSUP;

    bool matchDirectories = true;
    platform::CatalogSearchParameters parameters;
    parameters.root = diskPath;
    parameters.criterion = prepareSearchArguments(query, matchDirectories);
    parameters.maxMatches = kMaxMatchesPerCall;
    parameters.timeLimit = kCatalogCallTimeLimit;
    parameters.returnAttributes = true;  // Linux file systems give sizes with the other attributes
    platform::CatalogSearch catalog(parameters);
    {
        std::lock_guard lock(catalogMutex_);
        if (userCanceled_.load()) return kStoppedByRequest;
        runningCatalog_ = &catalog;
    }
    struct Unregister {
        FileSystemSearch& search;
        ~Unregister() {
            std::lock_guard lock(search.catalogMutex_);
            search.runningCatalog_ = nullptr;
        }
    } unregister{*this};

    const FileSystemNameTest nameTest(query);
    // The catalogue reports paths below the root as given, following no link.
    const bool rootIsReal = isRealFolder(diskPath);
    platform::CatalogBatch batch;
    std::vector<SearchResult> found;
    auto mode = platform::CatalogSearch::Mode::start;
    int result = 0;
    for (;;) {
        result = catalog.search(batch, mode);
        // Only a stop request ends a catalogue call this way.
        if (result == ECANCELED) return kStoppedByRequest;
        if ((result == 0 || result == EAGAIN) && !batch.empty()) {
            for (const auto& match : batch) {
                // The rest of the batch is dropped; the loop ends below.
                if (handler.shouldStop()) break;
                const std::string_view path = batch.path(match);
                if (!nameTest.passes(lastComponent(path))) continue;
                found.push_back(foundItem(diskKey, path, match.isDirectory(), match.isDirectory() ? 0 : match.size,
                                          match.createTime, match.modifyTime, match.accessTime, rootIsReal));
            }
            if (!found.empty()) handler.supplySearchResults(std::exchange(found, {}), *this);
        }
        if (result == EBUSY) {
            mode = platform::CatalogSearch::Mode::start;  // the catalogue changed: from the beginning
        } else if (result == EAGAIN) {
            mode = platform::CatalogSearch::Mode::resume;
        } else {
            // Only the last scan's folders: one started over counted its own again.
            for (const auto& folder : catalog.unreadableDirectories()) supplyFolderNotListed(handler, folder.path, folder.error);
            return result;
        }
        if (handler.shouldStop() || userCanceled_.load()) return kStoppedByRequest;
    }
}

void FileSystemSearch::supplyFolderNotListed(SearchDataSourceDelegate& handler, const std::string& folder, int error) {
    // A folder that could not be listed (or listed to its end) leaves the answer
    // incomplete; one gone or swapped for a link since its parent was listed does
    // not, nor one the ignore list covers, whose items would all be left out.
    if (error == ENOENT || error == ENOTDIR || error == ELOOP || handler.ignoresFolder(folder)) return;
    // Locations may overlap ("--in ~ --in ~/Documents"), each walked on its own.
    const bool first = foldersNotListed_.access([&](auto& folders) { return folders.insert(folder).second; });
    if (first) handler.supplyFileNotRead(Error::posix(error).what());
}

SearchResult FileSystemSearch::foundItem(const std::string& diskKey, std::string_view path, bool isDirectory,
                                         std::uint64_t size, const std::timespec& createTime,
                                         const std::timespec& modifyTime, const std::timespec& accessTime,
                                         bool pathIsReal) {
    SearchResult result(SearchResultSupplier::fileSystem, diskKey, correctRootBasedPath(path), isDirectory,
                        isDirectory ? 0 : size, static_cast<std::int64_t>(modifyTime.tv_sec),
                        static_cast<std::int64_t>(createTime.tv_sec), static_cast<std::int64_t>(accessTime.tv_sec), false,
                        false);
    result.pathIsReal = pathIsReal;
    return result;
}

bool FileSystemSearch::isRealFolder(const std::string& folder) {
    // A folder that cannot be resolved (gone, or a path past PATH_MAX) is not known to be real.
    if (folder.empty()) return false;
    char resolved[PATH_MAX];
    return ::realpath(folder.c_str(), resolved) != nullptr && folder == resolved;
}

}  // namespace corvix
