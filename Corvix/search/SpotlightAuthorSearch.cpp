/*
 * Builds the metadata predicate of an author command by pairing a fixed list of people attributes
 * with the blank-separated words of its text, and tells whether a query holds such a command.
 */
#include "Corvix/search/SpotlightAuthorSearch.h"

#include "Corvix/Language/QueryContainer.h"
#include "Corvix/search/MetadataPredicateText.h"

namespace corvix {

const std::vector<std::string_view>& SpotlightAuthorSearchDataSource::peopleAttributes() {
    // Built once; the views point at string literals, so the returned reference stays good for
    // later callers.
    static const std::vector<std::string_view> attributes = {
        "kMDItemAuthors",  "kMDItemAuthorAddresses", "kMDItemAuthorEmailAddresses", "kMDItemDirector",
        "kMDItemProducer", "kMDItemPerformers",      "kMDItemComposer",             "kMDItemLyricist",
    };
    return attributes;
}

std::string SpotlightAuthorSearchDataSource::predicate(const std::string& content) {
    return metadataAnyAttributeHoldsAnyWord(peopleAttributes(), blankSeparatedWords(content));
}

bool SpotlightAuthorSearchDataSource::queryHoldsCommand(const QueryContainer& query) const {
    return query.findCommand<SpotlightAuthorSearch>() != nullptr;
}

}  // namespace corvix
