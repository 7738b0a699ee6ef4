#include "tests/platform/net/NetTestSupport.h"

#include <gtest/gtest.h>

#include "platform/foundation/MainRunLoop.h"

#include <random>

namespace platform::net::testing {
namespace {

using quorvel::testing::runMainUntil;
using quorvel::testing::TemporaryDirectory;
using State = QVSessionState;

// Frames a peer holding the key might send: random bytes under any tag, broken
// and ill-typed control messages, sizes and names at and past their bounds.
class FrameMaker {
public:
    explicit FrameMaker(unsigned seed) : random_(seed) {}

    struct Frame {
        bool text;
        std::string bytes;
    };

    Frame next() {
        switch (pick(6)) {
            case 0: {  // any binary message
                std::string bytes = noise(pick(3) == 0 ? 70000 : 300);
                return {false, bytes};
            }
            case 1:
                return {true, noise(pick(2) == 0 ? 5000 : 200)};
            case 2:
                return {true, control()};
            case 3: {  // a control message cut short
                std::string text = control();
                return {true, text.substr(0, pick(text.size() + 1))};
            }
            case 4: {  // a chunk
                std::string bytes = "\x01" + noise(pick(2000));
                return {false, bytes};
            }
            default: {  // a channel message
                std::string bytes = std::string(1, '\0') + R"({"ROUTE":")" + noise(pick(20)) + R"(","ID":"1"})";
                return {false, bytes};
            }
        }
    }

private:
    std::size_t pick(std::size_t bound) { return bound == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, bound - 1)(random_); }
    std::string noise(std::size_t length) {
        std::string bytes(length, '\0');
        for (auto& byte : bytes) byte = static_cast<char>(random_());
        return bytes;
    }
    std::string value() {
        static const std::vector<std::string> values = {
            "null", "true", "0", "-1", "3", "65536", "9223372036854775807", "9223372036854775808",
            "-9223372036854775808", "1e308", "1.5", "\"\"", "\"x\"", "\"../../x\"", "\"..\"", "\"a/b/\"",
            "\"\\u0000evil\"", "[]", "{}", "[[[[[[[[[[]]]]]]]]]]", "{\"uuid\":\"A\",\"displayName\":\"B\"}",
            "{\"uuid\":1}", "\"" + std::string(300, 'n') + "\"", "\"" + std::string(1100, 'm') + "\""};
        return values[pick(values.size())];
    }
    std::string control() {
        static const std::vector<std::string> kinds = {"\"hello\"", "\"resourceBegin\"", "\"resourceEnd\"",
                                                       "\"other\"", "1", "null"};
        static const std::vector<std::string> keys = {"peer", "name", "size", "errorMessage", "extra"};
        std::string text = "{\"kind\":" + kinds[pick(kinds.size())];
        for (const auto& key : keys) {
            if (pick(2) == 0) text += ",\"" + key + "\":" + value();
        }
        return text + "}";
    }

    std::mt19937 random_;
};

// A seeded, bounded run of malformed frames over real connections, under the
// sanitizers: the listener never crashes, never reads past a buffer, and still
// serves a well-behaved peer afterwards.
TEST(MalformedInputTest, SeededRunsOfMalformedFramesLeaveTheListenerServing) {
    TemporaryDirectory folder;
    for (bool acceptsFiles : {false, true}) {
        SCOPED_TRACE(acceptsFiles ? "accepting files" : "refusing files");
        TransportLimits limits;
        limits.maxMessageBytes = 65537;
        if (acceptsFiles) {
            limits.maxIncomingResourceBytes = 100000;
            limits.incomingResourceFolder = folder.makeFolder("incoming").string();
        }
        LogCapture log;  // breaches are expected here
        ServerFixture fixture(limits);
        FrameMaker maker(acceptsFiles ? 20261227 : 43);
        std::unique_ptr<RawPeer> peer;
        std::size_t connections = 0;
        for (int frame = 0; frame < 400; ++frame) {
            if (!peer) {
                peer = std::make_unique<RawPeer>(fixture.server->port(), ClientKey{kDeviceIdentity, deviceKey()});
                ASSERT_TRUE(peer->connect());
                ASSERT_TRUE(peer->sendHello());
                ++connections;
            }
            const auto next = maker.next();
            const bool sent = next.text ? peer->sendText(next.bytes)
                                        : peer->sendBinary(Bytes(next.bytes.begin(), next.bytes.end()));
            if (!sent) peer.reset();  // the listener closed it after a breach
            // Let the main queue take what the connections posted.
            platform::MainRunLoop::shared().runPending();
        }
        peer.reset();
        EXPECT_GT(connections, 1u);
        Client client(fixture.server->port(), {kDeviceIdentity, deviceKey()});
        ASSERT_TRUE(runMainUntil([&] { return client.recorder->is(State::connected); }));
        for (const auto& line : log.lines()) {
            EXPECT_EQ(line.find("closing the connection"), line.size() - std::string("closing the connection.").size())
                << line;
        }
    }
}

}  // namespace
}  // namespace platform::net::testing
