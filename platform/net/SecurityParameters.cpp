/*
 * Derives and looks up the pre-shared keys of the peer transport and builds the TLS contexts that
 * use them. TransportTls::server() and client() set up a context and register a callback; attach()
 * then ties a HandshakeFacts to each connection's SSL object before its handshake. During the
 * handshake the server callback asks PskKeys for the key of the identity the peer sent, while the
 * client callback takes its key from the facts. Both leave the identity in the facts for the
 * connection to read. PskKeys is guarded by a mutex because keys can be changed while handshakes
 * are running.
 */
#include "platform/net/SecurityParameters.h"

#include "platform/foundation/OpenSSLSetUp.h"
#include "platform/foundation/SystemLog.h"

#include <boost/asio/ssl/context.hpp>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cstring>

namespace platform::net {

namespace {

// Binds derived keys to this use, so that a token shared with another protocol
// never yields the same key.
constexpr std::string_view kDeviceKeySalt = "Quorvel peer transport key v1";

// Reserves one slot number for the whole process on first use; initialising a local static is
// thread-safe. attach() and the callbacks must use the same number to find the same pointer.
int factsIndex() {
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

int keysIndex() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// Null when attach() was not called for this SSL object, which both callbacks allow for.
HandshakeFacts* factsOf(SSL* ssl) { return static_cast<HandshakeFacts*>(SSL_get_ex_data(ssl, factsIndex())); }

// Returning 0 tells the library that there is no key, and the handshake fails.
unsigned int serverPskCallback(SSL* ssl, const char* identity, unsigned char* psk, unsigned int maxPskLength) {
    auto* keys = static_cast<const PskKeys*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), keysIndex()));
    HandshakeFacts* facts = factsOf(ssl);
    if (keys == nullptr || identity == nullptr) return 0;
    // Reading stops one byte past the limit, so an overlong identity comes out as limit + 1 bytes
    // and resolve() refuses it, instead of being cut to a shorter name that might match.
    const std::string_view name(identity, ::strnlen(identity, kMaxPskIdentityBytes + 1));
    auto resolved = keys->resolve(name);
    if (!resolved || resolved->key.size() > maxPskLength) {
        if (facts != nullptr) facts->refusedIdentity = true;
        return 0;
    }
    std::memcpy(psk, resolved->key.data(), resolved->key.size());
    // This runs before the peer has proved that it holds the key, so the identity and role are a
    // mere claim until the handshake has completed.
    if (facts != nullptr) {
        facts->identity = std::string(name);
        facts->role = resolved->role;
    }
    const auto length = static_cast<unsigned int>(resolved->key.size());
    // The library has its own copy in psk by now, so the one resolve() returned is wiped before
    // its memory is freed.
    OPENSSL_cleanse(resolved->key.data(), resolved->key.size());
    return length;
}

unsigned int clientPskCallback(SSL* ssl, const char* /*hint*/, char* identity, unsigned int maxIdentityLength,
                               unsigned char* psk, unsigned int maxPskLength) {
    HandshakeFacts* facts = factsOf(ssl);
    if (facts == nullptr || !facts->clientKey) return 0;
    const ClientKey& key = *facts->clientKey;
    // The identity goes out NUL-terminated.
    if (key.identity.size() + 1 > maxIdentityLength || key.key.size() > maxPskLength || key.key.empty()) return 0;
    // The extra byte is the terminating NUL: a 10-byte identity needs room for 11.
    std::memcpy(identity, key.identity.c_str(), key.identity.size() + 1);
    std::memcpy(psk, key.key.data(), key.key.size());
    facts->identity = key.identity;
    return static_cast<unsigned int>(key.key.size());
}

// What both ends share: TLS 1.2 exactly, no renegotiation, no session resumption
// (every connection proves its key afresh), and no compression.
bool applyCommonOptions(SSL_CTX* context, int minVersion, int maxVersion, const std::string& cipherList) {
    SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_TICKET | SSL_OP_NO_COMPRESSION);
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
    // Stops at the first setting the library refuses and returns false, on which both factories
    // give up the context.
    return SSL_CTX_set_min_proto_version(context, minVersion) == 1 &&
           SSL_CTX_set_max_proto_version(context, maxVersion) == 1 &&
           SSL_CTX_set_cipher_list(context, cipherList.c_str()) == 1;
}

}  // namespace

// HKDF with SHA-256: the token is the secret and the identity is the info input. The same token
// and identity give the same key on both ends, while one token used with two identities gives two
// unrelated keys.
std::optional<Bytes> deriveDeviceKey(std::string_view token, std::string_view identity) {
    if (token.empty()) return std::nullopt;
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    if (kdf == nullptr) return std::nullopt;
    EVP_KDF_CTX* context = EVP_KDF_CTX_new(kdf);
    // The context holds its own reference to the algorithm, so this one can be dropped at once.
    EVP_KDF_free(kdf);
    if (context == nullptr) return std::nullopt;
    // The parameters below store pointers into these strings, so the strings must stay alive and
    // unchanged until EVP_KDF_derive has returned. A length of 0 for the digest makes the library
    // measure the text itself.
    std::string digest = "SHA256";
    std::string secret(token), salt(kDeviceKeySalt), info(identity);
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest.data(), 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, secret.data(), secret.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, salt.data(), salt.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info.data(), info.size()),
        OSSL_PARAM_construct_end()};
    Bytes key(kPskKeyBytes);
    const bool derived = EVP_KDF_derive(context, key.data(), key.size(), params) == 1;
    EVP_KDF_CTX_free(context);
    // Wiped before the result is tested, so the copy of the token is cleared on failure too.
    OPENSSL_cleanse(secret.data(), secret.size());
    if (!derived) return std::nullopt;
    return key;
}

