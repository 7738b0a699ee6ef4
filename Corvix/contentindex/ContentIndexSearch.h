#pragma once
// The search engine that answers a query from the content indexes ("caches")
// that serve its location instead of walking the disk: first by names (every
// serving index is mirrored, opened, given the chance to refresh itself and
// searched for names that pass the query's name test), then, when the query
// holds a content command, by words (every serving index that keeps document
// words is searched for the command's words). Word hits carry
// SearchResult::matchedByIndexedWords, so that the content command tells them
// from name hits; all results are marked CompactContentIndex.
//
// Nothing runs while "diskCatalogCaching" is off. An index that cannot be opened
// or read is logged and passed over; the others are still searched.

#include "Corvix/search/SearchDataSource.h"

#include <string>

namespace corvix {

class ContentSearchCommand;

class ContentIndexSearch final : public SearchDataSource {
public:
    SearchResultSupplier type() const override { return SearchResultSupplier::CompactContentIndex; }
    // Both searches, on the calling thread (a search's worker, never the main thread).
    void search(const QueryContainer& query, SearchDataSourceDelegate& handler) override;
    // Nothing to do: the word search polls handler.shouldStop() between indexes.
    void searchShouldStop() override {}
    std::string debugDescription() const override { return "CompactContentIndexSearch"; }

    // The word search alone (search() runs it after the name search).
    void searchContentIfNeeded(const QueryContainer& query, SearchDataSourceDelegate& handler);

    // Whether a document the word search found for `path` stays: it must pass
    // the query's name words too, unless the query joins its parts with an or.
    static bool contentHitPassesNameRule(const QueryContainer& query, const std::string& path);
};

}  // namespace corvix
