#pragma once
// The remote-search server of this computer: one object, made at launch by
// startup(), that installs the request routes and, while the user allows
// network searches, listens for paired devices and advertises this computer on
// the local network under its peer name. Every accepted connection becomes a
// request channel with a server-side observer (ServerConnectionObserver) and
// is kept until it ends.
//
// A listener that cannot start (or fails later) is logged, its reason is kept
// for the General settings pane (listenerFailure(), announced by
// kStatusDidChangeNotification), and it is tried again after a delay that
// doubles up to a limit, until it listens or network searches are switched
// off. Only one listener and one advertisement are live at a time.
//
// Main thread.

#include "Corvix/network/NetworkRequestChannel.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/QVServer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvix {

class QuorvelNetworking : public platform::net::QVServerDelegate,
                          public std::enable_shared_from_this<QuorvelNetworking> {
public:
    static constexpr const char* kOnOffPreferenceDidChange = "ZedorarIrozezuvo.OnOffPreferenceDidChange";
    // Posted on the main thread when listenerFailure() changes.
    static constexpr const char* kStatusDidChangeNotification = "QuorvelNetworking.StatusDidChange";
    static constexpr const char* kAllowNetworkSearchesKey = "allowNetworkSearches";
    static constexpr const char* kLocalPeerIDKey = "localPeerID.QV";
    static constexpr const char* kServiceType = "_quorvel._tcp";
    // Where the pairing handshake's identity and key are kept: the keychain item
    // of this service and account holds "<identity>:<Base64 of 32 bytes>".
    // Without it no pairing handshake is accepted; paired devices still connect.
    static constexpr const char* kPairingKeyService = "Quorvel Transport";
    static constexpr const char* kPairingKeyAccount = "pairing";
    // The pairing identity made for a new install: this text and eight
    // hexadecimal digits.
    static constexpr const char* kPairingIdentityPrefix = "Quorvel-";

    struct Options {
        platform::net::ServerOptions server;
        // Null: Avahi's, made on first advertising.
        std::shared_ptr<platform::net::ServiceAdvertiser> advertiser;
        // Null: the paired devices' keys and the configured pairing key.
        std::shared_ptr<const platform::net::PskKeys> keys;
        platform::Seconds firstRetryDelay{2};
        platform::Seconds maxRetryDelay{300};
    };

    // Makes shared(), applies "allowNetworkSearches" once and installs the
    // route table (replacing what it held). Once per process; later calls
    // change nothing.
    static void startup();
    static void startup(Options options);
    // The running instance; null before startup().
    static std::shared_ptr<QuorvelNetworking> shared();
    // Tests: drops shared() (stopping its listener) so that startup() runs again.
    static void resetForTesting();

    explicit QuorvelNetworking(Options options);
    ~QuorvelNetworking() override;

    // Starts listening and advertising; a listener already running is stopped
    // first, so one advertisement is live.
    void advertiseMe();
    // Stops the listener and its advertisement and any retry; accepted channels
    // go on.
    void stopAdvertise();
    // Reads "allowNetworkSearches": true advertises, false stops.
    void preferencesDidChangeNotification();

    void removeIncomingConnection(const NetworkRequestChannel* channel);
    // Disconnects every accepted channel and empties the list at once.
    void disconnectAllActiveConnections();

    const std::vector<std::shared_ptr<NetworkRequestChannel>>& incomingConnections() const { return incomingConnections_; }
    const platform::net::QVPeerID& localPeerID() const { return localPeerID_; }
    bool isAdvertising() const { return server_ != nullptr; }
    // The port listened on; 0 when not listening.
    std::uint16_t port() const { return server_ ? server_->port() : 0; }
    // Why the listener is not running although network searches are on, for the
    // user; none while it runs or while they are off.
    const std::optional<std::string>& listenerFailure() const { return listenerFailure_; }

    // Replaces the pairing identity and key with new ones, stored in the
    // keychain; a running listener takes them at once (devices already paired
    // keep their own keys). None, and nothing changed, when no key could be
    // made or stored. Posts kStatusDidChangeNotification.
    std::optional<std::pair<std::string, platform::net::Bytes>> renewPairingKey();

    // QVServerDelegate.
    void serverDidAccept(platform::net::QVServer& server,
                         const std::shared_ptr<platform::net::QVConnection>& connection) override;
    void serverDidNotStartListening(platform::net::QVServer& server, const platform::net::TransportError& error) override;

    // This computer's name as the user knows it: the pretty host name, else the
    // host name, else the process id.
    static std::string computerName();

    // The one advertiser and which listener's advertisement it holds.
    struct AdvertiserSlot;

private:
    static platform::net::QVPeerID loadOrMakeLocalPeerID();
    void setListenerFailure(std::optional<std::string> failure);
    void scheduleRetry();

    Options options_;
    platform::net::QVPeerID localPeerID_;
    std::shared_ptr<platform::net::QVServer> server_;
    std::shared_ptr<AdvertiserSlot> advertiser_;
    std::shared_ptr<const platform::net::PskKeys> keys_;
    std::shared_ptr<platform::net::PskKeys> ownKeys_;  // keys_ when made here, not given
    std::vector<std::shared_ptr<NetworkRequestChannel>> incomingConnections_;
    std::optional<std::string> listenerFailure_;
    platform::Seconds nextRetryDelay_;
    std::uint64_t retryGeneration_ = 0;
    platform::ObserverRegistration onOffObserver_;
};

// Replaces NetworkRequestChannel::routeMaps() with the 14 routes of the
// remote-search server, each under its route name.
void installRemoteSearchRoutes();

// Reads the pairing identity and key kept under kPairingKeyService; none when
// there is none or it is malformed. `missing`, when given, says whether the
// keychain answered that there is none (not merely that it could not be read).
std::optional<std::pair<std::string, platform::net::Bytes>> configuredPairingKey(bool* missing = nullptr);

// Makes a new pairing identity (kPairingIdentityPrefix and eight random
// hexadecimal digits) and a key of 32 random bytes, and stores them under
// kPairingKeyService, replacing what was there. None when the random source or
// the keychain fails. The key is never logged.
std::optional<std::pair<std::string, platform::net::Bytes>> makePairingKey();

// The text a user copies to a companion device: "<identity>:<Base64 of the key>",
// the form the keychain item holds.
std::string pairingKeyText(const std::pair<std::string, platform::net::Bytes>& pairing);

}  // namespace corvix
