// Plain readings of the template-variable parsers that come with their
// commands (see PendingParsers.h).

#include "tests/Language/PendingParsers.h"

#include "Corvix/Language/LanguageParse.h"
#include "Corvix/Language/VariableParsers.h"

#include <algorithm>
#include <any>
#include <string>

namespace corvix::testing {

namespace {

std::optional<VariableParserResult> take(TokenSpan words, std::any value) {
    (void)words;
    return VariableParserResult(std::move(value), 1);
}

bool isOneOf(const std::string& word, std::initializer_list<const char*> words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

std::optional<std::int64_t> wholeNumber(const SentenceComponent& token) {
    if (token.textLowered.find_first_not_of("+-0123456789") != std::string::npos) return std::nullopt;
    const auto result = integerVariable(std::span(&token, 1));
    if (!result) return std::nullopt;
    return std::any_cast<std::int64_t>(result->value);
}

bool isSizeUnit(const std::string& word) {
    return isOneOf(word, {"b", "bytes", "k", "kb", "kilobytes", "kilobyte", "m", "mb", "megabytes", "megabyte", "g",
                          "gb", "gigabytes", "gigabyte", "t", "tb", "terabytes", "terabyte"});
}

// What those parsers accept, without the values they build.
VariableParsers pendingParsers() {
    VariableParsers table;
    table["~dateType"] = [](TokenSpan words) -> std::optional<VariableParserResult> {
        if (!words.empty() && isOneOf(words.front().textLowered, {"modified", "changed", "edited", "created", "made"})) {
            return take(words, words.front().textLowered.front() == 'c' || words.front().textLowered.front() == 'm' ? 1 : 0);
        }
        return VariableParserResult(0, 0);
    };
    table["~year"] = [](TokenSpan words) -> std::optional<VariableParserResult> {
        if (words.empty()) return std::nullopt;
        const auto year = wholeNumber(words.front());
        if (!year || *year < 1970 || *year > 2999) return std::nullopt;
        return take(words, *year);
    };
    table["~day"] = [](TokenSpan words) -> std::optional<VariableParserResult> {
        if (words.empty()) return std::nullopt;
        const auto day = wholeNumber(words.front());
        if (!day || *day < 1 || *day > 31) return std::nullopt;
        return take(words, *day);
    };
    table["~timeUnit"] = [](TokenSpan words) -> std::optional<VariableParserResult> {
        if (words.empty() || !isOneOf(words.front().textLowered, {"minute", "minutes", "hour", "hours", "day", "days", "week",
                                                                  "weeks", "month", "months", "year", "years"})) {
            return std::nullopt;
        }
        return take(words, words.front().textLowered);
    };
    table["~fixedNamedTimeRange"] = [](TokenSpan words) -> std::optional<VariableParserResult> {
        if (words.empty() || !isOneOf(words.front().textLowered, {"recent", "today", "yesterday", "tomorrow"})) return std::nullopt;
        return take(words, words.front().textLowered);
    };
    table["~formattedDate"] = [](TokenSpan words) -> std::optional<VariableParserResult> {
        if (words.empty()) return std::nullopt;
        const std::string& text = words.front().textLowered;
        if (text.find_first_not_of("0123456789/-.") != std::string::npos || text.find_first_of("/-.") == std::string::npos) {
            return std::nullopt;
        }
        return take(words, text);
    };
    table["~uti"] = [](TokenSpan words) -> std::optional<VariableParserResult> {
        if (words.empty()) return std::nullopt;
        const std::string& word = words.front().textLowered;
        if (word == "folder" || word == "content") return std::nullopt;
        static const std::vector<std::string> kinds = {"alias", "app", "archive", "audio", "diskimage", "executable", "font",
                                                "image", "music", "pdf", "presentation", "source", "spreadsheet",
                                                "text", "video", "public.data"};
        const bool isKind = std::find(kinds.begin(), kinds.end(), word) != kinds.end();
        for (const auto& kind : kinds) {
            if (!isKind && kind != word && kind.starts_with(word)) return std::nullopt;
        }
        return take(words, word);
    };
    table["~file size"] = [](TokenSpan words) -> std::optional<VariableParserResult> {
        if (words.empty()) return std::nullopt;
        const std::string& first = words.front().textLowered;
        const std::size_t letters = first.find_first_not_of("0123456789.");
        if (letters > 0 && letters != std::string::npos && isSizeUnit(first.substr(letters))) return take(words, first);
        const bool number = letters == std::string::npos || integerVariable(words.first(1)).has_value();
        if (number && words.size() >= 2 && isSizeUnit(words[1].textLowered)) return VariableParserResult(first, 2);
        return std::nullopt;
    };
    table["~extension"] = [](TokenSpan words) -> std::optional<VariableParserResult> {
        if (words.empty() || !words.front().textLowered.starts_with(".")) return std::nullopt;
        return take(words, words.front().textLowered.substr(1));
    };
    table["~contentSearchFlags"] = [](TokenSpan words) -> std::optional<VariableParserResult> {
        std::size_t consumed = 0;
        for (const char* phrase : {"whole words", "all words", "all files", "use ocr", "case sensitive"}) {
            const SentenceCompareResult found =
                compare(SentenceComponents(words.begin() + static_cast<std::ptrdiff_t>(consumed), words.end()), SentenceWords(phrase));
            if (found.kind == SentenceCompareResult::Kind::startsWith) consumed += static_cast<std::size_t>(found.count);
        }
        return VariableParserResult(std::any(), static_cast<int>(consumed));
    };
    return table;
}

}  // namespace

const VariableParsers& rowParsers() {
    static const VariableParsers table = [] {
        VariableParsers made = pendingParsers();
        for (const auto& [key, parser] : LanguageParse::variableParsers()) made[key] = parser;
        return made;
    }();
    return table;
}

}  // namespace corvix::testing
