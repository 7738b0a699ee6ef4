#include "Corvix/commands/NotIncludingWords.h"

#include "Corvix/Language/UnicodeText.h"
#include "Corvix/core/FSUtilities.h"
#include "Corvix/search/SearchResult.h"

namespace corvix {

std::vector<std::string> NotIncludingWords::words() const {
    std::vector<std::string> result;
    result.reserve(rawWords.size());
    for (const auto& raw : rawWords) {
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
        if (!word.empty() && name.find(normalizedNFC(word)) != std::string::npos) return CommandApplyResult::exclude;
    }
    return CommandApplyResult::accept;
}

bool NotIncludingWords::isReplaceableWith(const Command& other) const {
    return dynamic_cast<const NotIncludingWords*>(&other) != nullptr;
}

}  // namespace corvix
