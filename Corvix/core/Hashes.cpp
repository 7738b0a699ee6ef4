#include "Corvix/core/Hashes.h"

#include "Corvix/core/CommonExtensions.h"
#include "Corvix/core/Md4.h"
#include "platform/foundation/OpenSSLSetUp.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <array>
#include <cstring>
#include <stdexcept>

namespace corvix {
namespace {

// ---- Digests through OpenSSL's EVP interface.

// The message digests, fetched once for the run and never freed (fetching is
// costly and the handles are shared read-only by every thread). MD4 lives in
// OpenSSL's legacy provider; it is loaded into a library context of our own so
// the process-wide default context stays as the system configured it.
class DigestCatalog {
public:
    static DigestCatalog& shared() {
        static DigestCatalog* catalog = new DigestCatalog();
        return *catalog;
    }

    // None for MD4 when the legacy provider is missing (our own MD4 stands in).
    const EVP_MD* md(HashType type) const { return mds_[static_cast<std::size_t>(type)]; }

private:
    DigestCatalog() {
        static constexpr const char* kNames[] = {nullptr, "MD5", "SHA1", "SHA224", "SHA256", "SHA384", "SHA512"};
        for (std::size_t i = 1; i < std::size(kNames); ++i) mds_[i] = EVP_MD_fetch(nullptr, kNames[i], nullptr);
        if (OSSL_LIB_CTX* legacyContext = OSSL_LIB_CTX_new()) {
            if (OSSL_PROVIDER_load(legacyContext, "legacy") != nullptr) mds_[0] = EVP_MD_fetch(legacyContext, "MD4", nullptr);
            if (mds_[0] == nullptr) OSSL_LIB_CTX_free(legacyContext);
        }
    }

    std::array<EVP_MD*, 7> mds_{};
};

const std::array<std::uint8_t, 24> kRSA2048Asn1Header = {0x30, 0x82, 0x01, 0x22, 0x30, 0x0d, 0x06, 0x09,
                                                          0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01,
                                                          0x01, 0x05, 0x00, 0x03, 0x82, 0x01, 0x0f, 0x00};

// EVP_DigestUpdate takes a size_t, but feeding very large inputs in pieces keeps
// any 32-bit length inside a provider out of reach.
constexpr std::size_t kUpdateChunk = std::size_t(1) << 30;

std::string render(const platform::Data& digest, HashOutputType output) {
    return output == HashOutputType::base64 ? platform::base64Encode(digest) : hexString(digest);
}
}  // namespace

std::int32_t length(HashType type) {
    switch (type) {
    case HashType::md4: return 16;
    case HashType::md5: return 16;
    case HashType::sha1: return 20;
    case HashType::sha224: return 28;
    case HashType::sha256: return 32;
    case HashType::sha384: return 48;
    case HashType::sha512: return 64;
    }
    return 0;  // not reached: every case is listed
}

struct Digest::State {
    HashType type;
    EVP_MD_CTX* context = nullptr;
    std::optional<Md4> ownMd4;
};

Digest::Digest(HashType type) : state_(std::make_unique<State>()) {
    state_->type = type;
    const EVP_MD* md = DigestCatalog::shared().md(type);
    if (md == nullptr && type == HashType::md4) {
        state_->ownMd4.emplace();
        return;
    }
    state_->context = EVP_MD_CTX_new();
    // These digests are in every OpenSSL 3 default provider; failing here means
    // the library is broken or out of memory, which no caller can mend.
    if (md == nullptr || state_->context == nullptr || EVP_DigestInit_ex2(state_->context, md, nullptr) != 1) {
        EVP_MD_CTX_free(state_->context);
        throw std::runtime_error("OpenSSL cannot make a digest context");
    }
}

Digest::~Digest() {
    if (state_) EVP_MD_CTX_free(state_->context);
}

void Digest::update(const std::uint8_t* bytes, std::size_t length) {
    if (state_->ownMd4) {
        state_->ownMd4->update(bytes, length);
        return;
    }
    while (length > 0) {
        const std::size_t piece = std::min(length, kUpdateChunk);
        EVP_DigestUpdate(state_->context, bytes, piece);
        bytes += piece;
        length -= piece;
    }
}

platform::Data Digest::finish() {
    if (state_->ownMd4) {
        const auto digest = state_->ownMd4->finish();
        return platform::Data(digest.begin(), digest.end());
    }
    platform::Data digest(static_cast<std::size_t>(length(state_->type)), 0);
    unsigned int written = 0;
    EVP_DigestFinal_ex(state_->context, digest.data(), &written);
    return digest;
}

std::string hexString(const std::uint8_t* bytes, std::size_t length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(length * 2, '\0');
    for (std::size_t i = 0; i < length; ++i) {
        text[2 * i] = kDigits[bytes[i] >> 4];
        text[2 * i + 1] = kDigits[bytes[i] & 0x0F];
    }
    return text;
}

std::optional<std::string> hashed(const std::uint8_t* bytes, std::size_t length, HashType type, HashOutputType output) {
    Digest digest(type);
    digest.update(bytes, length);
    return render(digest.finish(), output);
}

std::optional<std::string> hashed(std::string_view text, HashType type, HashOutputType output) {
    const auto data = utf8Data(text);
    if (!data) return std::nullopt;
    return hashed(*data, type, output);
}

std::optional<std::string> hashWithRSA2048Asn1Header(const platform::Data& data, HashType type, HashOutputType output) {
    Digest digest(type);
    digest.update(kRSA2048Asn1Header.data(), kRSA2048Asn1Header.size());
    digest.update(data.data(), data.size());
    return render(digest.finish(), output);
}

}  // namespace corvix
