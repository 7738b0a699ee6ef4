#pragma once
// A listener on loopback whose accepted connections become request channels,
// and one paired device connected to it that takes the files it is sent into
// a folder of its own.

#include "Corvix/network/NetworkRequestChannel.h"
#include "tests/platform/net/NetTestSupport.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace corvix::testing {

struct ChannelAcceptor : platform::net::QVServerDelegate {
    std::vector<std::shared_ptr<NetworkRequestChannel>> channels;
    void serverDidAccept(platform::net::QVServer&, const std::shared_ptr<platform::net::QVConnection>& connection) override {
        channels.push_back(NetworkRequestChannel::accepted(connection));
    }
    void serverDidNotStartListening(platform::net::QVServer&, const platform::net::TransportError&) override {}
};

struct DeviceConnection {
    platform::net::testing::ServerFixture fixture;
    std::shared_ptr<ChannelAcceptor> acceptor = std::make_shared<ChannelAcceptor>();
    std::unique_ptr<platform::net::testing::Client> client;

    // Connects; connected() tells whether it worked.
    explicit DeviceConnection(const std::filesystem::path& receivedFolder) {
        fixture.server->setDelegate(acceptor);
        platform::net::TransportLimits limits;
        limits.maxIncomingResourceBytes = 1 << 24;
        limits.incomingResourceFolder = receivedFolder.string();
        std::filesystem::create_directories(receivedFolder);
        client = std::make_unique<platform::net::testing::Client>(
            fixture.server->port(),
            platform::net::ClientKey{platform::net::testing::kDeviceIdentity, platform::net::testing::deviceKey()},
            platform::net::ClientTlsOptions{}, limits);
    }
    bool connected() {
        return quorvel::testing::runMainUntil([&] {
            return client->recorder->is(platform::net::QVSessionState::connected) && !acceptor->channels.empty();
        });
    }
    const std::shared_ptr<NetworkRequestChannel>& channel() const { return acceptor->channels.at(0); }
    platform::net::testing::Recorder& device() const { return *client->recorder; }
};

}  // namespace corvix::testing
