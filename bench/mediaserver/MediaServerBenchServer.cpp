// The media server's HTTP server for bench/mediaserver/run: serves the device
// description at /DeviceDescription.xml and the file named by its argument at
// /file/1/, on 127.0.0.1 and a free port, which it prints. It stops when its
// standard input closes.

#include "Corvix/mediaserver/DeviceDescriptions.h"
#include "Corvix/mediaserver/HTTPServer.h"
#include "platform/foundation/DescriptorLimits.h"
#include "platform/foundation/MainRunLoop.h"
#include "bench/mediaserver/UntilStandardInputCloses.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace corvix::mediaserver;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    const std::string file = argv[1];
    platform::raiseDescriptorLimit();
    HTTPServerOptions options;
    options.bindAddress = "127.0.0.1";
    options.threads = 4;
    if (const char* threads = std::getenv("MEDIASERVER_BENCH_THREADS")) options.threads = std::atoi(threads);
    // bench/mediaserver/slow-readers lifts the caps to see what each held
    // connection costs.
    if (const char* cap = std::getenv("MEDIASERVER_BENCH_MAX_CONNECTIONS")) {
        options.maxConnections = options.maxConnectionsPerAddress = std::strtoul(cap, nullptr, 10);
    }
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

    runMainUntilStandardInputCloses();
    server.stop();
    return 0;
}
