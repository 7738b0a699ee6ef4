#pragma once
// Collects results and lets its owner hand them on in groups, at most every half
// second, so a window or an index build does not redraw or write per item.
// No lock: each bucket belongs to one thread or one serial queue.

#include "Corvix/search/SearchResult.h"
#include "platform/foundation/Clock.h"

#include <vector>

namespace corvix {

class SearchResultsBucket {
public:
    // Empty, and due at once (its last emptying counts as a second ago).
    SearchResultsBucket();

    void add(SearchResult result);
    // Appends all, in order.
    void add(std::vector<SearchResult> results);

    // True when more than 0.5 s of the monotonic clock have passed since the last
    // emptying (exactly 0.5 s is not yet due).
    bool isTimeToEmpty() const;
    // Every pending result in the order added; the bucket is left empty and the
    // half second starts again, also when it held nothing.
    std::vector<SearchResult> empty();
    // The same as the groups they were added in (a group of single results
    // added one by one among them), not moved into one list: a window that
    // takes a million results hands them on without moving each one.
    std::vector<std::vector<SearchResult>> emptyGroups();

    std::size_t count() const { return count_; }

private:
    std::vector<std::vector<SearchResult>> groups_;
    std::size_t count_ = 0;
    platform::MonotonicTime lastFlush_;
};

}  // namespace corvix
