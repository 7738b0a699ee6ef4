/*
 * Copies out of a parsed query what result rows read, and wraps its content-search command in a
 * callable that rows can run later.
 */
#include "Corvix/results/NodeQuery.h"

#include "Corvix/Language/Command.h"
#include "Corvix/Language/QueryContainer.h"
#include "Corvix/commands/ContentSearchCommand.h"

namespace corvix {

std::shared_ptr<NodeQuery> NodeQuery::make(std::shared_ptr<const QueryContainer> query) {
    auto made = std::make_shared<NodeQuery>();
    // A null query still gives a usable object: no words, no content search and a null
    // parsedQuery.
    if (!query) return made;
    made->searchWordsHighlightStrings = query->searchWordsHighlightStrings;
    made->matchIsCaseSensitive = query->matchIsCaseSensitive;
    for (const auto& part : query->searchWordParts()) made->searchWordPartsLowered.push_back(part.textLowered);
    // Has to be set before withContentSearch(), which installs apply only when parsedQuery is
    // present.
    made->parsedQuery = query;
    if (const auto content = query->findCommand<ContentSearchCommand>()) {
        made->withContentSearch(content, content->wordsToSearchFor());
    }
    return made;
}

void NodeQuery::withContentSearch(std::shared_ptr<const Command> command, std::vector<std::string> words) {
    ContentSearch search;
    search.command = std::move(command);
    search.words = std::move(words);
    // Without a parsed query there is nothing to run the command with, and the
    // rows collect no lines.
    if (parsedQuery) {
        // Captures the shared pointer rather than this, so a copied callable keeps the query alive
        // even after the NodeQuery is gone.
        search.apply = [query = parsedQuery](Command& copy, SearchResult& result) {
            copy.commandImpApply(result, nullptr, *query);
        };
    }
    contentSearch = std::move(search);
}

}  // namespace corvix
