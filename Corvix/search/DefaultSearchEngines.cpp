// The engines every search manager gets, new for each manager. An engine joins
// the program's searches by being added here, in its place in the order.

#include "Corvix/contentindex/ContentIndexSearch.h"
#include "Corvix/search/FileSystemSearch.h"
#include "Corvix/search/SearchManager.h"
#include "Corvix/search/ShowAppsCommandDataSource.h"
#include "Corvix/search/SpotlightContentSearch.h"
#include "Corvix/search/SpotlightFileSearch.h"

#include <algorithm>

namespace corvix {

SearchManager::Engines SearchManager::defaultEngines() {
    Engines engines;
    // Run by every search outside an or of command sources, in this order: the
    // shared applications listing, then the metadata content search.
    engines.commandBasedDataSources.push_back(ShowAppsCommandDataSource::shared());
    engines.commandBasedDataSources.push_back(std::make_shared<SpotlightContentSearch>());

    // The word-based engines, in this order: the content-index search, the
    // file-system search (catalogue scan or directory walk), the metadata name
    // search.
    engines.fileSystemSearchDataSources.push_back(std::make_shared<ContentIndexSearch>());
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
    return engines;
}

}  // namespace corvix
