#include "platform/xpc/SingleInstance.h"

#include "platform/xpc/MessageFrame.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

using namespace platform::xpc;
using quorvel::testing::TemporaryDirectory;

namespace {

struct Received {
    std::mutex mutex;
    std::vector<Value> requests;
    void add(Value value) {
        std::lock_guard lock(mutex);
        requests.push_back(std::move(value));
    }
    std::vector<Value> copy() {
        std::lock_guard lock(mutex);
        return requests;
    }
};

Value request(std::string argument) {
    Value value = Value::dictionary();
    value.set("arguments", Value::Array{Value(std::move(argument))});
    return value;
}

int connectRaw(const std::filesystem::path& path) {
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

// Bytes written as they stand; the listener may have closed already, which must
// not end the test by SIGPIPE.
bool writeRaw(int socket, const std::string& bytes) {
    return ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// Waits (without a time limit of its own: the listener's deadline is the bound)
// until the listener closes `socket`, and answers whether it closed it unanswered.
bool closedUnanswered(int socket) {
    pollfd descriptor{socket, POLLIN, 0};
    while (::poll(&descriptor, 1, -1) < 0 && errno == EINTR) {
    }
    char byte = 0;
    return ::recv(socket, &byte, 1, 0) == 0;
}

// Whether the listener still holds `socket` open, looked at without waiting.
bool stillOpen(int socket) {
    pollfd descriptor{socket, POLLIN, 0};
    return ::poll(&descriptor, 1, 0) == 0;
}

std::string header(std::uint32_t length) {
    std::string bytes(kFrameHeaderBytes, '\0');
    for (std::size_t i = 0; i < kFrameHeaderBytes; ++i) bytes[i] = static_cast<char>(length >> (8 * i));
    return bytes;
}

std::string frameOf(const Value& value) {
    const auto frame = framedMessage(value);
    return frame ? std::string(frame->begin(), frame->end()) : std::string();
}

// A folder of the test's own with a socket path in it, and what a listener there receives.
class SingleInstanceTest : public ::testing::Test {
protected:
    std::unique_ptr<SingleInstance> listen(std::chrono::milliseconds requestTimeout = SingleInstance::kRequestTimeout) {
        return SingleInstance::claim(path, [this](Value value) { received.add(std::move(value)); }, &failure,
                                     requestTimeout);
    }

    TemporaryDirectory folder;
    std::filesystem::path path = folder.path() / "instance.socket";
    Received received;
    SingleInstance::ClaimFailure failure;
};

}  // namespace

TEST_F(SingleInstanceTest, TheFirstClaimListensAndLaterProcessesForwardToIt) {
    auto running = listen();
    ASSERT_TRUE(running) << failure.reason;
    EXPECT_TRUE(std::filesystem::is_socket(path));
    struct stat info{};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0077, 0u) << "the socket is the user's own";

    EXPECT_FALSE(SingleInstance::claim(path, [](Value) {}, &failure));
    EXPECT_TRUE(failure.anotherInstanceIsRunning) << failure.reason;

    std::string whyNot;
    for (const char* argument : {"quorvel:?q=first", "--search-text", "quorvel:?q=third"}) {
        EXPECT_TRUE(SingleInstance::forward(path, request(argument), std::chrono::milliseconds(2000), &whyNot))
            << whyNot;
    }
    const auto requests = received.copy();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0], request("quorvel:?q=first"));
    EXPECT_EQ(requests[2], request("quorvel:?q=third"));

    running.reset();
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(SingleInstance::forward(path, request("late"), std::chrono::milliseconds(100), &whyNot));
}

TEST_F(SingleInstanceTest, ASocketFileLeftByAnEndedProcessIsReplaced) {
    {
        // A listener that ended without cleaning up (as after a crash).
        const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(stale);
    }
    std::string whyNot;
    EXPECT_FALSE(SingleInstance::forward(path, request("x"), std::chrono::milliseconds(100), &whyNot));
    auto running = listen();
    ASSERT_TRUE(running) << failure.reason;
    EXPECT_TRUE(SingleInstance::forward(path, request("x"), std::chrono::milliseconds(2000), &whyNot)) << whyNot;
    EXPECT_EQ(received.copy().size(), 1u);
}

