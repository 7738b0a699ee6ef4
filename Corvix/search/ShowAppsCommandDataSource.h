#pragma once
// The installed applications: the XDG desktop entries of the applications
// folders. One listing per run of the program (shared()); it starts gathering
// in the background when made: a metadata query for desktop entries below the
// applications folders, a one-level listing of the folder of each entry found,
// then a listing of the applications folders themselves. Every search uses it:
//
// - A word-based query without a show-applications command and without any
//   command that brings its own source gets the gathered applications at once,
//   from memory; the search's filters keep those that match.
// - A query with a ShowAppsCommand gets a fresh query for all applications (or
//   all games: entries whose categories hold "Game"), narrowed by the query's
//   words.
//
// A search can stop only its own command search: the start-up gathering runs to
// its end whatever the searches do.

#include "Corvix/core/Locks.h"
#include "Corvix/search/SearchDataSource.h"
#include "Corvix/search/SpotlightQuery.h"

#include <memory>
#include <string>
#include <vector>

namespace corvix {

class ShowAppsCommandDataSource final : public SearchDataSource {
public:
    // The program's listing, of platform::xdgApplicationFolders(); made on first use.
    static const std::shared_ptr<ShowAppsCommandDataSource>& shared();

    // A listing of these folders (absolute, most important first), gathering at once.
    explicit ShowAppsCommandDataSource(std::vector<std::string> applicationFolders);
    // Waits for the start-up gathering (stopping its query first).
    ~ShowAppsCommandDataSource() override;

    SearchResultSupplier type() const override { return SearchResultSupplier::showAppsCmd; }
    // Returns when it has supplied its results. A query without folders to search
    // (only offline indexes) or with the remembered-folders command gets nothing.
    void search(const QueryContainer& query, SearchDataSourceDelegate& handler) override;
    // Stops the command searches whose handler says the search is stopping.
    void searchShouldStop() override;
    std::string debugDescription() const override { return "Apps"; }

    // The file names (".desktop" kept) of every application known so far, once
    // each, in the locale's order. Any thread.
    std::vector<std::string> namesOfAllApps() const;
    // The paths of the same entries, each once, sorted. Any thread.
    std::vector<std::string> pathsOfAllApps() const;

    // Blocks until the start-up gathering has ended. Not from the main thread.
    void waitForStartupGathering();

    // The applications listed in one folder, one level deep, in listing order: the
    // items whose name ends with ".desktop" (exactly) that pass isApplication().
    std::vector<SearchResult> searchFolderForApps(const std::string& path) const;
    // A visible application entry inside one of the applications folders, outside
    // any folder whose name starts with ".".
    bool isApplication(const std::string& path) const;

private:
    void startup();
    void gatherFolderOf(const SearchResult& hit);
    std::vector<platform::URL> folderURLs() const;

    const std::vector<std::string> applicationFolders_;
    SpotlightQuery preloadQuery_;
    Locked<std::vector<SearchResult>> contentsOfAppsFolders_;
    Locked<std::vector<SearchResult>> lastSearchResults_;
    Locked<std::vector<std::string>> lastSearchDirectoryCache_;
    // The command searches running now, each with its search's handler.
    Locked<std::vector<std::pair<SearchDataSourceDelegate*, std::shared_ptr<SpotlightQuery>>>> runningSearches_;
    std::unique_ptr<platform::OperationQueue> startupQueue_;
};

}  // namespace corvix
