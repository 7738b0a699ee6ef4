/*
 * Exercises the network search service over real loopback sockets: a stored preference and a
 * notification start and stop one listener with its advertisement, while accepted connections sit
 * in a list that outlives the switch. The service is a single shared instance that works on a
 * networking thread and the main loop, so many results are waited for with runMainUntil. The
 * fixture drops the instance before and after each test, so every test begins switched off and
 * without a stored identity. The pairing key tests add a keychain kept in a temporary file and
 * follow one key through first use, relaunch and renewal.
 */
#include "Corvix/network/QuorvelNetworking.h"
#include "tests/platform/net/NetTestSupport.h"

#include "Corvix/network/Keychain.h"
#include "Corvix/network/RemoteSearchMessages.h"
#include "platform/foundation/Data.h"
#include "platform/keychain/SecretStore.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/NetworkQueue.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <sys/stat.h>

#include <atomic>
#include <mutex>

namespace corvix {
namespace {

using platform::net::testing::Client;
using platform::net::testing::deviceKey;
using platform::net::testing::kDeviceIdentity;
using platform::net::testing::LogCapture;
using quorvel::testing::runMainUntil;
using State = QVSessionState;

// What was published, as the daemon would hold it: at most one live entry
// per advertiser, and how often one was published over a live one.
class RecordingAdvertiser : public platform::net::ServiceAdvertiser {
public:
    void advertise(const std::string& name, const std::string&, std::uint16_t port) override {
        std::lock_guard lock(mutex);
        // A new entry overwrites the live one without a withdraw() in between, which is how
        // replacing a listener looks from here.
        live = std::make_pair(name, port);
        ++published;
    }
    void withdraw() override {
        std::lock_guard lock(mutex);
        live.reset();
    }
    // Returns a copy made under the lock, so a test can compare it while another thread advertises
    // or withdraws.
    std::optional<std::pair<std::string, std::uint16_t>> current() {
        std::lock_guard lock(mutex);
        return live;
    }
    std::mutex mutex;
    std::optional<std::pair<std::string, std::uint16_t>> live;
    // Goes up with each advertise() and is not lowered by withdraw(). A 0 therefore proves that
    // nothing was published at any time, while an empty live entry may also mean withdrawn.
    int published = 0;
};

class QuorvelNetworkingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The old instance goes before the preferences change, so it cannot react to them.
        // Removing the stored identity makes each test begin like a new install.
        QuorvelNetworking::resetForTesting();
        defaults().removeObject(QuorvelNetworking::kLocalPeerIDKey);
        defaults().set(QuorvelNetworking::kAllowNetworkSearchesKey, false);
    }
    void TearDown() override {
        QuorvelNetworking::resetForTesting();
        // The route maps are static and reached without an instance, so they are emptied
        // separately; the first test counts their entries.
        NetworkRequestChannel::routeMaps().clear();
    }
    static platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

    // Port 0 lets the system choose a free port, which tests read back from port(). A fixed port
    // is passed only where a test wants it to be taken already.
    QuorvelNetworking::Options options(std::uint16_t port = 0) {
        QuorvelNetworking::Options result;
        result.server.bindAddress = "127.0.0.1";
        result.server.port = port;
        result.advertiser = advertiser;
        auto keys = std::make_shared<platform::net::PskKeys>();
        // Only the one test identity has a key; for any other the lookup gives nothing, and there
        // is no key to complete a handshake with.
        keys->setDeviceKeyLookup([](const std::string& identity) -> std::optional<platform::net::Bytes> {
            if (identity != kDeviceIdentity) return std::nullopt;
            return deviceKey();
        });
        result.keys = keys;
        // Retries start after 0.01 s and wait at most 0.05 s, so tests that depend on a retry, or
        // on its absence, stay short.
        result.firstRetryDelay = platform::Seconds(0.01);
        result.maxRetryDelay = platform::Seconds(0.05);
        return result;
    }
    static void switchNetworkSearches(bool on) {
        // The value is written before the notification goes out, so whoever reacts to it already
        // reads the new setting.
        defaults().set(QuorvelNetworking::kAllowNetworkSearchesKey, on);
        platform::NotificationCenter::defaultCenter().post(QuorvelNetworking::kOnOffPreferenceDidChange);
    }
    std::unique_ptr<Client> connect(std::uint16_t port) {
        auto client = std::make_unique<Client>(port, platform::net::ClientKey{kDeviceIdentity, deviceKey()});
        // Only the client's side is known to be connected here. The service may list the channel a
        // little later, so callers wait for incomingConnections() themselves.
        EXPECT_TRUE(runMainUntil([&] { return client->recorder->is(State::connected); }));
        return client;
    }

