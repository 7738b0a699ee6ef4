/*
 * Makes the PINs and tokens used in pairing and checks the keyed code a device sends as its proof.
 * A failed random draw comes back as an empty optional, so callers must test the result before
 * using it. verifyProof recomputes the code through proof, so both follow the same message layout;
 * no state is kept between calls.
 */
#include "Corvix/network/RemoteAuth.h"

#include "platform/foundation/OpenSSLSetUp.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <array>
#include <cctype>

namespace corvix {

namespace {

// A number below `bound` drawn uniformly: 16-bit draws above the largest
// multiple of `bound` are thrown away, so that no value is likelier.
std::optional<unsigned> uniformBelow(unsigned bound) {
    const unsigned range = 65536;
    // `bound` must lie from 1 to 65536. For 899 the limit is 65536 - 808 = 64728, which is 72 full
    // runs of 899: a draw of 64727 gives 898, and 64728 is drawn again.
    const unsigned limit = range - range % bound;
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::array<unsigned char, 2> bytes{};
        if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return std::nullopt;
        const unsigned value = (unsigned(bytes[0]) << 8) | bytes[1];
        if (value < limit) return value % bound;
    }
    // 64 rejections in a row have a chance below 2^-300 for the bounds used here.
    return std::nullopt;
}

}  // namespace

std::optional<std::string> QVAuth::generateToken() {
    std::array<unsigned char, kTokenBytes> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return std::nullopt;
    auto token = platform::base64Encode(bytes.data(), bytes.size());
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return token;
}

std::optional<std::string> QVAuth::generatePIN() {
    std::string shown;
    for (int group = 0; group < 3; ++group) {
        const auto value = uniformBelow(899);
        if (!value) return std::nullopt;
        if (group > 0) shown.push_back(' ');
        // An offset of 0 to 898 gives 100 to 998, so each group has three digits without padding.
        shown += std::to_string(100 + *value);
    }
    return shown;
}

std::string QVAuth::pinWithoutBlanks(std::string_view shown) {
    std::string pin;
    for (char c : shown) {
        if (c != ' ') pin.push_back(c);
    }
    return pin;
}

platform::Data QVAuth::proof(std::string_view token, const platform::Data& nonce, std::string_view clientUUID) {
    platform::Data message(nonce);
    message.insert(message.end(), clientUUID.begin(), clientUUID.end());
    platform::Data code(EVP_MAX_MD_SIZE);
    unsigned length = 0;
    if (HMAC(EVP_sha256(), token.data(), static_cast<int>(token.size()), message.data(), message.size(), code.data(),
             &length) == nullptr) {
        // An empty result marks failure, which verifyProof recognises by its length.
        return {};
    }
    code.resize(length);
    return code;
}

bool QVAuth::verifyProof(std::string_view token, const platform::Data& nonce, std::string_view clientUUID,
                         const platform::Data& proof) {
    if (token.empty() || proof.size() != kProofBytes) return false;
    const auto expected = QVAuth::proof(token, nonce, clientUUID);
    // CRYPTO_memcmp reads kProofBytes from both buffers, so an empty code from a failed HMAC has
    // to stop here.
    if (expected.size() != kProofBytes) return false;
    return CRYPTO_memcmp(expected.data(), proof.data(), kProofBytes) == 0;
}

bool QVAuth::isCanonicalUUID(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // These are the hyphen places of 8-4-4-4-12. The version and variant digits are not
        // examined.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

}  // namespace corvix
