// Clients that ask the media server for a large file and never read it, for
// bench/mediaserver/slow-readers: opens COUNT connections to 127.0.0.1:PORT
// (each with a small receive buffer), asks each for /file/1/, and reports the
// server process's resident memory (VmRSS, and its peak VmHWM) before, while
// they are open, and some seconds after they are closed, and how many the
// server still held open when they were closed.
//   bench_mediaserver_slow_readers PORT SERVER-PID COUNT HOLD-SECONDS

#include "platform/foundation/DescriptorLimits.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

long statusField(int pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);  // kB
    }
    return -1;
}

void report(const char* when, int pid) {
    std::printf("%-34s VmRSS %7ld MiB  VmHWM %7ld MiB\n", when, statusField(pid, "VmRSS") / 1024,
                statusField(pid, "VmHWM") / 1024);
    std::fflush(stdout);
}

// Whether the server has closed its end (a readable socket that reads 0 or an
// error once the pending answer bytes are set aside is not checked: a closed
// or reset connection polls as hung up or in error).
bool closedByServer(int socket) {
    pollfd one{socket, POLLIN, 0};
    if (::poll(&one, 1, 0) <= 0) return false;
    if ((one.revents & (POLLHUP | POLLERR)) != 0) return true;
    char byte;
    return ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s PORT SERVER-PID COUNT HOLD-SECONDS\n", argv[0]);
        return 2;
    }
    const auto port = static_cast<std::uint16_t>(std::atoi(argv[1]));
    const int pid = std::atoi(argv[2]);
    const int count = std::atoi(argv[3]);
    const int hold = std::atoi(argv[4]);
    platform::raiseDescriptorLimit();
    const std::string request = "GET /file/1/ HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";

    report("before", pid);
    std::vector<int> sockets;
    for (int i = 0; i < count; ++i) {
        const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int small = 4096;
        ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(socket, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
            std::fprintf(stderr, "connection %d failed\n", i);
            ::close(socket);
            break;
        }
        (void)::send(socket, request.data(), request.size(), MSG_NOSIGNAL);
        sockets.push_back(socket);
    }
    std::printf("%zu connections asked for the file and read nothing\n", sockets.size());
    std::this_thread::sleep_for(std::chrono::seconds(hold));
    report(("after " + std::to_string(hold) + " s, all still open here").c_str(), pid);
    int closed = 0;
    for (int socket : sockets) closed += closedByServer(socket) ? 1 : 0;
    std::printf("%d of %zu closed by the server by then\n", closed, sockets.size());
    for (int socket : sockets) ::close(socket);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    report("10 s after they closed", pid);
    return 0;
}
