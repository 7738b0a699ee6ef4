/*
 * Decides whether a file name contains a word, by preparing the word once and converting a name
 * only when it holds bytes outside ASCII. The constructor stores the word's folded and canonical
 * forms, plus their lower case ASCII versions. An ASCII name is tested against the latter in
 * place; other names go through UTF-16 conversion, folding and normalization first. These steps
 * write into per-thread scratch strings, so concurrent calls on one matcher need no lock.
 */
#include "platform/catalog/NameMatcher.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>

namespace platform {
namespace {
constexpr std::array<char, 256> makeLowerTable() {
    std::array<char, 256> table{};
    for (int c = 0; c < 256; ++c) table[static_cast<std::size_t>(c)] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return table;
}
constexpr auto kLower = makeLowerTable();

// The cast matters where char is signed: byte 0xC3 would otherwise index the table with a negative
// number.
char lower(char c) { return kLower[static_cast<unsigned char>(c)]; }

// The bits of all bytes are gathered, so a single byte of 0x80 or more leaves the high bit set. An
// empty text counts as ASCII.
bool isASCII(std::string_view text) {
    unsigned char any = 0;
    for (char c : text) any |= static_cast<unsigned char>(c);
    return any < 0x80;
}

// `word` is lower case ASCII and not empty.
bool containsIgnoringASCIICase(std::string_view name, std::string_view word) {
    // Without this test the unsigned subtraction below would wrap. For "Readme" and "me" last is
    // 4, the final start that still leaves room for two characters.
    if (word.size() > name.size()) return false;
    const char first = word[0];
    const std::size_t last = name.size() - word.size();
    for (std::size_t i = 0; i <= last; ++i) {
        if (lower(name[i]) != first) continue;
        std::size_t j = 1;
        while (j < word.size() && lower(name[i + j]) == word[j]) ++j;
        if (j == word.size()) return true;
    }
    return false;
}

using UnitString = std::u16string;

// Scratch strings of one thread, grown as needed and reused, so that comparing
// names allocates nothing once warm.
struct Scratch {
    UnitString units, folded, canonical, decomposed;
};
Scratch& scratch() {
    thread_local Scratch instance;
    return instance;
}

// Runs an ICU call that writes into `out`, growing it once when it was too small.
template <class Call>
bool intoBuffer(UnitString& out, Call&& call) {
    out.resize(std::max<std::size_t>(out.capacity(), 64));
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = call(out.data(), static_cast<int32_t>(out.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        // On overflow ICU reports the length it needs, so the second call has room, with 16 units
        // to spare.
        out.resize(static_cast<std::size_t>(length) + 16);
        status = U_ZERO_ERROR;
        length = call(out.data(), static_cast<int32_t>(out.size()), &status);
    }
    if (U_FAILURE(status)) return false;
    out.resize(static_cast<std::size_t>(length));
    return true;
}

// The caller's buffers keep their capacity: resize() down never frees.
bool fromUTF8(std::string_view text, UnitString& out) {
    return intoBuffer(out, [&](char16_t* buffer, int32_t capacity, UErrorCode* status) {
        int32_t length = 0;
        u_strFromUTF8WithSub(reinterpret_cast<UChar*>(buffer), capacity, &length, text.data(),
                             static_cast<int32_t>(text.size()), 0xFFFD, nullptr, status);
        return length;
    });
}

// Folding can lengthen a text ("ß" becomes "ss"), so the size of the result is known only after
// the call.
bool foldCase(const UnitString& text, UnitString& out) {
    return intoBuffer(out, [&](char16_t* buffer, int32_t capacity, UErrorCode* status) {
        return u_strFoldCase(reinterpret_cast<UChar*>(buffer), capacity, reinterpret_cast<const UChar*>(text.data()),
                             static_cast<int32_t>(text.size()), U_FOLD_CASE_DEFAULT, status);
    });
}

bool normalize(const UNormalizer2* normalizer, const UnitString& text, UnitString& out) {
    return intoBuffer(out, [&](char16_t* buffer, int32_t capacity, UErrorCode* status) {
        return unorm2_normalize(normalizer, reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
                                reinterpret_cast<UChar*>(buffer), capacity, status);
    });
}

// ICU's normalizers are made once per process and never freed; none when ICU lacks its data.
const UNormalizer2* normalizer(const UNormalizer2* (*get)(UErrorCode*)) {
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* instance = get(&status);
    return U_SUCCESS(status) ? instance : nullptr;
}

const UNormalizer2* canonicalCaseFold() {
    static const UNormalizer2* instance = normalizer(unorm2_getNFKCCasefoldInstance);
    return instance;
}

const UNormalizer2* decomposition() {
    static const UNormalizer2* instance = normalizer(unorm2_getNFDInstance);
    return instance;
}

// Compacts in place: kept never passes start, so no unit is overwritten before it is read, and a
// surrogate pair is kept or dropped whole. Decomposed "é" is e plus U+0301, of which the e stays.
// Marks of other categories, such as spacing ones, are kept.
void removeCombiningMarks(UnitString& text) {
    std::size_t kept = 0;
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c;
        U16_NEXT(text.data(), i, length, c);
        if (u_charType(c) == U_NON_SPACING_MARK) continue;
        for (int32_t k = start; k < i; ++k) text[kept++] = text[static_cast<std::size_t>(k)];
    }
    text.resize(kept);
}

// The canonical form of `units`: NFKC with case folding, and without combining
// marks when diacritics are ignored. Uses `work` as scratch.
bool canonicalForm(const UnitString& units, bool withoutMarks, UnitString& out, UnitString& work) {
    const UNormalizer2* fold = canonicalCaseFold();
    if (fold == nullptr) return false;
    if (!withoutMarks) return normalize(fold, units, out);
    const UNormalizer2* decompose = decomposition();
    // Folding yields composed letters, whose marks cannot be removed until NFD splits them off:
    // "É" becomes "é", then e plus U+0301, then "e".
    if (decompose == nullptr || !normalize(fold, units, work) || !normalize(decompose, work, out)) return false;
    removeCombiningMarks(out);
    return true;
}

bool contains(const UnitString& text, const UnitString& word) {
    // std::search finds an empty word at the start of a text, so that case is excluded first.
    return !word.empty() && std::search(text.begin(), text.end(), word.begin(), word.end()) != text.end();
}

std::string asASCII(const UnitString& text) {
    std::string out;
    for (char16_t unit : text) {
        if (unit >= 0x80) return {};
        out.push_back(lower(static_cast<char>(unit)));
    }
    return out;
}
}  // namespace

NameMatcher::NameMatcher(std::string_view word, Comparison comparison) : comparison_(comparison) {
    if (word.empty()) {
        matchesEverything_ = true;
        return;
    }
    const bool withoutMarks = comparison == Comparison::caseAndDiacriticInsensitive;
    UnitString units, work;
    fromUTF8(word, units);
    // Stays empty when diacritics are ignored, which makes matchesNonASCII skip the comparison
    // that would still see the marks.
    if (!withoutMarks) foldCase(units, foldedWord_);
    canonicalForm(units, withoutMarks, canonicalWord_, work);
    // The two forms can differ: a full-width "Ａ" folds to a full-width "ａ", but its canonical form
    // is a plain "a", so it finds ASCII names as well. "Report" gives "report" twice and is stored
    // once.
    for (const UnitString* form : {&foldedWord_, &canonicalWord_}) {
        auto ascii = asASCII(*form);
        if (!ascii.empty() && std::find(asciiWords_.begin(), asciiWords_.end(), ascii) == asciiWords_.end()) {
            asciiWords_.push_back(std::move(ascii));
        }
    }
    // A word that folds to nothing (only combining marks, say) would match every
    // name; it is meant to narrow, so it matches none.
}

bool NameMatcher::matches(std::string_view name) const {
    if (matchesEverything_) return true;
    if (isASCII(name)) {
        // Folding and normalizing an ASCII name would merely lower its letters, so this gives the
        // same result as the longer path.
        for (const auto& word : asciiWords_) {
            if (containsIgnoringASCIICase(name, word)) return true;
        }
        return false;
    }
    return matchesNonASCII(name);
}

bool NameMatcher::matchesNonASCII(std::string_view name) const {
    auto& buffers = scratch();
    if (!fromUTF8(name, buffers.units)) return false;
    // Both comparisons are needed: the name "cafe" plus U+0301 contains the word "cafe" when
    // folded, but composes to "café" in canonical form, where that word is no longer found.
    if (!foldedWord_.empty() && foldCase(buffers.units, buffers.folded) && contains(buffers.folded, foldedWord_)) return true;
    const bool withoutMarks = comparison_ == Comparison::caseAndDiacriticInsensitive;
    return canonicalForm(buffers.units, withoutMarks, buffers.canonical, buffers.decomposed) &&
           contains(buffers.canonical, canonicalWord_);
}

}  // namespace platform
