/*
 * Cuts text into tokens, and compares, prints and locates lists of them. parseWords does the
 * cutting in one pass from left to right, gathering a word until a blank, a quote mark, a star or
 * a split parenthesis completes it. expandWord sends a token's lower-cased text through the same
 * pass and records the token as parent of each resulting word. compare matches such words and then
 * uses the parents to count the tokens they came from. The range functions work from the positions
 * that parseWords stored.
 */
#include "Corvix/Language/SentenceComponent.h"

#include "Corvix/Language/UnicodeText.h"

#include <algorithm>
#include <limits>

namespace corvix {

SentenceComponent::SentenceComponent(std::string textLoweredIn, std::string textOriginalCaseIn, CharacterOffsets positionIn,
                                     bool isAfterAColonIn, bool wasInQuotesIn, Wildcard wildcardIn,
                                     const std::optional<SentenceComponent>& parentIn)
    : textLowered(std::move(textLoweredIn)),
      textOriginalCase(std::move(textOriginalCaseIn)),
      position(positionIn),
      isAfterAColon(isAfterAColonIn),
      wasInQuotes(wasInQuotesIn),
      wildcard(wildcardIn) {
    // The parent is held in a vector because a struct cannot contain an optional of its own, still
    // incomplete type. The vector holds at most this one token.
    if (parentIn) parent.push_back(*parentIn);
}

SentenceComponent SentenceComponent::copy(std::string_view text) const {
    SentenceComponent result = *this;
    result.textOriginalCase = std::string(text);
    result.textLowered = lowercased(text);
    return result;
}

SentenceComponents SentenceComponent::parseWords(std::string_view text, const std::optional<SentenceComponent>& parent,
                                                 bool splitParens) {
    const CharacterList characters{std::string(text)};
    const int count = static_cast<int>(characters.size());

    SentenceComponents result;
    std::string word;
    std::optional<int> wordStart;
    bool insideQuotes = false;
    bool colonSeen = false;
    Wildcard pendingWildcard = Wildcard::none;

    // Ends the current word at offset end, which is excluded, and clears the word state whether or
    // not a token came of it. colonSeen and insideQuotes are read at this moment, so a caller must
    // complete the word before it changes insideQuotes. An empty word gives no token, so repeated
    // blanks do no harm.
    auto complete = [&](int end, Wildcard wildcard) {
        if (wordStart && !word.empty()) {
            result.emplace_back(lowercased(word), word, CharacterOffsets{*wordStart, end}, colonSeen, insideQuotes,
                                wildcard, parent);
        }
        word.clear();
        wordStart.reset();
        pendingWildcard = Wildcard::none;
    };

    for (int i = 0; i < count; ++i) {
        const std::string_view c = characters[static_cast<std::size_t>(i)];
        if (isWhitespaceCharacter(c)) {
            if (insideQuotes) {
                word += c;
            } else {
                complete(i, pendingWildcard);
            }
        } else if (c == "\\" && i + 1 < count && characters[static_cast<std::size_t>(i) + 1] == "\"") {
            word += '"';
            ++i;
        } else if (c == "\\" && insideQuotes && i + 1 < count && characters[static_cast<std::size_t>(i) + 1] == "\\") {
            // Two backslashes in quotes are one of the text, so that a quoted
            // text can end in one: "C:\\" reads C:\. A backslash outside quotes,
            // or before any other character, stays an ordinary character.
            if (!wordStart) wordStart = i;
            word += '\\';
            ++i;
        } else if (c == "\"") {
            if (insideQuotes) {
                // The word is completed while insideQuotes is still true, otherwise the token
                // would not be marked as quoted. Its position ends before the closing quote mark.
                complete(i, pendingWildcard);
                insideQuotes = false;
            } else {
                // An opening quote does not end the word before it: ab"cd" becomes the single
                // token abcd, marked as quoted. A quote that is never closed lasts to the end of
                // the text, where the final complete still marks the token as quoted.
                insideQuotes = true;
            }
        } else if (c == "*" && !insideQuotes) {
            // A star before a word is remembered until that word is completed, while a star behind
            // a word completes it at once. So "*ab" gives ab with suffix, "ab*" gives ab with
            // prefix, and "*ab*" gives prefix, since the later star decides. In "* ab" the blank
            // clears the remembered star and ab has no wildcard. The star itself is outside the
            // token's position.
            if (word.empty()) {
                pendingWildcard = Wildcard::suffix;
            } else {
                complete(i, Wildcard::prefix);
            }
        } else if ((c == "(" || c == ")") && splitParens && !insideQuotes) {
            // The word before the parenthesis is completed first, so that tokens stay in text
            // order: "(ab)" gives "(" at [0, 1), ab at [1, 3) and ")" at [3, 4).
            complete(i, pendingWildcard);
            result.emplace_back(std::string(c), std::string(c), CharacterOffsets{i, i + 1}, colonSeen, false,
                                Wildcard::none, parent);
            wordStart.reset();
            pendingWildcard = Wildcard::none;
        } else {
            if (c == ":") {
                // From here on every completed token counts as after a colon, including the word
                // being gathered. Outside quotes the colon is dropped without ending the word, so
                // "a:b" is the one token ab. Inside quotes it sets the flag too, but stays in the
                // text.
                colonSeen = true;
                if (!insideQuotes) continue;
            }
            if (!wordStart) wordStart = i;
            word += c;
        }
    }
    // The end of the text completes the last word, as no blank need follow it.
    complete(count, pendingWildcard);
    return result;
}

// The new words carry the flags and wildcard of the fresh pass, not those of c: the word from
// "ab*" has no wildcard, and one from a quoted token is not marked as quoted. Whoever needs the
// original values must read them from the parent.
SentenceComponents SentenceComponent::expandWord(const SentenceComponent& c) {
    return parseWords(c.textLowered, c, false);
}

bool SentenceComponent::isBooleanOperator() const {
    if (wasInQuotes) return false;
    // "and" and "or" count in any case, but NOT only in capitals, so "not" remains an ordinary
    // word. Unlike isOR, this does not ask whether a colon came before.
    return textLowered == "and" || textLowered == "or" || textOriginalCase == "NOT";
}

bool SentenceComponent::isOR() const {
    return textLowered == "or" && !wasInQuotes && !isAfterAColon;
}

bool SentenceComponent::isStructuralParen() const {
    // A parenthesis between blanks is a token of its own even without splitParens, so it passes
    // this test too.
    return (textOriginalCase == "(" || textOriginalCase == ")") && !wasInQuotes;
}

SentenceComponents SentenceWords(std::string_view text) {
    return SentenceComponent::parseWords(text, std::nullopt, false);
}

std::string toString(const SentenceComponents& components) {
    std::string text;
    bool colonWritten = false;
    for (const auto& component : components) {
        // The colon is written once, before the first token marked as after it, and brings its own
        // blank; other tokens after the first get a single blank in front.
        if (component.isAfterAColon && !colonWritten) {
            text += ": ";
            colonWritten = true;
        } else if (!text.empty()) {
            text += ' ';
        }
        if (component.wasInQuotes) {
            text += '"';
            text += component.textOriginalCase;
            text += '"';
        } else {
            text += component.textOriginalCase;
        }
    }
    return text;
}

SentenceCompareResult compare(std::span<const SentenceComponent> receiver, const SentenceComponents& other) {
    const SentenceComponents b = expandedQuotedItems(other);
    SentenceComponents a;
    // Expansion stops as soon as there are as many words as other has. The last expanded token may
    // give more words than needed; the extra ones are not compared.
    for (auto token = receiver.begin(); token != receiver.end() && a.size() < b.size(); ++token) {
        SentenceComponents words = SentenceComponent::expandWord(*token);
        a.insert(a.end(), std::make_move_iterator(words.begin()), std::make_move_iterator(words.end()));
    }
    std::size_t matched = 0;
    while (matched < a.size() && matched < b.size() && a[matched].textLowered == b[matched].textLowered) ++matched;
    // Every word of other must match in order from the start. An empty other matches any receiver,
    // with count 0.
    if (matched != b.size()) return SentenceCompareResult::different();

    SentenceComponents parents;
    for (std::size_t i = 0; i < b.size(); ++i) {
        for (const auto& parent : a[i].parent) {
            // Words cut from one token share a parent, so it is counted once: a receiver that
            // starts with the quoted token "last week" matches the words last week with count 1.
            // Equality includes the position, so the same word typed twice counts as two tokens.
            if (std::find(parents.begin(), parents.end(), parent) == parents.end()) parents.push_back(parent);
        }
    }
    return SentenceCompareResult::startsWith(static_cast<int>(parents.size()));
}

SentenceComponents expandedQuotedItems(const SentenceComponents& components) {
    SentenceComponents result;
    for (const auto& component : components) {
        SentenceComponents words = SentenceComponent::expandWord(component);
        result.insert(result.end(), std::make_move_iterator(words.begin()), std::make_move_iterator(words.end()));
    }
    return result;
}

namespace {

// The range from one offset to another. Offsets of tokens are never negative
// and never reversed; a caller-made one is clamped rather than wrapped.
CharacterRange rangeBetween(int lower, int upper) {
    const std::size_t location = lower < 0 ? 0 : static_cast<std::size_t>(lower);
    // The end is never below the location, which keeps the unsigned subtraction from wrapping: 5
    // to 3 gives location 5 and length 0.
    const std::size_t end = upper < 0 ? location : std::max(location, static_cast<std::size_t>(upper));
    return {location, end - location};
}

}  // namespace

std::vector<CharacterRange> partLocationsToRanges(const SentenceComponents& components) {
    std::vector<CharacterRange> ranges;
    ranges.reserve(components.size());
    for (const auto& component : components) {
        ranges.push_back(rangeBetween(component.position.lowerBound, component.position.upperBound));
    }
    return ranges;
}

std::optional<CharacterRange> NSRangeForAllParts(const SentenceComponents& components) {
    if (components.empty()) return std::nullopt;
    // Starting from the extreme values lets the first component set both bounds; the list is known
    // not to be empty here.
    int lower = std::numeric_limits<int>::max();
    int upper = std::numeric_limits<int>::min();
    for (const auto& component : components) {
        // Positions leave out the quote marks. A quoted ab at the start of a text has position [1,
        // 3) and is widened to [0, 4), that is location 0 and length 4.
        const int widen = component.wasInQuotes ? 1 : 0;
        lower = std::min(lower, component.position.lowerBound - widen);
        upper = std::max(upper, component.position.upperBound + widen);
    }
    return rangeBetween(lower, upper);
}

}  // namespace corvix
