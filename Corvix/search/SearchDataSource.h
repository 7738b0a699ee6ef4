#pragma once
// What every search engine is to the search manager, and what the manager is
// to every engine. Default engines (content index, file system, name search)
// and sources brought by query commands all implement SearchDataSource; the
// manager (or a collector) receives their finds as a SearchDataSourceDelegate.

#include "Corvix/search/SearchResult.h"
#include "Corvix/search/SearchResultSupplier.h"
#include "platform/foundation/URL.h"

#include <string>
#include <vector>

namespace corvix {

class QueryContainer;
class SearchDataSourceDelegate;

// Sources are shared objects, held by shared_ptr by the commands that bring them
// and by the managers that run them.
class SearchDataSource {
public:
    virtual ~SearchDataSource() = default;

    // The supplier this engine stands for; log lines print it.
    virtual SearchResultSupplier type() const = 0;

    // The folders this source itself searches for the query; when any source
    // answers some, the default engines do not run. Called once on the search
    // thread after the sources were started; must not block.
    virtual std::vector<platform::URL> dataSourceLocations(const QueryContainer& query) {
        (void)query;
        return {};
    }

    // Runs the whole search and returns when it has finished or stopped; called
    // once per search on a worker thread and may block for as long as that
    // takes. Hands results to the handler in batches of any size, from any
    // thread (its own included), while this call runs; reads
    // handler.showHiddenItems() to decide whether invisible items are reported
    // at all, and polls handler.shouldStop(), returning soon after it is true.
    virtual void search(const QueryContainer& query, SearchDataSourceDelegate& handler) = 0;

    // Asks the engine to stop and returns at once. Any thread, any time: while
    // search() runs, after it returned, before it was ever called; twice is harmless.
    virtual void searchShouldStop() = 0;

    // One line naming the source.
    virtual std::string debugDescription() const = 0;
};

// The receiver of an engine's reports. Every member may be called from any
// thread, concurrently.
class SearchDataSourceDelegate {
public:
    virtual ~SearchDataSourceDelegate() = default;

    // False until the search is stopped, then true for good.
    virtual bool shouldStop() const = 0;
    // Fixed for the whole search: whether invisible and system items are wanted.
    virtual bool showHiddenItems() const = 0;
    // A batch of finds. Never blocks on filtering; an empty batch is ignored.
    virtual void supplySearchResults(std::vector<SearchResult> results, const SearchDataSource& fromDataSource) = 0;
    // Increments (not running totals) of the progress counters.
    virtual void supplyIncreaseNumberOfFilesContentSearched(int increaseNumberOfFiles) = 0;
    virtual void supplySearchedDirectoriesProgress(int numberOfDirectories) = 0;
    // One file whose contents could not be read, and why (the service could not
    // be started, the file could not be opened): not a file without the words.
    virtual void supplyFileNotRead(const std::string& reason) = 0;
    // Whether the user's ignore list covers this folder, so that nothing inside
    // it is delivered: a folder that cannot be listed there leaves no answer
    // incomplete. A receiver without an ignore list may leave this as it is.
    virtual bool ignoresFolder(const std::string& path) const { (void)path; return false; }
    // One item a filter could not decide, and why (a regular expression that
    // hit its limits): it was taken as not matching, which may be wrong. A
    // receiver that keeps no such count may leave this as it is.
    virtual void supplyItemNotDecided(const std::string& reason) { (void)reason; }
    // The file whose contents are being searched, and how far that has got.
    virtual void searchingInsideFile(const std::string& name, bool inProgress, float percentageProgress) = 0;
    // The engine could not make sense of the query.
    virtual void searchInvalidQuery() = 0;
};

}  // namespace corvix
