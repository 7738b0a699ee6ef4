#pragma once
// The resource scrambler: XORs each little-endian 64-bit word of the data with
// a key word made from a fixed table and the caller's multiplier. The same call
// scrambles and unscrambles.
//
// This is obfuscation, not encryption: the table ships inside the program and
// anyone can undo it. It only keeps a non-secret resource (the query language's
// phrase templates) from being read or edited as plain text. Never use it for a
// secret: tokens, pre-shared keys and pairing data go through OpenSSL and the
// keychain layer.

#include "platform/foundation/Data.h"

#include <array>
#include <cstdint>
#include <optional>

namespace corvix {

struct Munge {
    // The data with word i (bytes 8i..8i+7) XORed with
    // kKeyTable[i % 26] * multiplier (mod 2^64); bytes past the last whole word
    // are kept. Without `maxBytes` every word is changed. With it, the count is
    // compared with the word index after each word: words 0 to maxBytes + 1 are
    // changed (only word 0 when it is negative). Resources scrambled with one
    // reading of the limit can only be read back with the same one. The input is
    // not changed. Never fails; any thread.
    static platform::Data munge(const platform::Data& data, std::optional<std::int64_t> maxBytes,
                                std::uint64_t multiplier);

    // The key table. Changing it makes every scrambled resource unreadable.
    static constexpr std::array<std::uint64_t, 26> kKeyTable = {
        0xAFF16EAB45A64F16ull, 0xFCBD80C6750FEF71ull, 0x71FEB554FE8D3849ull, 0x899B52CE00B73726ull,
        0x8062388FF36CC263ull, 0x627FCB70F507FABEull, 0x2DAD514E864DDD34ull, 0x2F14EF543A60AD3Aull,
        0xFB5D6C5E3A11A4C9ull, 0x2643DAB9776A7276ull, 0xE57D36559ABB3FBBull, 0xB454E812AC714314ull,
        0x7AEEC6F3CDA4E55Aull, 0x50D28DCDE01702BDull, 0x73F2DD92C1593A9Aull, 0x89BBDFBDC3B4D601ull,
        0x853D751FBF59541Full, 0x0EACC05E5E97B58Full, 0xB8D166EBCFF03FBAull, 0xA860109150507DA1ull,
        0x98FC587801CE87FDull, 0x84B2A7A18C2B9D37ull, 0x526496BF63ED7DF1ull, 0xC045C3C1E1CF23DFull,
        0xCF556A20D590582Bull, 0xDE3A329BA13FC69Full,
    };
};

}  // namespace corvix
