#pragma once
// String comparison for metadata predicates: folding for the c (case) and d
// (diacritics) modifiers, and wildcard patterns where "*" stands for any run of
// characters and "?" for one. Any thread; no state.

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

}  // namespace platform