std::optional<Bytes> generateRandomBytes(std::size_t count) {
    Bytes bytes(count);
    // RAND_bytes returns 1 only on success; on any other result the buffer is dropped, so callers
    // never get bytes that aren't random.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return std::nullopt;
    return bytes;
}

std::optional<std::array<std::uint8_t, 16>> generateNonce() {
    const auto bytes = generateRandomBytes(16);
    if (!bytes) return std::nullopt;
    std::array<std::uint8_t, 16> nonce{};
    std::copy(bytes->begin(), bytes->end(), nonce.begin());
    return nonce;
}

// Identity and key are replaced or emptied together under the lock. An unusable pair, such as a
// key of the wrong length, removes the current pairing key rather than leaving the old one in
// force.
void PskKeys::setPairingKey(std::string identity, Bytes key) {
    std::lock_guard lock(mutex_);
    if (identity.empty() || identity.size() > kMaxPskIdentityBytes || key.size() != kPskKeyBytes) {
        OPENSSL_cleanse(pairingKey_.data(), pairingKey_.size());
        pairingIdentity_.clear();
        pairingKey_.clear();
        return;
    }
    // Move assignment frees the old buffer without clearing it, so the old key is wiped first.
    OPENSSL_cleanse(pairingKey_.data(), pairingKey_.size());
    pairingIdentity_ = std::move(identity);
    pairingKey_ = std::move(key);
}

// The empty identity takes the refusing branch of setPairingKey(), which wipes the stored key.
void PskKeys::clearPairingKey() { setPairingKey({}, {}); }

void PskKeys::setDeviceKeyLookup(DeviceKeyLookup lookup) {
    std::lock_guard lock(mutex_);
    deviceLookup_ = std::move(lookup);
}

// The pairing identity is tried first, so a device with the same name is never looked up while a
// pairing key is set. A device key of the wrong length counts as an unknown identity.
std::optional<PskKeys::Resolved> PskKeys::resolve(std::string_view identity) const {
    if (identity.empty() || identity.size() > kMaxPskIdentityBytes) return std::nullopt;
    DeviceKeyLookup lookup;
    {
        std::lock_guard lock(mutex_);
        if (!pairingIdentity_.empty() && identity == pairingIdentity_) return Resolved{pairingKey_, KeyRole::pairing};
        // Copied so that it can be called after the lock is released: a slow lookup then holds up
        // no other thread, and one that calls back into this object does not deadlock.
        lookup = deviceLookup_;
    }
    if (!lookup) return std::nullopt;
    auto key = lookup(std::string(identity));
    if (!key || key->size() != kPskKeyBytes) return std::nullopt;
    return Resolved{std::move(*key), KeyRole::device};
}

TransportTls::~TransportTls() = default;

std::shared_ptr<TransportTls> TransportTls::server(std::shared_ptr<const PskKeys> keys) {
    std::shared_ptr<TransportTls> tls(new TransportTls());
    tls->context_ = std::make_unique<boost::asio::ssl::context>(boost::asio::ssl::context::tls_server);
    // The context keeps just a raw pointer to the keys, so this shared_ptr is what keeps them
    // alive for the callback.
    tls->keys_ = std::move(keys);
    SSL_CTX* context = tls->context_->native_handle();
    if (!applyCommonOptions(context, TLS1_2_VERSION, TLS1_2_VERSION, kTransportCipherList)) {
        systemLog("Peer transport: the TLS library refused the transport's settings.");
        return nullptr;
    }
    // The first suite in this side's list that the peer also offers is chosen, whatever order the
    // peer prefers.
    SSL_CTX_set_options(context, SSL_OP_CIPHER_SERVER_PREFERENCE);
    SSL_CTX_set_ex_data(context, keysIndex(), const_cast<PskKeys*>(tls->keys_.get()));
    SSL_CTX_set_psk_server_callback(context, serverPskCallback);
    return tls;
}

// No key is stored in the context: each connection brings its own in its HandshakeFacts, so
// connections with different keys can share one context.
std::shared_ptr<TransportTls> TransportTls::client(const ClientTlsOptions& options) {
    std::shared_ptr<TransportTls> tls(new TransportTls());
    tls->context_ = std::make_unique<boost::asio::ssl::context>(boost::asio::ssl::context::tls_client);
    SSL_CTX* context = tls->context_->native_handle();
    if (!applyCommonOptions(context, options.minVersion, options.maxVersion, options.cipherList)) {
        systemLog("Peer transport: the TLS library refused the dialling side's settings.");
        return nullptr;
    }
    SSL_CTX_set_psk_client_callback(context, clientPskCallback);
    return tls;
}

// Must come before the handshake, or the client callback finds no key and returns 0. The pointer
// isn't owned, so the facts must live as long as callbacks can run for this SSL object.
void TransportTls::attach(void* nativeSsl, HandshakeFacts* facts) {
    SSL_set_ex_data(static_cast<SSL*>(nativeSsl), factsIndex(), facts);
}

std::string TransportTls::negotiatedCipher(void* nativeSsl) {
    const char* name = SSL_get_cipher_name(static_cast<SSL*>(nativeSsl));
    return name != nullptr ? name : "";
}

}  // namespace platform::net
