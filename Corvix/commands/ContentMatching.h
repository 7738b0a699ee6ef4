#pragma once
// The text side of a content search: splitting the user's word list, finding
// words in a file's text under the case, diacritic and whole-word rules, and
// cutting the summary lines shown beneath a found item. Pure text work; any
// thread, no state.
//
// Positions are UTF-8 byte offsets into the searched text; a range is
// [start, end). Character counts (the summary window) are user-perceived
// characters.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvix {

// [start, end) in bytes.
using TextRange = std::pair<std::size_t, std::size_t>;

// The text without one leading double quote and without one trailing double
// quote, each removed only when present.
std::string dequote(std::string_view text);

// A comma-separated word list as words: split at commas (empty pieces between
// adjacent commas dropped), each piece trimmed of white space and newlines and
// dequoted. A piece that is only blanks stays, as an empty word (which never
// matches). Blanks inside a piece stay: a piece is a phrase.
std::vector<std::string> searchWordParts(std::string_view text);

// True when every scalar of the character (a grapheme's scalars, or the one
// scalar given) is white space, a newline or punctuation: the characters that
// end a word.
bool isWordSeparator(char32_t scalar);

// Whether `range` of `source` stands as a whole word: the character before it
// (unless it starts the text) and the character at its end (unless it ends the
// text) are word separators.
bool isWholeWord(TextRange range, std::string_view source);

// The words of a piece of text joined by single blanks: cut at every newline,
// tab and blank, empty pieces dropped.
std::string stripNewLines(std::string_view text);

// The lines of context of the ranges (taken in the given order), at most 1001:
// for each range not ending at the end of the text, the window from 75
// characters before to 100 characters after its end, its words joined by
// single blanks, the (likely cut) first word dropped, between two "…".
std::vector<std::string> summary(std::string_view text, const std::vector<TextRange>& ranges);

// A text folded for comparison, with the way back to the original's offsets:
// diacritics always ignored, letter case unless `caseSensitive`. ASCII text
// folds in place without offset tables.
class FoldedSearchText {
public:
    FoldedSearchText(std::string_view text, bool caseSensitive);

    // Every occurrence of `word` (folded alike) in text order, never overlapping,
    // as ranges of the original text; with `wholeWords`, only those that stand
    // as whole words. An empty word, or one that folds to nothing, has none.
    std::vector<TextRange> occurrences(std::string_view word, bool wholeWords) const;
    // Whether `word` occurs at all (as a whole word when asked); stops at the first.
    bool contains(std::string_view word, bool wholeWords) const;

    // The folding of a single word, as the text is folded.
    static std::string fold(std::string_view word, bool caseSensitive);

private:
    // Calls `found` for each occurrence until it answers false.
    template <class Found>
    void forEachOccurrence(std::string_view word, bool wholeWords, Found&& found) const;

    std::string_view original_;
    bool caseSensitive_;
    bool ascii_ = true;
    std::string folded_;
    // For non-ASCII text: for every folded byte, the original scalar's start and end.
    std::vector<std::size_t> originalStart_;
    std::vector<std::size_t> originalEnd_;
};

}  // namespace corvix
