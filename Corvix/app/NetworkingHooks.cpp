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
}

}  // namespace corvix
