#include "Corvix/textextraction/TextDecoding.h"

#include "platform/foundation/ExtendedAttributes.h"

#include <unicode/brkiter.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>

#include <array>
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
    std::unique_ptr<UConverter, void (*)(UConverter*)> source(ucnv_open(encoding, &status), ucnv_close);
    if (U_FAILURE(status) || !source) return std::nullopt;
    std::unique_ptr<UConverter, void (*)(UConverter*)> utf8(ucnv_open("UTF-8", &status), ucnv_close);
    if (U_FAILURE(status) || !utf8) return std::nullopt;

    // Straight to UTF-8 through a small pivot, a piece of output at a time: the
    // memory besides the answer stays the same whatever the length of the text.
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    std::array<UChar, 1024> pivot;
    UChar* pivotSource = pivot.data();
    UChar* pivotTarget = pivot.data();
    std::array<char, 16384> piece;
    const char* input = bytes.data();
    const char* const inputEnd = bytes.data() + bytes.size();
    bool reset = true;
    while (true) {
        char* target = piece.data();
        status = U_ZERO_ERROR;
        ucnv_convertEx(utf8.get(), source.get(), &target, piece.data() + piece.size(), &input, inputEnd, pivot.data(),
                       &pivotSource, &pivotTarget, pivot.data() + pivot.size(), reset, true, &status);
        reset = false;
        out.append(piece.data(), static_cast<std::size_t>(target - piece.data()));
        if (status == U_BUFFER_OVERFLOW_ERROR) continue;
        if (U_FAILURE(status)) return std::nullopt;
        return out;
    }
}

std::optional<std::string> decodeMacRoman(std::string_view bytes) {
    // Every byte is one character: a table of the 256 UTF-8 forms (one to three
    // bytes each), made once from ICU's converter, decodes at about the speed of
    // a copy and into exactly the room the text needs.
    struct Form {
        std::uint8_t length = 0;
        char bytes[3] = {};
    };
    struct Table {
        bool complete = false;
        std::array<Form, 256> forms;
    };
    static const Table table = [] {
        Table made;
        for (int byte = 0; byte < 256; ++byte) {
            const char one = static_cast<char>(byte);
            const auto form = decodeLegacy(std::string_view(&one, 1), "macintosh");
            if (!form || form->empty() || form->size() > 3) return Table{};
            auto& entry = made.forms[static_cast<std::size_t>(byte)];
            entry.length = static_cast<std::uint8_t>(form->size());
            std::memcpy(entry.bytes, form->data(), form->size());
        }
        made.complete = true;
        return made;
    }();
    if (!table.complete) return std::nullopt;
    const Form* const forms = table.forms.data();
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t count = bytes.size();
    std::size_t length = 0;
    for (std::size_t i = 0; i < count; ++i) length += forms[in[i]].length;
    std::string text(length, '\0');
    char* out = text.data();
    for (std::size_t i = 0; i < count; ++i) {
        const Form& form = forms[in[i]];
        out[0] = form.bytes[0];
        if (form.length > 1) out[1] = form.bytes[1];
        if (form.length > 2) out[2] = form.bytes[2];
        out += form.length;
    }
    return text;
}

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
