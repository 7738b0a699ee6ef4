/*
 * Turns a value into query text, quoting it when the tokeniser would not give it back unchanged as
 * one plain word.
 */
#include "Corvix/commands/QueryWord.h"

#include "Corvix/Language/SentenceComponent.h"

namespace corvix {

std::string queryWord(std::string_view text) {
    const SentenceComponents plain = SentenceWords(text);
    const bool readsBack = plain.size() == 1 && plain.front().textOriginalCase == text &&
                           plain.front().wildcard == SentenceComponent::Wildcard::none &&
                           !plain.front().isBooleanOperator() && text.find_first_of(":()") == std::string_view::npos;
    if (readsBack) return std::string(text);
    return quotedQueryWord(text);
}

// The text say "hi" becomes "say \"hi\"", and an empty text becomes a bare pair of quotes.
std::string quotedQueryWord(std::string_view text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

}  // namespace corvix
