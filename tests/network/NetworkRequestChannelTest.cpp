/*
 * Drives request channels over real loopback connections and checks routing, replies, error
 * alerts, file transfers and the limits of a pairing key. Handlers are put into a shared route
 * map, a client sends JSON messages with a ROUTE and an ID, and the server side, wrapped in a
 * channel by ChannelAcceptor, looks up the handler and sends back its reply. Results arrive
 * through callbacks, so the tests run the main loop until the expected state is reached and only
 * then compare. The last test decodes and encodes the message envelopes without a connection.
 */
#include "Corvix/network/NetworkRequestChannel.h"
#include "tests/platform/net/NetTestSupport.h"

#include "platform/foundation/Json.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace corvix {
namespace {

using platform::Json;
using platform::parseJson;
using platform::net::KeyRole;
using platform::net::testing::bytes;
using platform::net::testing::Client;
using platform::net::testing::deviceKey;
using platform::net::testing::kDeviceIdentity;
using platform::net::testing::Recorder;
using platform::net::testing::ServerFixture;
using platform::net::testing::text;
using quorvel::testing::runMainUntil;
using State = QVSessionState;

// Builds the exact text of a successful reply. The extra part has to bring its own leading comma:
// reply("L", R"(,"again":true)") gives {"REPLYING_TO_ID":"L","errorCode":0,"again":true}. The id
// is inserted without escaping, so it must hold no quotes or backslashes.
std::string reply(const std::string& id, const std::string& extra = "") {
    return R"({"REPLYING_TO_ID":")" + id + R"(","errorCode":0)" + extra + "}";
}

// Records what a channel reports, in order of arrival, so a test can wait on the sizes and compare
// afterwards. A completed transfer is kept as its error, if there was one, and its path.
class ChannelObserver : public NetworkRequestChannelDelegate {
public:
    std::vector<State> states;
    std::vector<std::pair<std::optional<Error>, std::optional<std::string>>> completed;
    void stateChanged(State state) override { states.push_back(state); }
    void fileDownloadProgress(const std::shared_ptr<platform::net::TransferProgress>&) override {}
    void fileDownloadComplete(const std::optional<Error>& error, const std::optional<std::string>& path) override {
        completed.emplace_back(error, path);
    }
};

// Wraps every accepted connection in a request channel, as the server does.
class ChannelAcceptor : public platform::net::QVServerDelegate {
public:
    // Both lists grow together, so channels[i] and observers[i] belong to the same connection.
    std::vector<std::shared_ptr<NetworkRequestChannel>> channels;
    std::vector<std::shared_ptr<ChannelObserver>> observers;
    void serverDidAccept(platform::net::QVServer&, const std::shared_ptr<platform::net::QVConnection>& connection) override {
        auto channel = NetworkRequestChannel::accepted(connection);
        auto observer = std::make_shared<ChannelObserver>();
        channel->delegate = observer;
        channels.push_back(channel);
        observers.push_back(observer);
    }
    void serverDidNotStartListening(platform::net::QVServer&, const platform::net::TransportError&) override {}
};

class NetworkRequestChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The route map outlives a single test. Handlers left in it would hold references to the
        // local variables of a test that has ended, so it is cleared before and after each one.
        NetworkRequestChannel::routeMaps().clear();
        fixture.server->setDelegate(acceptor);
        NetworkRequestChannel::setErrorAlert([this](const std::string& title, const Error& error) {
            alerts.push_back(title + ": " + error.localizedDescription());
        });
    }
    void TearDown() override {
        NetworkRequestChannel::routeMaps().clear();
        // The alert function captures this fixture and must not outlive it.
        NetworkRequestChannel::setErrorAlert(nullptr);
    }

    // A bare connection to the server, seeing every reply as it comes.
    std::unique_ptr<Client> connectRaw() {
        auto client = std::make_unique<Client>(fixture.server->port(),
                                               platform::net::ClientKey{kDeviceIdentity, deviceKey()});
        // Being connected on the client side is not enough, because tests go on to read
        // channels.at(0), which exists once the server has accepted. EXPECT is used since ASSERT
        // cannot return from a function with a result.
        EXPECT_TRUE(runMainUntil([&] { return client->recorder->is(State::connected) && !acceptor->channels.empty(); }));
        return client;
    }

    ServerFixture fixture;
    std::shared_ptr<ChannelAcceptor> acceptor = std::make_shared<ChannelAcceptor>();
    std::vector<std::string> alerts;
};

