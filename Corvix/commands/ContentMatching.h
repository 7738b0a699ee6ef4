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
#include <map>
#include <optional>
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
// diacritics always ignored, letter case unless `caseSensitive`. Folding is
// character by character, so the folding of a text is the foldings of its
// parts joined. ASCII text folds in place without offset tables; other text
// keeps a landmark every few dozen bytes (a small fraction of the text's
// size), from which an offset is found by folding a few characters again.
// The text must outlive the object. Requires: a text shorter than 2 GiB (the
// matcher's windows are a few megabytes).
class FoldedSearchText {
public:
    // A character boundary: the folded bytes before it come from the original
    // bytes before it.
    struct Boundary {
        std::size_t folded = 0;
        std::size_t original = 0;
    };

    FoldedSearchText(std::string_view text, bool caseSensitive);

    // The folded text, to look the folded words in.
    std::string_view haystack() const;
    // The original range of the folded bytes [foldedStart, foldedEnd): from the
    // start of the character that gave the first to the end of the one that
    // gave the last. Requires: foldedStart < foldedEnd <= haystack().size().
    TextRange originalRange(std::size_t foldedStart, std::size_t foldedEnd) const;
    // The start of the character that gave folded byte `folded`; the text's
    // length for the haystack's end.
    std::size_t originalStart(std::size_t folded) const;
    // The last character boundary at or before `original`.
    Boundary boundaryAtOrBefore(std::size_t original) const;

    // The folding of a single word, as the text is folded.
    static std::string fold(std::string_view word, bool caseSensitive);

private:
    // Calls `visit(originalStart, originalEnd, foldedStart, foldedEnd)` for each
    // character from `from` on, until it answers false.
    template <class Visit>
    void walkFrom(const Boundary& from, Visit&& visit) const;
    const Boundary& landmarkAtOrBeforeFolded(std::size_t folded) const;
    const Boundary& landmarkAtOrBeforeOriginal(std::size_t original) const;

    std::string_view original_;
    bool caseSensitive_;
    bool ascii_ = true;
    std::string folded_;
    std::vector<Boundary> landmarks_;  // non-ASCII text only; the first is {0, 0}
};

// The bounds of a ContentMatcher.
struct ContentMatcherLimits {
    // The text matched at a time, besides what is carried over.
    std::size_t windowBytes = std::size_t(1) << 20;
    // Text kept before the earliest place still to be decided, and needed
    // after a match before it is decided (its summary line reads 100
    // characters on). At least 4, a character's bytes.
    std::size_t contextBytes = 4096;
    // The most text carried from one window to the next; more than twice
    // the context.
    std::size_t maxCarryBytes = std::size_t(256) << 10;
};

// The matching of one file's text against the words of a content search, for
// a text that may arrive in pieces: it holds about a megabyte of the text at
// a time (with the few kilobytes around the places still to be decided), never
// the whole (Limits). For each word it finds, in text order, the occurrences of its
// folding in the folded text (FoldedSearchText), never overlapping: the search
// goes on after each occurrence found, and with whole words an occurrence
// counts only when the characters around it are word separators. Its summary
// lines are those summary() cuts from the whole text. Only a match whose
// characters are spread over more than the carry limit (a run of marks that
// fold to nothing), or a summary window longer than the context, is cut short.
// Not thread-safe; one text per object.
class ContentMatcher {
public:
    using Limits = ContentMatcherLimits;

    // The words to find and those that exclude the text, compared as
    // FoldedSearchText compares them. A word given twice is one word. The
    // limits are for tests to show the windows on small texts.
    ContentMatcher(const std::vector<std::string>& words, const std::vector<std::string>& excludedWords,
                   bool wholeWords, bool caseSensitive, Limits limits = {});
    ~ContentMatcher();
    ContentMatcher(const ContentMatcher&) = delete;
    ContentMatcher& operator=(const ContentMatcher&) = delete;

    // The next piece of the text; pieces may cut a character in two.
    void append(std::string_view piece);
    // The text has ended: what is still held is matched.
    void finish();
    // False once an excluded word was found: the rest of the text changes nothing.
    bool wantsMore() const { return !excludedWordFound_; }

    // After finish(): the occurrences of every word (an entry for each, maybe
    // empty), whether an excluded word occurs, the summary lines of the
    // occurrences taken word by word in the map's order (at most 1001, as
    // summary() makes them), and the length of the whole text.
    const std::map<std::string, std::vector<TextRange>>& occurrences() const { return occurrences_; }
    bool excludedWordFound() const { return excludedWordFound_; }
    std::vector<std::string> summaryLines() const;
    std::size_t textSize() const { return base_ + window_.size(); }

private:
    struct Word;

    // Matches the window; unless it is the last, keeps what the next one needs.
    void matchWindow(bool last);
    // The summary line summary() makes for `range` of the window in the whole
    // text; none for a range that ends the text.
    std::optional<std::string> summaryLine(TextRange range) const;

    const bool wholeWords_;
    const bool caseSensitive_;
    const Limits limits_;
    std::vector<Word> words_;
    std::map<std::string, std::vector<TextRange>> occurrences_;
    bool excludedWordFound_ = false;
    std::string window_;          // the text from base_ on
    std::size_t base_ = 0;        // the window's start in the whole text
    std::size_t foldedBase_ = 0;  // its start in the whole folded text
    std::size_t carried_ = 0;     // how much of the window the last one left
};

}  // namespace corvix
