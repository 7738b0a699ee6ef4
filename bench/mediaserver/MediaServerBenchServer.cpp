// The media server's HTTP server for bench/mediaserver/run: serves the device
// description at /DeviceDescription.xml and the file named by its argument at
// /file/1/, on 127.0.0.1 and a free port, which it prints. It stops when its
// standard input closes.

#include "Corvix/mediaserver/DeviceDescriptions.h"
#include "Corvix/mediaserver/HTTPServer.h"
#include "platform/foundation/MainRunLoop.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

using namespace corvix::mediaserver;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    const std::string file = argv[1];
    HTTPServerOptions options;
    options.bindAddress = "127.0.0.1";
    options.threads = 4;
    HTTPServer server(options);
    const auto description = *DeviceDescriptions::toHTTPResponse(
        DeviceDescriptions::toString("Benchmark Media Server", "B3A1C2D4-0000-4000-8000-000000000001"));
    server.addHandler(HTTPMethod::get, "/DeviceDescription.xml",
                      [&description](const QVHTTPMessage&) { return HTTPDataResponse{description}; });
    const auto slash = file.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : file.substr(0, slash);
    const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    server.addHandler(HTTPMethod::get, "/file/1/", [folder, name](const QVHTTPMessage&) -> HTTPResponse {
        if (auto opened = HTTPFileResponse::openBelow(folder, name)) return std::move(*opened);
        return HTTPDataResponse{HTTPServer::internalServerError()};
    });
    if (!server.start(0)) {
        std::fprintf(stderr, "cannot listen\n");
        return 1;
    }
    std::printf("%u\n", static_cast<unsigned>(server.port()));
    std::fflush(stdout);

    std::atomic<bool> done{false};
    std::thread watcher([&done] {
        char byte;
        while (::read(STDIN_FILENO, &byte, 1) > 0) {
        }
        done = true;
    });
    // The server reports its activity on the main queue.
    platform::MainRunLoop::shared().runUntil([&done] { return done.load(); }, platform::Seconds(24 * 3600));
    watcher.join();
    server.stop();
    return 0;
}
