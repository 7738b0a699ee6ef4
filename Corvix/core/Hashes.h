#pragma once
// Checksums, digests and hex text. Everything here is a pure function of its
// input: no shared mutable state, callable from any thread at the same time.

#include "platform/foundation/Data.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvix {

// CRC-64/ECMA-182 (polynomial 0x42F0E1EBA9EA3693, most significant bit first,
// initial register 0, no reflection, no final XOR) of the bytes, as a signed
// 64-bit number (values with the top bit set are negative). The search engine
// keys duplicate results by the CRC-64 of their path texts, so these numbers are
// also stored: "123456789" gives 0x6C40DF5F0B497347, "" gives 0.
std::int64_t crc64(const std::uint8_t* bytes, std::size_t length);
// Over the text's UTF-8 bytes as they are, with no Unicode normalisation.
inline std::int64_t crc64(std::string_view text) {
    return crc64(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

enum class HashType { md4, md5, sha1, sha224, sha256, sha384, sha512 };
enum class HashOutputType { hex, base64 };

// The digest length of the kind in bytes (16 for md4 up to 64 for sha512).
std::int32_t length(HashType type);

// An incremental digest, for inputs too large to hold at once; the result
// equals the one-shot digest of all bytes passed to update(). Not shareable
// between threads while in use. The constructor throws std::runtime_error only
// when OpenSSL itself is unusable (no memory, a digest missing from its default
// provider).
class Digest {
public:
    explicit Digest(HashType type);
    ~Digest();
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    void update(const std::uint8_t* bytes, std::size_t length);
    // The digest of everything passed so far (length(type) bytes). Call once.
    platform::Data finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Two lower-case hexadecimal digits per byte, in byte order, no separators;
// "" for no bytes.
std::string hexString(const std::uint8_t* bytes, std::size_t length);
inline std::string hexString(const platform::Data& data) { return hexString(data.data(), data.size()); }

// The digest of the bytes in lower-case hex or padded standard Base64 (no line
// breaks). Always answers for data; the optional mirrors the text form below.
std::optional<std::string> hashed(const std::uint8_t* bytes, std::size_t length, HashType type, HashOutputType output);
inline std::optional<std::string> hashed(const platform::Data& data, HashType type, HashOutputType output) {
    return hashed(data.data(), data.size(), type, output);
}
// The digest of the text's UTF-8 bytes; none when the text is not valid UTF-8.
std::optional<std::string> hashed(std::string_view text, HashType type, HashOutputType output);

// The digest of the DER header of an RSA-2048 SubjectPublicKeyInfo followed by
// `data` (always answers).
std::optional<std::string> hashWithRSA2048Asn1Header(const platform::Data& data, HashType type, HashOutputType output);

}  // namespace corvix