TEST_F(SingleInstanceTest, IdleAndHalfSentConnectionsDoNotHoldUpARealRequest) {
    // Their deadline is far beyond the forward's, so the request can only be
    // served while every stalled peer is still connected.
    auto running = listen(std::chrono::minutes(10));
    ASSERT_TRUE(running) << failure.reason;

    std::vector<int> stalled;
    for (int i = 0; i < 30; ++i) stalled.push_back(connectRaw(path));
    const int halfSent = connectRaw(path);
    stalled.push_back(halfSent);
    for (const int socket : stalled) ASSERT_GE(socket, 0);
    const auto whole = frameOf(request("never finished"));
    ASSERT_TRUE(writeRaw(halfSent, whole.substr(0, whole.size() / 2)));
    const int halfHeader = connectRaw(path);
    ASSERT_GE(halfHeader, 0);
    stalled.push_back(halfHeader);
    ASSERT_TRUE(writeRaw(halfHeader, header(20).substr(0, 2)));

    std::string whyNot;
    EXPECT_TRUE(SingleInstance::forward(path, request("real"), std::chrono::seconds(30), &whyNot)) << whyNot;
    EXPECT_EQ(received.copy(), std::vector<Value>{request("real")});
    for (const int socket : stalled) EXPECT_TRUE(stillOpen(socket)) << "served while the stalled peers wait";

    // The rest of the half-sent message still counts.
    ASSERT_TRUE(writeRaw(halfSent, whole.substr(whole.size() / 2)));
    EXPECT_FALSE(closedUnanswered(halfSent)) << "answered with a receipt";
    EXPECT_EQ(received.copy().size(), 2u);
    for (const int socket : stalled) ::close(socket);
}

TEST_F(SingleInstanceTest, BrokenPeersAreCutOffAndFarMorePeersThanItReadsAtOnceAreAllServed) {
    auto running = listen(std::chrono::milliseconds(300));
    ASSERT_TRUE(running) << failure.reason;

    // What is wrong at once is closed at once; a peer that says nothing, at its deadline.
    const std::vector<std::pair<const char*, std::string>> broken = {
        {"a length over the limit", header(static_cast<std::uint32_t>(SingleInstance::kMaxRequestBytes + 1))},
        {"no archive", header(5) + "hello"},
        {"an empty message", header(0)},
        {"silent", ""},
    };
    for (const auto& [what, bytes] : broken) {
        const int socket = connectRaw(path);
        ASSERT_GE(socket, 0);
        if (!bytes.empty()) {
            ASSERT_TRUE(writeRaw(socket, bytes)) << what;
        }
        EXPECT_TRUE(closedUnanswered(socket)) << what;
        ::close(socket);
    }

    // More silent peers than it reads at once: the real requests wait in the
    // queue until the silent ones are cut off, and are then served.
    std::vector<int> silent;
    for (std::size_t i = 0; i < SingleInstance::kMaxOpenConnections + 10; ++i) {
        silent.push_back(connectRaw(path));
        ASSERT_GE(silent.back(), 0);
    }
    std::string whyNot;
    EXPECT_TRUE(SingleInstance::forward(path, request("after"), std::chrono::seconds(30), &whyNot)) << whyNot;
    EXPECT_EQ(received.copy(), std::vector<Value>{request("after")});
    for (const int socket : silent) {
        EXPECT_TRUE(closedUnanswered(socket));
        ::close(socket);
    }
}

