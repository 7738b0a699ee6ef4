/*
 * Splits UTF-8 text into user-visible characters and builds offset lookups, substrings, searches
 * and stripping on that, next to byte-level replacement, locale-aware sorting and number
 * formatting, and "~" expansion in paths. Character work runs through forEachCharacter, which
 * hands out byte ranges; characterPositions collects their starts into a table that the substring
 * functions index by character offset. What outlives a call is one break iterator per thread and
 * constants built on first use, so callers need no lock.
 */
#include "Corvix/core/CommonExtensions.h"

#include "Corvix/core/FSUtilities.h"
#include "Corvix/core/Translations.h"
#include "Corvix/core/URLValues.h"
#include "platform/foundation/ExtendedAttributes.h"

#include <pwd.h>
#include <unistd.h>

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/numfmt.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <cstdlib>
#include <memory>

namespace corvix {
namespace {

bool isASCII(std::string_view text) {
    for (char c : text) {
        // The cast matters where char is signed: there the byte 0xC3 would read as a negative
        // number and never reach 0x80.
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// Calls `visit(start, end)` for every character of the text, in order, until it
// answers false. ASCII text (nearly every path and name) is split without ICU:
// there each byte is a character except CR LF, which is one.
template <class Visit>
void forEachCharacter(std::string_view text, Visit visit) {
    // As an example, "a\r\nb" gives the ranges 0-1, 1-3 and 3-4, the same split that the grapheme
    // rules give.
    if (isASCII(text)) {
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = (text[start] == '\r' && start + 1 < text.size() && text[start + 1] == '\n')
                                        ? start + 2
                                        : start + 1;
            if (!visit(start, end)) return;
            start = end;
        }
        return;
    }

    // Making a character break iterator loads its rules (microseconds); each
    // thread keeps one and points it at the next text.
    thread_local std::unique_ptr<icu::BreakIterator> iterator;
    UErrorCode status = U_ZERO_ERROR;
    if (!iterator) {
        // A failed creation leaves the pointer null, so this call takes the fallback below and the
        // next one on this thread tries again.
        iterator.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) iterator.reset();
    }
    // If creating the iterator failed, `status` already holds the error and this returns null
    // without opening anything. utext_close() accepts null, so the fallback can close it either
    // way.
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (!iterator || U_FAILURE(status)) {
        // ICU without its break rules: fall back to one character per scalar.
        utext_close(utext);
        std::size_t start = 0;
        while (start < text.size()) {
            // Bytes 0x80 to 0xBF continue a scalar, so "é" stored as C3 A9 is one range of two
            // bytes. An e followed by a combining accent becomes two ranges here, unlike with the
            // break rules.
            std::size_t end = start + 1;
            while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
            if (!visit(start, end)) return;
            start = end;
        }
        return;
    }
    // Boundaries over a UTF-8 UText are byte offsets, so they index `text` directly. `visit` must
    // not call forEachCharacter itself: the nested call would point this thread's shared iterator
    // at another text in the middle of the loop.
    iterator->setText(utext, status);  // keeps a shallow clone of the UText
    utext_close(utext);
    std::int32_t start = iterator->first();
    for (std::int32_t end = iterator->next(); end != icu::BreakIterator::DONE; start = end, end = iterator->next()) {
        if (!visit(static_cast<std::size_t>(start), static_cast<std::size_t>(end))) break;
    }
    // Drop the reference to the caller's text before it goes away.
    iterator->setText(icu::UnicodeString());
}

// The text positions of the first `limit` character starts and, when reached,
// the end of the text: at most limit + 1 entries.
std::vector<std::size_t> characterPositions(std::string_view text, std::size_t limit = SIZE_MAX) {
    std::vector<std::size_t> positions;
    // Offset 0 is byte 0 in any text, an empty one included, so no splitting is needed.
    if (limit == 0) {
        positions.push_back(0);
        return positions;
    }
    forEachCharacter(text, [&](std::size_t start, std::size_t) {
        positions.push_back(start);
        // Going on while the size is at most `limit` collects one start more than `limit`, the one
        // that ends the first `limit` characters. "abc" with limit 2 gives 0, 1, 2 and the rest of
        // the text is never split.
        return positions.size() <= limit;
    });
    // Still at most `limit` entries means the walk ran through the whole text, so its end closes
    // the table. "abc" with limit 3 gives 0, 1, 2, 3, which lets offset 3 find the end.
    if (positions.size() <= limit) positions.push_back(text.size());
    return positions;
}

// The text position of character offset `offset`, clamped to the end of the text.
std::size_t positionOfOffset(std::string_view text, std::size_t offset) {
    const auto positions = characterPositions(text, offset);
    return positions.size() > offset ? positions[offset] : text.size();
}

std::string fromICU(const icu::UnicodeString& text) {
    std::string utf8;
    text.toUTF8String(utf8);
    return utf8;
}

const CharacterSet& frozenSet(const char16_t* pattern) {
    // Call this only to initialise a function-local static, as the three set functions do. The set
    // is never deleted, so each further call would leave another one in memory; in return it stays
    // usable while other statics are destroyed at exit.
    UErrorCode status = U_ZERO_ERROR;
    auto* set = new CharacterSet(icu::UnicodeString(pattern), status);  // lives for the run
    set->freeze();  // frozen sets may be read from any thread
    return *set;
}

// The home folder "~" (empty `user`) or "~user" stands for: $HOME as the shell
// reads it, else the password database; "" for an unknown user.
std::string homeFolderOf(std::string_view user) {
    if (user.empty()) {
        // An unset, empty or relative $HOME is passed over, so the variable never yields a
        // relative home folder.
        if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
        return FSUtilities::userHomeDirectory();
    }
    const std::string name(user);
    // sysconf() answers -1 when the system states no limit; 16384 bytes are used then.
    long bufferSize = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<std::size_t>(bufferSize > 0 ? bufferSize : 16384));
    struct passwd entry {};
    struct passwd* found = nullptr;
    // An unknown user is not an error to getpwnam_r: it returns 0 and leaves `found` null, so both
    // have to be checked.
    if (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr) {
        return {};
    }
    // pw_dir points into `buffer`, so the text is copied into the returned string before the
    // buffer goes away.
    return found->pw_dir;
}
}  // namespace

