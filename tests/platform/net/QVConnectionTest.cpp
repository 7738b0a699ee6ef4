/*
 * Runs real sessions over loopback TCP, TLS with pre-shared keys and WebSocket, and checks what
 * both ends report: states, messages, roles, log lines and connection counts. A test builds a
 * listener, dials it with the transport's own client or a bare peer, then pumps the main queue
 * until the recorders show the expected outcome. Delegate callbacks arrive on that queue, so a
 * result is read after a wait rather than straight after the call that causes it. The bare peer
 * sends frames or stops halfway where the client would not. The last two tests check key
 * derivation, key lookup and the peer's JSON form without a network.
 */
#include "tests/platform/net/NetTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace platform::net::testing {
namespace {

using quorvel::testing::runMainUntil;
using State = QVSessionState;

TEST(QVConnectionTest, DeviceKeyConnectsBothSidesAndTellsWhichIdentityKeyedIt) {
    ServerFixture fixture;
    Client client(fixture.server->port(), {kDeviceIdentity, deviceKey()});
    // The reference points into the acceptor's vector, so a later accept may invalidate it. It
    // holds here because this test opens a single connection.
    auto& accepted = fixture.waitForAccepted();
    ASSERT_TRUE(runMainUntil([&] { return client.recorder->is(State::connected) && accepted.recorder->is(State::connected); }));

    // The whole list is compared, not just the last state, so a repeated or skipped callback fails
    // the test as well.
    EXPECT_EQ(client.recorder->states, (std::vector<State>{State::connecting, State::connected}));
    EXPECT_EQ(accepted.recorder->states, (std::vector<State>{State::connecting, State::connected}));
    EXPECT_EQ(accepted.connection->keyIdentity(), kDeviceIdentity);
    EXPECT_EQ(accepted.connection->keyRole(), KeyRole::device);
    // Forward secrecy whenever the peer allows it.
    EXPECT_EQ(accepted.connection->cipherSuite(), "ECDHE-PSK-CHACHA20-POLY1305");
    EXPECT_EQ(client.connection->cipherSuite(), "ECDHE-PSK-CHACHA20-POLY1305");
    ASSERT_TRUE(accepted.connection->remotePeer().has_value());
    EXPECT_EQ(accepted.connection->remotePeer()->displayName, "Test Phone");
    EXPECT_EQ(client.connection->remotePeer()->displayName, "Test Computer");
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. The port after the colon is left out of the comparison.
    EXPECT_EQ(accepted.connection->endpointDescription().rfind("127.0.0.1:", 0), 0u);

    // To the transport this JSON is plain payload. It must arrive byte for byte, just as "reply"
    // does, which is not JSON at all.
    client.connection->send(bytes(R"({"ROUTE":"StopRequest","ID":"7"})"));
    accepted.connection->send(bytes("reply"));
    ASSERT_TRUE(runMainUntil([&] { return !accepted.recorder->messages.empty() && !client.recorder->messages.empty(); }));
    EXPECT_EQ(accepted.recorder->messages, std::vector<std::string>{R"({"ROUTE":"StopRequest","ID":"7"})"});
    EXPECT_EQ(client.recorder->messages, std::vector<std::string>{"reply"});

    // Ending one side ends the other; each hears notConnected once.
    client.connection->disconnect();
    ASSERT_TRUE(runMainUntil([&] { return client.recorder->ended() && accepted.recorder->ended(); }));
    EXPECT_EQ(accepted.recorder->states.back(), State::notConnected);
    // There is no wait here: by the time both recorders have heard the end, the server must
    // already have given the session slot back.
    EXPECT_EQ(fixture.server->activeConnections(), 0u);
}

TEST(QVConnectionTest, PairingKeyOpensAPairingSession) {
    ServerFixture fixture;
    Client client(fixture.server->port(), {kPairingIdentity, pairingKey()});
    auto& accepted = fixture.waitForAccepted();
    ASSERT_TRUE(runMainUntil([&] { return accepted.recorder->is(State::connected); }));
    // The role follows from which key answered the handshake, so code that handles the session can
    // tell a pairing peer from a paired device.
    EXPECT_EQ(accepted.connection->keyRole(), KeyRole::pairing);
    EXPECT_EQ(accepted.connection->keyIdentity(), kPairingIdentity);
}

// Every peer without the right key, or without TLS 1.2 and one of the two
// suites, is accepted and handed over, and then ends notConnected without ever
// being connected.
TEST(QVConnectionTest, PeersWithoutTheKeyOrTheProtocolEndNotConnected) {
    struct Case {
        const char* what;
        ClientKey key;
        ClientTlsOptions tls;
    };
    ClientTlsOptions tls13;
    // Both bounds are set. With the minimum left lower, the client could settle on TLS 1.2 and
    // connect after all.
    tls13.minVersion = tls13.maxVersion = 0x0304;
    ClientTlsOptions otherSuite;
    otherSuite.cipherList = "PSK-AES256-GCM-SHA384";
    ClientTlsOptions plainSuite;
    plainSuite.cipherList = "PSK-AES128-GCM-SHA256";  // still one of ours: must connect
    Bytes wrongKey = deviceKey();
    // Flipping one bit keeps the length right, so the refusal has to come from the key's value and
    // not from a length check.
    wrongKey[0] ^= 1;
    // The cases differ from a good connection in one respect apiece. The unknown identity, for
    // example, carries the correct device key, so only the failed lookup can refuse it.
    const std::vector<Case> refused = {
        {"wrong key", {kDeviceIdentity, wrongKey}, {}},
        {"unknown identity", {"NOBODY-KNOWS-ME", deviceKey()}, {}},
        {"TLS 1.3", {kDeviceIdentity, deviceKey()}, tls13},
        {"another suite", {kDeviceIdentity, deviceKey()}, otherSuite},
    };
    for (const auto& testCase : refused) {
        SCOPED_TRACE(testCase.what);
        ServerFixture fixture;
        Client client(fixture.server->port(), testCase.key, testCase.tls);
        auto& accepted = fixture.waitForAccepted();
        ASSERT_TRUE(runMainUntil([&] { return accepted.recorder->ended() && client.recorder->ended(); }));
        EXPECT_FALSE(accepted.recorder->everConnected());
        EXPECT_FALSE(client.recorder->everConnected());
        EXPECT_TRUE(accepted.recorder->messages.empty());
    }
    // The counterpart to the refusals: a client restricted to a single suite still connects when
    // that suite is accepted. This shows that "another suite" fails because of the suite itself,
    // not because the list was narrowed.
    ServerFixture fixture;
    Client client(fixture.server->port(), {kDeviceIdentity, deviceKey()}, plainSuite);
    ASSERT_TRUE(runMainUntil([&] { return client.recorder->is(State::connected); }));
    EXPECT_EQ(client.connection->cipherSuite(), "PSK-AES128-GCM-SHA256");
}

TEST(QVConnectionTest, AnUnknownIdentityIsLoggedWithoutNamingIt) {
    // Declared before the fixture, so it is destroyed after it and still collects lines logged
    // while the server shuts down. The other tests that read the log keep the same order.
    LogCapture log;
    ServerFixture fixture;
    Client client(fixture.server->port(), {"SECRET-DEVICE-NAME", deviceKey()});
    auto& accepted = fixture.waitForAccepted();
    ASSERT_TRUE(runMainUntil([&] { return accepted.recorder->ended(); }));
    EXPECT_TRUE(log.contains("key identity this computer does not know"));
    EXPECT_FALSE(log.contains("SECRET-DEVICE-NAME"));
}

TEST(QVConnectionTest, WithoutAPairingKeyNoPairingHandshakeIsAccepted) {
    ServerFixture fixture;
    // The listener is already running and shares this key store, so the change must take effect at
    // the next handshake without a restart.
    fixture.keys->clearPairingKey();
    Client pairing(fixture.server->port(), {kPairingIdentity, pairingKey()});
    auto& refused = fixture.waitForAccepted();
    ASSERT_TRUE(runMainUntil([&] { return refused.recorder->ended(); }));
    EXPECT_FALSE(refused.recorder->everConnected());
    // Clearing the pairing key must leave device keys alone, so a paired device still gets in
    // through the same listener.
    Client device(fixture.server->port(), {kDeviceIdentity, deviceKey()});
    ASSERT_TRUE(runMainUntil([&] { return device.recorder->is(State::connected); }));
}

// The session is connected once both hellos are through, whichever comes first.
TEST(QVConnectionTest, BothHelloOrdersConnect) {
    for (bool peerSpeaksFirst : {true, false}) {
        SCOPED_TRACE(peerSpeaksFirst ? "peer's hello first" : "server's hello first");
        ServerFixture fixture;
        RawPeer peer(fixture.server->port(), {kDeviceIdentity, deviceKey()});
        ASSERT_TRUE(peer.connect());
        if (peerSpeaksFirst) {
            ASSERT_TRUE(peer.sendHello());
        }
        // This read blocks the test thread and nothing pumps the main queue meanwhile, so the
        // server's hello has to reach the peer without help from that queue.
        auto hello = peer.read();
        ASSERT_TRUE(hello && hello->text);
        EXPECT_NE(text(hello->bytes).find(R"("kind":"hello")"), std::string::npos);
        EXPECT_NE(text(hello->bytes).find("Test Computer"), std::string::npos);
        auto& accepted = fixture.waitForAccepted();
        if (!peerSpeaksFirst) {
            // Only the server has spoken: not connected until the peer's hello.
            // (With the peer first, both hellos may already be through here.)
            EXPECT_FALSE(accepted.recorder->everConnected());
            ASSERT_TRUE(peer.sendHello());
        }
        ASSERT_TRUE(runMainUntil([&] { return accepted.recorder->is(State::connected); }));
        EXPECT_EQ(accepted.connection->remotePeer()->uuid, "RAW");
    }
}

TEST(QVConnectionTest, TagsPickTheReceiverAndEmptyFramesReachNobody) {
    ServerFixture fixture;
    RawPeer peer(fixture.server->port(), {kDeviceIdentity, deviceKey()});
    ASSERT_TRUE(peer.connect());
    ASSERT_TRUE(peer.sendHello());
    auto& accepted = fixture.waitForAccepted();
    ASSERT_TRUE(runMainUntil([&] { return accepted.recorder->is(State::connected); }));

    ASSERT_TRUE(peer.sendBinary({}));                         // empty: nobody
    ASSERT_TRUE(peer.sendBinary({0}));                        // tag 0 alone: an empty message
    ASSERT_TRUE(peer.sendBinary({1, 'c', 'h'}));              // a chunk with no resource: ignored
    ASSERT_TRUE(peer.sendBinary({7, 's', 'e', 'v', 'e', 'n'}));  // any other tag: a message
    ASSERT_TRUE(peer.sendText(R"({"kind":"somethingElse"})"));  // unknown kind: dropped
    ASSERT_TRUE(peer.sendText(R"({"kind":"hello"})"));          // hello without peer: dropped
    ASSERT_TRUE(peer.sendBinary({0, 'e', 'n', 'd'}));
    // The "end" message is a marker. Frames of one connection are handled in order, so once it has
    // arrived the dropped ones have been dealt with too. Had the empty frame been delivered, the
    // list would begin with two empty strings and the comparison would fail.
    ASSERT_TRUE(runMainUntil([&] { return accepted.recorder->messages.size() >= 3; }));
    EXPECT_EQ(accepted.recorder->messages, (std::vector<std::string>{"", "seven", "end"}));
    EXPECT_TRUE(accepted.recorder->is(State::connected));
    // The hello without a peer came after a valid one, and must not wipe or replace the identity
    // already stored.
    EXPECT_EQ(accepted.connection->remotePeer()->uuid, "RAW");
}

TEST(QVConnectionTest, AHelloThatNeverComesEndsTheConnectionAtTheDeadline) {
    TransportLimits limits;
    // The same limit covers both passes: a peer that finishes its handshakes but sends no usable
    // hello, and one that opens TCP and never begins TLS. It is short so that the test need not
    // wait long.
    limits.helloDeadline = Seconds(0.3);
    for (bool completeHandshakes : {true, false}) {
        SCOPED_TRACE(completeHandshakes ? "silent after the handshakes" : "silent after TCP");
        LogCapture log;
        ServerFixture fixture(limits);
        RawPeer peer(fixture.server->port(), {kDeviceIdentity, deviceKey()});
        ASSERT_TRUE(completeHandshakes ? peer.connect() : peer.connectTcpOnly());
        if (completeHandshakes) {
            // A hello whose peer is null does not count as one, so sending it must not stop the
            // deadline.
            ASSERT_TRUE(peer.sendText(R"({"kind":"hello","peer":null})"));
        }
        auto& accepted = fixture.waitForAccepted();
        ASSERT_TRUE(runMainUntil([&] { return accepted.recorder->ended(); }));
        EXPECT_FALSE(accepted.recorder->everConnected());
        EXPECT_TRUE(log.contains("did not complete its hello in time"));
        ASSERT_TRUE(runMainUntil([&] { return fixture.server->activeConnections() == 0; }));
    }
}

TEST(QVConnectionTest, BreachesOfTheBoundsCloseTheConnection) {
    TransportLimits limits;
    limits.maxMessageBytes = 8192;
    struct Case {
        const char* what;
        std::function<bool(RawPeer&)> send;
        const char* logged;
    };
    // Sizes are chosen so that the intended bound is the one that trips. The control text is 5000
    // spaces plus 12 characters, 5012 in all: over 4096 but under the 8192 set above. The binary
    // message has 9000 bytes and begins with tag 0, so it counts as an ordinary message.
    const std::vector<Case> cases = {
        {"long control message", [](RawPeer& p) { return p.sendText(std::string(5000, ' ') + R"({"kind":"x"})"); },
         "control message longer than 4096"},
        {"long message", [](RawPeer& p) { return p.sendBinary(Bytes(9000, 0)); }, "message longer than 8192"},
        {"long identity",
         [](RawPeer& p) {
             // This is a second hello, sent once the session is connected, so the identity bound
             // must hold for later hellos too. The 300 characters exceed 256 while the whole text
             // stays far below 4096.
             return p.sendText(R"({"kind":"hello","peer":{"uuid":")" + std::string(300, 'u') +
                               R"(","displayName":"x"}})");
         },
         "peer identity longer than 256"},
        {"a file to a server", [](RawPeer& p) { return p.sendText(R"({"kind":"resourceBegin","name":"x","size":3})"); },
         "sent a file, which this side does not accept"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        LogCapture log;
        ServerFixture fixture(limits);
        RawPeer peer(fixture.server->port(), {kDeviceIdentity, deviceKey()});
        ASSERT_TRUE(peer.connect());
        ASSERT_TRUE(peer.sendHello());
        auto& accepted = fixture.waitForAccepted();
        ASSERT_TRUE(runMainUntil([&] { return accepted.recorder->is(State::connected); }));
        // The result is ignored because the server may close while a long frame is still being
        // written, which makes the write fail. What counts is the server's side.
        testCase.send(peer);
        ASSERT_TRUE(runMainUntil([&] { return accepted.recorder->ended(); }));
        EXPECT_TRUE(log.contains(testCase.logged)) << (log.lines().empty() ? "" : log.lines().back());
        // One breach makes one line; closing the connection must not add a second.
        EXPECT_EQ(log.lines().size(), 1u);
        // The peer sees the end too.
        while (peer.read()) {
        }
    }
}

