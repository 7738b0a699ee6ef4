#include "Corvix/textextraction/TextDecoding.h"

#include "platform/foundation/ExtendedAttributes.h"

#include <unicode/brkiter.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace corvix::textdecoding {
namespace {

std::size_t asciiPrefixLength(std::string_view bytes) {
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        if (word & 0x8080808080808080ULL) break;
    }
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
    return i;
}

struct BreakIteratorDeleter {
    void operator()(icu::BreakIterator* iterator) const { delete iterator; }
};
struct UTextDeleter {
    void operator()(UText* text) const { utext_close(text); }
};

// Walks the grapheme boundaries of UTF-8 text and answers the byte offset after
// `count` characters, or the character count when `count` is larger than it.
struct GraphemeWalk {
    std::size_t characters = 0;
    std::size_t endOffset = 0;
};

GraphemeWalk walkGraphemes(std::string_view utf8, std::size_t count) {
    GraphemeWalk walk;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, UTextDeleter> text(
        utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status));
    std::unique_ptr<icu::BreakIterator, BreakIteratorDeleter> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !text || !breaks) {
        // ICU data missing: count code points, the closest answer we can give.
        for (std::size_t i = 0; i < utf8.size() && walk.characters < count; ++i) {
            if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) ++walk.characters;
            walk.endOffset = i + 1;
        }
        while (walk.endOffset < utf8.size() && (static_cast<unsigned char>(utf8[walk.endOffset]) & 0xC0) == 0x80)
            ++walk.endOffset;
        return walk;
    }
    breaks->setText(text.get(), status);
    breaks->first();
    while (walk.characters < count) {
        const int32_t next = breaks->next();
        if (next == icu::BreakIterator::DONE) break;
        ++walk.characters;
        walk.endOffset = static_cast<std::size_t>(next);
    }
    return walk;
}

}  // namespace

bool isASCII(std::string_view bytes) { return asciiPrefixLength(bytes) == bytes.size(); }

bool isValidUTF8(std::string_view bytes) {
    // Most text is ASCII: skip it eight bytes at a time before checking sequences.
    const std::size_t ascii = asciiPrefixLength(bytes);
    return ascii == bytes.size() || platform::isValidUTF8(bytes.substr(ascii));
}

std::optional<std::string> decodeLegacy(std::string_view bytes, const char* encoding) {
    if (bytes.empty()) return std::string();
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(encoding, &status);
    if (U_FAILURE(status) || !converter) return std::nullopt;
    std::unique_ptr<UConverter, void (*)(UConverter*)> owner(converter, ucnv_close);

    std::u16string units(bytes.size() * 2 + 2, u'\0');  // a byte never yields more than two UTF-16 units
    const int32_t unitCount =
        ucnv_toUChars(converter, units.data(), static_cast<int32_t>(units.size()), bytes.data(),
                      static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;

    std::string out(static_cast<std::size_t>(unitCount) * 3 + 1, '\0');
    int32_t outLength = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &outLength, units.data(), unitCount, &status);
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(static_cast<std::size_t>(outLength));
    return out;
}

std::optional<std::string> decodeMacRoman(std::string_view bytes) { return decodeLegacy(bytes, "macintosh"); }

std::size_t graphemeCount(std::string_view utf8) {
    if (isASCII(utf8)) {
        std::size_t pairs = 0;  // CR LF is one character
        for (std::size_t i = 0; i + 1 < utf8.size(); ++i) {
            if (utf8[i] == '\r' && utf8[i + 1] == '\n') ++pairs;
        }
        return utf8.size() - pairs;
    }
    return walkGraphemes(utf8, SIZE_MAX).characters;
}

std::size_t graphemePrefixLength(std::string_view utf8, std::size_t count) {
    if (count >= utf8.size()) return utf8.size();  // never more characters than bytes
    const std::size_t ascii = asciiPrefixLength(utf8);
    if (ascii > count) {
        std::size_t offset = 0;
        for (std::size_t taken = 0; taken < count && offset < utf8.size(); ++taken) {
            offset += (utf8[offset] == '\r' && offset + 1 < utf8.size() && utf8[offset + 1] == '\n') ? 2 : 1;
        }
        // A character that started inside the ASCII run may extend past it
        // (a letter followed by a combining mark): ask ICU when that can happen.
        if (offset < ascii) return offset;
    }
    return walkGraphemes(utf8, count).endOffset;
}

std::size_t utf8PrefixLength(std::string_view utf8, std::size_t maxBytes) {
    if (maxBytes >= utf8.size()) return utf8.size();
    std::size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
    return end;
}

}  // namespace corvix::textdecoding