TEST_F(NetworkRequestChannelTest, RequestsAreRoutedByExactRouteAndAnsweredAtOnce) {
    std::vector<std::pair<std::string, std::string>> seen;  // (request, id)
    NetworkRequestChannel::routeMaps()["StopRequest"] = [&](NetworkRequestChannel&, const platform::Data& request,
                                                            const std::string& id,
                                                            const NetworkRequestChannel::LaterReply&) {
        seen.emplace_back(text(request), id);
        return std::optional<platform::Data>(bytes(reply(id)));
    };
    // An empty Data is still a reply and goes out as an empty message. Returning no value means
    // something else: the reply is to come later.
    NetworkRequestChannel::routeMaps()["Empty"] = [](NetworkRequestChannel&, const platform::Data&, const std::string&,
                                                     const NetworkRequestChannel::LaterReply&) {
        return std::optional<platform::Data>(platform::Data{});
    };
    auto client = connectRaw();
    // None of these gets an answer, not even an error: wrong case, a leading space, an unknown
    // route, a missing ID, an ID that is a number, and messages that are no JSON object.
    const std::vector<std::string> unanswered = {
        R"({"ROUTE":"stoprequest","ID":"1"})",  R"({"ROUTE":" StopRequest","ID":"2"})",
        R"({"ROUTE":"Unknown","ID":"3"})",      R"({"ROUTE":"StopRequest"})",
        R"({"ROUTE":"StopRequest","ID":4})",    "",
        "not json",                             "[1,2]",
        // A reply is never routed, even with a route beside it.
        R"({"ROUTE":"StopRequest","ID":"5","REPLYING_TO_ID":"5","errorCode":0})",
    };
    for (const auto& message : unanswered) client->connection->send(bytes(message));
    // These two go out last on the same connection. As their replies are the first two messages to
    // come back, none of the messages before them was answered.
    client->connection->send(bytes(R"({"ROUTE":"Empty","ID":"6"})"));
    client->connection->send(bytes(R"({"ROUTE":"StopRequest","ID":"7","extra":1})"));
    ASSERT_TRUE(runMainUntil([&] { return client->recorder->messages.size() >= 2; }));
    EXPECT_EQ(client->recorder->messages, (std::vector<std::string>{"", reply("7")}));
    ASSERT_EQ(seen.size(), 1u);
    // The handler sees the request text unchanged, with keys the envelope does not know.
    EXPECT_EQ(seen[0].first, R"({"ROUTE":"StopRequest","ID":"7","extra":1})");
    EXPECT_EQ(seen[0].second, "7");
    const auto& channel = acceptor->channels.at(0);
    EXPECT_EQ(channel->keyIdentity(), kDeviceIdentity);
    EXPECT_EQ(channel->keyRole(), KeyRole::device);
    EXPECT_EQ(channel->sessionState(), State::connected);
}