TEST(QVConnectionTest, SessionsBeyondTheLimitAreRefused) {
    LogCapture log;
    ServerFixture fixture(TransportLimits{}, 1);
    Client first(fixture.server->port(), {kDeviceIdentity, deviceKey()});
    // The first session must hold the only slot before the second dials, or either of them could
    // win it.
    ASSERT_TRUE(runMainUntil([&] { return first.recorder->is(State::connected); }));
    Client second(fixture.server->port(), {kDeviceIdentity, deviceKey()});
    ASSERT_TRUE(runMainUntil([&] { return second.recorder->ended(); }));
    // The surplus connection is still handed to the delegate and then ends, so a delegate must
    // expect accepted connections that never become connected.
    ASSERT_EQ(fixture.acceptor->accepted.size(), 2u);
    ASSERT_TRUE(runMainUntil([&] { return fixture.acceptor->accepted[1].recorder->ended(); }));
    EXPECT_FALSE(fixture.acceptor->accepted[1].recorder->everConnected());
    EXPECT_EQ(fixture.server->activeConnections(), 1u);
    EXPECT_TRUE(log.contains("refusing another"));
    // A slot is given back when a session ends.
    first.connection->disconnect();
    ASSERT_TRUE(runMainUntil([&] { return fixture.server->activeConnections() == 0; }));
    Client third(fixture.server->port(), {kDeviceIdentity, deviceKey()});
    ASSERT_TRUE(runMainUntil([&] { return third.recorder->is(State::connected); }));
}

