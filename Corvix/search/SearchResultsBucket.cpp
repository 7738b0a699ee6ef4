/*
 * Gathers results into groups and gives them up all at once, as the groups or as one flat list,
 * restarting the half second each time. count_ follows the results held in every group, so both
 * ways of adding raise it and emptying zeroes it.
 */
#include "Corvix/search/SearchResultsBucket.h"

#include <iterator>
#include <utility>

namespace corvix {
namespace {
constexpr platform::Seconds kFlushInterval{0.5};
}

SearchResultsBucket::SearchResultsBucket()
    : lastFlush_(platform::Clock::now() - std::chrono::duration_cast<platform::MonotonicTime::duration>(platform::Seconds(1))) {}

void SearchResultsBucket::add(SearchResult result) {
    if (groups_.empty()) groups_.emplace_back();
    // Joins whichever group is last, even one that came in as a whole vector.
    groups_.back().push_back(std::move(result));
    ++count_;
}

void SearchResultsBucket::add(std::vector<SearchResult> results) {
    if (results.empty()) return;
    count_ += results.size();
    groups_.push_back(std::move(results));
}

bool SearchResultsBucket::isTimeToEmpty() const { return platform::Clock::now() - lastFlush_ > kFlushInterval; }

std::vector<std::vector<SearchResult>> SearchResultsBucket::emptyGroups() {
    count_ = 0;
    lastFlush_ = platform::Clock::now();
    return std::exchange(groups_, {});
}

std::vector<SearchResult> SearchResultsBucket::empty() {
    auto groups = emptyGroups();
    // A lone group is moved out whole, so its results are not moved one by one.
    if (groups.size() == 1) return std::move(groups.front());
    std::vector<SearchResult> pending;
    std::size_t total = 0;
    for (const auto& group : groups) total += group.size();
    pending.reserve(total);
    for (auto& group : groups) {
        pending.insert(pending.end(), std::make_move_iterator(group.begin()), std::make_move_iterator(group.end()));
    }
    return pending;
}

}  // namespace corvix
