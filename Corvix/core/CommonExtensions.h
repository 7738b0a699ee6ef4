#pragma once
// Small value helpers on texts, sequences, numbers and file URLs. They hold no
// state and take no locks; any thread may call them.
//
// A character is an extended grapheme cluster (what the user sees as one
// letter: "é" written as e plus a combining accent, or a family emoji, is one
// character). Character offsets count such characters from 0; text positions
// are byte offsets into the UTF-8 text, always at the start of a character.

#include "platform/foundation/Data.h"
#include "platform/foundation/URL.h"

#include <unicode/locid.h>
#include <unicode/uniset.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvix {

// ---- Texts

inline bool hasContents(std::string_view text) { return !text.empty(); }

// The text's UTF-8 bytes; none when the text is not valid UTF-8.
std::optional<platform::Data> utf8Data(std::string_view text);

// The text without the suffix (prefix) when it ends (starts) with it, once;
// otherwise the text unchanged.
std::string dropSuffix(std::string_view text, std::string_view suffix);
std::string dropPrefix(std::string_view text, std::string_view prefix);

// The text without white space and line breaks (Unicode White_Space) at either end.
std::string trimmingWhitespaceAndNewlines(std::string_view text);

// (The path-text helpers pathExtension() and lastPathComponent() are in FSUtilities.h.)

// Sets of Unicode scalars; a character belongs to a set when all its scalars do.
using CharacterSet = icu::UnicodeSet;
const CharacterSet& decimalDigitCharacterSet();        // general category Nd
const CharacterSet& whitespaceCharacterSet();          // Zs and tab
const CharacterSet& whitespaceAndNewlineCharacterSet();  // Z, U+000A..U+000D, U+0085

// The text without every character that one of the sets holds completely (all
// its scalars in one set). An empty list gives the text unchanged.
std::string strippingCharactersIn(std::string_view text, const std::vector<const CharacterSet*>& sets);

// The text of a fixed C character array up to its terminating zero. Stops at
// the first zero and at the first byte of 0x80 or more; none when that leaves
// nothing (an empty array, a leading zero or a leading non-ASCII byte).
template <class Char, std::size_t N>
    requires(sizeof(Char) == 1)
std::optional<std::string> TupleOfInt8sToString(const Char (&characters)[N]) {
    std::string text;
    for (std::size_t i = 0; i < N; ++i) {
        const auto value = static_cast<signed char>(characters[i]);
        if (value < 1) break;
        text.push_back(static_cast<char>(value));
    }
    if (text.empty()) return std::nullopt;
    return text;
}

// The zero-terminated C string decoded as UTF-8; none for a null pointer or
// bytes that are not valid UTF-8.
std::optional<std::string> UTF8PtrToString(const char* pointer);

// A location and a length, both counted in characters.
struct CharacterRange {
    std::size_t location = 0;
    std::size_t length = 0;
    bool operator==(const CharacterRange&) const = default;
};

// The text position (byte offset) of the start of every character, in order;
// the end of the text is not included.
std::vector<std::size_t> characterIndices(std::string_view text);

// Every character whose start lies in [lower, upper) (text positions) replaced
// by `character`, one for one; the others kept.
std::string replaceRangeWithRepeatedCharacter(std::string_view text, std::size_t lower, std::size_t upper,
                                              std::string_view character);

// The character offset of the first literal, case-sensitive occurrence of
// `needle` (of the character holding its start); none when absent or empty.
std::optional<std::size_t> location(std::string_view text, std::string_view needle);
// The first literal, case-sensitive occurrence as a character range; none when
// absent, empty, or when it does not begin and end on character boundaries.
std::optional<CharacterRange> nsrange(std::string_view text, std::string_view needle);

// Substrings by character offsets. Offsets past the end are clamped to it, so a
// caller's slip gives a shorter text, never a fault.
std::string substringWithRange(std::string_view text, CharacterRange range);
std::string substringFrom(std::string_view text, std::size_t from);  // from the offset to the end
std::string substringTo(std::string_view text, std::size_t to);  // the first `to` characters

