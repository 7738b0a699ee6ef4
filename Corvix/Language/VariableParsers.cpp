#include "Corvix/Language/VariableParsers.h"

#include "Corvix/core/DateHelper.h"

#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/rbnf.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <unordered_map>

namespace corvix {

namespace {

std::optional<std::int64_t> parseSpelledOut(const icu::RuleBasedNumberFormat& format, const std::string& text);

// A number written in words in the user's locale; the whole text must be read.
std::optional<std::int64_t> spelledOutInteger(const std::string& text) {
    // Number words hold no digits and few signs; most tokens offered here are
    // other words, so skip the costly formatter for what cannot be one.
    if (text.empty()) return std::nullopt;
    for (unsigned char c : text) {
        if (c < 0x80 && !std::isalpha(c) && c != '-' && c != ' ' && c != '\'') return std::nullopt;
    }
    // Making the formatter costs far more than a parse, and a parse far more
    // than a lookup: every template that reaches an integer variable offers the
    // same few words. One formatter and one table of answers per thread and locale.
    struct CachedFormat {
        std::string localeName;
        std::unique_ptr<icu::RuleBasedNumberFormat> format;
        std::unordered_map<std::string, std::optional<std::int64_t>> answers;
    };
    constexpr std::size_t kMaxRememberedAnswers = 4096;
    thread_local CachedFormat cached;
    const icu::Locale& locale = icu::Locale::getDefault();
    if (!cached.format || cached.localeName != locale.getName()) {
        UErrorCode status = U_ZERO_ERROR;
        auto made = std::make_unique<icu::RuleBasedNumberFormat>(icu::URBNF_SPELLOUT, locale, status);
        if (U_FAILURE(status)) return std::nullopt;
        cached.format = std::move(made);
        cached.localeName = locale.getName();
        cached.answers.clear();
    }
    if (const auto known = cached.answers.find(text); known != cached.answers.end()) return known->second;
    if (cached.answers.size() >= kMaxRememberedAnswers) cached.answers.clear();
    std::optional<std::int64_t>& answer = cached.answers[text];
    answer = parseSpelledOut(*cached.format, text);
    return answer;
}

std::optional<std::int64_t> parseSpelledOut(const icu::RuleBasedNumberFormat& format, const std::string& text) {
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    icu::Formattable number;
    icu::ParsePosition position(0);
    format.parse(unicode, number, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != unicode.length()) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const double value = number.getDouble(status);
    if (U_FAILURE(status) || !std::isfinite(value)) return std::nullopt;
    const double truncated = std::trunc(value);
    // Only values inside the 64-bit range may be converted.
    if (truncated < -9223372036854775808.0 || truncated >= 9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(truncated);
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