// ---- Texts

std::optional<platform::Data> utf8Data(std::string_view text) {
    if (!platform::isValidUTF8(text)) return std::nullopt;
    return platform::dataFromString(text);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"  // ICU's UTF-8 macros
// Scans scalars inwards from both ends and cuts once. For a space, a no-break space (two bytes),
// "a" and a line feed, `start` moves to 3 and `end` to 4, leaving "a".
std::string trimmingWhitespaceAndNewlines(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t start = 0;
    while (start < length) {
        std::int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        // U8_NEXT makes `c` negative for malformed bytes. Trimming stops there, so such bytes are
        // kept, and `start` moves only past confirmed white space.
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        start = next;
    }
    std::int32_t end = length;
    // Stopping at `start` keeps the two scans from crossing; for text that is all white space this
    // loop does not run and the result is empty.
    while (end > start) {
        std::int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, 0, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = previous;
    }
    return std::string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}
#pragma GCC diagnostic pop

std::string dropSuffix(std::string_view text, std::string_view suffix) {
    if (!text.ends_with(suffix)) return std::string(text);
    return std::string(text.substr(0, text.size() - suffix.size()));
}

std::string dropPrefix(std::string_view text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return std::string(text);
    return std::string(text.substr(prefix.size()));
}

const CharacterSet& decimalDigitCharacterSet() {
    static const CharacterSet& set = frozenSet(u"[[:Nd:]]");
    return set;
}

const CharacterSet& whitespaceCharacterSet() {
    static const CharacterSet& set = frozenSet(u"[[:Zs:]\\u0009]");
    return set;
}

const CharacterSet& whitespaceAndNewlineCharacterSet() {
    static const CharacterSet& set = frozenSet(u"[[:Z:]\\u000A-\\u000D\\u0085]");
    return set;
}

std::string strippingCharactersIn(std::string_view text, const std::vector<const CharacterSet*>& sets) {
    if (sets.empty()) return std::string(text);
    std::string result;
    result.reserve(text.size());
    forEachCharacter(text, [&](std::size_t start, std::size_t end) {
        const std::string_view character = text.substr(start, end - start);
        const auto scalars = icu::UnicodeString::fromUTF8(icu::StringPiece(character.data(), static_cast<int32_t>(character.size())));
        const bool dropped = std::any_of(sets.begin(), sets.end(), [&](const CharacterSet* set) {
            // Each set is tested alone, so a character whose scalars are spread over two sets
            // stays. With the decimal digits, "5" is dropped, but "5" joined with a combining
            // keycap mark stays, since the mark is no digit. Null entries in the list are skipped.
            return set != nullptr && set->containsAll(scalars);
        });
        if (!dropped) result.append(character);
        return true;
    });
    return result;
}

std::optional<std::string> UTF8PtrToString(const char* pointer) {
    if (pointer == nullptr) return std::nullopt;
    // Must come after the null check, because building a string_view from a null pointer is
    // undefined.
    std::string_view text(pointer);
    if (!platform::isValidUTF8(text)) return std::nullopt;
    return std::string(text);
}

std::vector<std::size_t> characterIndices(std::string_view text) {
    // Without a limit the table always closes with the end of the text, so the removal below is
    // valid even for empty text, where 0 is the sole entry.
    auto positions = characterPositions(text);
    positions.pop_back();  // the end of the text
    return positions;
}

std::string replaceRangeWithRepeatedCharacter(std::string_view text, std::size_t lower, std::size_t upper,
                                              std::string_view character) {
    std::string result;
    result.reserve(text.size());
    forEachCharacter(text, [&](std::size_t start, std::size_t end) {
        // Only the start decides: a character that begins before `lower` is kept whole even if it
        // reaches into the range, and one that begins inside is replaced whole even if it ends
        // past `upper`. "héllo" with [1, 4) and "*" gives "h**lo", as é starts at 1 and the first
        // l at 3.
        if (start >= lower && start < upper) {
            result.append(character);
        } else {
            result.append(text.substr(start, end - start));
        }
        return true;
    });
    return result;
}

std::optional<std::size_t> location(std::string_view text, std::string_view needle) {
    if (needle.empty()) return std::nullopt;
    const auto found = text.find(needle);
    if (found == std::string_view::npos) return std::nullopt;
    std::size_t offset = 0;
    std::optional<std::size_t> result;
    forEachCharacter(text, [&](std::size_t, std::size_t end) {
        // The search ran on bytes; this walk counts the characters that end at or before the
        // match. For "l" in "héllo" the match is at byte 3, h ends at 1 and é at 3, so the offset
        // is 2.
        if (found < end) {
            result = offset;  // the character that holds the start of the match
            return false;
        }
        ++offset;
        return true;
    });
    return result;
}

std::optional<CharacterRange> nsrange(std::string_view text, std::string_view needle) {
    if (needle.empty()) return std::nullopt;
    const auto found = text.find(needle);
    if (found == std::string_view::npos) return std::nullopt;
    const std::size_t foundEnd = found + needle.size();
    std::optional<std::size_t> lowerOffset, upperOffset;
    std::size_t offset = 0;
    // Translates both byte ends of the match in one walk. "ll" in "héllo" covers bytes 3 to 5;
    // characters 2 and 4 start there, giving location 2 and length 2. Only the first byte match is
    // considered: if it cuts through a character the answer is none, even when a later one would
    // fit.
    forEachCharacter(text, [&](std::size_t start, std::size_t) {
        if (start == found) lowerOffset = offset;
        if (start == foundEnd) {
            upperOffset = offset;
            return false;
        }
        if (start > foundEnd || (start > found && !lowerOffset)) return false;  // not on a boundary
        ++offset;
        return true;
    });
    // No character starts at the end of the text, so a match that reaches it gets the total count
    // as its upper offset. "lo" in "héllo" ends with `offset` at 5, giving location 3 and length
    // 2.
    if (!upperOffset && foundEnd == text.size()) upperOffset = offset;
    if (!lowerOffset || !upperOffset) return std::nullopt;
    return CharacterRange{*lowerOffset, *upperOffset - *lowerOffset};
}

std::string substringWithRange(std::string_view text, CharacterRange range) {
    // One table serves both ends. For "héllo" with location 1 and length 3 it holds 0, 1, 3, 4, 5,
    // so bytes 1 to 5 are cut: "éll".
    const auto positions = characterPositions(text, range.location + range.length);
    const std::size_t lower = range.location < positions.size() ? positions[range.location] : text.size();
    const std::size_t upperIndex = range.location + range.length;
    const std::size_t upper = upperIndex < positions.size() ? positions[upperIndex] : text.size();
    return std::string(text.substr(lower, upper - lower));
}

std::string substringFrom(std::string_view text, std::size_t from) {
    return std::string(text.substr(positionOfOffset(text, from)));
}

std::string substringTo(std::string_view text, std::size_t to) {
    return std::string(text.substr(0, positionOfOffset(text, to)));
}

std::string simpleReplace(std::string_view text, const ReplacementList& pairs) {
    std::string current(text);
    for (const auto& pair : pairs) {
        // An empty search text matches everywhere without moving `start` on, so the loop below
        // would never end.
        if (pair.fromSubString.empty()) continue;
        auto found = current.find(pair.fromSubString);
        if (found == std::string::npos) continue;
        std::string replaced;
        replaced.reserve(current.size());
        std::size_t start = 0;
        while (found != std::string::npos) {
            replaced.append(current, start, found - start);
            replaced.append(pair.to);
            start = found + pair.fromSubString.size();
            // The search goes on in the unchanged `current` behind the match, so this pair never
            // sees its own replacements, while later pairs do. "aaa" with "aa" to "a" gives "aa".
            found = current.find(pair.fromSubString, start);
        }
        replaced.append(current, start, std::string::npos);
        current = std::move(replaced);
    }
    return current;
}

std::string xmlSimpleEscape(std::string_view text) {
    // Since each pair works on the result of those before, a later "&" would escape the new
    // entities again, turning "<" into "&amp;lt;". Text that is already escaped does get escaped
    // once more.
    static const ReplacementList kXMLTable = {
        {"&", "&amp;"}, {"\"", "&quot;"}, {"'", "&#x27;"}, {">", "&gt;"},
        {"<", "&lt;"},  {"(", "&#40;"},   {")", "&#41;"},
    };
    return simpleReplace(text, kXMLTable);
}

std::string FileNameStripEscapables(std::string_view text) {
    static const ReplacementList kStripTable = {
        {"&", ""}, {"\"", ""}, {"'", ""}, {">", ""}, {"<", ""}, {"(", ""}, {")", ""},
    };
    return simpleReplace(text, kStripTable);
}

// ---- Sequences

std::vector<std::string> localizedSort(std::vector<std::string> texts, const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !collator) {
        std::stable_sort(texts.begin(), texts.end());  // no collation data: code point order
        return texts;
    }
    // Stable, so texts that the collation treats as equal keep their order from the input.
    std::stable_sort(texts.begin(), texts.end(), [&](const std::string& left, const std::string& right) {
        // ICU calls do nothing when handed a status that already failed, so a fresh one keeps one
        // failed comparison from affecting the rest.
        UErrorCode compareStatus = U_ZERO_ERROR;
        return collator->compareUTF8(left, right, compareStatus) == UCOL_LESS;
    });
    return texts;
}