struct ReplacementPair {
    std::string fromSubString;
    std::string to;
};
using ReplacementList = std::vector<ReplacementPair>;

// Applies the pairs in order, each to the result of the ones before: every
// occurrence of `fromSubString` (left to right, not overlapping) becomes `to`.
// An empty `fromSubString` changes nothing.
std::string simpleReplace(std::string_view text, const ReplacementList& pairs);

// "&" "\"" "'" ">" "<" "(" ")" replaced by "&amp;" "&quot;" "&#x27;" "&gt;" "&lt;"
// "&#40;" "&#41;", the ampersand first, for XML and SOAP texts.
std::string xmlSimpleEscape(std::string_view text);

// The same seven characters removed. This does not make a name safe inside an
// address ("/", "..", "%" and blanks survive): percent-encode names that go
// into a URL instead.
std::string FileNameStripEscapables(std::string_view text);

// ---- Sequences

template <class Collection>
bool hasContents(const Collection& collection) {
    return !collection.empty();
}

// The element at `index`; none when the index lies outside (negative or too large).
template <class T>
std::optional<T> safeElement(const std::vector<T>& array, std::ptrdiff_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= array.size()) return std::nullopt;
    return array[static_cast<std::size_t>(index)];
}

// The index after `index` when it lies inside the array, else 0 (the last index
// wraps to the first; an empty array always gives 0).
template <class T>
std::ptrdiff_t indexAfterWrapping(const std::vector<T>& array, std::ptrdiff_t index) {
    const std::ptrdiff_t next = index + 1;
    return next >= 0 && static_cast<std::size_t>(next) < array.size() ? next : 0;
}

// Removes every element equal to `element`, keeping the order of the rest.
template <class T>
void remove(std::vector<T>& array, const T& element) {
    std::erase(array, element);
}

// A copy without the elements equal to `element`.
template <class T>
std::vector<T> arrayRemoving(std::vector<T> array, const T& element) {
    std::erase(array, element);
    return array;
}

// The texts in ascending order of the locale's collation (not the numeric
// Finder-style order). Any thread.
std::vector<std::string> localizedSort(std::vector<std::string> texts,
                                       const icu::Locale& locale = icu::Locale::getDefault());

// The first record whose field (picked by `field`, a pointer to member or a
// function of the record) equals `value`; none when no record matches.
template <class Record, class Field, class Value>
std::optional<Record> findElement(Field field, const Value& value, const std::vector<Record>& records) {
    for (const Record& record : records) {
        if (std::invoke(field, record) == value) return record;
    }
    return std::nullopt;
}

// ---- Numbers, dates, localisation

// The number in the decimal style of the locale, with its grouping separators.
std::string decimal(std::int64_t number, const icu::Locale& locale = icu::Locale::getDefault());

inline constexpr double oneDayInSeconds = 86400.0;

// The translation of `key` in the program's default table; the key itself when
// there is none.
std::string LSFK(const std::string& key, const std::string& comment = {});

// Messages for a developer's eyes only while debugging; dropped.
inline void debugLog(std::string_view) {}

// ---- File URLs

// The path as the user should read it. Linux mounts other volumes at their own
// folders ("/media/me/Backup"), so the path reads as it is.
std::string displayPath(const platform::URL& url);

// The item's display name as the file system gives it, else the last path component.
std::string displayName(const platform::URL& url);

// The path with a leading "~" (alone or before "/") or "~user" replaced by that
// home folder; unchanged when it has none or the user is unknown. Any thread.
std::string expandingTildeInPath(std::string_view path);

// A file URL of the path with a leading "~" (or "~user") expanded, when the item
// exists (a dangling link counts); none otherwise.
std::optional<platform::URL> URLForFileWhichExists(std::string_view path);

}  // namespace corvix
