// The parts of a parsed query that the query field and the query editor show:
// coloured spans of the text, the commands in display order, the minus words
// as text.

#include "Corvix/Language/QueryContainer.h"

#include "Corvix/Language/UnicodeText.h"
#include "Corvix/Language/WildcardWords.h"
#include "Corvix/commands/NotIncludingWords.h"

#include <algorithm>

namespace corvix {

namespace {

// The UTF-16 units of a UTF-8 character: two for a scalar above U+FFFF.
std::size_t utf16Units(std::string_view character) {
    // Counts lead bytes only, so a character made of several scalars adds up: "e" with a combining
    // accent (65 CC 81) gives 1 + 1 = 2, and an emoji starting with F0 gives 2.
    std::size_t units = 0;
    for (unsigned char byte : character) {
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
        units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

}  // namespace

UTF16Range QueryContainer::utf16Range(CharacterRange range) const {
    const CharacterList characters{baseString_};
    const std::size_t count = characters.size();
    // Both ends are clamped to the text, so a range past the end yields length 0 at the end
    // instead of indexing beyond the last character. In "a😀b" the range {1, 1} becomes location 1,
    // length 2.
    const std::size_t begin = std::min(range.location, count);
    const std::size_t end = std::min(range.location + range.length, count);
    std::size_t location = 0;
    for (std::size_t i = 0; i < begin; ++i) location += utf16Units(characters[i]);
    std::size_t length = 0;
    for (std::size_t i = begin; i < end; ++i) length += utf16Units(characters[i]);
    return {location, length};
}

std::vector<CharacterRange> QueryContainer::wordRangesRecognisedByCommands() const {
    return partLocationsToRanges(allRecoginsedParts_);
}
std::vector<CharacterRange> QueryContainer::wordRangesBooleanOperators() const {
    return partLocationsToRanges(booleanOperatorWords);
}
std::vector<CharacterRange> QueryContainer::wordRangesStructuralParens() const {
    return partLocationsToRanges(structuralParenWords);
}
// styleQueryString takes its error spans from this private list, so a holder that replaces
// invalidCommandAreaWords does not change the colouring.
std::vector<CharacterRange> QueryContainer::wordRangesNotRecognisedByCommands() const {
    return partLocationsToRanges(unusedCommandAreaWords_);
}
std::vector<CharacterRange> QueryContainer::wordRangesInvalidCommandAreaWords() const {
    return partLocationsToRanges(invalidCommandAreaWords);
}

// Collects the consumed parts of each command that gives a reason for being unavailable; one
// without a reason adds nothing.
std::vector<CharacterRange> QueryContainer::wordRangesUnavailableCommands() const {
    SentenceComponents parts;
    for (const auto& command : commandsFoundInQuery) {
        if (!command->commandUnavailableReason()) continue;
        const auto& consumed = command->commandConsumedParts();
        parts.insert(parts.end(), consumed.begin(), consumed.end());
    }
    return partLocationsToRanges(parts);
}

std::vector<QueryTextSpan> QueryContainer::styleQueryString(bool showErrors) const {
    // One pass over the text gives the UTF-16 offset of every character.
    const CharacterList characters{baseString_};
    // Entry i holds the units before character i, and one extra entry holds the total, so an end
    // equal to the character count is a valid index. "a😀b" gives 0, 1, 3, 4. The table spares a
    // walk from the start of the text for every span.
    std::vector<std::size_t> utf16Offsets{0};
    utf16Offsets.reserve(characters.size() + 1);
    for (std::size_t i = 0; i < characters.size(); ++i) utf16Offsets.push_back(utf16Offsets.back() + utf16Units(characters[i]));
    auto span = [&](CharacterRange range, QueryTextRole role) {
        const std::size_t begin = std::min(range.location, characters.size());
        const std::size_t end = std::min(range.location + range.length, characters.size());
        // Only the UTF-16 range is clamped; the character range is kept as it was passed in.
        return QueryTextSpan{range, UTF16Range{utf16Offsets[begin], utf16Offsets[end] - utf16Offsets[begin]}, role};
    };

    std::vector<QueryTextSpan> spans{span(CharacterRange{0, characters.size()}, QueryTextRole::plain)};
    auto add = [&](const std::vector<CharacterRange>& ranges, QueryTextRole role) {
        for (const auto& range : ranges) spans.push_back(span(range, role));
    };
    add(wordRangesRecognisedByCommands(), QueryTextRole::used);
    add(wordRangesBooleanOperators(), QueryTextRole::booleanOperator);
    add(wordRangesStructuralParens(), QueryTextRole::paren);
    if (showErrors) add(wordRangesNotRecognisedByCommands(), QueryTextRole::error);
    // Comes last so that the error role replaces whatever role the same words received above.
    add(wordRangesUnavailableCommands(), QueryTextRole::error);
    return spans;
}

// A lower number is shown earlier. The tests run in order, so a command belonging to two of these
// classes takes the first one's number.
int QueryContainer::displayPriority(const Command& command) const {
    if (classes().isOfClass(command, CommandClass::caseSensitive)) return 0;
    if (classes().isOfClass(command, CommandClass::exactName)) return 100;
    if (classes().isOfClass(command, CommandClass::contentSearch)) return 300;
    return 200;
}

std::vector<std::shared_ptr<Command>> QueryContainer::commandsFoundInQueryForDisplay() const {
    std::vector<std::shared_ptr<Command>> shown;
    for (const auto& command : commandsFoundInQuery) {
        // typeid compares the exact class, so a class derived from either of these would still be
        // shown.
        if (typeid(*command) == typeid(NotIncludingWords) || typeid(*command) == typeid(WildcardWords)) continue;
        shown.push_back(command);
    }
    // Stability keeps commands of equal priority in their order in the query: content search,
    // date, case-sensitive, tag (300, 200, 0, 200) becomes case-sensitive, date, tag, content
    // search.
    std::stable_sort(shown.begin(), shown.end(),
                     [&](const auto& a, const auto& b) { return displayPriority(*a) < displayPriority(*b); });
    return shown;
}

std::string QueryContainer::searchWordsWithMinusString() const {
    std::string text;
    for (const auto& token : searchWordsWithMinus) {
        // Comparing addresses finds the first token, so even a repeated word gets its blank.
        if (&token != &searchWordsWithMinus.front()) text += ' ';
        std::string_view word = token.textOriginalCase;
        // Removes a single hyphen: "--draft" becomes "-draft".
        if (word.starts_with("-")) word.remove_prefix(1);
        text += word;
    }
    return text;
}

std::string QueryContainer::debugDescription() const {
    std::string text = baseString_ + ": ";
    for (const auto& command : commandsFoundInQuery) text += command->debugDescription();
    return text;
}

}  // namespace corvix
