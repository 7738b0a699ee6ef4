/*
 * Builds predicate strings from words, attribute names and numbers. The text grows outward in
 * layers: a word is wrapped in asterisks, then quoted and escaped, then put behind its attribute,
 * and those terms are joined with "||". Attribute names and range bounds go in exactly as given,
 * so callers must pass them ready for use. No function keeps state.
 */
#include "Corvix/search/MetadataPredicateText.h"

#include <charconv>
#include <system_error>

namespace corvix {

std::string metadataQuotedLiteral(std::string_view word) {
    std::string literal = "\"";
    for (const char c : word) {
        if (c == '\\' || c == '"') literal.push_back('\\');
        literal.push_back(c);
    }
    literal.push_back('"');
    return literal;
}

std::string metadataWildcardTerm(std::string_view attribute, std::string_view word) {
    std::string pattern = "*";
    pattern.append(word).append("*");
    return std::string(attribute) + " like[cd] " + metadataQuotedLiteral(pattern);
}

std::string metadataAnyAttributeHoldsAnyWord(const std::vector<std::string_view>& attributes,
                                             const std::vector<std::string>& words) {
    std::string predicate;
    for (const auto attribute : attributes) {
        for (const auto& word : words) {
            // The predicate is empty only before the first term, so two attributes and three words
            // give six terms and five separators.
            if (!predicate.empty()) predicate += " || ";
            predicate += metadataWildcardTerm(attribute, word);
        }
    }
    return predicate;
}

std::vector<std::string> blankSeparatedWords(std::string_view text) {
    std::vector<std::string> words;
    std::size_t start = 0;
    // A trailing blank leaves start equal to the size; the next find then returns npos, which ends
    // the loop.
    while (start <= text.size()) {
        const std::size_t blank = text.find(' ', start);
        const std::size_t end = blank == std::string_view::npos ? text.size() : blank;
        if (end > start) words.emplace_back(text.substr(start, end - start));
        if (blank == std::string_view::npos) break;
        start = blank + 1;
    }
    return words;
}

std::string metadataDateLiteral(platform::Date date) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, date.timeIntervalSinceReferenceDate);
    // A failed conversion becomes "0", which the next step turns into "0.0".
    std::string text = error == std::errc() ? std::string(buffer, end) : std::string("0");
    if (text.find_first_of(".en") == std::string::npos) text += ".0";  // "e": exponent; "n": inf and nan
    return text;
}

std::string metadataRangePredicate(std::string_view attribute, const std::string& lower, const std::string& upper) {
    const std::string name(attribute);
    return name + " >= " + lower + " && " + name + " <= " + upper;
}

}  // namespace corvix
