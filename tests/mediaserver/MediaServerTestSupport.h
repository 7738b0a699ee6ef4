#pragma once
// Clients for the media server tests: curl run as a program, and a plain TCP
// client that sends exactly the bytes a test gives and reads until the server
// closes.

#include "Corvix/mediaserver/IdleSleepInhibitor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace corvix::mediaserver::testing {

// logind does not run here: the test counts what the server asks of it.
class CountingInhibitor : public IdleSleepInhibitor {
public:
    bool acquire() override {
        if (!held) ++acquired;
        held = true;
        return true;
    }
    void release() override {
        if (held) ++released;
        held = false;
    }
    bool isHeld() const override { return held; }
    int acquired = 0;
    int released = 0;
    bool held = false;
};

struct CurlResult {
    int exitStatus = -1;
    std::string output;  // what curl wrote to standard output (-i: headers, then body)
};

// Runs curl with the arguments, no proxy, a time limit; each argument is quoted.
inline CurlResult runCurl(const std::vector<std::string>& arguments) {
    std::string command = "curl --noproxy '*' --silent --show-error --max-time 30";
    for (const auto& argument : arguments) {
        std::string quoted = "'";
        for (char c : argument) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        command += " " + quoted + "'";
    }
    command += " 2>&1";
    CurlResult result;
    FILE* run = ::popen(command.c_str(), "r");
    if (run == nullptr) return result;
    char buffer[65536];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, run)) > 0) result.output.append(buffer, count);
    const int status = ::pclose(run);
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

struct RawReply {
    std::string bytes;
    bool closedByServer = false;  // the read ended with the server's close, not the time limit
};

// Connects to 127.0.0.1:port, sends `request` in pieces with `pause` between
// them (none: all at once), optionally ends its own side, and reads until the
// server closes or `limit` seconds pass.
inline RawReply rawExchange(std::uint16_t port, const std::string& request, bool endOwnSide = false,
                            int limitSeconds = 20) {
    RawReply reply;
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) return reply;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval limit{limitSeconds, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return reply;
    }
    std::size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t count = ::send(socket, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (count <= 0) break;
        sent += static_cast<std::size_t>(count);
    }
    if (endOwnSide) ::shutdown(socket, SHUT_WR);
    char buffer[8192];
    while (true) {
        const ssize_t count = ::recv(socket, buffer, sizeof buffer, 0);
        if (count == 0) {
            reply.closedByServer = true;
            break;
        }
        if (count < 0) {
            // A reset after the answer is a close as well.
            reply.closedByServer = errno == ECONNRESET;
            break;
        }
        reply.bytes.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(socket);
    return reply;
}

// A TCP connection to 127.0.0.1:port from `source` (another loopback address
// counts as another host), with a receive buffer of `receiveBuffer` bytes when
// not 0 (a small one makes the server wait for a client that does not read).
// -1 when it cannot connect.
inline int connectFrom(std::uint16_t port, const char* source = "127.0.0.1", int receiveBuffer = 0) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) return -1;
    if (receiveBuffer > 0) ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval limit{20, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(socket, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

inline bool sendAll(int socket, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t count = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count <= 0) return false;
        sent += static_cast<std::size_t>(count);
    }
    return true;
}

struct Fetched {
    std::string head;  // status line and headers, up to the empty line
    std::string body;
    std::int64_t announced = -1;  // Content-Length; -1 without one
    bool closedEarly = false;     // the server closed before the announced body was whole
};

// Reads one answer from a connected socket: the header block, then the body the
// Content-Length announces (or everything up to the close without one), and
// leaves the socket open.
inline Fetched readAnswer(int socket) {
    Fetched fetched;
    std::string bytes;
    char buffer[65536];
    std::size_t headerEnd = std::string::npos;
    while (true) {
        if (headerEnd == std::string::npos) {
            headerEnd = bytes.find("\r\n\r\n");
            if (headerEnd != std::string::npos) {
                fetched.head = bytes.substr(0, headerEnd + 4);
                bytes.erase(0, headerEnd + 4);
                const auto at = fetched.head.find("\r\nContent-Length: ");
                if (at != std::string::npos) fetched.announced = std::stoll(fetched.head.substr(at + 18));
            }
        }
        if (headerEnd != std::string::npos && fetched.announced >= 0 &&
            static_cast<std::int64_t>(bytes.size()) >= fetched.announced) {
            break;
        }
        const ssize_t count = ::recv(socket, buffer, sizeof buffer, 0);
        if (count <= 0) {
            fetched.closedEarly = fetched.announced >= 0;
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    fetched.body = headerEnd == std::string::npos ? std::string() : bytes;
    if (headerEnd == std::string::npos) fetched.head = bytes;
    return fetched;
}

// One request and its answer on a new connection, closed by this end as soon
// as the answer is whole.
inline Fetched fetch(std::uint16_t port, const std::string& request) {
    const int socket = connectFrom(port);
    if (socket < 0) return {};
    sendAll(socket, request);
    auto fetched = readAnswer(socket);
    ::close(socket);
    return fetched;
}

}  // namespace corvix::mediaserver::testing
