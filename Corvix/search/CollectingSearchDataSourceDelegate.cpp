/*
 * Gathers batches from several engine threads in one locked vector, which takeResults() later
 * empties in a single step.
 */
#include "Corvix/search/CollectingSearchDataSourceDelegate.h"

#include <iterator>

namespace corvix {

CollectingSearchDataSourceDelegate::CollectingSearchDataSourceDelegate(bool showHiddenItems, std::function<bool()> stopProvider)
    : stopProvider_(std::move(stopProvider)), showHiddenItems_(showHiddenItems) {}

void CollectingSearchDataSourceDelegate::supplySearchResults(std::vector<SearchResult> results, const SearchDataSource&) {
    if (results.empty()) return;
    // One access covers the whole insert, so two threads' batches cannot interleave.
    collected_.access([&results](auto& collected) {
        collected.insert(collected.end(), std::make_move_iterator(results.begin()), std::make_move_iterator(results.end()));
    });
}

std::vector<SearchResult> CollectingSearchDataSourceDelegate::takeResults() {
    // Read and reset share one access: a batch arriving meanwhile lands in this result or the
    // next.
    return collected_.access([](auto& collected) { return std::exchange(collected, {}); });
}

}  // namespace corvix
