/*
 * Gives a test a running server and devices that talk to it, set up anew for each test.
 * RemoteServerTest replaces state shared by the whole process (secret store, route maps, pairing
 * authority, alerts) in SetUp and clears it in TearDown, so two such tests cannot run at once in
 * one process. A request goes out through Device::call and comes back as an Answer, with
 * runMainUntil running the main queue in between. For a paired device the order is storeToken,
 * pairedDevice, authorise.
 */
#pragma once
// The remote-search server's half on 127.0.0.1, as the program runs it: a
// listener whose keys come from the keychain (a file store in a temporary
// folder), each accepted connection wrapped in a request channel with its
// observer, and the pairing and session routes installed. Devices are real
// dialling channels on the same transport.

#include "Corvix/network/Keychain.h"
#include "Corvix/network/NetworkRequestChannel.h"
#include "Corvix/network/PairingAuthority.h"
#include "Corvix/network/RemoteAuth.h"
#include "Corvix/network/RemoteSearchRoutes.h"
#include "Corvix/network/TransportKeys.h"
#include "platform/keychain/SecretStore.h"
#include "platform/net/QVServer.h"
#include "tests/platform/net/NetTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvix::testing {

using quorvel::testing::runMainUntil;

// Both ends use this identity and key: the server receives them through makeTransportKeys, and a
// pairing device dials with them.
inline const std::string kPairingIdentity = "QVPAIR1";
inline platform::net::Bytes pairingKey() { return platform::net::Bytes(platform::net::kPskKeyBytes, 0x5a); }

// What a device hears back for one request: the reply object, or the error code.
struct Answer {
    std::optional<platform::Data> reply;
    // 0 when no error was handed over, otherwise the error's code, and -1 when the wait ended
    // without an answer.
    long code = 0;
    // Decodes the reply as the given type. A missing or unreadable reply is recorded as a failure
    // and gives a default-made Response, so callers can read a member straight away. A test that
    // expects a refusal looks at `code` instead.
    template <class Response>
    Response as() const {
        EXPECT_TRUE(reply) << "error " << code;
        auto decoded = reply ? Response::decode(*reply) : std::nullopt;
        EXPECT_TRUE(decoded);
        return decoded.value_or(Response{});
    }
};

// A dialling channel of a device, with either the pairing key or its own.
class Device {
public:
    // Dials and waits for the session. If it does not come up, `connected` stays false and no
    // failure is recorded here, so the caller decides whether that is wrong.
    Device(std::uint16_t port, std::string identity, platform::net::Bytes key) {
        auto connection = platform::net::QVConnection::dialling(
            {"127.0.0.1", port}, platform::net::QVPeerID::withDisplayName("Test Phone"),
            platform::net::ClientKey{std::move(identity), std::move(key)},
            platform::net::TransportTls::client({}), {});
        channel = NetworkRequestChannel::discovered(platform::net::QVPeerID::withDisplayName("Desk"), connection);
        channel->connect();
        connected = runMainUntil([&] { return channel->sessionState() == QVSessionState::connected; });
    }
    // Closing from this end is how the server's side learns that the device has gone; TearDown
    // waits for that after clearing `devices`.
    ~Device() { channel->disconnect(); }

    // Sends `request` (its own keys; the channel adds "ROUTE" and "ID") and
    // waits for the answer.
    template <class Request>
    Answer call(const Request& request) {
        return callRoute(Request::_ROUTE, request.encoded());
    }
    // Takes the route and the body apart, so a test can also send what no request type would
    // encode.
    Answer callRoute(const std::string& route, const platform::Data& body) {
        std::optional<Answer> answer;
        channel->send(route, std::string(body.begin(), body.end()),
                      [&](const std::optional<platform::Data>& reply, const std::optional<Error>& error) {
                          answer = Answer{reply, error ? error->code() : 0};
                      });
        EXPECT_TRUE(runMainUntil([&] { return answer.has_value(); })) << route << " got no answer";
        return answer.value_or(Answer{std::nullopt, -1});
    }

    std::shared_ptr<NetworkRequestChannel> channel;
    bool connected = false;
};

class RemoteServerTest : public ::testing::Test {
protected:
    // The store, the routes and the contents provider are in place before the server listens, so
    // the first connection already finds them.
    void SetUp() override {
        // The store is a file in this test's own folder, so tokens do not carry over from one test
        // to the next.
        platform::keychain::SecretStore::setShared(
            std::make_shared<platform::keychain::FileSecretStore>(keychainFolder.path() / "Paired Devices.json"));
        KeychainService::setOutput([](const std::string&) {});
        // Swallows the alerts for errors that tests bring about on purpose.
        NetworkRequestChannel::setErrorAlert([](const std::string&, const Error&) {});
        NetworkRequestChannel::routeMaps().clear();
        installPairingAndSessionRoutes(NetworkRequestChannel::routeMaps());
        PairingAuthority::shared().reset();
        // These handlers capture the fixture, so TearDown has to take them out before the fixture
        // goes away.
        PairingAuthority::shared().setKeyPrompt({[this](const std::string& shown) { shownPINs.push_back(shown); },
                                                 [this] { ++dismissals; }});
        // Hands out a copy of `contents` as it is when asked, so a test may still fill it in after
        // this point.
        PairingAuthority::shared().setContentsProvider([this] { return contents; });

        platform::net::ServerOptions options;
        options.bindAddress = "127.0.0.1";
        server = platform::net::QVServer::make(platform::net::QVPeerID::withDisplayName("Desk"),
                                               platform::net::QVServer::kServiceType,
                                               makeTransportKeys(kPairingIdentity, pairingKey()), options);
        server->setDelegate(acceptor);
        server->startListening();
    }
    void TearDown() override {
        // Devices close first, while the server and its observers still work, and their channels
        // get up to five seconds to be dropped. The shared state is cleared after that, so that
        // closing channels still find it.
        devices.clear();
        runMainUntil([&] { return acceptor->channels.empty(); }, platform::Seconds(5));
        server->stopListening();
        PairingAuthority::shared().setKeyPrompt({});
        PairingAuthority::shared().setContentsProvider(nullptr);
        PairingAuthority::shared().reset();
        NetworkRequestChannel::routeMaps().clear();
        NetworkRequestChannel::setErrorAlert(nullptr);
        KeychainService::setOutput(nullptr);
        platform::keychain::SecretStore::setShared(nullptr);
    }