TEST_F(SingleInstanceTest, AFolderInThePlaceOfTheSocketIsNamedAsTheProblem) {
    std::filesystem::create_directory(path);
    EXPECT_FALSE(listen());
    EXPECT_FALSE(failure.anotherInstanceIsRunning);
    EXPECT_NE(failure.reason.find("a folder is in the place of the socket, " + path.string()), std::string::npos)
        << failure.reason;

    // A process that holds the lock cannot replace the folder either, so a later
    // start says so at once rather than waiting for a socket that never comes.
    auto lockPath = path;
    lockPath += ".lock";
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    std::string whyNot;
    EXPECT_FALSE(SingleInstance::forward(path, request("x"), std::chrono::minutes(10), &whyNot));
    EXPECT_NE(whyNot.find("a folder is in the place of the socket"), std::string::npos) << whyNot;
    ::close(lock);
}

TEST_F(SingleInstanceTest, AFolderOpenToOthersOrOfAnotherUserIsRefusedWithTheReason) {
    struct Case {
        const char* what;
        mode_t mode;
        bool otherOwner;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"open to all", 0755, false, "is open to other users (mode 0755); it must be 0700"},
        {"open to the group", 0770, false, "is open to other users (mode 0770); it must be 0700"},
        {"another user's", 0700, true, "belongs to another user (user id 65534)"},
    };
    for (const auto& testCase : cases) {
        if (testCase.otherOwner && ::geteuid() != 0) continue;  // only root can give a folder away
        const auto run = folder.makeFolder(testCase.what);
        ASSERT_EQ(::chmod(run.c_str(), testCase.mode), 0);
        if (testCase.otherOwner) {
            ASSERT_EQ(::chown(run.c_str(), 65534, 65534), 0);
        }
        path = run / "instance.socket";

        EXPECT_FALSE(listen()) << testCase.what;
        EXPECT_FALSE(failure.anotherInstanceIsRunning) << testCase.what;
        EXPECT_NE(failure.reason.find("the folder " + run.string() + " " + testCase.reason), std::string::npos)
            << testCase.what << ": " << failure.reason;
        EXPECT_FALSE(std::filesystem::exists(path)) << testCase.what << ": nothing is made there";

        std::string whyNot;
        EXPECT_FALSE(SingleInstance::forward(path, request("x"), std::chrono::minutes(10), &whyNot)) << testCase.what;
        EXPECT_NE(whyNot.find(testCase.reason), std::string::npos) << testCase.what << ": " << whyNot;
    }
}

TEST_F(SingleInstanceTest, APeerOfAnotherUserIsNotServed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a peer as another user";
    const auto run = folder.makeFolder("run");
    ASSERT_EQ(::chmod(run.c_str(), 0700), 0);
    path = run / "instance.socket";
    auto running = listen();
    ASSERT_TRUE(running) << failure.reason;
    // Opened to everyone after the claim, so that the peer reaches the socket and
    // the check of its user is what refuses it.
    std::filesystem::permissions(folder.path(), std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    std::filesystem::permissions(run, std::filesystem::perms::all);
    ::chmod(path.c_str(), 0777);

    // The message is framed before forking: the child only makes system calls
    // (no threads after a fork of a threaded process).
    const auto frame = frameOf(request("intruder"));
    ASSERT_FALSE(frame.empty());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        // Reaching the socket at all shows that the folders let the peer through.
        const int socket = connectRaw(path);
        if (socket < 0) ::_exit(4);
        // The listener may close the connection before the request is written:
        // that is the refusal too.
        if (!writeRaw(socket, frame)) ::_exit(1);
        char reply[64];
        const ssize_t got = ::read(socket, reply, sizeof reply);
        ::_exit(got > 0 ? 0 : 1);  // closed unanswered: refused
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "the other user's request is refused";
    EXPECT_TRUE(received.copy().empty());
    ::chmod(run.c_str(), 0700);
    std::string whyNot;
    EXPECT_TRUE(SingleInstance::forward(path, request("owner"), std::chrono::milliseconds(2000), &whyNot)) << whyNot;
    EXPECT_EQ(received.copy().size(), 1u);
}
