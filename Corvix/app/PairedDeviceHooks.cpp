/*
 * Puts two closures into the shared ShellHooks that answer from the keychain entries of the
 * paired-devices service; each call asks the keychain afresh, so no answer is cached here.
 */
#include "Corvix/app/PairedDeviceHooks.h"

#include "Corvix/app/ShellHooks.h"
#include "Corvix/network/Keychain.h"

namespace corvix {

void installPairedDeviceHooks() {
    auto& hooks = ShellHooks::shared();
    hooks.hasPairedDevices = [] { return KeychainService::hasAnyPassword(KeychainService::kPairedDevicesService); };
    hooks.forgetPairedDevices = [] {
        KeychainService::removeAllPasswords(KeychainService::kPairedDevicesService);
        // What the store still holds decides.
        return !KeychainService::hasAnyPassword(KeychainService::kPairedDevicesService);
    };
}

}  // namespace corvix
