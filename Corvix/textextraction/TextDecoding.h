#pragma once
// UTF-8 checks, user-perceived character counts and the legacy decoding that the
// extraction engine applies to bytes of unknown encoding.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvix::textdecoding {

// True when `bytes` is well-formed UTF-8 (no overlongs, surrogates or values
// above U+10FFFF; an empty text is valid).
bool isValidUTF8(std::string_view bytes);

// True when every byte is below 0x80.
bool isASCII(std::string_view bytes);

// Decodes bytes in an 8-bit or multi-byte legacy encoding named as ICU names
// converters ("macintosh", "windows-1252", "cp932") into UTF-8. None when the
// converter is unknown or the bytes cannot be converted. Besides the answer it
// uses a fixed few kilobytes, whatever the length of the bytes.
std::optional<std::string> decodeLegacy(std::string_view bytes, const char* encoding);

// Mac OS Roman to UTF-8; every byte maps, so this fails only when ICU lacks the
// table. The answer (at most three bytes a byte) is all it allocates.
std::optional<std::string> decodeMacRoman(std::string_view bytes);

// The number of user-perceived characters (grapheme clusters) of UTF-8 text.
std::size_t graphemeCount(std::string_view utf8);

// The byte length of the first `count` user-perceived characters of UTF-8 text
// (the whole length when it has fewer).
std::size_t graphemePrefixLength(std::string_view utf8, std::size_t count);

// The longest prefix of at most `maxBytes` bytes that ends on a code point
// boundary (the length of that prefix).
std::size_t utf8PrefixLength(std::string_view utf8, std::size_t maxBytes);

}  // namespace corvix::textdecoding