TEST_F(NetworkRequestChannelTest, HandlersMayReplyLaterOncePerRequest) {
    std::vector<NetworkRequestChannel::LaterReply> kept;
    // Returning no value while keeping a copy of the later reply promises an answer. The copy can
    // be used after the handler has returned.
    NetworkRequestChannel::routeMaps()["Later"] = [&](NetworkRequestChannel&, const platform::Data&, const std::string&,
                                                      const NetworkRequestChannel::LaterReply& later) {
        kept.push_back(later);
        return std::optional<platform::Data>();
    };
    // Keeps no copy, so nothing is left that could answer. That is what triggers the error reply
    // checked at the end.
    NetworkRequestChannel::routeMaps()["Forgotten"] = [](NetworkRequestChannel&, const platform::Data&,
                                                         const std::string&, const NetworkRequestChannel::LaterReply&) {
        return std::optional<platform::Data>();
    };
    NetworkRequestChannel::routeMaps()["AtOnce"] = [&](NetworkRequestChannel&, const platform::Data&,
                                                       const std::string& id,
                                                       const NetworkRequestChannel::LaterReply& later) {
        kept.push_back(later);
        return std::optional<platform::Data>(bytes(reply(id)));
    };
    auto client = connectRaw();
    client->connection->send(bytes(R"({"ROUTE":"Later","ID":"L"})"));
    client->connection->send(bytes(R"({"ROUTE":"AtOnce","ID":"A"})"));
    // Requests are handled in the order sent, so kept[0] belongs to L and kept[1] to A. L has no
    // reply yet, which leaves A's as the only message.
    ASSERT_TRUE(runMainUntil([&] { return kept.size() == 2 && !client->recorder->messages.empty(); }));
    EXPECT_EQ(client->recorder->messages, std::vector<std::string>{reply("A")});
    // The immediate reply was that request's one reply.
    EXPECT_FALSE(kept[1].send(bytes("second")));
    // A later reply from another thread, and only the first of it.
    bool first = false, second = true;
    std::thread worker([&] {
        first = kept[0].send(bytes(reply("L", R"(,"hashes":"done")")));
        second = kept[0].send(bytes(reply("L", R"(,"again":true)")));
    });
    // The two results are written by the worker, so they may be read only after the join.
    worker.join();
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    // Both kept replies are used up by now, so dropping them sends nothing more. Otherwise
    // messages[2] below would not be the error for F.
    kept.clear();
    // A promised reply that never comes is answered with an internal error.
    client->connection->send(bytes(R"({"ROUTE":"Forgotten","ID":"F"})"));
    ASSERT_TRUE(runMainUntil([&] { return client->recorder->messages.size() >= 3; }));
    EXPECT_EQ(client->recorder->messages[1], reply("L", R"(,"hashes":"done")"));
    EXPECT_EQ(parseJson(client->recorder->messages[2]), Json({{"REPLYING_TO_ID", "F"}, {"errorCode", 9003}}));
}

TEST_F(NetworkRequestChannelTest, TheDiallingSideMatchesRepliesAndShowsTheirErrors) {
    // Lets the request choose its outcome: code 0 gives a normal reply, and another code comes
    // back as an error with that number.
    NetworkRequestChannel::routeMaps()["Echo"] = [](NetworkRequestChannel&, const platform::Data& request,
                                                    const std::string& id, const NetworkRequestChannel::LaterReply&) {
        const auto json = parseJson(text(request));
        const long code = json.at("code").get<long>();
        if (code == 0) return std::optional<platform::Data>(bytes(reply(id, R"(,"echo":true)")));
        return std::optional<platform::Data>(NetworkRequestError{id, code}.encoded());
    };
    auto connection = platform::net::QVConnection::dialling(
        {"127.0.0.1", fixture.server->port()}, QVPeerID::withDisplayName("Phone"), {kDeviceIdentity, deviceKey()},
        platform::net::TransportTls::client(), {});
    auto channel = NetworkRequestChannel::discovered(QVPeerID::withDisplayName("Test Computer"), connection);
    auto observer = std::make_shared<ChannelObserver>();
    // Set before connecting, so that no state change is missed.
    channel->delegate = observer;
    channel->connect();
    ASSERT_TRUE(runMainUntil([&] { return !observer->states.empty() && observer->states.back() == State::connected; }));

    struct Outcome {
        bool done = false;
        std::optional<platform::Data> reply;
        std::optional<Error> error;
    };
    const std::vector<long> codes = {0, 9001, 9002, 9008, 1234};
    // Sized in advance, since each callback writes to its own slot by index whenever its reply
    // arrives.
    std::vector<Outcome> outcomes(codes.size());
    for (std::size_t i = 0; i < codes.size(); ++i) {
        // The body holds nothing but the code. The channel has to add the route and an ID itself,
        // or the far side would leave the request unanswered and the wait below would fail.
        channel->send("Echo", R"({"code":)" + std::to_string(codes[i]) + "}",
                      [&outcomes, i](const std::optional<platform::Data>& data, const std::optional<Error>& error) {
                          outcomes[i] = {true, data, error};
                      });
    }
    // Waits for the alerts as well as the outcomes, as the two need not arrive in the same turn of
    // the main loop.
    ASSERT_TRUE(runMainUntil([&] {
        for (const auto& outcome : outcomes) {
            if (!outcome.done) return false;
        }
        return alerts.size() >= 2;
    }));
    ASSERT_TRUE(outcomes[0].reply);
    EXPECT_EQ(parseJson(text(*outcomes[0].reply)).at("echo"), true);
    EXPECT_FALSE(outcomes[0].error);
    for (std::size_t i = 1; i < codes.size(); ++i) {
        SCOPED_TRACE(codes[i]);
        // An error code in the reply reaches the caller as an error without data, so the two are
        // not both set.
        EXPECT_FALSE(outcomes[i].reply);
        ASSERT_TRUE(outcomes[i].error);
        EXPECT_EQ(outcomes[i].error->domain(), NetworkRequestError::kDomain);
        EXPECT_EQ(outcomes[i].error->code(), codes[i]);
    }
    EXPECT_EQ(outcomes[4].error->localizedDescription(), "Unknown error id.");
    // 9002 and 9008 raise no alert.
    EXPECT_EQ(alerts, (std::vector<std::string>{
                          "Network Error: Search session has timed out. Please try the request again.",
                          "Network Error: Unknown error id."}));
    // Closing on the dialling side has to show on both ends, so the accepted channel's observer is
    // awaited too.
    channel->disconnect();
    ASSERT_TRUE(runMainUntil([&] { return observer->states.back() == State::notConnected; }));
    ASSERT_TRUE(runMainUntil([&] { return acceptor->observers.at(0)->states.back() == State::notConnected; }));
}

