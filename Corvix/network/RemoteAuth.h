#pragma once
// The secrets of pairing and authorisation: PINs, tokens and the proof check.
// Every random value comes from the system's secure random source (OpenSSL's
// RAND_bytes); when it fails nothing is made, so no secret is ever built from
// bytes it did not supply. None of these values is ever logged. Any thread.

#include "platform/foundation/Data.h"

#include <optional>
#include <string>
#include <string_view>

namespace corvix {

struct QVAuth {
    static constexpr std::size_t kTokenBytes = 32;
    static constexpr std::size_t kProofBytes = 32;

    // The Base64 text (44 characters) of 32 random bytes; none when the random
    // source fails.
    static std::optional<std::string> generateToken();
    // A pairing PIN in its shown form: three groups, each a number from 100 to
    // 998 drawn uniformly (rejection sampling, no modulo bias), joined by single
    // blanks ("123 456 789"); none when the random source fails.
    static std::optional<std::string> generatePIN();
    // The PIN as a device sends it: the shown form without its blanks.
    static std::string pinWithoutBlanks(std::string_view shown);

    // HMAC-SHA256 under the UTF-8 bytes of the token text (the Base64 text
    // itself, not the bytes it stands for) over the nonce followed by the
    // UTF-8 bytes of the client identifier. What a device sends as its proof.
    static platform::Data proof(std::string_view token, const platform::Data& nonce, std::string_view clientUUID);
    // Whether `proof` is exactly that code: its length must be 32, and the
    // comparison takes the same time wherever the first difference lies.
    static bool verifyProof(std::string_view token, const platform::Data& nonce, std::string_view clientUUID,
                            const platform::Data& proof);

    // Whether the text is a UUID in its canonical form: 36 characters, groups of
    // 8-4-4-4-12 upper-case hexadecimal digits. Device identifiers name keychain
    // items and transport identities, so no other spelling is taken.
    static bool isCanonicalUUID(std::string_view text);
};

}  // namespace corvix