// Connections that never begin their handshake hold no session slot, and only a
// few handshake places per address: forty of them from one host do not keep a
// paired device on another out, and their refusals make one log line. From many
// hosts, the oldest handshakes are cut short for newcomers; every place comes
// back when its connection ends.
TEST(QVConnectionTest, BareConnectionsCannotLockOutAPairedDevice) {
    LogCapture log;
    ServerFixture fixture;
    std::vector<std::unique_ptr<RawPeer>> bare;
    // The peers are kept in the vector because destroying one closes its socket and would free its
    // place. An empty key will do, as no handshake begins. A failed ASSERT_TRUE leaves just this
    // lambda, not the test.
    auto openBare = [&](const std::string& from, int count) {
        for (int i = 0; i < count; ++i) {
            bare.push_back(std::make_unique<RawPeer>(fixture.server->port(), ClientKey{}));
            bare.back()->comeFrom(from);
            ASSERT_TRUE(bare.back()->connectTcpOnly());
        }
    };
    std::vector<std::unique_ptr<RawPeer>> devices;  // kept connected to the end
    // The new device is stored before the count is compared, so the expected number of sessions
    // includes it: 1 on the first call, 2 on the second. Earlier devices must therefore still be
    // connected.
    auto pairedDeviceConnects = [&](const std::string& from) {
        devices.push_back(std::make_unique<RawPeer>(fixture.server->port(), ClientKey{kDeviceIdentity, deviceKey()}));
        auto& device = *devices.back();
        // The source address is bound while connecting, so it has to be set first.
        device.comeFrom(from);
        return device.connect() && device.read().has_value() && device.sendHello() &&
               runMainUntil([&] { return fixture.server->activeConnections() == devices.size(); });
    };
    openBare("127.0.0.1", 40);
    ASSERT_TRUE(runMainUntil([&] { return log.contains("have not finished their handshake"); }));
    // Of the forty, four hold places and 36 are refused. None of them counts as a session.
    EXPECT_EQ(fixture.server->handshakingConnections(), 4u);
    EXPECT_EQ(fixture.server->activeConnections(), 0u);
    EXPECT_TRUE(pairedDeviceConnects("127.0.0.2"));
    std::size_t refusals = 0;
    for (const auto& line : log.lines()) refusals += line.find("refusing another") != std::string::npos;
    EXPECT_EQ(refusals, 1u);

    // Sixteen more hosts, four each, fill every place; the oldest make way.
    for (int host = 3; host < 19; ++host) openBare("127.0.0." + std::to_string(host), 4);
    // Sixteen hosts with four connections make 64, on top of the four still held from 127.0.0.1.
    // That is 68 for 64 places, so the oldest give way, and the device below arrives as one more
    // newcomer.
    ASSERT_TRUE(runMainUntil([&] { return fixture.server->handshakingConnections() == 64; }));
    EXPECT_TRUE(pairedDeviceConnects("127.0.0.200"));
    // The first device finished its handshake long ago, so making room among unfinished ones must
    // not have touched it.
    EXPECT_EQ(fixture.server->activeConnections(), 2u);

    for (auto& peer : bare) peer->close();
    ASSERT_TRUE(runMainUntil([&] { return fixture.server->handshakingConnections() == 0; }));
}

