#pragma once
// One token of query text, and the tokeniser that cuts text into tokens. Every
// piece of text the query language reads goes through parseWords: the query,
// each phrase-template line, the text a template is matched against and the text
// around the cursor for completion.
//
// Positions count characters (extended grapheme clusters) of the text that was
// tokenised, from 0; views that count UTF-16 units convert them at their boundary.

#include "Corvix/Language/Ranges.h"
#include "Corvix/core/CommonExtensions.h"

#include <compare>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvix {

// Where a token stood: a half-open range of character offsets.
using CharacterOffsets = HalfOpenRange<int>;

struct SentenceComponent;
using SentenceComponents = std::vector<SentenceComponent>;

struct SentenceComponent {
    // On which side of the word a star stood.
    enum class Wildcard {
        none,
        prefix,  // "ab*": the token is the start of what it stands for
        suffix,  // "*ab": the token is the end of what it stands for
    };

    std::string textLowered;       // textOriginalCase lower-cased (root locale, no diacritic folding)
    std::string textOriginalCase;  // the text as typed, quote marks removed, escaped quotes (and in quotes escaped backslashes) resolved
    CharacterOffsets position;     // where the token stood in the tokenised text
    bool isAfterAColon = false;    // a colon came earlier in the text, or inside the token
    bool wasInQuotes = false;      // completed while a double-quoted stretch was open
    SentenceComponents parent;     // empty, or the one token this token was cut from
    Wildcard wildcard = Wildcard::none;

    SentenceComponent() = default;
    SentenceComponent(std::string textLowered, std::string textOriginalCase, CharacterOffsets position,
                      bool isAfterAColon, bool wasInQuotes, Wildcard wildcard,
                      const std::optional<SentenceComponent>& parent);

    // The same token with another text (lower-cased form derived); position,
    // flags, wildcard and parent unchanged.
    SentenceComponent copy(std::string_view textOriginalCase) const;

    // The tokeniser. Only the parsed query passes splitParens true (after
    // replacing its line feeds by blanks), which makes "(" and ")" tokens of
    // their own outside quotes. Never fails; empty or blank text gives no tokens.
    static SentenceComponents parseWords(std::string_view text, const std::optional<SentenceComponent>& parent,
                                         bool splitParens);

    // The words of a token, tokenised afresh from its lower-cased text: both
    // texts lower case, positions from the start of the token's text, `c` as parent.
    static SentenceComponents expandWord(const SentenceComponent& c);

    // "and", "or", or "NOT" in capitals, and not quoted.
    bool isBooleanOperator() const;
    // "or" (any case), neither quoted nor after a colon.
    bool isOR() const;
    // "(" or ")" outside quotes.
    bool isStructuralParen() const;
    bool isCommand() const { return isAfterAColon; }
    // A template variable: the text begins with "~".
    bool isVariable() const { return !textOriginalCase.empty() && textOriginalCase.front() == '~'; }

    // Equal when the texts as typed and both bounds of the positions are equal.
    bool operator==(const SentenceComponent& other) const {
        return textOriginalCase == other.textOriginalCase && position == other.position;
    }
};

// SentenceWords(text) is parseWords(text, none, false).
SentenceComponents SentenceWords(std::string_view text);

// How a token list compares with another.
struct SentenceCompareResult {
    enum class Kind { startsWith, different };
    Kind kind = Kind::different;
    // For startsWith: how many of the receiver's own components the matched words came from.
    int count = 0;

    static SentenceCompareResult startsWith(int count) { return {Kind::startsWith, count}; }
    static SentenceCompareResult different() { return {Kind::different, 0}; }
    bool operator==(const SentenceCompareResult&) const = default;
};

// Text that stands for a token list: ": " before the first command token,
// quoted tokens in double quotes (inner quotes not escaped).
std::string toString(const SentenceComponents& components);

// Whether `receiver` begins with the words of `other`, comparing lower-cased
// words after expanding quoted tokens into their words. Only as many of the
// receiver's tokens are expanded as the comparison needs, so a long receiver
// costs no more than a short one.
SentenceCompareResult compare(std::span<const SentenceComponent> receiver, const SentenceComponents& other);

// expandWord of every component, concatenated in order.
SentenceComponents expandedQuotedItems(const SentenceComponents& components);

// One range (location and length in characters) per component, from its position.
std::vector<CharacterRange> partLocationsToRanges(const SentenceComponents& components);

// One range covering every component (a quoted one one character wider on each
// side, to cover its quote marks); none for an empty list.
std::optional<CharacterRange> NSRangeForAllParts(const SentenceComponents& components);

}  // namespace corvix

template <>
struct std::hash<corvix::SentenceComponent> {
    std::size_t operator()(const corvix::SentenceComponent& c) const noexcept {
        std::size_t value = std::hash<std::string>()(c.textOriginalCase);
        value = value * 1000003u ^ std::hash<int>()(c.position.lowerBound);
        value = value * 1000003u ^ std::hash<int>()(c.position.upperBound);
        return value;
    }
};
