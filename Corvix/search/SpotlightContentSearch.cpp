/*
 * Asks the metadata engine for files whose text holds the words of a content command. search()
 * returns before any query when there is no command, location, predicate or scope, or when
 * answeredElsewhere_ claims the query; otherwise it hands on the hits batch by batch, with the
 * handler able to stop it.
 */
#include "Corvix/search/SpotlightContentSearch.h"

#include "Corvix/Language/QueryContainer.h"
#include "Corvix/commands/ContentSearchCommand.h"
#include "Corvix/search/MetadataPredicateText.h"
#include "Corvix/search/SearchLocation.h"

namespace corvix {

std::optional<std::string> SpotlightContentSearch::contentPredicate(const std::vector<std::string>& words,
                                                                    bool allWords) {
    std::string predicate;
    for (const auto& word : words) {
        // An empty word would make "**", which every text holds.
        if (word.empty()) continue;
        // The join depends on the text so far, not on the word's position, so skipped words leave
        // no stray operator: "red", "" and "car" with allWords give the term for red, " && " and
        // the term for car.
        if (!predicate.empty()) predicate += allWords ? " && " : " || ";
        predicate += metadataWildcardTerm("kMDItemTextContent", word);
    }
    if (predicate.empty()) return std::nullopt;
    return predicate;
}

void SpotlightContentSearch::search(const QueryContainer& query, SearchDataSourceDelegate& handler) {
    const auto command = query.findCommand<ContentSearchCommand>();
    if (!command || !query.whereLocation()) return;
    if (answeredElsewhere_ && answeredElsewhere_(query)) return;
    const auto predicate = contentPredicate(command->wordsToSearchFor(), command->allWords());
    if (!predicate) return;
    const auto scopes = query.whereLocation()->disksForLocations();
    if (scopes.empty()) return;
    platform::MetadataQueryOptions options;
    options.includesHiddenItems = handler.showHiddenItems();
    spotlightQuery_.perform(
        *predicate, scopes, SearchResultSupplier::spotlightContent, nullptr,
        [this, &handler](std::vector<SearchResult> results) {
            if (!results.empty()) handler.supplySearchResults(std::move(results), *this);
        },
        options, [&handler] { return handler.shouldStop(); });
}

}  // namespace corvix