TEST_F(NetworkRequestChannelTest, FilesAreSentAndCancelledThroughTheChannel) {
    quorvel::testing::TemporaryDirectory folder;
    const auto small = folder.write("small.txt", "hello");
    const auto large = folder.path() / "large.bin";
    {
        std::ofstream(large).close();
        // Grows the empty file to 256 MiB without writing its content. The size matters: the
        // transfer should still be under way when it is cancelled.
        std::filesystem::resize_file(large, std::uintmax_t(256) << 20);
    }
    platform::net::TransportLimits receiving;
    // 1 GiB, well above the 256 MiB file, so the size limit is not what ends the transfer.
    receiving.maxIncomingResourceBytes = std::int64_t(1) << 30;
    receiving.incomingResourceFolder = folder.makeFolder("incoming").string();
    Client client(fixture.server->port(), {kDeviceIdentity, deviceKey()}, {}, receiving);
    ASSERT_TRUE(runMainUntil([&] { return client.recorder->is(State::connected) && !acceptor->channels.empty(); }));
    auto& channel = *acceptor->channels[0];
    auto& observer = *acceptor->observers[0];

    channel.sendFile(small.string());
    channel.sendFile(large.string());
    channel.sendFile((folder.path() / "missing").string());
    // Called with no main loop run in between, right after the three sends. One call covers the
    // transfers under way, and no file is named.
    channel.cancelFileTransfers();
    ASSERT_TRUE(runMainUntil([&] { return observer.completed.size() == 3; }));
    // The sender reports three results but the receiver two, because the missing file never gets
    // as far as the connection.
    ASSERT_TRUE(runMainUntil([&] { return client.recorder->finished.size() == 2; }));
    // The missing file fails at once; the two sent ones end in order.
    EXPECT_TRUE(observer.completed[0].first);
    EXPECT_EQ(observer.completed[0].second, (folder.path() / "missing").string());
    const auto& received = client.recorder->finished;
    EXPECT_EQ(received[0].name, "small.txt");
    EXPECT_EQ(received[1].name, "large.bin");
    ASSERT_TRUE(received[1].error);
    // The receiver gets the same reason as the sender, so a cancelled file can be told from a
    // broken connection. Whether small.txt got through before the cancel is left open, and no
    // error is checked for it.
    EXPECT_EQ(received[1].error->description, "User Canceled.");
    ASSERT_TRUE(observer.completed[2].first);
    EXPECT_EQ(observer.completed[2].first->localizedDescription(), "User Canceled.");
}

