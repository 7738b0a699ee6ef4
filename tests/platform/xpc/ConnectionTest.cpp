/*
 * Exercises message passing over Unix sockets, first between two connections in this process and
 * then with a started program at the other end. Messages travel as a four-byte little-endian
 * length followed by an archive, and a failed receive carries a kind: malformed for bad bytes,
 * interrupted when the peer is gone, invalid once this side has ended the connection. Calls that
 * block run on a second thread while the test acts on the other end. The service tests use small
 * shell scripts that echo frames, report their descriptors or never answer.
 */
#include "platform/xpc/Archive.h"
#include "platform/xpc/Connection.h"
#include "platform/xpc/ServiceProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace platform::xpc {
namespace {

using Kind = ConnectionFailure::Kind;

struct Pair {
    std::unique_ptr<Connection> a;
    std::unique_ptr<Connection> b;
    // The descriptor belongs to b and is usable only while b exists; resetting b closes it.
    int rawB = -1;  // b's socket, for writing raw bytes
};

// The limit applies to what either end accepts and defaults to 1 MiB.
Pair connectedPair(std::size_t maxIncoming = 1 << 20) {
    int sockets[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
    return {std::make_unique<Connection>(sockets[0], maxIncoming), std::make_unique<Connection>(sockets[1], maxIncoming),
            sockets[1]};
}

Value message(std::string text) {
    Value value = Value::dictionary();
    value.set("text", std::move(text));
    return value;
}

// The text of a message made by message(); none for any other value.
std::optional<std::string> textOf(const Value& value) {
    const Value* text = value.find("text");
    const std::string* string = text != nullptr ? text->stringValue() : nullptr;
    if (string == nullptr) return std::nullopt;
    return *string;
}

// A received message gives no kind, so comparing the result with an expected kind fails in that
// case too.
std::optional<Kind> failureKind(const Connection::Received& received) {
    if (const auto* failed = std::get_if<ConnectionFailure>(&received)) return failed->kind;
    return std::nullopt;
}

TEST(ConnectionTest, MessagesOfAnySizeArriveWhole) {
    // The default limit of 1 MiB would refuse the 3 MiB text, so this pair accepts 8 MiB.
    auto pair = connectedPair(std::size_t(8) << 20);
    const std::string big(std::size_t(3) << 20, 'x');  // larger than the socket's buffer
    // The message does not fit the socket's buffer, so send() has to wait for the reader; on the
    // test's own thread it would block before receive() was reached. An empty result from send()
    // means success.
    std::thread sender([&] { EXPECT_FALSE(pair.a->send(message(big)).has_value()); });
    auto received = pair.b->receive();
    // Joined before the first ASSERT, because returning from the test with a joinable thread would
    // terminate the program.
    sender.join();
    ASSERT_TRUE(std::holds_alternative<Value>(received));
    EXPECT_EQ(textOf(std::get<Value>(received)), big);
}

TEST(ConnectionTest, BadFramesAreMalformedAndEndTheConnection) {
    struct Case {
        const char* name;
        Data frame;
    };
    // Little-endian 00 00 10 00 is 0x100000 = 1048576. No payload follows and b stays open, so the
    // refusal has to come from the length alone.
    Data oversized{0x00, 0x00, 0x10, 0x00};  // announces 1 MiB against a limit of 1 KiB
    Data garbage{5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o'};
    for (const auto& [name, frame] : {Case{"oversized", oversized}, Case{"no archive", garbage}}) {
        auto pair = connectedPair(1024);
        // Writing to the raw socket bypasses b's own framing, which would not produce such bytes.
        ASSERT_EQ(::write(pair.rawB, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
        EXPECT_EQ(failureKind(pair.a->receive()), Kind::malformed) << name;
        EXPECT_FALSE(pair.a->isValid()) << name;
        // The first receive names the cause; after that the connection is unusable and reports
        // only that it is invalid.
        EXPECT_EQ(failureKind(pair.a->receive()), Kind::invalid) << name;
    }
}

TEST(ConnectionTest, PeerClosingInterruptsEvenInsideAMessage) {
    auto pair = connectedPair();
    // The length announces 100 bytes but only two follow, so the reader is in the middle of a
    // message when b closes.
    const Data partial{100, 0, 0, 0, 'Q', 'V'};
    ASSERT_EQ(::write(pair.rawB, partial.data(), partial.size()), 6);
    pair.b.reset();
    EXPECT_EQ(failureKind(pair.a->receive()), Kind::interrupted);
    EXPECT_EQ(pair.a->send(message("late"))->kind, Kind::interrupted);  // and no SIGPIPE
}

TEST(ConnectionTest, InvalidateWakesAWaitingReceiver) {
    auto pair = connectedPair();
    // The receiver may not have started waiting when invalidate() runs; both orders must end in
    // the same kind.
    auto waiting = std::async(std::launch::async, [&] { return pair.a->receive(); });
    pair.a->invalidate();
    EXPECT_EQ(failureKind(waiting.get()), Kind::invalid);
}

TEST(ConnectionTest, ServeAnswersWithTheExportedHandlerUntilThePeerLeaves) {
    auto pair = connectedPair();
    pair.b->setExportedHandler([](Value&& request) {
        const std::string text = textOf(request).value_or(std::string());
        // A request without an answer must put nothing on the stream, or that reply would arrive
        // ahead of the one expected for "one".
        if (text == "silent") return Connection::HandlerResult::none();
        return Connection::HandlerResult::answer(message("echo " + text));
    });
    // serve() returns only when the connection ends, so it needs a thread of its own while the
    // test plays the client.
    auto served = std::async(std::launch::async, [&] { return pair.b->serve(); });
    ASSERT_FALSE(pair.a->send(message("silent")).has_value());
    const auto reply = pair.a->sendWithReplySync(message("one"));
    ASSERT_TRUE(std::holds_alternative<Value>(reply));
    EXPECT_EQ(textOf(std::get<Value>(reply)), "echo one");
    // Closing a is what lets serve() return; waiting for its result before this would not end.
    pair.a.reset();
    EXPECT_EQ(served.get().kind, Kind::interrupted);
}

TEST(ConnectionTest, PeerCredentialsNameTheCreatorOfThePair) {
    auto pair = connectedPair();
    const auto credentials = pair.a->peerCredentials();
    ASSERT_TRUE(credentials.has_value());
    // Both ends were made by this process, so the peer it sees is itself.
    EXPECT_EQ(credentials->pid, ::getpid());
    EXPECT_EQ(credentials->uid, ::getuid());
}

// A service written in shell: `cat` on the connection's descriptor sends every
// frame back, so a request's reply is the request itself.
ServiceProcess::Launch shellService(const std::string& script) {
    ServiceProcess::Launch launch;
    launch.executable = "/bin/sh";
    launch.arguments = {"-c", script};
    return launch;
}

TEST(ServiceProcessTest, RequestAndReplyThroughAStartedProgram) {
    std::string why;
    // The service finds its connection at descriptor 3. With exec, cat takes the shell's place, so
    // the status collected below is that of cat itself.
    auto service = ServiceProcess::launch(shellService("exec cat <&3 >&3"), &why);
    ASSERT_TRUE(service) << why;
    const auto reply = service->connection().sendWithReplySync(message("ping"));
    ASSERT_TRUE(std::holds_alternative<Value>(reply));
    EXPECT_EQ(textOf(std::get<Value>(reply)), "ping");
    // Closing our end ends cat by itself.
    const int status = service->end(Seconds(10));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(ServiceProcessTest, OnlyTheNamedDescriptorsReachTheService) {
    int pipeFds[2];
    // The pipe is close-on-exec here, yet its write end must reach the service because it is named
    // in the launch.
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    int stray = ::open("/dev/null", O_RDONLY);  // not close-on-exec: must still not reach the service
    ASSERT_GE(stray, 0);
    auto launch = shellService(
        "for n in 3 4 5 " + std::to_string(stray) +
        "; do if [ -e /proc/self/fd/$n ]; then printf o >&4; else printf c >&4; fi; done");
    // The first inherited descriptor becomes 4 in the service, whatever its number is here; the
    // script writes its findings there.
    launch.inheritedDescriptors = {pipeFds[1]};
    auto service = ServiceProcess::launch(launch);
    ASSERT_TRUE(service);
    ::close(pipeFds[1]);
    // The read loop ends at end of file, which needs every write end closed: ours just above, the
    // service's when its script finishes.
    std::string seen;
    char buffer[16];
    ssize_t count = 0;
    while ((count = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) seen.append(buffer, static_cast<std::size_t>(count));
    ::close(pipeFds[0]);
    ::close(stray);
    EXPECT_EQ(seen, "oocc");  // connection, inherited pipe; nothing else
    service->end(Seconds(10));
}

// More connections come after the inherited descriptors, each a connection of
// its own: `cat` on each sends its frames back on the same one.
TEST(ServiceProcessTest, EachOfSeveralConnectionsReachesTheService) {
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    // Descriptor 3 is the first connection, 4 the inherited pipe, and 5 and 6 the further
    // connections. The script drops the pipe, and wait keeps the shell alive until all three cats
    // have ended.
    auto launch = shellService("exec 4>&-; cat <&3 >&3 & cat <&5 >&5 & cat <&6 >&6 & wait");
    launch.inheritedDescriptors = {pipeFds[1]};
    launch.connections = 3;
    // The further connections start after descriptor 3 and one inherited descriptor: 3 + 1 + 1 =
    // 5.
    ASSERT_EQ(ServiceProcess::moreConnectionsDescriptor(launch.inheritedDescriptors.size()), 5);
    auto service = ServiceProcess::launch(launch);
    ASSERT_TRUE(service);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    ASSERT_EQ(service->connectionCount(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // Each connection carries its own text, so frames returned on the wrong one would show.
        const auto reply = service->connection(i).sendWithReplySync(message("on " + std::to_string(i)));
        ASSERT_TRUE(std::holds_alternative<Value>(reply)) << i;
        EXPECT_EQ(textOf(std::get<Value>(reply)), "on " + std::to_string(i));
    }
    // Ending it closes every connection, which ends each cat by itself.
    const int status = service->end(Seconds(10));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(ServiceProcessTest, AKilledServiceEndsTheWaitForItsReply) {
    // `sleep` holds the connection open and never answers.
    auto service = ServiceProcess::launch(shellService("exec sleep 1000"));
    ASSERT_TRUE(service);
    auto waiting = std::async(std::launch::async, [&] { return service->connection().sendWithReplySync(message("x")); });
    // Whether the signal lands before or after the request is sent, the caller must get
    // interrupted rather than wait on.
    ASSERT_EQ(::kill(service->pid(), SIGKILL), 0);
    EXPECT_EQ(failureKind(waiting.get()), Kind::interrupted);
    const int status = service->end(Seconds(0));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

TEST(ServiceProcessTest, AServiceThatIgnoresTheEndIsKilledAfterTheGrace) {
    auto service = ServiceProcess::launch(shellService("exec sleep 1000"));  // never reads, so never sees the end
    ASSERT_TRUE(service);
    // The grace is far shorter than the sleep, so only the kill can end the service.
    const int status = service->end(Seconds(0.05));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(service->end(Seconds(0)), status);  // once reaped, the same answer
}

TEST(ServiceProcessTest, AMissingProgramIsReported) {
    ServiceProcess::Launch launch;
    launch.executable = "/nonexistent/wordsift";
    std::string why;
    // The failure to start comes from launch() itself, with the path in the reason, and not from a
    // later receive.
    EXPECT_FALSE(ServiceProcess::launch(launch, &why));
    EXPECT_NE(why.find("/nonexistent/wordsift"), std::string::npos);
}

}  // namespace
}  // namespace platform::xpc