TEST(QVConnectionTest, StartTwiceAndDisconnectBeforeStartChangeNothing) {
    ServerFixture fixture;
    Client client(fixture.server->port(), {kDeviceIdentity, deviceKey()});
    auto& accepted = fixture.waitForAccepted();
    // The acceptor has already started this connection, so this is the second start. A second
    // "connecting" in the list below would show that it was not ignored.
    accepted.connection->start();
    ASSERT_TRUE(runMainUntil([&] { return accepted.recorder->is(State::connected); }));
    EXPECT_EQ(accepted.recorder->states, (std::vector<State>{State::connecting, State::connected}));

    auto idle = QVConnection::dialling({"127.0.0.1", fixture.server->port()}, QVPeerID::withDisplayName("idle"),
                                       {kDeviceIdentity, deviceKey()}, TransportTls::client(), {});
    auto recorder = std::make_shared<Recorder>();
    idle->setDelegate(recorder);
    idle->disconnect();
    // A message after the disconnect marks the end of what it could have caused.
    client.connection->send(bytes("marker"));
    ASSERT_TRUE(runMainUntil([&] { return !accepted.recorder->messages.empty(); }));
    EXPECT_TRUE(recorder->states.empty());
}

TEST(QVConnectionTest, ListenerRestartsLeaveOneListenerAndStopIsHarmless) {
    ServerFixture fixture;
    const auto firstPort = fixture.server->port();
    fixture.server->startListening();
    const auto secondPort = fixture.server->port();
    ASSERT_NE(secondPort, 0);
    Client client(secondPort, {kDeviceIdentity, deviceKey()});
    ASSERT_TRUE(runMainUntil([&] { return client.recorder->is(State::connected); }));
    // The system may hand out the same port again, in which case the old number leads to the new
    // listener and there is nothing to check.
    if (firstPort != secondPort) {
        Client stale(firstPort, {kDeviceIdentity, deviceKey()});
        ASSERT_TRUE(runMainUntil([&] { return stale.recorder->ended(); }));
    }
    fixture.server->stopListening();
    // The second stop finds nothing to close, and the fixture's destructor adds a third, so
    // stopping has to be repeatable.
    fixture.server->stopListening();
    EXPECT_EQ(fixture.server->port(), 0);
    // The accepted session goes on after the listener has stopped.
    auto& accepted = fixture.waitForAccepted();
    client.connection->send(bytes("still here"));
    ASSERT_TRUE(runMainUntil([&] { return !accepted.recorder->messages.empty(); }));
}

