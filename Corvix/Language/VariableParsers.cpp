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
    const icu::UnicodeString pattern = icu::UnicodeString::fromUTF8(words.front().textOriginalCase);
    if (static_cast<std::size_t>(pattern.countChar32()) > kMaxRegexPatternLength) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(pattern, UREGEX_CASE_INSENSITIVE, parseError, status));
    if (U_FAILURE(status) || !compiled) return std::nullopt;
    return VariableParserResult(words.front(), 1);
}

}  // namespace corvix
