// Plain readings of the template-variable parsers that come with their
// commands (see PendingParsers.h).

#include "tests/Language/PendingParsers.h"

#include "Corvix/Language/LanguageParse.h"
#include "Corvix/Language/VariableParsers.h"

#include <any>

namespace corvix::testing {

namespace {

// What those parsers accept, without the values they build.
VariableParsers pendingParsers() {
    VariableParsers table;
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
