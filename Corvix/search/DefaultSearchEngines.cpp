// The engines every search manager gets, new for each manager. An engine joins
// the program's searches by being added here, in its place in the order (or,
// from outside the program's own code, by addFileSystemSearchEngine()).

#include "Corvix/commands/IndexedContentVerdicts.h"
#include "Corvix/contentindex/ContentIndexSearch.h"
#include "Corvix/core/Locks.h"
#include "Corvix/search/FileSystemSearch.h"
#include "Corvix/search/SearchManager.h"
#include "Corvix/search/ShowAppsCommandDataSource.h"
#include "Corvix/search/SpotlightContentSearch.h"
#include "Corvix/search/SpotlightFileSearch.h"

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

SearchManager::Engines SearchManager::defaultEngines() {
    Engines engines;
    // Run by every search outside an or of command sources, in this order: the
    // shared applications listing, then the metadata content search.
    engines.commandBasedDataSources.push_back(ShowAppsCommandDataSource::shared());
    // Beside the walk, which hands every file to the content command, a location
    // the content indexes serve is not read a second time by the metadata engine:
    // the command decides indexed files from their postings and reads the rest.
    engines.commandBasedDataSources.push_back(
        std::make_shared<SpotlightContentSearch>(IndexedContentVerdicts::indexesServeTheLocation));

    // The word-based engines, in this order: the content-index search, the
    // file-system search (catalogue scan or directory walk), the metadata name
    // search.
    engines.fileSystemSearchDataSources.push_back(
        std::make_shared<ContentIndexSearch>(IndexedContentVerdicts::indexesServeTheLocation));
    engines.fileSystemSearchDataSources.push_back(std::make_shared<FileSystemSearch>());

    // The metadata name search walks its folders as the file-system search does,
    // so beside one it leaves out every folder of the location: one query walks
    // a folder once.
    const bool fileSystemSearchWalks =
        std::any_of(engines.fileSystemSearchDataSources.begin(), engines.fileSystemSearchDataSources.end(),
                    [](const auto& engine) { return engine->type() == SearchResultSupplier::fileSystem; });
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

}  // namespace corvix
