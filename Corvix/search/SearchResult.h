#pragma once
// One found file or folder: the value every search engine produces and every
// command tests. Dates are whole seconds since 1970-01-01 00:00 UTC (0 when
// unknown). A value: copied, never shared.

#include "Corvix/search/SearchResultSupplier.h"
#include "platform/foundation/URL.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvix {

struct SearchResult {
    platform::URL url;              // the item's file URL
    std::uint64_t size = 0;         // bytes; 0 when unknown or not read for a folder
    std::int64_t creationDate = 0;
    std::int64_t modDate = 0;       // content modification
    std::int64_t lastAccessDate = 0;
    bool checkToSeeIfItExists = false;   // the receiver drops the item when it is gone
    bool isDirectory = false;       // the engine that found the item saw a folder
    bool strikeThroughDisplayNameIfMissing = false;  // a missing item is shown struck through, not removed

    SearchResultSupplier searchResultSuppliedBy = SearchResultSupplier::none;

    // Lines to show beneath the item (a content search's matched lines).
    std::optional<std::vector<std::string>> summaryLines;
    // For each searched text, the ranges (start, length) where a content search matched.
    std::optional<std::map<std::string, std::vector<std::pair<std::int64_t, std::int64_t>>>> contentSearchResults;
    std::int64_t contentSearchResultsRank = 0;
    bool tryCollectSummaryLines = false;  // the result model collects summary lines later
    // Tag names, when the engine already knows them.
    std::optional<std::vector<std::string>> tags;

    // The file-system path of `url`: absolute, percent escapes decoded, no trailing "/".
    std::string path() const { return url.path(); }
};

}  // namespace corvix