TEST(QVConnectionTest, AConnectionWithoutADelegateIsClosed) {
    ServerFixture fixture;
    // This leaves the fixture's acceptor null, so waitForAccepted(), which reads through it, must
    // not be used here. The outcome is watched from the client instead.
    fixture.acceptor.reset();
    fixture.server->setDelegate(std::weak_ptr<QVServerDelegate>());
    Client client(fixture.server->port(), {kDeviceIdentity, deviceKey()});
    ASSERT_TRUE(runMainUntil([&] { return client.recorder->ended(); }));
    EXPECT_FALSE(client.recorder->everConnected());
}

TEST(SecurityParametersTest, KeysAndNonces) {
    const auto key = deriveDeviceKey(kDeviceToken, kDeviceIdentity);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->size(), kPskKeyBytes);
    // Both ends derive the key on their own from token and identity, so equal input must give
    // equal keys or no handshake could succeed.
    EXPECT_EQ(deriveDeviceKey(kDeviceToken, kDeviceIdentity), key);
    EXPECT_NE(deriveDeviceKey(kDeviceToken, "OTHER-DEVICE"), key);
    EXPECT_NE(deriveDeviceKey("another token", kDeviceIdentity), key);
    EXPECT_FALSE(deriveDeviceKey("", kDeviceIdentity));

    const auto first = generateNonce();
    const auto second = generateNonce();
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);

    PskKeys keys;
    keys.setPairingKey("QVPAIR1", Bytes(31, 1));  // a key of the wrong length leaves pairing off
    EXPECT_FALSE(keys.resolve("QVPAIR1"));
    // This lookup answers whatever identity it is given, so the two refusals below must come from
    // resolve() itself: one identity is a byte too long, the other empty.
    keys.setDeviceKeyLookup([](const std::string&) { return std::optional<Bytes>(Bytes(kPskKeyBytes, 2)); });
    EXPECT_EQ(keys.resolve("ANY")->role, KeyRole::device);
    EXPECT_FALSE(keys.resolve(std::string(kMaxPskIdentityBytes + 1, 'x')));
    EXPECT_FALSE(keys.resolve(""));
}

TEST(QVPeerIDTest, JsonFormAndEquality) {
    const auto peer = QVPeerID::withDisplayName("Desk");
    // The usual text form of a UUID: 32 hexadecimal digits and four hyphens.
    EXPECT_EQ(peer.uuid.size(), 36u);
    EXPECT_EQ(QVPeerID::fromJSONText(peer.toJSONText())->displayName, "Desk");
    // Equality goes by uuid alone, so a peer that changes its display name remains the same peer.
    EXPECT_EQ(QVPeerID(peer.uuid, "Other name"), peer);
    // Parsing yields nothing unless the text is an object with both fields and a string as the
    // name; these lines break one of those conditions apiece.
    EXPECT_FALSE(QVPeerID::fromJSONText(R"({"uuid":"A"})"));
    EXPECT_FALSE(QVPeerID::fromJSONText(R"({"uuid":"A","displayName":3})"));
    EXPECT_FALSE(QVPeerID::fromJSONText("[]"));
}

}  // namespace
}  // namespace platform::net::testing
