#include "Corvix/Language/VariableParsers.h"

#include "Corvix/Language/NumberReading.h"
#include "Corvix/core/DateHelper.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <charconv>
#include <cmath>
#include <memory>

namespace corvix {

namespace {

// A number written in words that is a whole number of the 64-bit range.
std::optional<std::int64_t> spelledOutInteger(std::string_view text) {
    const std::optional<double> value = spelledOutNumber(text);
    if (!value || std::trunc(*value) != *value) return std::nullopt;
    // Only values inside the 64-bit range may be converted.
    if (*value < -9223372036854775808.0 || *value >= 9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(*value);
}

// How many groups the pattern leaves open: parentheses that are neither
// escaped nor inside a bracketed class.
int openGroups(std::string_view pattern) {
    int depth = 0;
    bool inClass = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '\\') {
            ++i;
        } else if (inClass) {
            inClass = c != ']';
        } else if (c == '[') {
            inClass = true;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')' && depth > 0) {
            --depth;
        }
    }
    return depth;
}

// Whether the pattern ends in a backslash that escapes what follows.
bool escapesNext(std::string_view pattern) {
    const auto last = pattern.find_last_not_of('\\');
    const std::size_t backslashes = pattern.size() - (last == std::string_view::npos ? 0 : last + 1);
    return backslashes % 2 == 1;
}

// The typed word that the first of `words` (not empty) begins, and how many
// of the tokens it covers (at least 1).
struct TypedPattern {
    std::string text;
    std::size_t tokens = 0;
};

TypedPattern typedPattern(TokenSpan words) {
    // The query's tokeniser cuts a word at a star (a wildcard of name words)
    // and at a parenthesis; in a pattern both belong to it. The pieces of one
    // typed word touch, once the stars they lost are counted back: the word
    // runs on while they do. A closing parenthesis that closes nothing the
    // pattern opened closes a group of the query ("(regex ^a OR regex ^b)").
    auto stars = [](bool star) { return std::string(star ? "*" : ""); };
    using Wildcard = SentenceComponent::Wildcard;
    const SentenceComponent& first = words.front();
    if (first.wasInQuotes) return {first.textOriginalCase, 1};
    std::string pattern = stars(first.wildcard == Wildcard::suffix) + first.textOriginalCase +
                          stars(first.wildcard == Wildcard::prefix);
    int end = first.position.upperBound + (first.wildcard == Wildcard::prefix ? 1 : 0);
    std::size_t consumed = 1;
    for (; consumed < words.size(); ++consumed) {
        const SentenceComponent& next = words[consumed];
        const int start = next.position.lowerBound - (next.wildcard == Wildcard::suffix ? 1 : 0);
        if (next.wasInQuotes || start != end) break;
        if (next.textOriginalCase == ")" && !escapesNext(pattern) && openGroups(pattern) == 0) break;
        pattern += stars(next.wildcard == Wildcard::suffix) + next.textOriginalCase + stars(next.wildcard == Wildcard::prefix);
        end = next.position.upperBound + (next.wildcard == Wildcard::prefix ? 1 : 0);
    }
    return {std::move(pattern), consumed};
}

}  // namespace

std::optional<std::int64_t> decimalInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    const std::string signedDigits = negative ? "-" + std::string(text) : std::string(text);
    std::int64_t value = 0;
    const char* end = signedDigits.data() + signedDigits.size();
    const auto [stop, error] = std::from_chars(signedDigits.data(), end, value);
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

std::optional<VariableParserResult> stringVariable(TokenSpan words) {
    if (words.empty()) return std::nullopt;
    return VariableParserResult(words.front(), 1);
}

std::optional<VariableParserResult> integerVariable(TokenSpan words) {
    if (words.empty()) return std::nullopt;
    const std::string& text = words.front().textLowered;
    std::optional<std::int64_t> value = decimalInteger(text);
    if (!value) value = spelledOutInteger(text);
    if (!value) return std::nullopt;
    return VariableParserResult(*value, 1);
}

std::optional<VariableParserResult> varArg(TokenSpan words) {
    if (words.empty()) return std::nullopt;
    return VariableParserResult(SentenceComponents(words.begin(), words.end()), static_cast<int>(words.size()));
}

std::optional<VariableParserResult> monthVariable(TokenSpan words) {
    if (words.empty()) return std::nullopt;
    const std::optional<int> index = DateHelper::shared().monthIndexFromWord(words.front().textLowered);
    if (!index) return std::nullopt;
    return VariableParserResult(static_cast<std::int64_t>(*index + 1), 1);
}

std::optional<VariableParserResult> regexVariable(TokenSpan words) {
    if (words.empty()) return std::nullopt;
    // A pattern is a word of its own: the end of a typed word ("es(" of "regex
    // notes(", after "regex not") is no pattern.
    if (!words.front().parent.empty()) return std::nullopt;
    const auto [pattern, consumed] = typedPattern(words);
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(pattern);
    if (static_cast<std::size_t>(text.countChar32()) > kMaxRegexPatternLength) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(text, UREGEX_CASE_INSENSITIVE, parseError, status));
    if (U_FAILURE(status) || !compiled) return std::nullopt;
    if (consumed == 1 && pattern == words.front().textOriginalCase) return VariableParserResult(words.front(), 1);
    SentenceComponent word = words.front().copy(pattern);
    word.position.upperBound = words[consumed - 1].position.upperBound;
    word.wildcard = SentenceComponent::Wildcard::none;
    return VariableParserResult(std::move(word), static_cast<int>(consumed));
}

}  // namespace corvix
