/*
 * Reduces a text to a folded form, so that two texts match when their folded forms are equal; both
 * sides must be folded with the same `foldCase`.
 */
#include "Corvix/Language/TextFolding.h"

#include "Corvix/Language/UnicodeText.h"

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <memory>

namespace corvix {

namespace {

// Transliterators are expensive to make and not thread-safe: one per thread.
icu::Transliterator* diacriticAndWidthFolder() {
    thread_local std::unique_ptr<icu::Transliterator> folder = [] {
        UErrorCode status = U_ZERO_ERROR;
        // The order matters: NFD first splits "é" into "e" and a combining accent, since only a
        // separate mark can be removed; NFC then recomposes what is left.
        std::unique_ptr<icu::Transliterator> made(icu::Transliterator::createInstance(
            "NFD; [:Nonspacing Mark:] Remove; Fullwidth-Halfwidth; NFC", UTRANS_FORWARD, status));
        if (U_FAILURE(status)) made.reset();
        return made;
    }();
    return folder.get();
}

}  // namespace

std::string foldedForSearch(std::string_view text, bool foldCase) {
    if (isASCII(text)) return foldCase ? lowercased(text) : std::string(text);
    icu::Transliterator* folder = diacriticAndWidthFolder();
    // Handled although the transform ships with ICU's data: compare composed text.
    if (!folder) return foldCase ? lowercased(normalizedNFC(text)) : normalizedNFC(text);
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    folder->transliterate(unicode);
    // Case folding goes further than lower-casing: "ß" becomes "ss" here, whereas lowercased()
    // keeps it.
    if (foldCase) unicode.foldCase(U_FOLD_CASE_DEFAULT);
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

}  // namespace corvix
