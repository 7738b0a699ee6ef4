#include "Corvix/Language/NumberReading.h"

#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/numfmt.h>
#include <unicode/rbnf.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <memory>
#include <string>
#include <unordered_map>

namespace corvix {

namespace {

// Longer texts are no spelled-out amount anyone types; they are not parsed.
constexpr std::size_t kLongestSpelledOutText = 256;
// Parsing a spelled-out number costs far more than a lookup, and every template
// that reaches a number variable offers the same few words.
constexpr std::size_t kMostRememberedAnswers = 4096;

// A spell-out formatter that reads amounts only. ICU parses a text with every
// public rule set of the locale and keeps the first that reads it all; the year
// rules read "twenty five" as 2005 and the ordinal rules "fifth" as 5, so those
// rule sets are made private (renamed "%%…") in a copy of the locale's rules.
std::unique_ptr<icu::RuleBasedNumberFormat> amountSpellOut(const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    auto stock = std::make_unique<icu::RuleBasedNumberFormat>(icu::URBNF_SPELLOUT, locale, status);
    if (U_FAILURE(status)) return nullptr;
    std::string rules;
    stock->getRules().toUTF8String(rules);
    bool demoted = false;
    for (std::int32_t index = 0; index < stock->getNumberOfRuleSetNames(); ++index) {
        std::string name;
        stock->getRuleSetName(index).toUTF8String(name);
        if (name.find("-year") == std::string::npos && name.find("-ordinal") == std::string::npos) continue;
        // Every whole occurrence of the name, in its definition and in the
        // rules that call it, so that the calls still find it.
        auto isNameCharacter = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-'; };
        std::string renamed;
        std::size_t from = 0;
        for (std::size_t at = rules.find(name); at != std::string::npos; at = rules.find(name, from)) {
            renamed.append(rules, from, at - from);
            const std::size_t end = at + name.size();
            const bool whole = (at == 0 || rules[at - 1] != '%') && (end == rules.size() || !isNameCharacter(rules[end]));
            if (whole) renamed += '%';
            renamed += name;
            from = end;
        }
        renamed.append(rules, from);
        rules = std::move(renamed);
        demoted = true;
    }
    if (!demoted) return stock;
    UParseError parseError;
    status = U_ZERO_ERROR;
    auto amounts = std::make_unique<icu::RuleBasedNumberFormat>(icu::UnicodeString::fromUTF8(rules), locale, parseError, status);
    // Rules this code cannot rewrite leave the locale's own formatter.
    if (U_FAILURE(status)) return stock;
    return amounts;
}

// What this thread keeps for the current locale.
struct LocaleFormats {
    bool made = false;
    std::string localeName;
    std::unique_ptr<icu::RuleBasedNumberFormat> spellOut;
    std::unique_ptr<icu::NumberFormat> decimal;
    std::string decimalSeparator;   // UTF-8
    std::string groupingSeparator;  // UTF-8
    std::unordered_map<std::string, std::optional<double>> spelledOutAnswers;
};

LocaleFormats& currentFormats() {
    thread_local LocaleFormats formats;
    const icu::Locale& locale = icu::Locale::getDefault();
    if (formats.made && formats.localeName == locale.getName()) return formats;
    formats = LocaleFormats();
    formats.made = true;
    formats.localeName = locale.getName();
    formats.spellOut = amountSpellOut(locale);
    UErrorCode status = U_ZERO_ERROR;
    // The POSIX locale (LANG=C) is English without digit grouping; numbers are
    // read there as in English, where "1,000" is a thousand.
    icu::Locale numberLocale = std::string_view(locale.getVariant()) == "POSIX" ? icu::Locale("en_US") : localeWithLatinDigits();
    std::unique_ptr<icu::NumberFormat> decimal(icu::NumberFormat::createInstance(numberLocale, UNUM_DECIMAL, status));
    if (U_SUCCESS(status) && decimal) {
        // Strict: grouping separators only where the locale puts them.
        decimal->setLenient(false);
        decimal->setParseIntegerOnly(false);
        if (auto* decimalFormat = dynamic_cast<icu::DecimalFormat*>(decimal.get())) {
            decimalFormat->setAttribute(UNUM_PARSE_NO_EXPONENT, 1, status);
            const icu::DecimalFormatSymbols* symbols = decimalFormat->getDecimalFormatSymbols();
            if (symbols != nullptr) {
                symbols->getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol).toUTF8String(formats.decimalSeparator);
                symbols->getSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol).toUTF8String(formats.groupingSeparator);
            }
            formats.decimal = std::move(decimal);
        }
    }
    return formats;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// ASCII digits with at most one point, at least one digit.
std::optional<double> plainDecimal(std::string_view text) {
    if (std::none_of(text.begin(), text.end(), isDigit)) return std::nullopt;
    if (std::count(text.begin(), text.end(), '.') > 1) return std::nullopt;
    if (!std::all_of(text.begin(), text.end(), [](char c) { return isDigit(c) || c == '.'; })) return std::nullopt;
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    if (error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<double> localeDecimal(std::string_view text) {
    LocaleFormats& formats = currentFormats();
    if (!formats.decimal) return std::nullopt;
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    icu::Formattable number;
    icu::ParsePosition position(0);
    formats.decimal->parse(unicode, number, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != unicode.length()) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const double value = number.getDouble(status);
    if (U_FAILURE(status) || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<double> parseSpelledOut(const icu::RuleBasedNumberFormat& format, const std::string& text) {
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    icu::Formattable number;
    icu::ParsePosition position(0);
    format.parse(unicode, number, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != unicode.length()) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const double value = number.getDouble(status);
    // "infinity" and "not a number" are words the rules read, but no amounts.
    if (U_FAILURE(status) || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

icu::Locale localeWithLatinDigits() {
    icu::Locale locale = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    locale.setKeywordValue("numbers", "latn", status);
    return locale;
}

std::size_t decimalNumberLength(std::string_view text) {
    const LocaleFormats& formats = currentFormats();
    std::size_t length = 0;
    while (length < text.size()) {
        const char c = text[length];
        if (isDigit(c) || c == '.' || c == ',') {
            ++length;
            continue;
        }
        const std::string_view rest = text.substr(length);
        if (!formats.decimalSeparator.empty() && rest.starts_with(formats.decimalSeparator)) {
            length += formats.decimalSeparator.size();
        } else if (!formats.groupingSeparator.empty() && rest.starts_with(formats.groupingSeparator)) {
            length += formats.groupingSeparator.size();
        } else {
            break;
        }
    }
    return length;
}

std::optional<double> decimalNumber(std::string_view text) {
    if (text.empty() || decimalNumberLength(text) != text.size()) return std::nullopt;
    if (std::none_of(text.begin(), text.end(), isDigit)) return std::nullopt;
    if (const auto plain = plainDecimal(text)) return plain;
    return localeDecimal(text);
}

std::optional<double> spelledOutNumber(std::string_view text) {
    // Number words hold no digits and few signs; most words offered here are
    // other words, so the costly formatter is skipped for what cannot be one.
    if (text.empty() || text.size() > kLongestSpelledOutText) return std::nullopt;
    for (unsigned char c : text) {
        if (c < 0x80 && std::isalpha(c) == 0 && c != '-' && c != ' ' && c != '\'') return std::nullopt;
    }
    LocaleFormats& formats = currentFormats();
    if (!formats.spellOut) return std::nullopt;
    const std::string key(text);
    if (const auto known = formats.spelledOutAnswers.find(key); known != formats.spelledOutAnswers.end()) {
        return known->second;
    }
    if (formats.spelledOutAnswers.size() >= kMostRememberedAnswers) formats.spelledOutAnswers.clear();
    const std::optional<double> answer = parseSpelledOut(*formats.spellOut, key);
    formats.spelledOutAnswers.emplace(key, answer);
    return answer;
}

}  // namespace corvix
