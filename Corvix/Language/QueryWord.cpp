#include "Corvix/Language/QueryWord.h"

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

std::string quotedQueryWord(std::string_view text) {
    std::string quoted = "\"";
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char c = text[index];
        // A backslash needs its own only where the tokeniser would read it as
        // the start of an escape: before a quote, before a backslash, or before
        // the closing quote. Elsewhere (a pattern's "\.") it is written as it is,
        // as it always was.
        const bool escaped = c == '"' || (c == '\\' && (index + 1 == text.size() || text[index + 1] == '"' ||
                                                        text[index + 1] == '\\'));
        if (escaped) quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

}  // namespace corvix
