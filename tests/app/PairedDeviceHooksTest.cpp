/*
 * Checks that the installed hooks find and forget paired devices in the keychain while leaving
 * other services' entries alone. The secret store and the hooks are shared by the whole process,
 * so the test uses a file store in a temporary folder and resets both at its end.
 */
#include "Corvix/app/PairedDeviceHooks.h"
#include "Corvix/app/ShellHooks.h"
#include "Corvix/network/Keychain.h"
#include "platform/keychain/SecretStore.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace corvix {
namespace {

TEST(PairedDeviceHooksTest, TheGeneralPaneSeesAndForgetsTheKeychainsDevices) {
    quorvel::testing::TemporaryDirectory folder;
    platform::keychain::SecretStore::setShared(
        std::make_shared<platform::keychain::FileSecretStore>(folder.path() / "Paired Devices.json"));
    auto saved = ShellHooks::shared();
    installPairedDeviceHooks();
    auto& hooks = ShellHooks::shared();
    ASSERT_TRUE(hooks.hasPairedDevices && hooks.forgetPairedDevices);
    EXPECT_FALSE(hooks.hasPairedDevices());
    ASSERT_TRUE(KeychainService::savePassword(KeychainService::kPairedDevicesService, "DEVICE", "token"));
    // Same account and token as above, so only the service name can keep this entry from being
    // forgotten.
    ASSERT_TRUE(KeychainService::savePassword("Another Service", "DEVICE", "token"));
    EXPECT_TRUE(hooks.hasPairedDevices());
    EXPECT_TRUE(hooks.forgetPairedDevices());
    EXPECT_FALSE(hooks.hasPairedDevices());
    EXPECT_EQ(KeychainService::loadPassword("Another Service", "DEVICE"), "token");
    ShellHooks::shared() = saved;
    platform::keychain::SecretStore::setShared(nullptr);
}

}  // namespace
}  // namespace corvix
