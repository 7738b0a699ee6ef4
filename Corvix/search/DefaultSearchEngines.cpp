// The engines every search manager gets, new for each manager. An engine joins
// the program's searches by being added here, in its place in the order (or,
// from outside the program's own code, by addFileSystemSearchEngine()).

#include "Corvix/commands/IndexedContentVerdicts.h"
#include "Corvix/contentindex/ContentIndexSearch.h"
#include "Corvix/core/Locks.h"
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/search/FileSystemSearch.h"
#include "Corvix/search/RealPath.h"
#include "Corvix/search/SearchManager.h"
#include "Corvix/search/ShowAppsCommandDataSource.h"
#include "Corvix/search/SpotlightContentSearch.h"
#include "Corvix/search/SpotlightFileSearch.h"
#include "platform/foundation/MountTable.h"
#include "platform/metadata/DesktopEntry.h"

#include <algorithm>

namespace corvix {
namespace {

struct AddedEngine {
    std::uint64_t id = 0;
    std::function<std::shared_ptr<SearchDataSource>()> make;
};

struct AddedEngines {
    std::uint64_t lastID = 0;
    std::vector<AddedEngine> engines;
};

Locked<AddedEngines>& addedEngines() {
    static Locked<AddedEngines> added;
    return added;
}

// Whether the applications listing can find anything for the query. It holds
// the entries of the applications folders, and the search keeps only those in
// its location, compared by their folders' real paths: a location of folders
// none of which lies inside or around an applications folder gets none of them.
// Indexes and the other targets are not judged here, nor searches that take
// ".app" items from anywhere (the setting of that name).
bool applicationsListingCanServe(const QueryContainer& query) {
    const auto& location = query.whereLocation();
    if (!location || !query.querySearchArguments.checkPathForResults) return true;
    if (Preferences::boolean(Preferences::Keys::showAppsFoundAnywhere)) return true;
    std::vector<std::string> applicationFolders;
    for (const auto& folder : platform::xdgApplicationFolders()) {
        applicationFolders.push_back(folder);
        applicationFolders.push_back(realFolderPath(folder));
    }
    for (const auto& target : location->allTargets()) {
        const auto* url = target.folderURL();
        if (!url) return true;
        for (const std::string& searched : {url->path(), realFolderPath(url->path())}) {
            if (searched.empty()) return true;
            for (const auto& applications : applicationFolders) {
                if (applications.empty() || platform::pathIsInside(applications, searched) ||
                    platform::pathIsInside(searched, applications))
                    return true;
            }
        }
    }
    return false;
}

}  // namespace

std::unique_ptr<SearchManager::EngineRegistration> SearchManager::addFileSystemSearchEngine(
    std::function<std::shared_ptr<SearchDataSource>()> makeEngine) {
    const auto id = addedEngines().access([&makeEngine](AddedEngines& added) {
        added.engines.push_back({++added.lastID, std::move(makeEngine)});
        return added.lastID;
    });
    return std::make_unique<EngineRegistration>(id);
}

SearchManager::EngineRegistration::~EngineRegistration() {
    addedEngines().access([this](AddedEngines& added) {
        std::erase_if(added.engines, [this](const AddedEngine& engine) { return engine.id == id_; });
    });
}

namespace {

// The program's engines; with a query, only those that can serve its location.
SearchManager::Engines programEngines(const QueryContainer* forQuery) {
    SearchManager::Engines engines;
    // Run by every search outside an or of command sources, in this order: the
    // shared applications listing, then the metadata content search. The
    // listing gathers in the background once made: it is not made for a
    // location it cannot serve.
    if (!forQuery || applicationsListingCanServe(*forQuery))
        engines.commandBasedDataSources.push_back(ShowAppsCommandDataSource::shared());
    // The word-based engines, in this order: the content-index search, the
    // file-system search (catalogue scan or directory walk), the metadata name
    // search.
    // The file-system search walks (or scans) every folder of the location, and
    // its walk takes an index's records for the folders that did not change.
    engines.fileSystemSearchDataSources.push_back(std::make_shared<ContentIndexSearch>(
        IndexedContentVerdicts::indexesServeTheLocation, [](const QueryContainer&) { return true; }));
    engines.fileSystemSearchDataSources.push_back(std::make_shared<FileSystemSearch>());
    const bool fileSystemSearchWalks =
        std::any_of(engines.fileSystemSearchDataSources.begin(), engines.fileSystemSearchDataSources.end(),
                    [](const auto& engine) { return engine->type() == SearchResultSupplier::fileSystem; });

    // Beside the walk, which hands every file of the location to the content
    // command when no name words narrow it, the metadata engine would only read
    // each file a second time: the command reads it (on every core) and decides
    // it by all of its options. A location the content indexes serve is not read
    // by the metadata engine either: the command decides indexed files from
    // their postings and reads the rest.
    SpotlightContentSearch::AnsweredElsewhere contentAnsweredElsewhere = IndexedContentVerdicts::indexesServeTheLocation;
    if (fileSystemSearchWalks) {
        contentAnsweredElsewhere = [](const QueryContainer& query) {
            const bool walkHandsEveryFileToTheCommand = query.searchWords.empty() && !query.isORCommandSearch() &&
                                                        !query.booleanExpr.hasCommandUnderOr();
            return walkHandsEveryFileToTheCommand || IndexedContentVerdicts::indexesServeTheLocation(query);
        };
    }
    engines.commandBasedDataSources.push_back(
        std::make_shared<SpotlightContentSearch>(std::move(contentAnsweredElsewhere)));

    // The metadata name search walks its folders as the file-system search does,
    // so beside one it leaves out every folder of the location: one query walks
    // a folder once.
    SpotlightFileSearch::CoveredScopes walkedElsewhere;
    if (fileSystemSearchWalks) {
        walkedElsewhere = [](const QueryContainer& query) {
            return query.whereLocation() ? query.whereLocation()->disksForLocations() : std::vector<platform::URL>{};
        };
    }
    engines.fileSystemSearchDataSources.push_back(std::make_shared<SpotlightFileSearch>(std::move(walkedElsewhere)));

    // Made outside the lock: a maker may take locks of its own.
    const auto makers = addedEngines().access([](const AddedEngines& added) {
        std::vector<std::function<std::shared_ptr<SearchDataSource>()>> all;
        for (const auto& engine : added.engines) all.push_back(engine.make);
        return all;
    });
    for (const auto& make : makers) {
        if (auto engine = make()) engines.fileSystemSearchDataSources.push_back(std::move(engine));
    }
    return engines;
}

}  // namespace

SearchManager::Engines SearchManager::defaultEngines() { return programEngines(nullptr); }

SearchManager::Engines SearchManager::defaultEngines(const QueryContainer& query) { return programEngines(&query); }

}  // namespace corvix
