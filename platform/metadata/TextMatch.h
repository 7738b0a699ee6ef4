#pragma once
// String comparison for metadata predicates: folding for the c (case) and d
// (diacritics) modifiers, and wildcard patterns where "*" stands for any run of
// characters and "?" for one. Any thread; no state.

#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct TextMatchOptions {
    bool caseInsensitive = false;
    bool diacriticInsensitive = false;
};

// The text as code points, case-folded and stripped of combining marks as the
// options ask. Ill-formed UTF-8 gives U+FFFD for each bad sequence. Writes into
// `out` (replacing its content) so that callers on a hot path reuse one buffer.
void foldForMatch(std::string_view utf8, TextMatchOptions options, std::u32string& out);
std::u32string foldForMatch(std::string_view utf8, TextMatchOptions options);

// Whether all of `text` matches `pattern` (both already folded alike). "*" and
// "?" in the pattern are always wildcards; there is no escape character.
bool wildcardMatch(std::u32string_view pattern, std::u32string_view text);

// True when the pattern holds a wildcard character.
bool hasWildcard(std::u32string_view pattern);

// For a folded pattern "*WORDS*" whose WORDS are ASCII without wildcards, the
// WORDS as bytes; none for any other pattern. The pattern test of a document's
// text, which is most of the time such a pattern over ASCII text, then needs
// neither a folded copy of the text nor the wildcard matcher (containsFolded).
std::optional<std::string> asciiInfixOf(std::u32string_view pattern);

// Whether `text` folded by `options` holds `infix` (from asciiInfixOf), for
// ASCII text; none when the text is not ASCII, whose folding needs ICU.
std::optional<bool> containsFolded(std::string_view text, std::string_view infix, TextMatchOptions options);

}  // namespace platform
