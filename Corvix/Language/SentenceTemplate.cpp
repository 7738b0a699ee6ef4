#include "Corvix/Language/SentenceTemplate.h"

namespace corvix {

namespace {

// The pieces of a text between separators, empty pieces dropped.
std::vector<std::string_view> splitDroppingEmpty(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

}  // namespace

SentenceTemplate::TemplateWordStatistics::WordInfo::WordInfo(const SentenceComponent& wordIn)
    : word(wordIn), wordCharacterCount(static_cast<int>(characterCount(wordIn.textOriginalCase))) {
    if (word.isVariable()) {
        parserKey = variableKey(word.textOriginalCase);
        completorKey = corvix::completorKey(word.textOriginalCase);
    } else {
        // The matcher skips the blanks of the typed text; a quoted keyword's own
        // blanks go too, so "last modified" matches however it is spaced.
        std::string letters = normalizedNFC(word.textLowered);
        std::erase(letters, ' ');
        keywordCharacters = CharacterList(std::move(letters));
    }
}

std::optional<SentenceTemplate> SentenceTemplate::fromLine(std::string_view line) {
    SentenceComponents tokens = SentenceComponent::parseWords(line, std::nullopt, false);
    if (tokens.empty()) return std::nullopt;

    const SentenceComponent commandToken = tokens.back();
    tokens.pop_back();
    const std::vector<std::string_view> pieces = splitDroppingEmpty(commandToken.textOriginalCase, '/');
    if (pieces.empty()) return std::nullopt;

    SentenceTemplate result;
    result.debugTemplate_ = std::string(line);
    result.command_ = std::string(pieces.front());
    if (commandToken.textOriginalCase.find('/') != std::string::npos) {
        for (std::string_view item : splitDroppingEmpty(pieces.back(), ',')) {
            const std::vector<std::string_view> keyValue = splitDroppingEmpty(item, '=');
            if (keyValue.size() == 2) result.flags_[std::string(keyValue[0])] = std::string(keyValue[1]);
        }
    }
    result.words_.reserve(tokens.size());
    result.wordInfo_.reserve(tokens.size());
    for (const auto& token : tokens) {
        result.words_.push_back(token.textOriginalCase);
        result.wordInfo_.emplace_back(token);
    }
    result.components_ = std::move(tokens);
    return result;
}

std::shared_ptr<const SentenceTemplate> SentenceTemplate::make(std::string_view line) {
    std::optional<SentenceTemplate> parsed = fromLine(line);
    if (!parsed) return nullptr;
    return std::make_shared<const SentenceTemplate>(std::move(*parsed));
}

std::string variableKey(std::string_view variableWord) {
    const std::vector<std::string_view> pieces = splitDroppingEmpty(variableWord, '/');
    return std::string(pieces.size() == 2 ? pieces[0] : variableWord);
}

std::string completorKey(std::string_view variableWord) {
    const std::vector<std::string_view> pieces = splitDroppingEmpty(variableWord, '/');
    return std::string(pieces.size() == 2 ? pieces[1] : variableWord);
}

}  // namespace corvix
