#pragma once
// The security parameters of the peer transport: TLS 1.2 only, pre-shared keys
// and no certificates, the two suites both ends may use, and the keys by
// identity. Each paired device has a key of its own, derived from its token and
// named by its identity; the configured pairing identity and key serve only the
// pairing handshake. An identity that names no key fails the handshake and is
// never logged. No key is built into the program.

#include "platform/foundation/Clock.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace boost::asio::ssl {
class context;
}

namespace platform::net {

using Bytes = std::vector<std::uint8_t>;

// Which kind of key opened a connection.
enum class KeyRole { none, pairing, device };

inline constexpr std::size_t kPskKeyBytes = 32;
// Identities longer than this are refused before any lookup.
inline constexpr std::size_t kMaxPskIdentityBytes = 64;
// ECDHE-PSK with ChaCha20-Poly1305 first (forward secrecy); the plain PSK suite
// only for a peer that offers nothing else.
inline constexpr const char* kTransportCipherList = "ECDHE-PSK-CHACHA20-POLY1305:PSK-AES128-GCM-SHA256";

// The key of a paired device: HKDF-SHA256 over the UTF-8 bytes of its token,
// bound to its identity. None when the library fails or the token is empty.
std::optional<Bytes> deriveDeviceKey(std::string_view token, std::string_view identity);

// 16 bytes from the system's secure random source; none when it fails (a nonce
// is never made of unfilled bytes).
std::optional<std::array<std::uint8_t, 16>> generateNonce();

// `count` bytes from the same source (a new key); none when it fails.
std::optional<Bytes> generateRandomBytes(std::size_t count);

// The server's keys by identity. Thread-safe: the handshake asks on the
// networking thread while the settings side may change it on the main thread.
class PskKeys {
public:
    // Looks up a paired device's key by its identity; none for an unknown one.
    using DeviceKeyLookup = std::function<std::optional<Bytes>(const std::string& identity)>;

    struct Resolved {
        Bytes key;
        KeyRole role = KeyRole::none;
    };

    // The pairing identity and its key. An empty identity or a key of the wrong
    // length leaves pairing off: no pairing handshake is then accepted.
    void setPairingKey(std::string identity, Bytes key);
    void clearPairingKey();
    void setDeviceKeyLookup(DeviceKeyLookup lookup);

    // The key for `identity`; none when it names none (or is too long).
    std::optional<Resolved> resolve(std::string_view identity) const;

private:
    mutable std::mutex mutex_;
    std::string pairingIdentity_;
    Bytes pairingKey_;
    DeviceKeyLookup deviceLookup_;
};

// The key a dialling side presents.
struct ClientKey {
    std::string identity;
    Bytes key;
};

// What a dialling side offers in its handshake. The defaults are the
// transport's own; tests change them to play other peers.
struct ClientTlsOptions {
    int minVersion = 0x0303;  // TLS 1.2
    int maxVersion = 0x0303;
    std::string cipherList = kTransportCipherList;
};

// What the handshake of one connection found out. Written on the networking
// thread during the handshake.
struct HandshakeFacts {
    std::optional<ClientKey> clientKey;  // the dialling side's key
    std::string identity;               // the identity that keyed the connection
    KeyRole role = KeyRole::none;
    bool refusedIdentity = false;       // the server found no key for it
};

// A TLS context of the transport with the objects its callbacks use.
class TransportTls {
public:
    static std::shared_ptr<TransportTls> server(std::shared_ptr<const PskKeys> keys);
    static std::shared_ptr<TransportTls> client(const ClientTlsOptions& options = {});

    boost::asio::ssl::context& context() { return *context_; }
    ~TransportTls();

    // Attaches `facts` to a connection's TLS object before its handshake.
    static void attach(void* nativeSsl, HandshakeFacts* facts);
    // The suite a finished handshake agreed on ("ECDHE-PSK-CHACHA20-POLY1305").
    static std::string negotiatedCipher(void* nativeSsl);

private:
    TransportTls() = default;
    std::unique_ptr<boost::asio::ssl::context> context_;
    std::shared_ptr<const PskKeys> keys_;
};

// Bounds on what a peer may send. A breach logs one line and closes.
struct TransportLimits {
    std::size_t maxMessageBytes = std::size_t(1) << 20;  // any one WebSocket message
    std::size_t maxControlBytes = 4096;                  // one control (text) message
    std::size_t maxPeerFieldBytes = 256;                 // "uuid", "displayName"
    std::size_t maxResourceNameBytes = 1024;             // "name", "errorMessage"
    // Incoming files: 0 refuses them (an accepting side never asks for files).
    std::int64_t maxIncomingResourceBytes = 0;
    // Channel messages handed to the main thread and not yet handled.
    std::size_t maxPendingDeliveries = 256;
    // From the TCP connection to both hellos; then the connection is closed.
    // Short: until then the peer has proven nothing, yet holds a place.
    Seconds helloDeadline{5};
    // Where incoming files are written, each in a new folder of its own; empty
    // means $TMPDIR, else /tmp.
    std::string incomingResourceFolder;
};

}  // namespace platform::net
