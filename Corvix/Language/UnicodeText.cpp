/*
 * Classifies, maps and cuts UTF-8 text with ICU, and answers plain ASCII input without it where
 * the result is the same. CharacterList is the core: it finds the character boundaries once, on
 * construction, and serves later accesses from those offsets. The word cutting and the character
 * count build on it. The break iterator behind it is shared by all lists made on one thread, so a
 * constructor attaches its text, reads the boundaries and detaches again before it returns.
 */
#include "Corvix/Language/UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <cassert>
#include <memory>

namespace corvix {

namespace {

// Break iterators are expensive to make and not thread-safe: one per thread.
icu::BreakIterator* characterBreakIterator() {
    // The lambda runs once per thread, so a failed creation is remembered as null for that
    // thread's lifetime. The caller must check for null and must not delete the iterator or hand
    // it to another thread.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) made.reset();
        return made;
    }();
    return iterator.get();
}

char32_t firstScalar(std::string_view text) {
    if (text.empty()) return 0;
    UChar32 scalar = 0;
    std::int32_t index = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), index, length, scalar);
    // U8_NEXT reports malformed bytes as a negative value; the replacement character stands in for
    // them, so callers always get a valid scalar.
    return scalar < 0 ? char32_t{0xFFFD} : static_cast<char32_t>(scalar);
}

bool isWordSeparatorScalar(UChar32 scalar) {
    // Underscore and hyphen are punctuation, "+" and "$" are symbols, so all four cut a word.
    return u_isUWhiteSpace(scalar) || (U_GET_GC_MASK(scalar) & (U_GC_P_MASK | U_GC_S_MASK)) != 0;
}

}  // namespace

bool isSymbolScalar(char32_t scalar) {
    return (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & U_GC_S_MASK) != 0;
}

std::vector<std::string> wholeWordsFromFileName(std::string_view name) {
    std::vector<std::string> words;
    std::string word;
    auto flush = [&] {
        // The check drops the empty pieces between neighbouring separators. A moved-from string
        // has an unspecified value, so the clear below is what makes the next word start empty.
        if (!word.empty()) words.push_back(std::move(word));
        word.clear();
    };
    // Bytes can stand for characters here even with "\r\n" in the name: both bytes are separators,
    // and the second flush finds no word to add.
    if (isASCII(name)) {
        for (char c : name) {
            if (isWordSeparatorScalar(static_cast<UChar32>(static_cast<unsigned char>(c)))) {
                flush();
            } else {
                word.push_back(c);
            }
        }
        flush();
        return words;
    }
    const CharacterList characters{std::string(name)};
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const std::string_view character = characters[i];
        // The first scalar decides for the whole character, which is then kept or dropped in one
        // piece: an "e" with a combining accent stays together in its word.
        if (isWordSeparatorScalar(static_cast<UChar32>(firstScalar(character)))) {
            flush();
        } else {
            word += character;
        }
    }
    flush();
    return words;
}

bool isASCII(std::string_view text) {
    for (unsigned char byte : text) {
        if (byte >= 0x80) return false;
    }
    return true;
}

