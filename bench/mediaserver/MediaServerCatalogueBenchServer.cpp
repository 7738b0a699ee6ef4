// The whole media server for bench/mediaserver/browse: shares the folder named
// by its argument, listens on 127.0.0.1 and a free port, and prints the port,
// the ContentDirectory control path, and the ids of the shared folder and of
// the file named by its second argument (a path inside the folder), on a line
// that begins with "serving". Its SSDP datagrams go nowhere (unless
// MEDIASERVER_BENCH_NETWORK is 1). It stops when its standard input closes. The settings
// are those of XDG_CONFIG_HOME, which the script points at a temporary folder.

#include "Corvix/mediaserver/IDToURLCollection.h"
#include "Corvix/mediaserver/MediaServer.h"
#include "Corvix/mediaserver/MediaSources.h"
#include "platform/foundation/DescriptorLimits.h"
#include "platform/foundation/MainRunLoop.h"
#include "bench/mediaserver/UntilStandardInputCloses.h"
#include "platform/foundation/UserDefaults.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

using namespace corvix::mediaserver;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FOLDER FILE-INSIDE\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const std::string file = argv[2];
    platform::raiseDescriptorLimit();
    platform::UserDefaults::standard().set(MediaServer::kEnabledKey, true);
    MediaServer::Options options;
    // MEDIASERVER_BENCH_NETWORK=1 (inside a network namespace of one's own):
    // every address and SSDP on the network, for trying real clients.
    if (const char* network = std::getenv("MEDIASERVER_BENCH_NETWORK"); !network || std::string(network) != "1") {
        options.http.bindAddress = "127.0.0.1";
        options.ssdpSink = [](const std::string&, std::uint16_t, const std::string&) {};
    }
    auto server = MediaServer::make(options);
    server->mediaSourcesManager().add({platform::URL::fileURL(folder, true)});
    server->mediaSourcesManager().waitUntilIdle();
    server->startup();
    if (!server->isRunning() ||
        !platform::MainRunLoop::shared().runUntil([&] { return server->currentEnvironment().has_value(); },
                                                  platform::Seconds(10))) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }
    std::printf("serving %u /ContentDirectory/%s/scpd.xml %s %s\n", static_cast<unsigned>(server->port()),
                server->serverUUID().c_str(), server->mediaSourcesManager().urlToID(platform::URL::fileURL(folder, true)).c_str(),
                server->mediaSourcesManager().urlToID(platform::URL::fileURL(file, false)).c_str());
    std::fflush(stdout);

    runMainUntilStandardInputCloses();
    server->shutdown();
    return 0;
}
