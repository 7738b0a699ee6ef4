#pragma once
// What the owner of a search (a search window, the remote search server) hears
// from its SearchManager.

#include "Corvix/search/SearchResult.h"

#include <cstdint>
#include <string>
#include <vector>

namespace corvix {

class QueryContainer;

// The counters of a running search; a copy travels with each progress report.
struct SearchManagerProgress {
    std::int64_t numberOfResultsReturned = 0;       // results handed to the owner so far
    std::int64_t numberOfDirectoriesSearched = 0;
    std::int64_t numberOfFilesContentSearched = 0;
    std::int64_t numberOfItemsInQueue = 0;          // received from engines, not yet filtered
    std::int64_t numberOfFilesNotRead = 0;          // files whose contents could not be read
    std::string reasonFilesNotRead = {};            // why the first of them could not be; "" while none
    std::int64_t numberOfItemsNotDecided = 0;       // items a filter could not decide (taken as not matching)
    std::string reasonItemsNotDecided = {};         // why the first of them could not be; "" while none
    bool operator==(const SearchManagerProgress&) const = default;
};

// Held weakly by the manager: an owner that has gone away simply hears nothing.
class SearchManagerDelegate {
public:
    virtual ~SearchManagerDelegate() = default;

    // On the thread that called SearchManager::search(), before any engine starts.
    virtual void searchManagerIsBeginingSearches(const QueryContainer& query) = 0;

    // Everything below: on the main thread, in the order the manager queued it.

    // Items that passed de-duplication and every filter; one path is never
    // delivered twice in one search. One batch per engine result that gave at
    // least one accepted item (the item and the folders added for it).
    virtual void searchManagerFoundItems(std::vector<SearchResult> items, const QueryContainer& query) = 0;
    // Once per search: every engine and every filter operation has finished, or
    // the user cancelled (then at once, and never again for that search).
    virtual void searchManagerHasFinishedAllSearches(const QueryContainer& query) = 0;
    // At most once per 0.25 s over the whole search.
    virtual void searchManagerProgress(const SearchManagerProgress& progress) = 0;
    // Passed on unthrottled from the engines.
    virtual void searchingInsideFile(const std::string& name, bool inProgress, float percentageProgress) = 0;
    virtual void searchInvalidQuery() = 0;
};

}  // namespace corvix
