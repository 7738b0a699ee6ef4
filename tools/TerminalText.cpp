/*
 * Rewrites text for display in one forward pass: each UTF-8 sequence is decoded, classed by its
 * scalar value, then copied through or replaced with an ASCII escape. The terminal checks let
 * callers decide per stream whether to apply it.
 */
#include "tools/TerminalText.h"

#include <unicode/utf8.h>
#include <unistd.h>

#include <cstdint>

namespace quorvel::tools {
namespace {

void appendHexByte(std::string& out, unsigned char byte) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out += "\\x";
    // High nibble first: 0x9B gives \x9b.
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
}

// The letter of the C escape of a C0 control that has one, or 0.
char letterEscape(unsigned char byte) {
    switch (byte) {
    case 0x07: return 'a';
    case 0x08: return 'b';
    case 0x09: return 't';
    case 0x0A: return 'n';
    case 0x0B: return 'v';
    case 0x0C: return 'f';
    case 0x0D: return 'r';
    case 0x1B: return 'e';
    default: return 0;
    }
}

}  // namespace

std::string terminalEscaped(std::string_view text) {
    std::string out;
    // Only a starting size: a byte written as \xNN takes four.
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t offset = 0;
    while (offset < length) {
        const std::int32_t start = offset;
        UChar32 scalar = 0;
        // Advances over one well-formed sequence, or over the bytes of one
        // ill-formed one (an overlong form, a surrogate, a cut sequence).
        U8_NEXT(bytes, offset, length, scalar);
        // U8_NEXT yields a negative scalar for ill-formed input. A C1 control is well-formed but
        // spans two bytes, so both cases escape the source bytes: U+009B becomes \xc2\x9b.
        if (scalar < 0 || (scalar >= 0x80 && scalar <= 0x9F)) {
            for (std::int32_t i = start; i < offset; ++i) appendHexByte(out, bytes[i]);
        } else if (scalar < 0x20 || scalar == 0x7F) {
            const auto byte = static_cast<unsigned char>(scalar);
            // Zero means no letter exists, so NUL becomes \x00.
            if (const char letter = letterEscape(byte)) {
                out += '\\';
                out += letter;
            } else {
                appendHexByte(out, byte);
            }
        } else if (scalar == '\\') {
            out += "\\\\";
        } else {
            // Copies the sequence's own bytes, without re-encoding the scalar.
            out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start)));
        }
    }
    return out;
}

bool standardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool standardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace quorvel::tools