    // Wraps accepted connections as the networking does, and drops a channel
    // when its observer says it closed.
    class ChannelAcceptor : public platform::net::QVServerDelegate {
    public:
        // The newest channel is last, which lets a test find the one of the device that has just
        // connected.
        std::vector<std::shared_ptr<NetworkRequestChannel>> channels;
        // Not lowered when a channel closes, unlike the size of `channels`, so an early disconnect
        // does not upset a wait for it.
        std::size_t acceptedCount = 0;
        void serverDidAccept(platform::net::QVServer&,
                             const std::shared_ptr<platform::net::QVConnection>& connection) override {
            auto channel = NetworkRequestChannel::accepted(connection);
            // The callback captures `this`, so the acceptor has to outlive the channels it took
            // in.
            channel->delegate = std::make_shared<ServerConnectionObserver>(
                channel, [this](const std::shared_ptr<NetworkRequestChannel>& closed) { std::erase(channels, closed); });
            channels.push_back(channel);
            ++acceptedCount;
        }
        void serverDidNotStartListening(platform::net::QVServer&, const platform::net::TransportError&) override {}
    };

    // The reference stays good while further devices are added, since the vector holds pointers;
    // clearing `devices` ends it.
    Device& pairingDevice() {
        devices.push_back(std::make_unique<Device>(server->port(), kPairingIdentity, pairingKey()));
        EXPECT_TRUE(devices.back()->connected);
        waitForServerChannels();
        return *devices.back();
    }
    // Dials with the UUID as identity and a key derived from token and UUID. The derived key is
    // dereferenced unchecked, so the token must be one that deriveDeviceKey accepts.
    Device& pairedDevice(const std::string& uuid, const std::string& token) {
        devices.push_back(
            std::make_unique<Device>(server->port(), uuid, *platform::net::deriveDeviceKey(token, uuid)));
        EXPECT_TRUE(devices.back()->connected);
        waitForServerChannels();
        return *devices.back();
    }
    // A device can be connected before the accept callback has run on this side. The count must
    // reach the number of devices, 2 once two were made, which holds as long as none was taken out
    // of `devices` earlier in the test.
    void waitForServerChannels() {
        const auto expected = devices.size();
        EXPECT_TRUE(runMainUntil([&] { return acceptor->acceptedCount >= expected; }));
    }
    // Stores a token for `uuid` as a past pairing would have.
    static void storeToken(const std::string& uuid, const std::string& token) {
        ASSERT_TRUE(KeychainService::replacePassword(KeychainService::kPairedDevicesService, uuid, token));
    }

    // Challenge and authorise; the authorisation's answer.
    static Answer authorise(Device& device, const std::string& uuid, const std::string& token,
                            std::int64_t version = 3) {
        ChallengeRequest challenge;
        challenge.remoteClientUUID = uuid;
        const auto nonce = device.call(challenge).as<ChallengeRequest::Response>().nonce;
        AuthorizeRequest authorize;
        authorize.remoteClientUUID = uuid;
        authorize.proof = QVAuth::proof(token, nonce, uuid);
        authorize.protocolVersion = version;
        return device.call(authorize);
    }

    // Members are destroyed in reverse order: the devices and the server go before the acceptor,
    // and the folder with the keychain file goes last.
    quorvel::testing::TemporaryDirectory keychainFolder;
    AuthorizationContents contents;
    std::vector<std::string> shownPINs;
    int dismissals = 0;
    std::shared_ptr<ChannelAcceptor> acceptor = std::make_shared<ChannelAcceptor>();
    std::shared_ptr<platform::net::QVServer> server;
    std::vector<std::unique_ptr<Device>> devices;
};

// The two IDs differ in the last digit alone, so a comparison that stopped early would mix them
// up.
inline const std::string kDeviceA = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
inline const std::string kDeviceB = "3F2504E0-4F89-11D3-9A0C-0305E82C3302";
inline const std::string kTokenA = "c2VjcmV0LXRva2VuLW9mLXRoZS10ZXN0LWRldmljZSE=";
inline const std::string kTokenB = "YW5vdGhlci10b2tlbi1vZi1hbm90aGVyLWRldmljZSE=";

}  // namespace corvix::testing
