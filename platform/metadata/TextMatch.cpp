/*
 * Folds UTF-8 into code points for comparison and tests folded text against wildcard patterns. The
 * general path is foldForMatch on both pattern and text, then wildcardMatch. The short path is
 * asciiInfixOf on the folded pattern, then containsFolded on the unfolded text. Either step of the
 * short path can answer none, and the general path is then the one that decides. Pattern and text
 * have to be folded under the same options, or equal letters compare as different.
 */
#include "platform/metadata/TextMatch.h"

#include "platform/foundation/UnicodeNormalizers.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstring>

namespace platform {
namespace {

bool isASCII(std::string_view text) {
    for (const unsigned char c : text) {
        if (c >= 0x80) return false;
    }
    return true;
}

}  // namespace

void foldForMatch(std::string_view utf8, TextMatchOptions options, std::u32string& out) {
    out.clear();
    // Names and most attribute texts are ASCII: fold them without ICU.
    if (isASCII(utf8)) {
        // ASCII holds no combining marks, so diacriticInsensitive changes nothing on this path.
        out.reserve(utf8.size());
        for (const unsigned char c : utf8) {
            const bool upper = c >= 'A' && c <= 'Z';
            out.push_back(options.caseInsensitive && upper ? char32_t(c + ('a' - 'A')) : char32_t(c));
        }
        return;
    }
    // Written through pointers into room made ahead: a document's text can be
    // megabytes long, and appending one code point at a time costs more than
    // the decoding.
    std::u32string decoded(utf8.size(), U'\0');  // never more code points than bytes
    char32_t* written = decoded.data();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto length = static_cast<std::int32_t>(utf8.size());
    for (std::int32_t index = 0; index < length;) {
        UChar32 c = 0;
        // Moves index past the whole sequence and gives a negative value for an ill-formed one.
        U8_NEXT(bytes, index, length, c);
        *written++ = c < 0 ? char32_t(0xFFFD) : char32_t(c);
    }
    // "é" is two bytes but one code point, so the room left over at the end is cut off.
    decoded.resize(static_cast<std::size_t>(written - decoded.data()));
    if (options.diacriticInsensitive) {
        // ICU calls do nothing when handed a status that already holds an error, so it has to
        // start at U_ZERO_ERROR. With no normalizer, or when normalizing fails, the text keeps its
        // marks and goes on to case folding.
        UErrorCode status = U_ZERO_ERROR;
        if (const icu::Normalizer2* nfd = platform::decompositionNormalizer()) {
            icu::UnicodeString text = icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(decoded.data()),
                                                                    static_cast<std::int32_t>(decoded.size()));
            icu::UnicodeString decomposed = nfd->normalize(text, status);
            if (U_SUCCESS(status)) {
                const UChar* units = decomposed.getBuffer();
                const std::int32_t unitCount = decomposed.length();
                decoded.resize(static_cast<std::size_t>(unitCount));  // never more code points than units
                char32_t* kept = decoded.data();
                for (std::int32_t index = 0; index < unitCount;) {
                    UChar32 c = 0;
                    U16_NEXT(units, index, unitCount, c);
                    // Decomposing has split "é" into "e" and U+0301, and dropping the mark leaves
                    // "e". Only non-spacing marks go; spacing and enclosing marks stay.
                    if (u_charType(c) != U_NON_SPACING_MARK) *kept++ = char32_t(c);
                }
                decoded.resize(static_cast<std::size_t>(kept - decoded.data()));
            }
        }
    }
    // u_foldCase maps one code point to one, so both sizes are equal. It also means that "ß" stays
    // "ß" and does not match "ss".
    out.resize(decoded.size());
    const char32_t* from = decoded.data();
    char32_t* to = out.data();
    for (std::size_t i = 0, count = decoded.size(); i < count; ++i) {
        to[i] = options.caseInsensitive ? char32_t(u_foldCase(UChar32(from[i]), U_FOLD_CASE_DEFAULT)) : from[i];
    }
}

std::u32string foldForMatch(std::string_view utf8, TextMatchOptions options) {
    std::u32string out;
    foldForMatch(utf8, options, out);
    return out;
}

bool wildcardMatch(std::u32string_view pattern, std::u32string_view text) {
    // Greedy match that backtracks only to the latest "*": linear in practice and
    // never exponential, whatever the pattern holds.
    std::size_t p = 0;
    std::size_t t = 0;
    // The latest star passed, npos while there is none; starText is the text position up to which
    // that star has taken characters.
    std::size_t starPattern = std::u32string_view::npos;
    std::size_t starText = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == U'*') {
            starPattern = p++;
            starText = t;
        } else if (starPattern != std::u32string_view::npos) {
            // The latest star takes one more character and the pattern resumes just after it. With
            // "a*b" on "acb" the star first takes nothing, "b" fails on "c", the star takes "c",
            // and "b" then matches.
            p = starPattern + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == U'*') ++p;
    // The text is used up here. Stars left over have matched the empty run; anything else left
    // over is a mismatch.
    return p == pattern.size();
}

bool hasWildcard(std::u32string_view pattern) {
    return pattern.find_first_of(U"*?") != std::u32string_view::npos;
}

std::optional<std::string> asciiInfixOf(std::u32string_view pattern) {
    // Three characters are the least that leave something between the stars: "**" holds nothing,
    // and a lone "*" would count as both front and back.
    if (pattern.size() < 3 || pattern.front() != U'*' || pattern.back() != U'*') return std::nullopt;
    const std::u32string_view inner = pattern.substr(1, pattern.size() - 2);
    std::string infix;
    infix.reserve(inner.size());
    for (const char32_t c : inner) {
        if (c >= 0x80 || c == U'*' || c == U'?') return std::nullopt;
        infix.push_back(static_cast<char>(c));
    }
    return infix;
}

std::optional<bool> containsFolded(std::string_view text, std::string_view infix, TextMatchOptions options) {
    if (!isASCII(text)) return std::nullopt;
    // ASCII folds only its capitals (the infix is folded already): the search
    // looks for the infix's first byte in both cases and compares the rest
    // ignoring case, without a folded copy of the text.
    const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; };
    // Has to come before front(), which needs at least one character.
    if (infix.empty()) return true;
    if (!options.caseInsensitive) return text.find(infix) != std::string_view::npos;
    const auto first = static_cast<unsigned char>(infix.front());
    const bool hasCapital = first >= 'a' && first <= 'z';
    const char* const end = text.data() + text.size();
    const char* at = text.data();
    while (static_cast<std::size_t>(end - at) >= infix.size()) {
        // Counts the starts that leave room for the whole infix, so the comparison below cannot
        // run past the end. "My Report" (9) and "report" (6) give 4 starts, 0 to 3, and the "R" at
        // 3 is the candidate.
        const auto rest = static_cast<std::size_t>(end - at) - infix.size() + 1;
        const char* small = static_cast<const char*>(std::memchr(at, first, rest));
        // The capital is sought only ahead of the small letter already found, so the candidate is
        // the earlier of the two and no start is passed over.
        const char* capital = hasCapital ? static_cast<const char*>(std::memchr(at, first - 32, small ? std::size_t(small - at) : rest)) : nullptr;
        const char* candidate = capital ? capital : small;
        if (!candidate) return false;
        std::size_t i = 1;
        while (i < infix.size() && lower(static_cast<unsigned char>(candidate[i])) == static_cast<unsigned char>(infix[i])) ++i;
        if (i == infix.size()) return true;
        at = candidate + 1;
    }
    return false;
}

}  // namespace platform
