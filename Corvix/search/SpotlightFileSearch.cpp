/*
 * Turns a query into one metadata predicate, runs it over the disks of the query's location and
 * hands on the hits whose names pass the query. The predicate comes from the first thing present
 * in a fixed order: an OR, a word, the modification date, the creation date, the file size;
 * without one of these nothing is asked. Scopes inside the folders that walkedByFileSystemSearch_
 * returns are taken out first, and the query runs over the rest.
 */
#include "Corvix/search/SpotlightFileSearch.h"

#include "Corvix/Language/QueryContainer.h"
#include "Corvix/core/FSUtilities.h"
#include "Corvix/search/MetadataPredicateText.h"
#include "platform/foundation/MountTable.h"

#include <algorithm>

namespace corvix {

namespace {

constexpr std::string_view kNameAttribute = "kMDItemFSName";

// Joins one wildcard term per word with &&, so that a name must hold them all. An empty list gives
// an empty string, which the caller has to test for.
std::string nameTerms(const std::vector<std::string>& words) {
    std::string terms;
    for (const auto& word : words) {
        if (!terms.empty()) terms += " && ";
        terms += metadataWildcardTerm(kNameAttribute, word);
    }
    return terms;
}

}  // namespace

SpotlightFileSearch::SpotlightFileSearch(CoveredScopes walkedByFileSystemSearch)
    : walkedByFileSystemSearch_(std::move(walkedByFileSystemSearch)) {}

std::optional<std::string> SpotlightFileSearch::createMetadataQueryPredicateStrings(const QueryContainer& query) {
    const QuerySearchArguments& arguments = query.querySearchArguments;
    std::string predicate;
    if (query.includesORStatement()) {
        // Groups any one of which a matching name holds all of; none when a NOT or
        // a command under the or leaves nothing that narrows the names.
        for (const auto& group : query.orStringGroups) {
            const std::string terms = nameTerms(group);
            if (terms.empty()) continue;
            if (!predicate.empty()) predicate += " || ";
            // For the groups {a, b} and {c} this builds (a-term && b-term) || (c-term).
            predicate += "(" + terms + ")";
        }
        if (predicate.empty()) return std::nullopt;
    } else if (arguments.word) {
        // The words every match holds: a word under NOT narrows nothing.
        const auto groups = query.booleanExpr.positiveWordGroups();
        // A single group gives a term for each of its words. With no groups, or with several,
        // arguments.word as a whole becomes the one term.
        predicate = groups && groups->size() == 1 ? nameTerms(groups->front()) : nameTerms({*arguments.word});
    } else if (arguments.modificationDate) {
        predicate = metadataRangePredicate("kMDItemFSContentChangeDate",
                                           metadataDateLiteral(arguments.modificationDate->lowerBound),
                                           metadataDateLiteral(arguments.modificationDate->upperBound));
    } else if (arguments.creationDate) {
        predicate = metadataRangePredicate("kMDItemFSCreationDate", metadataDateLiteral(arguments.creationDate->lowerBound),
                                           metadataDateLiteral(arguments.creationDate->upperBound));
    } else if (arguments.fileSize) {
        predicate = metadataRangePredicate("kMDItemFSSize", std::to_string(arguments.fileSize->lowerBound),
                                           std::to_string(arguments.fileSize->upperBound));
    }
    if (predicate.empty()) return std::nullopt;
    return predicate;
}

void SpotlightFileSearch::search(const QueryContainer& query, SearchDataSourceDelegate& handler) {
    if (!query.whereLocation() || !query.whereLocation()->arePhysicalLocations()) return;
    const auto predicate = createMetadataQueryPredicateStrings(query);
    if (!predicate) return;

    std::vector<platform::URL> scopes = query.whereLocation()->disksForLocations();
    if (walkedByFileSystemSearch_) {
        const auto walked = walkedByFileSystemSearch_(query);
        // A scope goes when it lies inside a walked folder, not the other way round: with /home/u
        // walked, /home/u/docs is dropped, while / stays although part of it is walked.
        std::erase_if(scopes, [&](const platform::URL& scope) {
            return std::any_of(walked.begin(), walked.end(), [&](const platform::URL& folder) {
                return platform::pathIsInside(scope.path(), folder.path());
            });
        });
    }
    if (scopes.empty()) return;

    platform::MetadataQueryOptions options;
    options.includesHiddenItems = handler.showHiddenItems();
    slQuery_.perform(
        *predicate, scopes, SearchResultSupplier::spotlight, &handler,
        [this, &handler, &query](std::vector<SearchResult> results) {
            // The predicate is only a first sieve: each name is tested against the query here,
            // also after a date or size predicate, which says nothing about names. A batch left
            // empty by this is not handed on.
            std::erase_if(results, [&](const SearchResult& result) { return !query.isPossibleMatch(lastPathComponent(result.path()), true); });
            if (!results.empty()) handler.supplySearchResults(std::move(results), *this);
        },
        options, [&handler] { return handler.shouldStop(); });
}

}  // namespace corvix
