#pragma once
// A handler that answers two fixed flags and ignores every report: for running
// a source whose finds nobody wants (a warm-up, a listing read elsewhere).

#include "Corvix/search/SearchDataSource.h"

#include <atomic>

namespace corvix {

class NullSearchDataSourceDelegate final : public SearchDataSourceDelegate {
public:
    explicit NullSearchDataSourceDelegate(bool shouldStop = false, bool showHiddenItems = false)
        : shouldStop_(shouldStop), showHiddenItems_(showHiddenItems) {}

    // Both flags may be changed from any thread while a source reads them.
    void setShouldStop(bool value) { shouldStop_.store(value); }
    void setShowHiddenItems(bool value) { showHiddenItems_.store(value); }

    bool shouldStop() const override { return shouldStop_.load(); }
    bool showHiddenItems() const override { return showHiddenItems_.load(); }
    void supplySearchResults(std::vector<SearchResult>, const SearchDataSource&) override {}
    void supplyIncreaseNumberOfFilesContentSearched(int) override {}
    void supplySearchedDirectoriesProgress(int) override {}
    void supplyFileNotRead(const std::string&) override {}
    void searchingInsideFile(const std::string&, bool, float) override {}
    void searchInvalidQuery() override {}

private:
    std::atomic<bool> shouldStop_;
    std::atomic<bool> showHiddenItems_;
};

}  // namespace corvix
