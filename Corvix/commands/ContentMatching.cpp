#include "Corvix/commands/ContentMatching.h"

#include "Corvix/core/CommonExtensions.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace corvix {
namespace {

constexpr std::size_t kMaxSummaryLines = 1000;  // a range is used while at most this many lines are made
constexpr std::size_t kCharactersBefore = 75;
constexpr std::size_t kCharactersAfter = 100;
constexpr std::string_view kEllipsis = "\u2026";

bool isASCIIText(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The scalar at `offset` (U+FFFD for a malformed sequence) and where the next starts.
char32_t scalarAt(std::string_view text, std::size_t& offset) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    auto position = static_cast<std::int32_t>(offset);
    UChar32 scalar = 0;
    U8_NEXT(bytes, position, static_cast<std::int32_t>(text.size()), scalar);
    offset = static_cast<std::size_t>(position);
    return scalar < 0 ? U'\uFFFD' : static_cast<char32_t>(scalar);
}

char32_t scalarBefore(std::string_view text, std::size_t offset) {
    // Back over at most three continuation bytes to the start of the sequence.
    std::size_t start = offset - 1;
    while (start > 0 && offset - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t next = start;
    const char32_t scalar = scalarAt(text, next);
    return next == offset ? scalar : U'\uFFFD';
}

// One scalar folded: decomposed, nonspacing marks dropped, case-folded unless
// `caseSensitive`, as UTF-8 appended to `out`.
void appendFolded(char32_t scalar, bool caseSensitive, std::string& out) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString decomposed;
    if (U_FAILURE(status) || !nfd->getDecomposition(static_cast<UChar32>(scalar), decomposed)) {
        decomposed = icu::UnicodeString(static_cast<UChar32>(scalar));
    }
    icu::UnicodeString kept;
    for (std::int32_t i = 0; i < decomposed.length();) {
        const UChar32 part = decomposed.char32At(i);
        i += U16_LENGTH(part);
        if (u_charType(part) != U_NON_SPACING_MARK) kept.append(part);
    }
    if (!caseSensitive) kept.foldCase();
    kept.toUTF8String(out);
}

bool isNewlineScalar(char32_t scalar) {
    return scalar == U'\n' || scalar == U'\r' || scalar == 0x0B || scalar == 0x0C || scalar == 0x85 ||
           scalar == 0x2028 || scalar == 0x2029;
}

bool isWhiteSpaceScalar(char32_t scalar) {
    return scalar == U' ' || scalar == U'\t' || isNewlineScalar(scalar) ||
           u_charType(static_cast<UChar32>(scalar)) == U_SPACE_SEPARATOR;
}

}  // namespace

std::string dequote(std::string_view text) {
    if (text.starts_with('"')) text.remove_prefix(1);
    if (text.ends_with('"')) text.remove_suffix(1);
    return std::string(text);
}

std::vector<std::string> searchWordParts(std::string_view text) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string_view piece = text.substr(start, comma - start);
        // Nothing at all between two commas is no word; blanks are an (empty) word.
        if (!piece.empty()) words.push_back(dequote(trimmingWhitespaceAndNewlines(piece)));
        start = comma + 1;
    }
    return words;
}

bool isWordSeparator(char32_t scalar) {
    if (scalar < 0x80) {
        const auto c = static_cast<char>(scalar);
        if (c == ' ' || (c >= '\t' && c <= '\r')) return true;
        // ASCII punctuation in the Unicode sense (general category P*): not the
        // symbols $ + < = > ^ ` | ~.
        return std::string_view("!\"#%&'()*,-./:;?@[\\]_{}").find(c) != std::string_view::npos;
    }
    if (isWhiteSpaceScalar(scalar)) return true;
    return u_ispunct(static_cast<UChar32>(scalar));
}

bool isWholeWord(TextRange range, std::string_view source) {
    if (range.first > 0 && !isWordSeparator(scalarBefore(source, range.first))) return false;
    if (range.second < source.size()) {
        std::size_t offset = range.second;
        if (!isWordSeparator(scalarAt(source, offset))) return false;
    }
    return true;
}

std::string stripNewLines(std::string_view text) {
    std::string joined;
    std::size_t offset = 0;
    std::size_t wordStart = 0;
    auto endWord = [&](std::size_t end) {
        if (end > wordStart) {
            if (!joined.empty()) joined += ' ';
            joined.append(text.substr(wordStart, end - wordStart));
        }
    };
    while (offset < text.size()) {
        const std::size_t start = offset;
        const char32_t scalar = scalarAt(text, offset);
        if (scalar == U' ' || scalar == U'\t' || isNewlineScalar(scalar)) {
            endWord(start);
            wordStart = offset;
        }
    }
    endWord(text.size());
    return joined;
}

