/*
 * Tests a file name against the starred words of a query. The constructor keeps the tokens and
 * copies the lower-cased prefixes and suffixes into lists of their own; the filter entry point
 * passes the result's name to checkWildCardsFor, which walks the tokens, not those lists, and
 * excludes at the first word that fails.
 */
#include "Corvix/Language/WildcardWords.h"

#include "Corvix/Language/BooleanExpr.h"
#include "Corvix/Language/UnicodeText.h"
#include "Corvix/core/FSUtilities.h"
#include "Corvix/search/SearchResult.h"

namespace corvix {

WildcardWords::WildcardWords(SentenceComponents words) : words_(std::move(words)) {
    for (const auto& word : words_) {
        if (word.wildcard == SentenceComponent::Wildcard::prefix) prefixes_.push_back(word.textLowered);
        if (word.wildcard == SentenceComponent::Wildcard::suffix) suffixes_.push_back(word.textLowered);
    }
}

CommandApplyResult WildcardWords::checkWildCardsFor(std::string_view name) const {
    const BooleanExpr::EvalContext plain;
    for (const auto& word : words_) {
        // Tokens without a star are passed over, so an empty list, or one with plain words only,
        // accepts whatever name it is given.
        if (word.wildcard == SentenceComponent::Wildcard::none) continue;
        if (!BooleanWord(word).matches(name, plain)) return CommandApplyResult::exclude;
    }
    return CommandApplyResult::accept;
}

CommandApplyResult WildcardWords::commandImpApply(SearchResult& result, SearchDataSourceDelegate*, const QueryContainer&) {
    return checkWildCardsFor(lowercased(lastPathComponent(result.path())));
}

std::string WildcardWords::debugDescription() const {
    std::string text = "WildcardWords(";
    for (std::size_t i = 0; i < words_.size(); ++i) {
        if (i > 0) text += ", ";
        if (words_[i].wildcard == SentenceComponent::Wildcard::suffix) text += '*';
        text += words_[i].textLowered;
        if (words_[i].wildcard == SentenceComponent::Wildcard::prefix) text += '*';
    }
    return text + ")";
}

}  // namespace corvix
