/*
 * Builds phrase templates, either by tokenising a template line or by reading back tables that
 * hold the results of that work. Parsing splits off the last token as command and flags, then
 * works out for every other token what the matcher looks up: normalised keyword letters, or parser
 * and completor keys. `components_`, `words_` and `wordInfo_` run in parallel, one entry per
 * phrase token, and the matcher relies on equal indexes. `appendTo` and `readPrebuilt` mirror each
 * other field by field, so a field added to one has to be added to the other and to the equality
 * operators.
 */
#include "Corvix/Language/SentenceTemplate.h"

#include <algorithm>
#include <cassert>

namespace corvix {

namespace {

// The pieces of a text between separators, empty pieces dropped.
std::vector<std::string_view> splitDroppingEmpty(std::string_view text, char separator) {
    // The pieces are views into `text`, which must outlive them. With "a//b" split at '/', the
    // starts are 0, 2 and 3: the empty piece at 2 is dropped, "b" ends at 4, and the start then
    // becomes 5, past the size, which ends the loop.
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
    // Only one side is filled: a variable keeps empty `keywordCharacters`, a keyword keeps empty
    // keys.
    if (word.isVariable()) {
        parserKey = variableKey(word.textOriginalCase);
        // The qualifier is needed because the member of the same name hides the free function
        // here.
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

    // A copy, not a reference: `pop_back` destroys the token, while `pieces` still points into
    // this text.
    const SentenceComponent commandToken = tokens.back();
    tokens.pop_back();
    const std::vector<std::string_view> pieces = splitDroppingEmpty(commandToken.textOriginalCase, '/');
    if (pieces.empty()) return std::nullopt;

    SentenceTemplate result;
    result.debugTemplate_ = std::string(line);
    result.command_ = std::string(pieces.front());
    // Without a slash the front and back pieces are the same, and a command such as "a=b" would
    // also be read as a flag. "filesBiggerThan/unit=mb,x=1" gives the command "filesBiggerThan"
    // and the flags unit=mb and x=1; pieces between the first and the last are ignored.
    if (commandToken.textOriginalCase.find('/') != std::string::npos) {
        for (std::string_view item : splitDroppingEmpty(pieces.back(), ',')) {
            const std::vector<std::string_view> keyValue = splitDroppingEmpty(item, '=');
            // Items such as "unit", "unit=" or "a=b=c" do not split into exactly two pieces and
            // are skipped without failing the line. A repeated key keeps its last value.
            if (keyValue.size() == 2) result.flags_[std::string(keyValue[0])] = std::string(keyValue[1]);
        }
    }
    result.words_.reserve(tokens.size());
    result.wordInfo_.reserve(tokens.size());
    for (const auto& token : tokens) {
        result.words_.push_back(token.textOriginalCase);
        result.wordInfo_.emplace_back(token);
    }
    // Moved last, since the loop above still copies from the tokens.
    result.components_ = std::move(tokens);
    return result;
}

std::shared_ptr<const SentenceTemplate> SentenceTemplate::make(std::string_view line) {
    std::optional<SentenceTemplate> parsed = fromLine(line);
    if (!parsed) return nullptr;
    return std::make_shared<const SentenceTemplate>(std::move(*parsed));
}

namespace {

// Every field of a token, where its equality compares only text and place.
bool sameToken(const SentenceComponent& a, const SentenceComponent& b) {
    if (a.textLowered != b.textLowered || a.textOriginalCase != b.textOriginalCase || a.position != b.position ||
        a.isAfterAColon != b.isAfterAColon || a.wasInQuotes != b.wasInQuotes || a.wildcard != b.wildcard ||
        a.parent.size() != b.parent.size()) {
        return false;
    }
    // The sizes were found equal above, so the index is valid in both lists.
    for (std::size_t i = 0; i < a.parent.size(); ++i) {
        if (!sameToken(a.parent[i], b.parent[i])) return false;
    }
    return true;
}

bool sameTokens(const SentenceComponents& a, const SentenceComponents& b) {
    // The form with both end iterators returns false for lists of different length instead of
    // reading past the shorter one.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameToken);
}

}  // namespace

bool SentenceTemplate::TemplateWordStatistics::WordInfo::operator==(const WordInfo& other) const {
    return sameToken(word, other.word) && wordCharacterCount == other.wordCharacterCount &&
           keywordCharacters.text() == other.keywordCharacters.text() && parserKey == other.parserKey &&
           completorKey == other.completorKey;
}

bool SentenceTemplate::operator==(const SentenceTemplate& other) const {
    return debugTemplate_ == other.debugTemplate_ && sameTokens(components_, other.components_) &&
           words_ == other.words_ && command_ == other.command_ && flags_ == other.flags_ &&
           wordInfo_ == other.wordInfo_;
}

void SentenceTemplate::appendTo(PrebuiltTemplateTables& tables) const {
    PrebuiltTemplate entry;
    entry.line = tables.add(debugTemplate_);
    entry.command = tables.add(command_);
    // Taken before any word is appended, so the entry's words form one unbroken run: with 10 words
    // in the table and 3 here, the run is 10 to 12 and the next template starts at 13.
    entry.firstWord = static_cast<std::uint32_t>(tables.words.size());
    entry.wordCount = static_cast<std::uint32_t>(wordInfo_.size());
    for (const auto& info : wordInfo_) {
        // Template tokens have no parent: the loader tokenises each line without one.
        assert(info.word.parent.empty());
        PrebuiltTemplateWord word;
        word.textLowered = tables.add(info.word.textLowered);
        word.textOriginalCase = tables.add(info.word.textOriginalCase);
        word.positionLower = info.word.position.lowerBound;
        word.positionUpper = info.word.position.upperBound;
        word.isAfterAColon = info.word.isAfterAColon ? 1 : 0;
        word.wasInQuotes = info.word.wasInQuotes ? 1 : 0;
        // Stored as a number, so the enumerators' values are part of the table format.
        word.wildcard = static_cast<std::uint8_t>(info.word.wildcard);
        word.wordCharacterCount = info.wordCharacterCount;
        word.keywordCharacters = tables.add(info.keywordCharacters.text());
        word.parserKey = tables.add(info.parserKey);
        word.completorKey = tables.add(info.completorKey);
        tables.words.push_back(word);
    }
    entry.firstFlag = static_cast<std::uint32_t>(tables.flags.size());
    entry.flagCount = static_cast<std::uint32_t>(flags_.size());
    for (const auto& [key, value] : flags_) tables.flags.push_back({tables.add(key), tables.add(value)});
    tables.templates.push_back(entry);
}

std::shared_ptr<const std::vector<SentenceTemplate>> SentenceTemplate::fromPrebuilt(const PrebuiltTemplates& tables) {
    auto all = std::make_shared<std::vector<SentenceTemplate>>();
    all->reserve(tables.templates.size());
    for (const auto& entry : tables.templates) {
        // One bad entry rejects the whole list. The temporary is made here because the default
        // constructor is private and the vector could not call it.
        if (!all->emplace_back(SentenceTemplate()).readPrebuilt(tables, entry)) return nullptr;
    }
    return all;
}

bool SentenceTemplate::readPrebuilt(const PrebuiltTemplates& tables, const PrebuiltTemplate& entry) {
    // Each start is checked first, so the subtraction cannot wrap. Adding start and count could: 5
    // + 4294967295 is 4 in 32 bits and would pass, whereas 4294967295 > 10 - 5 is rejected.
    if (entry.firstWord > tables.words.size() || entry.wordCount > tables.words.size() - entry.firstWord ||
        entry.firstFlag > tables.flags.size() || entry.flagCount > tables.flags.size() - entry.firstFlag) {
        return false;
    }
    const auto line = tables.piece(entry.line);
    const auto command = tables.piece(entry.command);
    if (!line || !command) return false;

    // From here on a failure leaves the template partly filled; `fromPrebuilt` then drops the
    // list.
    debugTemplate_ = *line;
    command_ = *command;
    for (const auto& flag : tables.flags.subspan(entry.firstFlag, entry.flagCount)) {
        const auto key = tables.piece(flag.key);
        const auto value = tables.piece(flag.value);
        if (!key || !value) return false;
        flags_.emplace_hint(flags_.end(), *key, *value);
    }
    components_.reserve(entry.wordCount);
    words_.reserve(entry.wordCount);
    wordInfo_.reserve(entry.wordCount);
    for (const auto& word : tables.words.subspan(entry.firstWord, entry.wordCount)) {
        const auto lowered = tables.piece(word.textLowered);
        const auto originalCase = tables.piece(word.textOriginalCase);
        const auto keyword = tables.piece(word.keywordCharacters);
        const auto parserKey = tables.piece(word.parserKey);
        const auto completorKey = tables.piece(word.completorKey);
        // The wildcard is checked before its cast below, which relies on `suffix` being the
        // highest enumerator.
        if (!lowered || !originalCase || !keyword || !parserKey || !completorKey ||
            word.wildcard > static_cast<std::uint8_t>(SentenceComponent::Wildcard::suffix) ||
            word.positionUpper < word.positionLower) {
            return false;
        }
        // Each text is made once in the word's information, then copied to the
        // component and word lists.
        TemplateWordStatistics::WordInfo& info = wordInfo_.emplace_back();
        info.word = SentenceComponent(std::string(*lowered), std::string(*originalCase),
                                      CharacterOffsets{word.positionLower, word.positionUpper},
                                      word.isAfterAColon != 0, word.wasInQuotes != 0,
                                      static_cast<SentenceComponent::Wildcard>(word.wildcard), std::nullopt);
        // Count, letters and keys are taken as stored, not worked out again, so a change to how
        // `WordInfo` derives them needs the tables rebuilt.
        info.wordCharacterCount = word.wordCharacterCount;
        info.keywordCharacters = CharacterList(std::string(*keyword));
        info.parserKey = *parserKey;
        info.completorKey = *completorKey;
        components_.push_back(info.word);
        words_.push_back(info.word.textOriginalCase);
    }
    return true;
}

// "~a/b" gives "~a" here and "b" from `completorKey`. "~a", "~a/" and "~a/b/c" do not have exactly
// two pieces, so both functions return them whole, slashes included.
std::string variableKey(std::string_view variableWord) {
    const std::vector<std::string_view> pieces = splitDroppingEmpty(variableWord, '/');
    return std::string(pieces.size() == 2 ? pieces[0] : variableWord);
}

std::string completorKey(std::string_view variableWord) {
    const std::vector<std::string_view> pieces = splitDroppingEmpty(variableWord, '/');
    return std::string(pieces.size() == 2 ? pieces[1] : variableWord);
}

}  // namespace corvix