    std::shared_ptr<RecordingAdvertiser> advertiser = std::make_shared<RecordingAdvertiser>();
};

TEST_F(QuorvelNetworkingTest, StartsOffWithRoutesInstalledAndFollowsTheSwitchWithOneAdvertisement) {
    QuorvelNetworking::startup(options());
    auto networking = QuorvelNetworking::shared();
    ASSERT_TRUE(networking);
    EXPECT_FALSE(networking->isAdvertising());
    EXPECT_FALSE(advertiser->current());
    auto& routes = NetworkRequestChannel::routeMaps();
    EXPECT_EQ(routes.size(), kRemoteSearchRoutes.size());
    for (const char* name : kRemoteSearchRoutes) EXPECT_EQ(routes.count(name), 1u) << name;

    switchNetworkSearches(true);
    // Nothing runs the main loop between the post and this check, so the switch has to take effect
    // within the notification itself.
    ASSERT_TRUE(networking->isAdvertising());
    const auto first = networking->port();
    EXPECT_NE(first, 0);
    EXPECT_EQ(advertiser->current(), std::make_pair(networking->localPeerID().displayName, first));
    // Advertising again replaces the listener: the old port is closed, one entry lives.
    networking->advertiseMe();
    ASSERT_NE(networking->port(), 0);
    EXPECT_EQ(advertiser->current(), std::make_pair(networking->localPeerID().displayName, networking->port()));
    {
        // The old listener is closed on the networking thread, in order.
        std::atomic<bool> closed{false};
        // Work on this queue runs in order, so once the marker has run, the closing queued before
        // it is done and the probe cannot come too early.
        platform::net::NetworkQueue::shared().post([&] { closed = true; });
        ASSERT_TRUE(runMainUntil([&] { return closed.load(); }));
        boost::asio::io_context context;
        boost::asio::ip::tcp::socket probe(context);
        boost::system::error_code error;
        probe.connect({boost::asio::ip::make_address("127.0.0.1"), first}, error);
        // With port 0 the system may give the new listener the same number again. The probe would
        // then reach the live listener, so its result counts only when the ports differ.
        if (first != networking->port()) {
            EXPECT_TRUE(error) << "the replaced listener still accepts";
        }
    }
    switchNetworkSearches(false);
    EXPECT_FALSE(networking->isAdvertising());
    EXPECT_FALSE(advertiser->current());
    // startup() runs once.
    QuorvelNetworking::startup(options());
    EXPECT_EQ(QuorvelNetworking::shared(), networking);
}

// The keychain in a temporary file, so the user's keyring is never reached.
class PairingKeyTest : public QuorvelNetworkingTest {
protected:
    void SetUp() override {
        QuorvelNetworkingTest::SetUp();
        // The store is replaced before a test body can start the service, so the first key the
        // service makes is already written to the temporary file.
        platform::keychain::SecretStore::setShared(std::make_shared<platform::keychain::FileSecretStore>(storeFile()));
        KeychainService::setOutput([](const std::string&) {});
    }
    void TearDown() override {
        // The service is dropped while the temporary store is still set, so nothing it does on the
        // way out meets another store.
        QuorvelNetworkingTest::TearDown();
        KeychainService::setOutput(nullptr);
        platform::keychain::SecretStore::setShared(nullptr);
    }
    std::filesystem::path storeFile() const { return folder.path() / "Keys.json"; }
    QuorvelNetworking::Options withOwnKeys() {
        auto result = options();
        // Without given keys the service has to use the pairing key from the keychain. The fixed
        // lookup in options() would bypass that.
        result.keys = nullptr;
        return result;
    }
    // Whether a device holding `pairing` completes a pairing handshake.
    bool pairs(std::uint16_t port, const std::pair<std::string, platform::net::Bytes>& pairing) {
        Client client(port, {pairing.first, pairing.second});
        // Waiting for either outcome lets a refused handshake return as soon as it ends. Running
        // out of time also counts as not paired, since only the connected state gives true.
        runMainUntil([&] { return client.recorder->is(State::connected) || client.recorder->ended(); });
        return client.recorder->is(State::connected);
    }
    quorvel::testing::TemporaryDirectory folder;
};

