/*
 * Keeps the desktop entries of the applications folders in memory and answers searches from them
 * or from a fresh metadata query. startup() queues two background operations that fill
 * contentsOfAppsFolders_; search() copies that list for plain word queries, and for a
 * ShowAppsCommand runs its own query, remembering the hits of an applications listing in
 * lastSearchResults_. The gathering and the searches share these lists, so each sits behind its
 * own lock, which is held for short list work and not while folders are read.
 */
#include "Corvix/search/ShowAppsCommandDataSource.h"

#include "Corvix/Language/QueryContainer.h"
#include "Corvix/commands/KnownDirectoriesCommand.h"
#include "Corvix/core/CommonExtensions.h"
#include "Corvix/core/FSUtilities.h"
#include "Corvix/core/Logger.h"
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/core/VolumeURLs.h"
#include "Corvix/search/SearchResultsBucket.h"
#include "Corvix/search/ShowAppsCommand.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/MountTable.h"
#include "platform/foundation/Timers.h"
#include "platform/metadata/DesktopEntry.h"
#include "platform/metadata/MetadataAttribute.h"
#include "platform/metadata/MetadataItem.h"
#include "platform/metadata/MimeTypes.h"

#include <dirent.h>

#include <algorithm>
#include <set>

namespace corvix {

namespace {

constexpr const char* kApplicationsPredicate = "kMDItemContentType == 'application/x-desktop'";
constexpr const char* kGamesPredicate =
    "kMDItemContentType == 'application/x-desktop' && kMDItemAppStoreCategoryType == 'Game'";

// The shared listing lives until the program's statics go, which happens in the
// reverse order of their making, and its gathering may still be running then.
// Everything the gathering reaches is made before the listing is complete, so
// that it goes only after the listing has stopped its work.
void makeWhatTheGatheringUses() {
    platform::loadMimeDatabase();
    (void)platform::metadataAttributeNamed("kMDItemFSName");
    (void)platform::Clock::now();
    (void)platform::Timers::shared();
    (void)platform::MountTable::shared();
    (void)correctRootBasedPath("/");
    (void)FSUtilities::shared();
    (void)Preferences::boolean(Preferences::Keys::tagsIsVisible);
}

std::timespec timespecOf(platform::Date date) {
    const double seconds = date.timeIntervalSince1970();
    std::timespec time{};
    // Floor, not truncation, keeps tv_nsec from going negative before 1970: -1.25 s gives tv_sec
    // -2 and tv_nsec 750000000, where a plain cast would give -1 for the seconds.
    time.tv_sec = static_cast<std::time_t>(std::floor(seconds));
    time.tv_nsec = static_cast<long>((seconds - std::floor(seconds)) * 1e9);
    return time;
}

}  // namespace

const std::shared_ptr<ShowAppsCommandDataSource>& ShowAppsCommandDataSource::shared() {
    static const auto instance = std::make_shared<ShowAppsCommandDataSource>(platform::xdgApplicationFolders());
    return instance;
}

ShowAppsCommandDataSource::ShowAppsCommandDataSource(std::vector<std::string> applicationFolders)
    : applicationFolders_(std::move(applicationFolders)), startupQueue_(makeOperationQueue(1, "ShowAppsStartup")) {
    // startup() comes last because its operations use the members; startupQueue_, declared last,
    // is built after all the others.
    makeWhatTheGatheringUses();
    startup();
}

ShowAppsCommandDataSource::~ShowAppsCommandDataSource() {
    // At the end of the program: leave the gathering where it is.
    startupQueue_->cancelAllOperations();
    preloadQuery_.stop();
    // The operations hold a bare this and use the locked lists, so no member may go before they
    // have ended.
    startupQueue_->waitUntilAllOperationsAreFinished();
}

void ShowAppsCommandDataSource::startup() {
    LogFunc("");
    startupQueue_->addOperation([this] {
        preloadQuery_.perform(kApplicationsPredicate, folderURLs(), SearchResultSupplier::spotlight, nullptr,
                              [this](std::vector<SearchResult> hits) {
                                  // A hit serves to find a folder: its parent folder is listed,
                                  // and what that listing accepts is stored, not the hit itself.
                                  for (const auto& hit : hits) gatherFolderOf(hit);
                              });
    });
    startupQueue_->addOperation([this] {
        std::vector<SearchResult> listed;
        for (const auto& folder : applicationFolders_) {
            auto found = searchFolderForApps(folder);
            listed.insert(listed.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
        }
        contentsOfAppsFolders_.access([&](auto& contents) {
            contents.insert(contents.end(), std::make_move_iterator(listed.begin()), std::make_move_iterator(listed.end()));
        });
    });
}

// Lists the folder of a hit the first time it turns up. Looking it up and recording it happen
// under one lock, so two hits cannot both claim it: for /a/x.desktop and then /a/y.desktop, /a is
// listed at the first and the second returns early.
void ShowAppsCommandDataSource::gatherFolderOf(const SearchResult& hit) {
    const std::string folder = deletingLastPathComponent(hit.path());
    const bool isNew = lastSearchDirectoryCache_.access([&](auto& cache) {
        if (std::find(cache.begin(), cache.end(), folder) != cache.end()) return false;
        cache.push_back(folder);
        return true;
    });
    if (!isNew) return;
    auto found = searchFolderForApps(folder);
    contentsOfAppsFolders_.access([&](auto& contents) {
        contents.insert(contents.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    });
}

std::vector<platform::URL> ShowAppsCommandDataSource::folderURLs() const {
    std::vector<platform::URL> urls;
    for (const auto& folder : applicationFolders_) urls.push_back(platform::URL::fileURL(folder, true));
    return urls;
}

bool ShowAppsCommandDataSource::isApplication(const std::string& path) const {
    // The test on the path goes first, so that an entry outside the folders is not read at all.
    if (!platform::isInsideApplicationsFolder(path, applicationFolders_)) return false;
    const auto entry = platform::readDesktopEntry(path);
    return entry && entry->isVisibleApplication();
}

std::vector<SearchResult> ShowAppsCommandDataSource::searchFolderForApps(const std::string& path) const {
    std::vector<SearchResult> results;
    DIR* folder = ::opendir(path.c_str());
    if (!folder) return results;  // a folder that cannot be read holds no applications
    while (const dirent* entry = ::readdir(folder)) {
        // The view points into the entry readdir() returned, which the next call may overwrite, so
        // the record gets its own copy of the name.
        const std::string_view name(entry->d_name);
        if (!name.ends_with(".desktop")) continue;
        const std::string fullPath = FSItemAndAttrs::makeFullPath(path, name);
        if (!isApplication(fullPath)) continue;
        platform::MetadataItem item(fullPath);
        const auto& status = item.status();
        if (!status) continue;
        FSItemAndAttrs record;
        record.fullPath = fullPath;
        record.name = std::string(name);
        record.isDirectory = status->isDirectory;
        record.fileSize = status->isDirectory ? 0 : status->size;
        record.modifyTime = timespecOf(status->modificationDate);
        if (status->creationDate) record.createTime = timespecOf(*status->creationDate);
        record.accessTime = timespecOf(status->accessDate);
        results.push_back(SearchResult::item(SearchResultSupplier::showAppsCmd, record, std::nullopt, false));
    }
    ::closedir(folder);
    return results;
}

void ShowAppsCommandDataSource::waitForStartupGathering() { startupQueue_->waitUntilAllOperationsAreFinished(); }

// Works on copies of the two lists, so neither lock is held while the paths are gathered. The set
// drops repeats, as when an application was both gathered at startup and remembered from a search,
// and gives the sorted order.
std::vector<std::string> ShowAppsCommandDataSource::pathsOfAllApps() const {
    std::vector<SearchResult> all = contentsOfAppsFolders_.value();
    const auto remembered = lastSearchResults_.value();
    all.insert(all.end(), remembered.begin(), remembered.end());
    std::set<std::string> paths;
    for (const auto& result : all) paths.insert(result.path());
    return std::vector<std::string>(paths.begin(), paths.end());
}

std::vector<std::string> ShowAppsCommandDataSource::namesOfAllApps() const {
    // Two folders may hold the same file name: /a/x.desktop and /b/x.desktop give x.desktop once.
    // The set's own order is then replaced by the locale's.
    std::set<std::string> names;
    for (const auto& path : pathsOfAllApps()) names.insert(lastPathComponent(path));
    return localizedSort(std::vector<std::string>(names.begin(), names.end()));
}

void ShowAppsCommandDataSource::searchShouldStop() {
    // Under the lock: a search takes its entry out before its handler goes.
    runningSearches_.access([](const auto& running) {
        for (const auto& [handler, query] : running) {
            if (handler->shouldStop()) query->stop();
        }
    });
}

void ShowAppsCommandDataSource::search(const QueryContainer& query, SearchDataSourceDelegate& handler) {
    if (!query.whereLocation() || query.whereLocation()->locationURLs().empty()) return;
    // The remembered folders answer such a query; applications are not among them.
    if (query.findCommand<KnownDirectoriesCommand>()) return;
    const auto command = query.findCommand<ShowAppsCommand>();
    if (!command) {
        // Commands that bring their own source answer their query themselves; the
        // applications in memory would pass their filters as matches.
        if (!query.isWordBasedSearch() || !query.suppliedDataSources().empty()) return;
        std::vector<SearchResult> known = contentsOfAppsFolders_.value();
        const auto remembered = lastSearchResults_.value();
        known.insert(known.end(), remembered.begin(), remembered.end());
        handler.supplySearchResults(std::move(known), *this);
        return;
    }

    const bool games = command->category() == ShowAppsCommand::Category::games;
    // A new applications listing starts the remembered hits afresh; a games listing neither clears
    // them nor adds to them.
    if (!games) lastSearchResults_.access([](auto& results) { results.clear(); });
    auto runner = std::make_shared<SpotlightQuery>();
    // Registered before the query starts, so that searchShouldStop() can reach it for as long as
    // it runs. The entry holds a bare handler pointer and has to go before this method returns.
    runningSearches_.access([&](auto& running) { running.emplace_back(&handler, runner); });
    SearchResultsBucket bucket;
    runner->perform(
        games ? kGamesPredicate : kApplicationsPredicate, folderURLs(), SearchResultSupplier::spotlight, nullptr,
        [&](std::vector<SearchResult> hits) {
            for (auto& hit : hits) {
                // The predicate asks for the kind of entry alone; the query's words are applied
                // here, to the file name.
                if (!query.isPossibleMatch(lastPathComponent(hit.path()), false)) continue;
                if (games) {
                    bucket.add(std::move(hit));
                    continue;
                }
                // Copied into the remembered list first, since the next line may move the hit
                // away.
                lastSearchResults_.access([&](auto& results) { results.push_back(hit); });
                if (isApplication(hit.path())) bucket.add(std::move(hit));
            }
            // The bucket is emptied after each batch without asking isTimeToEmpty(), so nothing is
            // left in it when the query ends.
            handler.supplySearchResults(bucket.empty(), *this);
        },
        {}, [&handler] { return handler.shouldStop(); });
    runningSearches_.access([&](auto& running) {
        // Matched by runner, not by handler, so that another search with the same handler would
        // keep its entry.
        std::erase_if(running, [&](const auto& entry) { return entry.second == runner; });
    });
}

}  // namespace corvix
