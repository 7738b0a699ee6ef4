#pragma once
// The paths a command's own data source has handed to the current search. A
// command that brings its own source admits only what that source found, so
// that items from other sources (the applications listing, say) never pass as
// its matches. Shared by the command, its copies and their sources; any thread.

#include "Corvix/core/Locks.h"
#include "Corvix/search/SearchResult.h"

#include <string>
#include <unordered_set>
#include <vector>

namespace corvix {

class SourceFoundPaths {
public:
    // Forgets the finds of an earlier search; called when the source starts.
    void clear() {
        paths_.access([](auto& paths) { paths.clear(); });
    }
    // Records the results before they are handed on, so that the filter sees them.
    void add(const std::vector<SearchResult>& results) {
        if (results.empty()) return;
        paths_.access([&](auto& paths) {
            for (const auto& result : results) paths.insert(result.path());
        });
    }
    bool contains(const std::string& path) const {
        return paths_.access([&](const auto& paths) { return paths.contains(path); });
    }

private:
    Locked<std::unordered_set<std::string>> paths_;
};

}  // namespace corvix