// A new install has no pairing key: switching network searches on makes one,
// kept in the keychain (a file only its owner reads here), that a device can
// pair with; the next launch keeps it, and a renewal replaces it at once.
TEST_F(PairingKeyTest, NetworkSearchesMakeAKeyOnFirstUseThatADevicePairsWith) {
    ASSERT_FALSE(configuredPairingKey());
    QuorvelNetworking::startup(withOwnKeys());
    EXPECT_FALSE(configuredPairingKey()) << "made before network searches were switched on";
    switchNetworkSearches(true);
    auto networking = QuorvelNetworking::shared();
    ASSERT_TRUE(runMainUntil([&] { return networking->port() != 0; }));
    const auto made = configuredPairingKey();
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->first.starts_with(QuorvelNetworking::kPairingIdentityPrefix)) << made->first;
    EXPECT_EQ(made->first.size(), std::string(QuorvelNetworking::kPairingIdentityPrefix).size() + 8);
    EXPECT_EQ(made->second.size(), platform::net::kPskKeyBytes);
    // A buffer that was sized but never filled would pass the length check, so all zeros is ruled
    // out as well.
    EXPECT_NE(made->second, platform::net::Bytes(platform::net::kPskKeyBytes, 0));
    struct stat status {};
    ASSERT_EQ(::stat(storeFile().c_str(), &status), 0);
    // The mask drops the file type bits from st_mode and leaves the permissions: 0600 is read and
    // write for the owner and nothing for others.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_TRUE(pairs(networking->port(), *made));

    // The next launch reads the same key.
    QuorvelNetworking::resetForTesting();
    QuorvelNetworking::startup(withOwnKeys());
    networking = QuorvelNetworking::shared();
    ASSERT_TRUE(runMainUntil([&] { return networking->port() != 0; }));
    EXPECT_EQ(configuredPairingKey(), made);
    EXPECT_TRUE(pairs(networking->port(), *made));

    // The service is not restarted after the renewal, so the refused old key and the accepted new
    // one show that the running listener has changed over.
    const auto renewed = networking->renewPairingKey();
    ASSERT_TRUE(renewed);
    EXPECT_NE(renewed->second, made->second);
    EXPECT_EQ(configuredPairingKey(), renewed);
    EXPECT_FALSE(pairs(networking->port(), *made));
    EXPECT_TRUE(pairs(networking->port(), *renewed));
}

