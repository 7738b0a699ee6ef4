/*
 * Rejects items whose name contains a listed word, and converts that list to and from editable
 * text. The raw words are the one stored state: words() derives the bare lower-case forms for
 * matching and query text, while the field methods keep the raw spelling, minus signs included.
 */
#include "Corvix/commands/NotIncludingWords.h"

#include "Corvix/Language/UnicodeText.h"
#include "Corvix/core/CommonExtensions.h"
#include "Corvix/core/FSUtilities.h"
#include "Corvix/search/SearchResult.h"

#include <algorithm>

namespace corvix {

std::vector<std::string> NotIncludingWords::words() const {
    std::vector<std::string> result;
    result.reserve(rawWords().size());
    for (const auto& raw : rawWords()) {
        // Just one minus goes: "-Work" becomes "work", "--x" becomes "-x", and a lone "-" becomes
        // an empty word.
        result.push_back(lowercased(std::string_view(raw).starts_with("-") ? std::string_view(raw).substr(1) : raw));
    }
    return result;
}

std::string NotIncludingWords::commandToString() const {
    std::string text;
    for (const auto& word : words()) {
        if (!text.empty()) text += ' ';
        text += '-';
        text += word;
    }
    return text;
}

CommandApplyResult NotIncludingWords::commandImpApply(SearchResult& result, SearchDataSourceDelegate*,
                                                      const QueryContainer&) {
    // Composed on both sides, so that a name stored decomposed still matches.
    const std::string name = normalizedNFC(lowercased(lastPathComponent(result.path())));
    for (const auto& word : words()) {
        // An empty word is passed over because find would locate it in every name and exclude
        // everything. The test is for substrings, so "art" also excludes "party.txt".
        if (!word.empty() && name.find(normalizedNFC(word)) != std::string::npos) return CommandApplyResult::exclude;
    }
    return CommandApplyResult::accept;
}

std::string NotIncludingWords::fieldText() const {
    std::string text;
    for (const auto& raw : rawWords()) {
        if (!text.empty()) text += ", ";
        text += raw;
    }
    return text;
}

void NotIncludingWords::setFieldText(std::string_view text) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start <= text.size()) {
        // With no comma left, min gives text.size(), the last piece runs to the end, and start
        // becomes size + 1, which ends the loop.
        const std::size_t comma = std::min(text.find(',', start), text.size());
        std::string piece = trimmingWhitespaceAndNewlines(text.substr(start, comma - start));
        if (!piece.empty()) words.push_back(std::move(piece));
        start = comma + 1;
    }
    setRawWords(std::move(words));
}

bool NotIncludingWords::isReplaceableWith(const Command& other) const {
    return dynamic_cast<const NotIncludingWords*>(&other) != nullptr;
}

}  // namespace corvix
