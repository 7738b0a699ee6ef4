#pragma once
// The text rules the query language is written in: characters are extended
// grapheme clusters, lower-casing is the locale-independent full mapping, and
// two characters are equal when they are canonically equivalent (a precomposed
// "é" equals "e" followed by a combining accent). Every function is safe on any
// thread and takes UTF-8; malformed UTF-8 is read as U+FFFD, never rejected.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvix {

// The text lower-cased with the root locale's full case mapping (no diacritic
// folding). ASCII text takes a fast path without ICU.
std::string lowercased(std::string_view text);
// The same for upper case.
std::string uppercased(std::string_view text);

// The text in Unicode normalisation form C.
std::string normalizedNFC(std::string_view text);

// Whether the first scalar of a character is white space or a line break in
// the Unicode White_Space sense: this includes U+0085, U+00A0, U+2028 and U+2029.
bool isWhitespaceCharacter(std::string_view character);

// Whether a scalar is in one of the Unicode punctuation categories (P*).
bool isPunctuationScalar(char32_t scalar);

// The text without the punctuation scalars at either end.
std::string trimmingPunctuation(std::string_view text);

// Whether a scalar is in one of the Unicode symbol categories (S*).
bool isSymbolScalar(char32_t scalar);

// A file name cut into its whole words: at every character whose first scalar
// is white space or a line break (U+0085, U+2028 and U+2029 included),
// punctuation or a symbol. Empty pieces are
// dropped; the pieces keep their letter case. "Report_2023-final.pdf" gives
// Report, 2023, final, pdf.
std::vector<std::string> wholeWordsFromFileName(std::string_view name);

// Whether every byte is below 0x80.
bool isASCII(std::string_view text);

// A text cut into its characters (extended grapheme clusters), for constant-time
// access by character offset.
class CharacterList {
public:
    CharacterList() = default;
    explicit CharacterList(std::string text);

    std::size_t size() const { return ascii_ ? text_.size() : boundaries_.size() - 1; }
    bool empty() const { return size() == 0; }
    // The character at an offset, as UTF-8. Requires: index < size().
    std::string_view operator[](std::size_t index) const;
    // Whether the character at an offset is exactly the one-byte character `c`.
    // Requires: index < size().
    bool isByteCharacterAt(std::size_t index, char c) const {
        return ascii_ ? text_[index] == c : (boundaries_[index + 1] - boundaries_[index] == 1 && text_[boundaries_[index]] == c);
    }
    // Whether the character at `index` equals the character at `otherIndex` of another list.
    bool sameCharacter(std::size_t index, const CharacterList& other, std::size_t otherIndex) const {
        if (ascii_ && other.ascii_) return text_[index] == other.text_[otherIndex];
        return (*this)[index] == other[otherIndex];
    }
    // The characters from `from` up to, not including, `to` (clamped to the end).
    std::string_view slice(std::size_t from, std::size_t to) const;
    const std::string& text() const { return text_; }

private:
    std::string text_;
    bool ascii_ = true;
    std::vector<std::uint32_t> boundaries_;  // byte offsets of each character and of the end; unused when ascii_
};

// The number of characters (extended grapheme clusters) of a text.
std::size_t characterCount(std::string_view text);

}  // namespace corvix