TEST_F(PairingKeyTest, OnlyAWellFormedItemIsAPairingKey) {
    const std::string key = platform::base64Encode(platform::Data(platform::net::kPskKeyBytes, 7));
    const std::string shortKey = platform::base64Encode(platform::Data(16, 7));
    struct Case {
        std::string stored;
        bool valid;
    };
    // The last colon separates identity and key, as Base64 text has no colon: "id:with:colons:"
    // plus the key has the identity "id:with:colons". An empty identity, text that does not decode
    // and a key of 16 bytes are all refused.
    const std::vector<Case> cases = {
        {"Quorvel-0A1B2C3D:" + key, true}, {"id:with:colons:" + key, true}, {"nocolon", false},
        {":" + key, false},                {"id:not base64!", false},       {"id:" + shortKey, false},
        {"id:", false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(KeychainService::replacePassword(QuorvelNetworking::kPairingKeyService,
                                                     QuorvelNetworking::kPairingKeyAccount, c.stored));
        // Starts at the value the check must not find, so a call that leaves the flag untouched
        // fails the test. The removed item at the end starts at false for the same reason.
        bool missing = true;
        const auto read = configuredPairingKey(&missing);
        EXPECT_EQ(read.has_value(), c.valid) << c.stored;
        EXPECT_FALSE(missing) << "a malformed item is there, not missing: " << c.stored;
        if (read) {
            // Writing the pair out again must give the stored text, which also shows that colons
            // inside the identity were kept.
            EXPECT_EQ(pairingKeyText(*read), c.stored);
        }
    }
    KeychainService::removePassword(QuorvelNetworking::kPairingKeyService, QuorvelNetworking::kPairingKeyAccount);
    bool missing = false;
    EXPECT_FALSE(configuredPairingKey(&missing));
    EXPECT_TRUE(missing);
}

TEST_F(QuorvelNetworkingTest, KeepsItsIdentityAcrossLaunchesAndReplacesAnUnreadableOne) {
    // Building the object directly, without startup(), gives several launches in one test; what
    // they share is the stored preference.
    const auto first = std::make_shared<QuorvelNetworking>(options())->localPeerID();
    EXPECT_FALSE(first.displayName.empty());
    EXPECT_EQ(std::make_shared<QuorvelNetworking>(options())->localPeerID().uuid, first.uuid);
    // This is sound JSON with a uuid but no display name, so it parses and still does not make a
    // complete identity.
    const std::string broken = R"({"uuid":"only"})";
    defaults().set(QuorvelNetworking::kLocalPeerIDKey, platform::Data(broken.begin(), broken.end()));
    const auto fresh = std::make_shared<QuorvelNetworking>(options())->localPeerID();
    EXPECT_NE(fresh.uuid, first.uuid);
    // The replacement has to be saved too, or each launch would appear under another identity.
    EXPECT_EQ(std::make_shared<QuorvelNetworking>(options())->localPeerID().uuid, fresh.uuid);
}

TEST_F(QuorvelNetworkingTest, AListenerFailureIsLoggedShownAndRetriedUntilItListens) {
    // Another program holds the port.
    boost::asio::io_context context;
    // The system picks a free port and this acceptor keeps it, so the service is certain to find
    // it taken.
    auto blocker = std::make_unique<boost::asio::ip::tcp::acceptor>(
        context, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    const auto port = blocker->local_endpoint().port();
    LogCapture log;
    int statusPosts = 0;
    // Declared after the counter its callback writes to, so at the end of the test the
    // registration goes first.
    platform::ObserverRegistration observer(
        platform::NotificationCenter::defaultCenter(),
        platform::NotificationCenter::defaultCenter().addObserver(QuorvelNetworking::kStatusDidChangeNotification,
                                                                  nullptr, nullptr,
                                                                  [&](const platform::Notification&) { ++statusPosts; }));
    // The preference is on before startup(), so the service tries to listen by itself and no
    // notification is needed.
    defaults().set(QuorvelNetworking::kAllowNetworkSearchesKey, true);
    QuorvelNetworking::startup(options(port));
    auto networking = QuorvelNetworking::shared();
    ASSERT_TRUE(runMainUntil([&] { return networking->listenerFailure().has_value(); }));
    EXPECT_TRUE(log.contains("Network searches: the listener failed"));
    EXPECT_EQ(networking->port(), 0);
    EXPECT_FALSE(advertiser->current());
    // It keeps trying; once the port is free it listens and the pane's text goes.
    EXPECT_EQ(statusPosts, 1);
    blocker.reset();
    ASSERT_TRUE(runMainUntil([&] { return networking->port() == port; }));
    EXPECT_FALSE(networking->listenerFailure().has_value());
    EXPECT_EQ(advertiser->current(), std::make_pair(networking->localPeerID().displayName, port));
    EXPECT_GE(statusPosts, 2);
}

TEST_F(QuorvelNetworkingTest, SwitchingOffStopsTheRetries) {
    boost::asio::io_context context;
    auto blocker = std::make_unique<boost::asio::ip::tcp::acceptor>(
        context, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    defaults().set(QuorvelNetworking::kAllowNetworkSearchesKey, true);
    QuorvelNetworking::startup(options(blocker->local_endpoint().port()));
    auto networking = QuorvelNetworking::shared();
    ASSERT_TRUE(runMainUntil([&] { return networking->listenerFailure().has_value(); }));
    switchNetworkSearches(false);
    EXPECT_FALSE(networking->listenerFailure().has_value());
    // The port is freed on purpose: a retry that still ran would now succeed and publish, so a
    // count of 0 shows that none did.
    blocker.reset();
    // A retry already queued finds the switch off and does nothing.
    runMainUntil([] { return false; }, std::chrono::milliseconds(200));
    // The loop ran for 200 ms, four times the longest retry delay of 50 ms, so a queued retry has
    // had time to come due.
    EXPECT_FALSE(networking->isAdvertising());
    EXPECT_EQ(advertiser->published, 0);
}

TEST_F(QuorvelNetworkingTest, AcceptedChannelsAreKeptUntilTheyEndOrAreAllDisconnected) {
    defaults().set(QuorvelNetworking::kAllowNetworkSearchesKey, true);
    QuorvelNetworking::startup(options());
    auto networking = QuorvelNetworking::shared();
    ASSERT_NE(networking->port(), 0);
    auto first = connect(networking->port());
    auto second = connect(networking->port());
    ASSERT_TRUE(runMainUntil([&] { return networking->incomingConnections().size() == 2; }));

    // Switching off ends new connections, not the ones already accepted.
    switchNetworkSearches(false);
    EXPECT_EQ(networking->incomingConnections().size(), 2u);
    EXPECT_TRUE(first->recorder->is(State::connected));

    // A channel that ends is taken off the list.
    first->connection->disconnect();
    ASSERT_TRUE(runMainUntil([&] { return networking->incomingConnections().size() == 1; }));

    // Kept as a bare pointer because the list is about to let go of the channel; the test never
    // reads through it and only hands it back below.
    const auto* remaining = networking->incomingConnections().front().get();
    networking->disconnectAllActiveConnections();
    // The list is empty as soon as the call returns, while the client learns of the end later and
    // has to be waited for.
    EXPECT_TRUE(networking->incomingConnections().empty());
    ASSERT_TRUE(runMainUntil([&] { return second->recorder->ended(); }));
    // The channel has already left the list, so removing it again must change nothing.
    networking->removeIncomingConnection(remaining);
    EXPECT_TRUE(networking->incomingConnections().empty());
}

}  // namespace
}  // namespace corvix
