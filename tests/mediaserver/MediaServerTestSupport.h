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

}  // namespace corvix::mediaserver::testing
