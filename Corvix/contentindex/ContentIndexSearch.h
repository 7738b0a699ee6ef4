#pragma once
// The search engine that answers a query from the content indexes ("caches")
// that serve its location instead of walking the disk: first by names (every
// serving index is mirrored, opened, given the chance to refresh itself and
// searched for names that pass the query's name test), then, when the query
// holds a content command, by words (every serving index that keeps document
// words is searched for the command's words). Word hits carry
// SearchResult::matchedByIndexedWords, so that the content command tells them
// from name hits; all results are marked CompactContentIndex. The word search
// is left out where the content command decides the location's files from the
// indexes itself and every serving index's target is there to be walked.
//
// Nothing runs while "diskCatalogCaching" is off. An index that cannot be opened
// or read is logged and passed over; the others are still searched.

#include "Corvix/search/SearchDataSource.h"

#include <memory>
#include <string>
#include <vector>

namespace corvix {

class CacheVC_IndexInterface;
class ContentSearchCommand;

class ContentIndexSearch final : public SearchDataSource {
public:
    // Whether the content command decides the files of the query's location from
    // the indexes itself, as the file-system walk hands them over (then the word
    // search here would only find them a second time, and would take a stale
    // record's words for a file that changed since).
    using DecidedByTheCommand = bool (*)(const QueryContainer& query);
    // Whether the file-system engine beside this one covers the query's location
    // on the disk: then it finds the names of every index whose target is
    // there, from the disk or from the index's records of folders that did not
    // change, and the name search here keeps to indexes of disks that are not
    // (their records are all there is of them).
    using WalkedElsewhere = bool (*)(const QueryContainer& query);
    explicit ContentIndexSearch(DecidedByTheCommand decidedByTheCommand = nullptr, WalkedElsewhere walkedElsewhere = nullptr)
        : decidedByTheCommand_(decidedByTheCommand), walkedElsewhere_(walkedElsewhere) {}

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

private:
    bool commandDecidesTheFiles(const QueryContainer& query,
                                const std::vector<std::shared_ptr<CacheVC_IndexInterface>>& indexes) const;

    DecidedByTheCommand decidedByTheCommand_ = nullptr;
    WalkedElsewhere walkedElsewhere_ = nullptr;
};

}  // namespace corvix
