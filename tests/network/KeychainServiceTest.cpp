/*
 * Runs the KeychainService operations against a file store in a temporary folder and checks both
 * their results and the lines they print. The service reaches its store through a shared instance
 * and prints through a shared output function, so the fixture installs both before a test and
 * resets both after it. One test walks through load, save, replace and remove; the other swaps in
 * a store that cannot write and checks what is reported.
 */
#include "Corvix/network/Keychain.h"
#include "platform/keychain/SecretStore.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace corvix {
namespace {

constexpr const char* kService = KeychainService::kPairedDevicesService;

// The file store in a temporary folder: the user's keyring is never reached.
class KeychainServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        store = std::make_shared<platform::keychain::FileSecretStore>(folder.path() / "Paired Devices.json");
        platform::keychain::SecretStore::setShared(store);
        KeychainService::setOutput([this](const std::string& line) { lines.push_back(line); });
    }
    // The output function captures this fixture, so it has to be unset before the fixture is
    // destroyed.
    void TearDown() override {
        KeychainService::setOutput(nullptr);
        platform::keychain::SecretStore::setShared(nullptr);
    }
    bool printedAnything(const std::string& part) const {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(part) != std::string::npos; });
    }

    // Declared before the store, so the folder is destroyed after the fixture's own reference to
    // the store is gone.
    quorvel::testing::TemporaryDirectory folder;
    std::shared_ptr<platform::keychain::FileSecretStore> store;
    std::vector<std::string> lines;
};

TEST_F(KeychainServiceTest, OperationsAndTheirPrintedLines) {
    // Asking whether a password exists prints nothing: the one line expected below comes from the
    // failed load.
    EXPECT_FALSE(KeychainService::hasAnyPassword(kService));
    EXPECT_FALSE(KeychainService::loadPassword(kService, "DEVICE-A"));
    EXPECT_EQ(lines, std::vector<std::string>{"Nothing was retrieved from the keychain. Status code -25300"});
    lines.clear();

    EXPECT_TRUE(KeychainService::savePassword(kService, "DEVICE-A", "token-one"));
    // Saving does not overwrite. The second save for the same account fails with one printed line
    // and token-one stays; replacePassword is the call that changes it.
    EXPECT_FALSE(KeychainService::savePassword(kService, "DEVICE-A", "token-two"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Write failed: ", 0), 0u);
    EXPECT_EQ(KeychainService::loadPassword(kService, "DEVICE-A"), "token-one");
    // The pairing step: a new token in place of the old one, in one step.
    EXPECT_TRUE(KeychainService::replacePassword(kService, "DEVICE-A", "token-three"));
    EXPECT_EQ(KeychainService::loadPassword(kService, "DEVICE-A"), "token-three");
    EXPECT_TRUE(KeychainService::hasAnyPassword(kService));

    lines.clear();
    KeychainService::removePassword(kService, "NOBODY");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Remove failed: ", 0), 0u);
    EXPECT_TRUE(KeychainService::removeAllPasswords(kService));
    EXPECT_FALSE(KeychainService::hasAnyPassword(kService));
    lines.clear();
    // Removing everything from an empty service counts as success, unlike removing one unknown
    // account, which prints a failure.
    EXPECT_TRUE(KeychainService::removeAllPasswords(kService));  // none: nothing printed
    EXPECT_TRUE(lines.empty());
}

TEST_F(KeychainServiceTest, AFailedSaveIsReportedAndNeverPrintsTheSecret) {
    ASSERT_TRUE(KeychainService::savePassword(kService, "DEVICE-A", "token-one"));
    // A store that cannot be written: the old token stays and the caller hears of it.
    const auto blocker = folder.write("blocker", "x");
    // The blocker is a regular file, so no file can be created at a path beneath it.
    platform::keychain::SecretStore::setShared(
        std::make_shared<platform::keychain::FileSecretStore>(blocker / "Paired Devices.json"));
    EXPECT_FALSE(KeychainService::replacePassword(kService, "DEVICE-A", "token-secret"));
    EXPECT_FALSE(KeychainService::savePassword(kService, "DEVICE-B", "token-secret"));
    // The first store comes back so that the load reads the token saved before the failures.
    platform::keychain::SecretStore::setShared(store);
    EXPECT_EQ(KeychainService::loadPassword(kService, "DEVICE-A"), "token-one");
    for (const char* secret : {"token-secret", "token-one", "DEVICE-A", "DEVICE-B", kService}) {
        EXPECT_FALSE(printedAnything(secret)) << secret;
    }
    // Shows that the failures did print something; without it the checks above would also pass on
    // no output.
    EXPECT_TRUE(printedAnything("Write failed: "));
}

}  // namespace
}  // namespace corvix
