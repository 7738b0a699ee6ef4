#pragma once
// The owner of a search that keeps the paths it was given and whether it
// ended, as a window collects what a search delivers. For test binaries that
// link the search manager.

#include "Corvix/search/SearchManagerDelegate.h"

#include <set>
#include <string>
#include <vector>

namespace quorvel::testing {

class PathsOwner final : public corvix::SearchManagerDelegate {
public:
    void searchManagerIsBeginingSearches(const corvix::QueryContainer&) override {}
    void searchManagerFoundItems(std::vector<corvix::SearchResult> items, const corvix::QueryContainer&) override {
        for (const auto& item : items) paths.insert(item.path());
    }
    void searchManagerHasFinishedAllSearches(const corvix::QueryContainer&) override { finished = true; }
    void searchManagerProgress(const corvix::SearchManagerProgress&) override {}
    void searchingInsideFile(const std::string&, bool, float) override {}
    void searchInvalidQuery() override {}

    std::set<std::string> paths;
    bool finished = false;
};

}  // namespace quorvel::testing