TEST_F(NetworkRequestChannelTest, APairingKeyedChannelCarriesThePairingRoutesOnly) {
    std::vector<std::string> handled;
    for (const char* route : {"PleasePresentKeyForUser", "RedeemPairingKeyRequest", "StartTextSearchRequest"}) {
        // The route is captured by value because the loop variable changes, while the list is
        // shared by reference. The text itself is a literal, so the pointer stays valid.
        NetworkRequestChannel::routeMaps()[route] = [&handled, route](NetworkRequestChannel&, const platform::Data&,
                                                                      const std::string& id,
                                                                      const NetworkRequestChannel::LaterReply&) {
            handled.push_back(route);
            return std::optional<platform::Data>(bytes(reply(id)));
        };
    }
    Client client(fixture.server->port(),
                  {platform::net::testing::kPairingIdentity, platform::net::testing::pairingKey()});
    ASSERT_TRUE(runMainUntil([&] { return client.recorder->is(State::connected) && !acceptor->channels.empty(); }));
    EXPECT_EQ(acceptor->channels[0]->keyRole(), KeyRole::pairing);
    // The handler for this route exists, yet the pairing key does not open it. Unlike an unknown
    // route, the request is answered, with 9002, and the handler is not run, as the list of
    // handled routes shows.
    client.connection->send(bytes(R"({"ROUTE":"StartTextSearchRequest","ID":"1"})"));
    client.connection->send(bytes(R"({"ROUTE":"PleasePresentKeyForUser","ID":"2"})"));
    ASSERT_TRUE(runMainUntil([&] { return client.recorder->messages.size() >= 2; }));
    EXPECT_EQ(parseJson(client.recorder->messages[0]), Json({{"REPLYING_TO_ID", "1"}, {"errorCode", 9002}}));
    EXPECT_EQ(client.recorder->messages[1], reply("2"));
    EXPECT_EQ(handled, std::vector<std::string>{"PleasePresentKeyForUser"});
}

TEST(NetworkRequestMessagesTest, EnvelopesDecodeFromAnyObjectWithTheirKeys) {
    const auto header = NetworkRequestHeader::decode(bytes(R"({"ROUTE":"StopRequest","ID":"7","extra":1})"));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->ROUTE, "StopRequest");
    EXPECT_EQ(header->ID, "7");
    // A missing key, a route that is no string, a value that is no object, and empty or cut-off
    // text all give no header instead of one that is partly filled.
    for (const char* bad : {R"({"ROUTE":"StopRequest"})", R"({"ROUTE":1,"ID":"7"})", "[]", "", "{", "null"}) {
        EXPECT_FALSE(NetworkRequestHeader::decode(bytes(bad))) << bad;
    }
    const auto response = NetworkRequestResponseHeader::decode(bytes(R"({"REPLYING_TO_ID":"7","errorCode":9002})"));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->errorCode, 9002);
    // The code has to be a whole number that fits: text and 1.5 are refused, and so is
    // 99999999999999999999, which is beyond 64 bits.
    for (const char* bad : {R"({"REPLYING_TO_ID":"7","errorCode":"0"})", R"({"REPLYING_TO_ID":"7","errorCode":1.5})",
                            R"({"errorCode":0})", R"({"REPLYING_TO_ID":"7","errorCode":99999999999999999999})"}) {
        EXPECT_FALSE(NetworkRequestResponseHeader::decode(bytes(bad))) << bad;
    }
    // Deep nesting is refused, not built.
    EXPECT_FALSE(NetworkRequestHeader::decode(bytes(quorvel::testing::nestedJsonArrays(100000))));

    EXPECT_EQ(NetworkRequestError::description(9000), "Argument package couldn't be read.");
    EXPECT_EQ(NetworkRequestError::description(9007), "User Canceled.");
    // Codes without a text of their own, 0 among them, share one fallback text.
    EXPECT_EQ(NetworkRequestError::description(9005), "Unknown error id.");
    EXPECT_EQ(NetworkRequestError::description(0), "Unknown error id.");
    const NetworkRequestError error{"7", 9004};
    // Only the ID and the code travel. The text is looked up from the code, so both ends need the
    // same table to show the same words.
    EXPECT_EQ(parseJson(text(error.encoded())), Json({{"REPLYING_TO_ID", "7"}, {"errorCode", 9004}}));
    EXPECT_EQ(error.nsError().domain(), "QuorvelClient: NetworkRequestError");
    EXPECT_EQ(error.nsError().localizedDescription(), "Invalid argument.");
}

}  // namespace
}  // namespace corvix