namespace {

// The root locale's full case mapping, one way or the other.
std::string caseMapped(std::string_view text, bool upper) {
    // For ASCII the full mapping is a shift within the alphabet: upper-casing "q" gives 'q' - 'a'
    // = 16, and 16 + 'A' is "Q". Other bytes stay as they are.
    if (isASCII(text)) {
        std::string result(text);
        const char from = upper ? 'a' : 'A';
        const char to = upper ? 'A' : 'a';
        for (char& c : result) {
            if (c >= from && c <= from + 25) c = static_cast<char>(c - from + to);
        }
        return result;
    }
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    if (upper) {
        // The result can differ in length from the input ("ß" becomes "SS"), so byte offsets into
        // the original text don't carry over. Naming the root locale keeps the process's default
        // locale from changing the result.
        unicode.toUpper(icu::Locale::getRoot());
    } else {
        unicode.toLower(icu::Locale::getRoot());
    }
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

}  // namespace

std::string lowercased(std::string_view text) { return caseMapped(text, false); }

std::string uppercased(std::string_view text) { return caseMapped(text, true); }

std::string normalizedNFC(std::string_view text) {
    // ASCII text is already in form C. If ICU fails below, the input comes back unchanged, so a
    // caller gets no sign of the failure.
    if (isASCII(text)) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(text);
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    icu::UnicodeString normalized = nfc->normalize(unicode, status);
    if (U_FAILURE(status)) return std::string(text);
    std::string result;
    normalized.toUTF8String(result);
    return result;
}

bool isWhitespaceCharacter(std::string_view character) {
    if (character.empty()) return false;
    // The tokeniser asks this of every character of the phrase tables at each
    // start: ASCII's white space (tab to carriage return, and the blank) needs
    // no look into ICU's tables.
    if (const auto first = static_cast<unsigned char>(character.front()); first < 0x80) {
        // Deciding by the first byte also covers "\r\n", which is a single character that starts
        // with a carriage return.
        return first == ' ' || (first >= '\t' && first <= '\r');
    }
    return u_isUWhiteSpace(static_cast<UChar32>(firstScalar(character)));
}

bool isPunctuationScalar(char32_t scalar) {
    return (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & U_GC_P_MASK) != 0;
}

std::string trimmingPunctuation(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    // The byte offset after the last scalar that is no punctuation, and before the first one.
    std::int32_t start = -1;
    std::int32_t end = 0;
    std::int32_t index = 0;
    while (index < length) {
        const std::int32_t scalarStart = index;
        UChar32 scalar = 0;
        U8_NEXT(bytes, index, length, scalar);
        // Malformed bytes count as text, not punctuation, so they are kept. In "(a-b)!" the "a"
        // sets start to 1 and the "b" moves end to 4, giving "a-b": punctuation between kept
        // scalars stays.
        if (scalar >= 0 && isPunctuationScalar(static_cast<char32_t>(scalar))) continue;
        if (start < 0) start = scalarStart;
        end = index;
    }
    // Empty text and text made up only of punctuation both end here with an empty result.
    if (start < 0) return {};
    return std::string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

// text_ is declared before ascii_ and so is initialised first; isASCII must read the member,
// because the parameter has already been moved from.
CharacterList::CharacterList(std::string text) : text_(std::move(text)), ascii_(isASCII(text_)) {
    // "\r\n" is one character, so ASCII text with a carriage return takes the full path.
    if (ascii_ && text_.find('\r') == std::string::npos) return;
    // From here on the flag means "one byte per character", not "ASCII", so the accessors use
    // boundaries_. With n characters the list holds n + 1 offsets: "a\r\nb" gives 0, 1, 3, 4,
    // hence three characters.
    ascii_ = false;
    boundaries_.push_back(0);
    icu::BreakIterator* iterator = characterBreakIterator();
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = iterator ? utext_openUTF8(nullptr, text_.data(), static_cast<std::int64_t>(text_.size()), &status) : nullptr;
    if (iterator && utext && U_SUCCESS(status)) {
        // Setting the text also puts the iterator at offset 0, which is already in boundaries_, so
        // the first next() gives the end of the first character.
        iterator->setText(utext, status);
        // Boundaries of a UTF-8 UText are byte offsets into the text.
        for (std::int32_t boundary = iterator->next(); boundary != icu::BreakIterator::DONE; boundary = iterator->next()) {
            boundaries_.push_back(static_cast<std::uint32_t>(boundary));
        }
        // The iterator keeps a pointer to the text; leave it with none.
        iterator->setText(icu::UnicodeString());
    } else {
        // Handled although ICU never fails here with valid arguments: fall back to scalars.
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text_.data());
        const auto length = static_cast<std::int32_t>(text_.size());
        std::int32_t index = 0;
        while (index < length) {
            UChar32 scalar = 0;
            U8_NEXT(bytes, index, length, scalar);
            boundaries_.push_back(static_cast<std::uint32_t>(index));
        }
    }
    // Opened with a null UText, so ICU allocated it and it must be closed on both paths, after the
    // iterator has let go of it.
    if (utext) utext_close(utext);
    // The accessors read boundaries_[index + 1] for the last character too, so the list has to end
    // with the text's size.
    if (boundaries_.back() != text_.size()) boundaries_.push_back(static_cast<std::uint32_t>(text_.size()));
}

std::string_view CharacterList::operator[](std::size_t index) const {
    assert(index < size());
    // The returned view points into text_, so it must not outlive this list or a change to it.
    if (ascii_) return std::string_view(text_).substr(index, 1);
    return std::string_view(text_).substr(boundaries_[index], boundaries_[index + 1] - boundaries_[index]);
}

std::string_view CharacterList::slice(std::size_t from, std::size_t to) const {
    const std::size_t count = size();
    // Only `to` is clamped; a `from` at or past the end then fails the next check and gives an
    // empty view. On "abc", slice(1, 9) becomes slice(1, 3), "bc".
    if (to > count) to = count;
    if (from >= to) return {};
    if (ascii_) return std::string_view(text_).substr(from, to - from);
    return std::string_view(text_).substr(boundaries_[from], boundaries_[to] - boundaries_[from]);
}

std::size_t characterCount(std::string_view text) {
    // Counts without copying the text when each byte is one character; a carriage return may be
    // half of "\r\n" and needs the full cut.
    if (isASCII(text) && text.find('\r') == std::string_view::npos) return text.size();
    return CharacterList(std::string(text)).size();
}

}  // namespace corvix
