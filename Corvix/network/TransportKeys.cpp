/*
 * Builds the listener's key set from the given pairing key and a lookup that derives a device's
 * key from its keychain token on each request.
 */
#include "Corvix/network/TransportKeys.h"

#include "Corvix/network/Keychain.h"

namespace corvix {

std::shared_ptr<platform::net::PskKeys> makeTransportKeys(std::string pairingIdentity, platform::net::Bytes pairingKey) {
    auto keys = std::make_shared<platform::net::PskKeys>();
    keys->setPairingKey(std::move(pairingIdentity), std::move(pairingKey));
    keys->setDeviceKeyLookup([](const std::string& identity) -> std::optional<platform::net::Bytes> {
        const auto token = KeychainService::loadPassword(KeychainService::kPairedDevicesService, identity);
        // An empty token counts as missing, so no key is derived from it.
        if (!token || token->empty()) return std::nullopt;
        return platform::net::deriveDeviceKey(*token, identity);
    });
    return keys;
}

}  // namespace corvix
