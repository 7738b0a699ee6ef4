#include "platform/xpc/SingleInstance.h"

#include "platform/xpc/Archive.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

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

}  // namespace

TEST(SingleInstanceTest, TheFirstClaimListensAndLaterProcessesForwardToIt) {
    TemporaryDirectory folder;
    const auto path = folder.path() / "instance.socket";
    Received received;
    std::string whyNot;
    auto running = SingleInstance::claim(path, [&](Value value) { received.add(std::move(value)); }, &whyNot);
    ASSERT_TRUE(running) << whyNot;
    EXPECT_TRUE(std::filesystem::is_socket(path));
    struct stat info{};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0077, 0u) << "the socket is the user's own";

    EXPECT_FALSE(SingleInstance::claim(path, [](Value) {}, &whyNot));
    EXPECT_EQ(whyNot, "another instance is running");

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

TEST(SingleInstanceTest, ASocketFileLeftByAnEndedProcessIsReplaced) {
    TemporaryDirectory folder;
    const auto path = folder.path() / "instance.socket";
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
    Received received;
    auto running = SingleInstance::claim(path, [&](Value value) { received.add(std::move(value)); }, &whyNot);
    ASSERT_TRUE(running) << whyNot;
    EXPECT_TRUE(SingleInstance::forward(path, request("x"), std::chrono::milliseconds(2000), &whyNot)) << whyNot;
    EXPECT_EQ(received.copy().size(), 1u);
}

TEST(SingleInstanceTest, ASilentOrBrokenPeerDoesNotHoldUpTheNextRequest) {
    TemporaryDirectory folder;
    const auto path = folder.path() / "instance.socket";
    Received received;
    auto running = SingleInstance::claim(path, [&](Value value) { received.add(std::move(value)); }, nullptr,
                                         std::chrono::milliseconds(200));
    ASSERT_TRUE(running);

    const int silent = connectRaw(path);
    ASSERT_GE(silent, 0);
    const int garbage = connectRaw(path);
    ASSERT_GE(garbage, 0);
    const char junk[] = "\x05\x00\x00\x00hello";
    ASSERT_EQ(::write(garbage, junk, sizeof junk - 1), static_cast<ssize_t>(sizeof junk - 1));

    std::string whyNot;
    EXPECT_TRUE(SingleInstance::forward(path, request("after"), std::chrono::milliseconds(5000), &whyNot)) << whyNot;
    EXPECT_EQ(received.copy(), std::vector<Value>{request("after")});
    ::close(silent);
    ::close(garbage);
}

TEST(SingleInstanceTest, APeerOfAnotherUserIsNotServed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a peer as another user";
    TemporaryDirectory folder;
    // A folder everyone may enter, so that the peer reaches the socket and the
    // check of its user is what refuses it.
    const auto open = folder.makeFolder("open");
    std::filesystem::permissions(folder.path(), std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    std::filesystem::permissions(open, std::filesystem::perms::all);
    const auto path = open / "instance.socket";
    Received received;
    auto running = SingleInstance::claim(path, [&](Value value) { received.add(std::move(value)); });
    ASSERT_TRUE(running);
    ::chmod(path.c_str(), 0777);

    // The message is framed before forking: the child only makes system calls
    // (no threads after a fork of a threaded process).
    const auto bytes = archive(request("intruder"));
    ASSERT_TRUE(bytes);
    std::string frame(4, '\0');
    for (int i = 0; i < 4; ++i) frame[static_cast<std::size_t>(i)] = static_cast<char>(bytes->size() >> (8 * i));
    frame.append(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        // Reaching the socket at all shows that the folders let the peer through.
        const int socket = connectRaw(path);
        if (socket < 0) ::_exit(4);
        // The listener may close the connection before the request is written:
        // that is the refusal too, and must not end the child by SIGPIPE.
        if (::send(socket, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) ::_exit(1);
        char reply[64];
        const ssize_t got = ::read(socket, reply, sizeof reply);
        ::_exit(got > 0 ? 0 : 1);  // closed unanswered: refused
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "the other user's request is refused";
    EXPECT_TRUE(received.copy().empty());
    EXPECT_TRUE(SingleInstance::forward(path, request("owner"), std::chrono::milliseconds(2000)));
    EXPECT_EQ(received.copy().size(), 1u);
}
