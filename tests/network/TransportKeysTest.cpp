/*
 * Runs one server and four clients over the loopback address and checks which key identities get
 * through the handshake. The token goes into the shared secret store first, then the server is
 * built around makeTransportKeys(), and the clients use a key derived from the same token and
 * device ID. The secret store and the keychain output are process-wide, so they are replaced
 * before any keychain call and reset by the last two statements.
 */
#include "Corvix/network/Keychain.h"
#include "Corvix/network/TransportKeys.h"
#include "platform/keychain/SecretStore.h"
#include "tests/platform/net/NetTestSupport.h"

#include <gtest/gtest.h>

namespace corvix {
namespace {

using platform::net::testing::Client;
using quorvel::testing::runMainUntil;
using State = platform::net::QVSessionState;
using platform::net::QVPeerID;

// A paired device connects with the key derived from its token in the keychain;
// once its token is forgotten its handshakes fail.
TEST(TransportKeysTest, PairedDevicesConnectWithTheirOwnKeysUntilForgotten) {
    quorvel::testing::TemporaryDirectory folder;
    platform::keychain::SecretStore::setShared(
        std::make_shared<platform::keychain::FileSecretStore>(folder.path() / "Paired Devices.json"));
    KeychainService::setOutput([](const std::string&) {});
    const std::string device = "A1B2C3D4-0000-4000-8000-000000000001";
    const std::string token = "dG9rZW4tb2YtdGhlLXBhaXJlZC1kZXZpY2UtMTIzNDU=";
    ASSERT_TRUE(KeychainService::replacePassword(KeychainService::kPairedDevicesService, device, token));

    platform::net::ServerOptions options;
    options.bindAddress = "127.0.0.1";
    auto acceptor = std::make_shared<platform::net::testing::Acceptor>();
    auto server = platform::net::QVServer::make(QVPeerID::withDisplayName("Desk"), platform::net::QVServer::kServiceType,
                                                makeTransportKeys(), options);
    server->setDelegate(acceptor);
    server->startListening();
    const auto key = *platform::net::deriveDeviceKey(token, device);
    {
        // The inner block ends the first three clients before the token is removed, so the last
        // client meets a server with no session of theirs left in scope.
        Client paired(server->port(), {device, key});
        ASSERT_TRUE(runMainUntil([&] { return paired.recorder->is(State::connected); }));
        EXPECT_EQ(acceptor->accepted.at(0).connection->keyIdentity(), device);
        // Another device's identity with this device's key gets nowhere.
        Client impostor(server->port(), {"A1B2C3D4-0000-4000-8000-000000000002", key});
        ASSERT_TRUE(runMainUntil([&] { return impostor.recorder->ended(); }));
        // Without a configured pairing key no pairing handshake passes.
        Client pairing(server->port(), {"QVPAIR1", platform::net::Bytes(32, 0)});
        ASSERT_TRUE(runMainUntil([&] { return pairing.recorder->ended(); }));
    }
    ASSERT_TRUE(KeychainService::removeAllPasswords(KeychainService::kPairedDevicesService));
    // Identity and key equal those of the paired client, so the removed token is the only
    // difference. The server was built before the removal, which means a key lookup must not
    // outlive the keychain entry.
    Client forgotten(server->port(), {device, key});
    ASSERT_TRUE(runMainUntil([&] { return forgotten.recorder->ended(); }));
    // Rules out a session that was up for a moment and then ended.
    EXPECT_FALSE(forgotten.recorder->everConnected());
    server->stopListening();
    KeychainService::setOutput(nullptr);
    platform::keychain::SecretStore::setShared(nullptr);
}

}  // namespace
}  // namespace corvix
