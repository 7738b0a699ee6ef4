#pragma once
// The metadata engine's name search, one of the default engines of a
// word-based query: files whose name holds the query's words, or, for a query
// without words, files in its date or size range; only hits whose path can
// match the query go on.
//
// There is no index behind it, so the search walks its scopes. The same search's
// file-system engine already walks the location's folders, so the scopes that
// engine covers are left out here: a folder is never walked twice for one query.

#include "Corvix/search/SearchDataSource.h"
#include "Corvix/search/SpotlightQuery.h"

#include <functional>
#include <optional>

namespace corvix {

class SpotlightFileSearch final : public SearchDataSource {
public:
    // The folders another engine of the same search walks for the query.
    using CoveredScopes = std::function<std::vector<platform::URL>(const QueryContainer&)>;

    // Without `walkedByFileSystemSearch` every scope is walked.
    explicit SpotlightFileSearch(CoveredScopes walkedByFileSystemSearch = {});

    SearchResultSupplier type() const override { return SearchResultSupplier::spotlight; }
    // Returns when the runner has stopped, or at once when there is nothing to ask.
    void search(const QueryContainer& query, SearchDataSourceDelegate& handler) override;
    void searchShouldStop() override { slQuery_.stop(); }
    std::string debugDescription() const override { return "SpotlightQuerySet"; }

    // The name terms of the words every match holds (with an or, its word groups
    // in parentheses joined by " || "); without words the first of its
    // modification-date, creation-date and size ranges; none when there is
    // nothing to ask.
    static std::optional<std::string> createMetadataQueryPredicateStrings(const QueryContainer& query);

private:
    CoveredScopes walkedByFileSystemSearch_;
    SpotlightQuery slQuery_;
};

}  // namespace corvix
