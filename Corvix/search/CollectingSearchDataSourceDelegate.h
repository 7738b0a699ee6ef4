#pragma once
// A handler that keeps every find instead of filtering it: the search manager
// runs the sources of a command that stands under an OR with one, so it knows
// the whole set of what they found before any of it is judged.

#include "Corvix/core/Locks.h"
#include "Corvix/search/SearchDataSource.h"

#include <functional>
#include <vector>

namespace corvix {

class CollectingSearchDataSourceDelegate final : public SearchDataSourceDelegate {
public:
    // `stopProvider` answers shouldStop(); it is called from the engines' threads.
    CollectingSearchDataSourceDelegate(bool showHiddenItems, std::function<bool()> stopProvider);

    bool shouldStop() const override { return stopProvider_(); }
    bool showHiddenItems() const override { return showHiddenItems_; }
    // Appends the batch, in its order; batches from several threads at once are
    // each kept whole.
    void supplySearchResults(std::vector<SearchResult> results, const SearchDataSource& fromDataSource) override;
    void supplyIncreaseNumberOfFilesContentSearched(int) override {}
    void supplySearchedDirectoriesProgress(int) override {}
    void supplyFileNotRead(const std::string&) override {}
    void searchingInsideFile(const std::string&, bool, float) override {}
    void searchInvalidQuery() override {}

    // A copy of everything collected so far.
    std::vector<SearchResult> results() const { return collected_.value(); }
    // Everything collected so far, taken out (the collector is left empty).
    std::vector<SearchResult> takeResults();

private:
    Locked<std::vector<SearchResult>> collected_;
    std::function<bool()> stopProvider_;
    bool showHiddenItems_;
};

}  // namespace corvix
