/*
 * Connects the shell to the remote-search server through callbacks, so the shell needs no
 * knowledge of the server's class. Apart from start-up and reading the pairing key, each looks up
 * the shared server when called and copes with there being none.
 */
#include "Corvix/app/NetworkingHooks.h"

#include "Corvix/app/ShellHooks.h"
#include "Corvix/network/QuorvelNetworking.h"

namespace corvix {

void installNetworkingHooks() {
    auto& hooks = ShellHooks::shared();
    hooks.networkingStartup = [] { QuorvelNetworking::startup(); };
    hooks.disconnectAllActiveConnections = [] {
        if (auto networking = QuorvelNetworking::shared()) networking->disconnectAllActiveConnections();
    };
    hooks.networkingStatus = []() -> std::optional<std::string> {
        if (auto networking = QuorvelNetworking::shared()) return networking->listenerFailure();
        return std::nullopt;
    };
    hooks.networkingPort = []() -> std::uint16_t {
        // Port 0 stands for no server.
        auto networking = QuorvelNetworking::shared();
        return networking ? networking->port() : 0;
    };
    hooks.pairingKeyText = []() -> std::optional<std::string> {
        const auto pairing = configuredPairingKey();
        if (!pairing) return std::nullopt;
        return corvix::pairingKeyText(*pairing);
    };
    hooks.renewPairingKey = []() -> std::optional<std::string> {
        auto networking = QuorvelNetworking::shared();
        // A running server renews its own key; without one a key is made directly. Either way may
        // yield none, which is passed on.
        auto pairing = networking ? networking->renewPairingKey() : makePairingKey();
        if (!pairing) return std::nullopt;
        return corvix::pairingKeyText(*pairing);
    };
}

}  // namespace corvix
