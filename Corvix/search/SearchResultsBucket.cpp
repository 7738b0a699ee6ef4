#include "Corvix/search/SearchResultsBucket.h"

#include <iterator>

namespace corvix {
namespace {
constexpr platform::Seconds kFlushInterval{0.5};
}

SearchResultsBucket::SearchResultsBucket()
    : lastFlush_(platform::Clock::now() - std::chrono::duration_cast<platform::MonotonicTime::duration>(platform::Seconds(1))) {}

void SearchResultsBucket::add(SearchResult result) { items_.push_back(std::move(result)); }

void SearchResultsBucket::add(std::vector<SearchResult> results) {
    items_.insert(items_.end(), std::make_move_iterator(results.begin()), std::make_move_iterator(results.end()));
}

bool SearchResultsBucket::isTimeToEmpty() const { return platform::Clock::now() - lastFlush_ > kFlushInterval; }

std::vector<SearchResult> SearchResultsBucket::empty() {
    std::vector<SearchResult> pending;
    pending.reserve(items_.capacity());
    pending.swap(items_);  // the bucket keeps a buffer of the same size for the next round
    lastFlush_ = platform::Clock::now();
    return pending;
}

}  // namespace corvix