std::vector<std::string> summary(std::string_view text, const std::vector<TextRange>& ranges) {
    std::vector<std::string> lines;
    if (text.empty()) return lines;
    // Character starts, worked out once and only for text that needs them.
    const bool ascii = isASCIIText(text);
    std::vector<std::size_t> starts;
    if (!ascii) starts = characterIndices(text);
    auto characterOf = [&](std::size_t byte) -> std::size_t {
        if (ascii) return byte;
        return static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), byte) - starts.begin()) - 1;
    };
    auto byteOf = [&](std::size_t character) -> std::size_t {
        if (ascii) return std::min(character, text.size());
        return character < starts.size() ? starts[character] : text.size();
    };
    const std::size_t characterCount = ascii ? text.size() : starts.size();

    for (const auto& range : ranges) {
        if (lines.size() > kMaxSummaryLines) break;
        if (range.second >= text.size()) continue;
        const std::size_t end = characterOf(range.second);
        const std::size_t from = end > kCharactersBefore ? end - kCharactersBefore : 0;
        const std::size_t to = std::min(end + kCharactersAfter, characterCount);
        const std::string folded = stripNewLines(text.substr(byteOf(from), byteOf(to) - byteOf(from)));
        const std::size_t firstBlank = folded.find(' ');
        std::string line(kEllipsis);
        if (firstBlank != std::string::npos) line += trimmingWhitespaceAndNewlines(folded.substr(firstBlank));
        line += kEllipsis;
        lines.push_back(std::move(line));
    }
    return lines;
}

FoldedSearchText::FoldedSearchText(std::string_view text, bool caseSensitive)
    : original_(text), caseSensitive_(caseSensitive), ascii_(isASCIIText(text)) {
    if (ascii_) {
        if (!caseSensitive_) {
            folded_.resize(text.size());
            std::transform(text.begin(), text.end(), folded_.begin(), asciiLower);
        }
        return;
    }
    folded_.reserve(text.size());
    originalStart_.reserve(text.size());
    originalEnd_.reserve(text.size());
    std::size_t offset = 0;
    while (offset < text.size()) {
        const std::size_t start = offset;
        const char32_t scalar = scalarAt(text, offset);
        if (scalar < 0x80) {
            folded_.push_back(caseSensitive_ ? static_cast<char>(scalar) : asciiLower(static_cast<char>(scalar)));
        } else {
            appendFolded(scalar, caseSensitive_, folded_);
        }
        originalStart_.resize(folded_.size(), start);
        originalEnd_.resize(folded_.size(), offset);
    }
}

std::string FoldedSearchText::fold(std::string_view word, bool caseSensitive) {
    std::string folded;
    std::size_t offset = 0;
    while (offset < word.size()) {
        const char32_t scalar = scalarAt(word, offset);
        if (scalar < 0x80) {
            folded.push_back(caseSensitive ? static_cast<char>(scalar) : asciiLower(static_cast<char>(scalar)));
        } else {
            appendFolded(scalar, caseSensitive, folded);
        }
    }
    return folded;
}

template <class Found>
void FoldedSearchText::forEachOccurrence(std::string_view word, bool wholeWords, Found&& found) const {
    const std::string needle = fold(word, caseSensitive_);
    if (needle.empty()) return;
    const std::string_view haystack = ascii_ && caseSensitive_ ? original_ : std::string_view(folded_);
    std::size_t searchFrom = 0;
    std::size_t lastEnd = 0;
    while (searchFrom < haystack.size()) {
        const std::size_t at = haystack.find(needle, searchFrom);
        if (at == std::string_view::npos) return;
        const std::size_t foldedEnd = at + needle.size();
        TextRange range = ascii_ ? TextRange{at, foldedEnd} : TextRange{originalStart_[at], originalEnd_[foldedEnd - 1]};
        // A scalar that folds into several (ß into ss) can hold two matches: one range each.
        const bool overlaps = range.first < lastEnd;
        if (!overlaps && (!wholeWords || isWholeWord(range, original_))) {
            lastEnd = range.second;
            if (!found(range)) return;
        }
        searchFrom = foldedEnd;
    }
}

std::vector<TextRange> FoldedSearchText::occurrences(std::string_view word, bool wholeWords) const {
    std::vector<TextRange> ranges;
    forEachOccurrence(word, wholeWords, [&ranges](TextRange range) {
        ranges.push_back(range);
        return true;
    });
    return ranges;
}

bool FoldedSearchText::contains(std::string_view word, bool wholeWords) const {
    bool any = false;
    forEachOccurrence(word, wholeWords, [&any](TextRange) {
        any = true;
        return false;
    });
    return any;
}

}  // namespace corvix