// ---- Numbers, localisation

std::string decimal(std::int64_t number, const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(locale, UNUM_DECIMAL, status));
    // Without locale data the number comes out ungrouped: 1204 gives "1204" where an English
    // locale would give "1,204".
    if (U_FAILURE(status) || !format) return std::to_string(number);
    icu::UnicodeString text;
    format->format(static_cast<int64_t>(number), text);
    return fromICU(text);
}

std::string LSFK(const std::string& key, const std::string& comment) {
    return translatedText("Localizable", key.c_str(), comment.empty() ? nullptr : comment.c_str());
}

// ---- File URLs

std::string displayPath(const platform::URL& url) { return url.path(); }

std::string displayName(const platform::URL& url) {
    if (auto name = value<std::string>(url, URLValues::localizedNameKey); name && !name->empty()) return *name;
    return url.lastPathComponent();
}

std::string expandingTildeInPath(std::string_view path) {
    if (!path.starts_with('~')) return std::string(path);
    const auto slash = path.find('/');
    // For "~ana/Docs" the slash is at 4, so three characters from 1 give "ana". Both "~" and
    // "~/Docs" give an empty user, which stands for the current one.
    const std::string_view user = path.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
    const std::string home = homeFolderOf(user);
    if (home.empty()) return std::string(path);
    // The rest keeps its leading slash, so a home of "/home/ana" and "~ana/Docs" give
    // "/home/ana/Docs".
    return home + std::string(slash == std::string_view::npos ? std::string_view() : path.substr(slash));
}

std::optional<platform::URL> URLForFileWhichExists(std::string_view path) {
    const std::string expanded = expandingTildeInPath(path);
    // Only an empty `path` ends up here, because a "~user" that cannot be resolved comes back as
    // it was typed.
    if (expanded.empty()) return std::nullopt;
    auto url = platform::URL::fileURL(expanded);
    if (!isReachable(url)) return std::nullopt;
    return url;
}

}  // namespace corvix
