/*
 * Runs the listener through which devices search this computer over the network, following a user
 * preference that switches it on and off. startup() builds the one shared object, whose preference
 * handler then calls advertiseMe() or stopAdvertise(). Switching on loads or makes the pairing
 * key, opens a server and advertises it; accepted connections become request channels, held in a
 * list until they end. A listener that fails is started again after a growing delay, and a
 * generation counter cancels retries that a later start or stop has overtaken. Failure and key
 * changes are posted as status notifications.
 */
#include "Corvix/network/QuorvelNetworking.h"

#include "Corvix/core/Logger.h"
#include "Corvix/network/Keychain.h"
#include "Corvix/network/RemoteFileRoutes.h"
#include "Corvix/network/RemoteSearchRoutes.h"
#include "Corvix/network/TransportKeys.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/SystemLog.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/AvahiService.h"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <unistd.h>

namespace corvix {

// One per QuorvelNetworking, shared by its successive listeners. The owner is the
// ListenerAdvertiser that advertised last; it is only compared, never dereferenced. The mutex is
// held across the calls to the real advertiser too, so owner and advertisement change together.
struct QuorvelNetworking::AdvertiserSlot {
    std::mutex mutex;
    const void* owner = nullptr;
    std::shared_ptr<platform::net::ServiceAdvertiser> advertiser;
};

namespace {

// Returned by reference so that startup() can fill the slot and resetForTesting() can empty it;
// null before the one and after the other.
std::shared_ptr<QuorvelNetworking>& sharedSlot() {
    static std::shared_ptr<QuorvelNetworking> instance;
    return instance;
}

// Each listener advertises through one of these over the one advertiser, so a
// listener that is gone late (its last holder was a queued report) cannot
// withdraw the advertisement of the one that replaced it.
class ListenerAdvertiser : public platform::net::ServiceAdvertiser {
public:
    using Shared = QuorvelNetworking::AdvertiserSlot;
    explicit ListenerAdvertiser(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    ~ListenerAdvertiser() override { withdraw(); }
    void advertise(const std::string& name, const std::string& type, std::uint16_t port) override {
        std::lock_guard lock(shared_->mutex);
        shared_->owner = this;
        if (shared_->advertiser) shared_->advertiser->advertise(name, type, port);
    }
    void withdraw() override {
        std::lock_guard lock(shared_->mutex);
        // If listener A advertised and B did so after it, the owner is B, so A's late destructor
        // returns here and B stays advertised. It also makes a second withdraw harmless.
        if (shared_->owner != this) return;
        shared_->owner = nullptr;
        if (shared_->advertiser) shared_->advertiser->withdraw();
    }

private:
    std::shared_ptr<Shared> shared_;
};

// Takes the first PRETTY_HOSTNAME line and strips one matching pair of quotes:
// PRETTY_HOSTNAME="Living Room" gives Living Room. Escapes inside the value stay as written. A
// file that cannot be opened or has no such line gives an empty text, and computerName() then
// moves on to the host name.
std::string prettyHostName() {
    std::ifstream file("/etc/machine-info");
    std::string line;
    while (std::getline(file, line)) {
        if (!line.starts_with("PRETTY_HOSTNAME=")) continue;
        std::string value = line.substr(16);
        // The size check keeps a lone quote character from counting as both opening and closing
        // quote.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        return value;
    }
    return {};
}

}  // namespace

// The table is filled aside and then replaces the whole route map, so routes put there earlier do
// not survive, and calling this again gives no duplicates.
void installRemoteSearchRoutes() {
    NetworkRequestChannel::RouteMap table;
    installPairingAndSessionRoutes(table);
    installFileRoutes(table);
    NetworkRequestChannel::routeMaps() = std::move(table);
}

// Reads back what pairingKeyText() wrote: identity, colon, key in base64. An item that is there
// but malformed gives none just as an absent one does; only `missing` tells the two apart.
std::optional<std::pair<std::string, platform::net::Bytes>> configuredPairingKey(bool* missing) {
    const auto stored = KeychainService::loadPassword(QuorvelNetworking::kPairingKeyService,
                                                      QuorvelNetworking::kPairingKeyAccount, missing);
    if (!stored) return std::nullopt;
    // Base64 has no colon, so the last one is the separator even when the identity contains some:
    // "a:b:KEY" splits into "a:b" and "KEY". A colon at position 0 would mean an empty identity
    // and is refused.
    const auto colon = stored->rfind(':');
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    auto key = platform::base64Decode(std::string_view(*stored).substr(colon + 1));
    if (!key || key->size() != platform::net::kPskKeyBytes) return std::nullopt;
    return std::make_pair(stored->substr(0, colon), platform::net::Bytes(key->begin(), key->end()));
}

std::string pairingKeyText(const std::pair<std::string, platform::net::Bytes>& pairing) {
    return pairing.first + ":" + platform::base64Encode(pairing.second.data(), pairing.second.size());
}

// The identity is the prefix plus four random bytes as eight hex digits, a byte 0xAF adding "AF".
// The pair is returned only once the keychain has stored it; on failure the item stored before
// remains.
std::optional<std::pair<std::string, platform::net::Bytes>> makePairingKey() {
    auto key = platform::net::generateRandomBytes(platform::net::kPskKeyBytes);
    const auto tag = platform::net::generateRandomBytes(4);
    if (!key || !tag) return std::nullopt;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string identity = QuorvelNetworking::kPairingIdentityPrefix;
    for (const auto byte : *tag) {
        identity += kHex[byte >> 4];
        identity += kHex[byte & 0xf];
    }
    auto pairing = std::make_pair(std::move(identity), std::move(*key));
    if (!KeychainService::replacePassword(QuorvelNetworking::kPairingKeyService, QuorvelNetworking::kPairingKeyAccount,
                                          pairingKeyText(pairing))) {
        return std::nullopt;
    }
    return pairing;
}

void QuorvelNetworking::startup() { startup(Options{}); }

void QuorvelNetworking::startup(Options options) {
    auto& slot = sharedSlot();
    // A second call changes nothing, and its options are dropped.
    if (slot) return;
    slot = std::make_shared<QuorvelNetworking>(std::move(options));
    // Connections reach the channel through the main queue, so the routes are
    // in place before any message can arrive.
    slot->preferencesDidChangeNotification();
    installRemoteSearchRoutes();
}

std::shared_ptr<QuorvelNetworking> QuorvelNetworking::shared() { return sharedSlot(); }

void QuorvelNetworking::resetForTesting() {
    if (auto& slot = sharedSlot()) {
        slot->stopAdvertise();
        slot.reset();
    }
}

QuorvelNetworking::QuorvelNetworking(Options options)
    : options_(std::move(options)), localPeerID_(loadOrMakeLocalPeerID()), nextRetryDelay_(options_.firstRetryDelay) {
    // May be null; advertiseMe() then makes the keys when it first runs.
    keys_ = options_.keys;
    onOffObserver_ = platform::ObserverRegistration(
        platform::NotificationCenter::defaultCenter(),
        platform::NotificationCenter::defaultCenter().addObserver(
            kOnOffPreferenceDidChange, nullptr, nullptr, [this](const platform::Notification&) {
                preferencesDidChangeNotification();
            }));
}

QuorvelNetworking::~QuorvelNetworking() {
    // The observer's callback holds a plain `this`, so it goes before anything else is torn down.
    onOffObserver_.reset();
    if (server_) server_->stopListening();
}

std::string QuorvelNetworking::computerName() {
    if (auto pretty = prettyHostName(); !pretty.empty()) return pretty;
    char name[256] = {};
    // The buffer starts zeroed and its last byte is withheld from the call, so the name is
    // terminated even when it was cut short. The process number is the last resort, so the result
    // is never empty.
    if (::gethostname(name, sizeof name - 1) == 0 && name[0] != '\0') return name;
    return std::to_string(::getpid());
}

// The stored identity wins, so a computer renamed later keeps its old display name here. Stored
// bytes that do not parse are overwritten by a new identity.
platform::net::QVPeerID QuorvelNetworking::loadOrMakeLocalPeerID() {
    auto& defaults = platform::UserDefaults::standard();
    if (const auto stored = defaults.dataForKey(kLocalPeerIDKey)) {
        if (auto peer = platform::net::QVPeerID::fromJSONText(std::string(stored->begin(), stored->end()))) {
            return *peer;
        }
    }
    auto peer = platform::net::QVPeerID::withDisplayName(computerName());
    const std::string json = peer.toJSONText();
    // When it cannot be stored the identity serves this run only.
    defaults.set(kLocalPeerIDKey, platform::Data(json.begin(), json.end()));
    return peer;
}

void QuorvelNetworking::advertiseMe() {
    // One listener and one advertisement at a time.
    if (server_) server_->stopListening();
    // Cancels a retry still waiting from the previous listener.
    ++retryGeneration_;
    if (!advertiser_) {
        advertiser_ = std::make_shared<AdvertiserSlot>();
        advertiser_->advertiser = options_.advertiser ? options_.advertiser : platform::net::AvahiServiceAdvertiser::make();
    }
    // Runs once per object at most: the keys are kept when searches are switched off and on again.
    // Without a pairing key the listener still starts.
    if (!keys_) {
        // A new install has no pairing key until network searches are first
        // switched on: then one is made, for the user to give a device.
        // Only when the keychain says there is none: a keyring not yet open
        // must not cost the key a device was given.
        bool missing = false;
        auto pairing = configuredPairingKey(&missing);
        if (!pairing && missing) pairing = makePairingKey();
        if (!pairing) platform::systemLog("Network searches: there is no pairing key; devices cannot pair now.");
        ownKeys_ = pairing ? makeTransportKeys(pairing->first, pairing->second) : makeTransportKeys();
        keys_ = ownKeys_;
        platform::NotificationCenter::defaultCenter().post(kStatusDidChangeNotification, this);
    }
    server_ = platform::net::QVServer::make(localPeerID_, kServiceType, keys_, options_.server,
                                            std::make_shared<ListenerAdvertiser>(advertiser_));
    server_->setDelegate(weak_from_this());
    server_->startListening();
    // Port 0 means the listener is not up, so a failure reported before stays on show.
    if (server_ && server_->port() != 0) setListenerFailure(std::nullopt);
}

void QuorvelNetworking::stopAdvertise() {
    ++retryGeneration_;
    nextRetryDelay_ = options_.firstRetryDelay;
    if (server_) {
        server_->stopListening();
        server_.reset();
    }
    setListenerFailure(std::nullopt);
}

void QuorvelNetworking::preferencesDidChangeNotification() {
    if (platform::UserDefaults::standard().boolForKey(kAllowNetworkSearchesKey)) {
        advertiseMe();
    } else {
        stopAdvertise();
    }
}

void QuorvelNetworking::serverDidAccept(platform::net::QVServer& server,
                                        const std::shared_ptr<platform::net::QVConnection>& connection) {
    if (&server != server_.get()) {
        // From a listener stopped since: nobody offered this connection.
        connection->disconnect();
        return;
    }
    auto channel = NetworkRequestChannel::accepted(connection);
    incomingConnections_.push_back(channel);
    std::weak_ptr<QuorvelNetworking> weak = weak_from_this();
    channel->delegate = std::make_shared<ServerConnectionObserver>(
        channel, [weak](const std::shared_ptr<NetworkRequestChannel>& ended) {
            if (auto self = weak.lock()) self->removeIncomingConnection(ended.get());
        });
    LogFunc("");
}

void QuorvelNetworking::serverDidNotStartListening(platform::net::QVServer& server,
                                                   const platform::net::TransportError& error) {
    if (&server != server_.get()) return;
    const auto delay = nextRetryDelay_;
    const std::string reason = error.description.empty() ? std::string("unknown error") : error.description;
    platform::systemLog("Network searches: the listener failed (" + reason + "); trying again in " +
                        std::to_string(static_cast<long long>(delay.count())) + " s.");
    setListenerFailure("Network searches are not available: " + reason + ". Trying again.");
    scheduleRetry();
}

void QuorvelNetworking::scheduleRetry() {
    const auto delay = nextRetryDelay_;
    // The wait doubles up to the maximum: a first delay of 2 with a maximum of 10 gives 2, 4, 8,
    // 10, 10. stopAdvertise() or a successful retry sets it back to the first delay.
    nextRetryDelay_ = std::min(nextRetryDelay_ * 2, options_.maxRetryDelay);
    const std::uint64_t generation = ++retryGeneration_;
    std::weak_ptr<QuorvelNetworking> weak = weak_from_this();
    platform::DispatchQueue::main().asyncAfter(delay, [weak, generation] {
        auto self = weak.lock();
        // Switched off or restarted meanwhile: that decides.
        if (!self || generation != self->retryGeneration_ || !self->server_) return;
        // Uses up this generation before the new attempt; if that fails too, its report schedules
        // a retry under a number of its own.
        self->retryGeneration_++;
        self->server_->startListening();
        if (self->server_->port() != 0) {
            self->nextRetryDelay_ = self->options_.firstRetryDelay;
            self->setListenerFailure(std::nullopt);
        }
    });
}

std::optional<std::pair<std::string, platform::net::Bytes>> QuorvelNetworking::renewPairingKey() {
    auto pairing = makePairingKey();
    if (!pairing) return std::nullopt;
    // Only keys made by advertiseMe() are updated in place. With keys given in the options, the
    // new pairing key reaches the keychain but not the running listener.
    if (ownKeys_) ownKeys_->setPairingKey(pairing->first, pairing->second);
    // A pairing begun with the old key ends with it.
    for (const auto& channel : std::vector(incomingConnections_)) {
        // The loop walks a copy because a channel that ends is removed from incomingConnections_.
        // Channels opened with a device's own key stay connected.
        if (channel->keyRole() == platform::net::KeyRole::pairing) channel->disconnect();
    }
    platform::NotificationCenter::defaultCenter().post(kStatusDidChangeNotification, this);
    return pairing;
}

void QuorvelNetworking::setListenerFailure(std::optional<std::string> failure) {
    // Observers are notified only of a real change, so clearing a failure that is not set posts
    // nothing.
    if (failure == listenerFailure_) return;
    listenerFailure_ = std::move(failure);
    platform::NotificationCenter::defaultCenter().post(kStatusDidChangeNotification, this);
}

void QuorvelNetworking::removeIncomingConnection(const NetworkRequestChannel* channel) {
    std::erase_if(incomingConnections_, [&](const auto& held) { return held.get() == channel; });
}

void QuorvelNetworking::disconnectAllActiveConnections() {
    // The list is emptied first, so a channel ending during the loop finds nothing to remove,
    // while the local vector keeps each one alive until all are disconnected.
    auto channels = std::move(incomingConnections_);
    incomingConnections_.clear();
    for (const auto& channel : channels) channel->disconnect();
}

}  // namespace corvix
