#include "platform/keychain/SecretStore.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

extern char** environ;

namespace platform::keychain {
namespace {

using quorvel::testing::readFile;
using quorvel::testing::TemporaryDirectory;

// A Secret Service of this test process's own: a private session bus with a
// keyring daemon on it, its keyrings in the test's temporary home. The user's
// bus and keyring are never reached: the bus address of this process points at
// the private bus before anything connects.
class PrivateSecretService {
public:
    static PrivateSecretService& shared() {
        static PrivateSecretService service;
        return service;
    }
    const std::string& failure() const { return failure_; }
    std::shared_ptr<SecretServiceStore> store() const { return store_; }

    ~PrivateSecretService() {
        store_.reset();
        for (pid_t pid : {keyringPid_, busPid_}) {
            if (pid > 0) ::kill(pid, SIGTERM);
        }
        if (keyringPid_ > 0) ::waitpid(keyringPid_, nullptr, 0);
    }

private:
    PrivateSecretService() {
        FILE* bus = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r");
        if (bus == nullptr) {
            failure_ = "dbus-daemon could not be started";
            return;
        }
        char address[512] = {}, pid[64] = {};
        const bool read = std::fgets(address, sizeof address, bus) != nullptr && std::fgets(pid, sizeof pid, bus) != nullptr;
        ::pclose(bus);
        if (!read) {
            failure_ = "dbus-daemon gave no bus address";
            return;
        }
        std::string busAddress(address);
        busAddress.erase(busAddress.find_last_not_of("\r\n") + 1);
        busPid_ = static_cast<pid_t>(std::atoi(pid));
        ::setenv("DBUS_SESSION_BUS_ADDRESS", busAddress.c_str(), 1);

        // The keyring daemon reads the login keyring's password from stdin and
        // makes that keyring, unlocked, when it does not exist yet.
        int input[2];
        if (::pipe(input) != 0) {
            failure_ = "no pipe";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_addclose(&actions, input[1]);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<char*> argv = {const_cast<char*>("gnome-keyring-daemon"), const_cast<char*>("--foreground"),
                                   const_cast<char*>("--unlock"), const_cast<char*>("--components=secrets"), nullptr};
        const int spawned = ::posix_spawnp(&keyringPid_, "gnome-keyring-daemon", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        const std::string password = "quorvel-test";
        const bool written = ::write(input[1], password.data(), password.size()) == ssize_t(password.size());
        ::close(input[1]);
        if (spawned != 0 || !written) {
            keyringPid_ = -1;
            failure_ = "gnome-keyring-daemon could not be started";
            return;
        }
        // The daemon takes its name on the bus shortly after it starts, and makes
        // its login keyring a little later: wait until an item can be stored.
        bool storing = false;
        for (int attempt = 0; attempt < 200 && !storing; ++attempt) {
            if (!store_) store_ = SecretServiceStore::connect();
            storing = store_ && store_->replace("Quorvel Test Probe", "probe", "x").ok();
            if (!storing) ::usleep(50000);
        }
        if (!storing) {
            store_.reset();
            failure_ = "no Secret Service stored an item on the private bus";
            return;
        }
        store_->removeAll("Quorvel Test Probe");
    }

    pid_t busPid_ = -1;
    pid_t keyringPid_ = -1;
    std::string failure_;
    std::shared_ptr<SecretServiceStore> store_;
};

enum class Backend { file, secretService };

class SecretStoreTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        if (GetParam() == Backend::file) {
            store = std::make_shared<FileSecretStore>(folder.path() / "secrets" / "Paired Devices.json");
            return;
        }
        auto& service = PrivateSecretService::shared();
        if (!service.store()) GTEST_SKIP() << "No private Secret Service: " << service.failure();
        store = service.store();
        store->removeAll("Test Service");
        store->removeAll("Other Service");
    }

    TemporaryDirectory folder;
    std::shared_ptr<SecretStore> store;
};

TEST_P(SecretStoreTest, ItemsByServiceAndAccount) {
    std::string secret;
    EXPECT_EQ(store->find("Test Service", "A", secret).code, SecretStatus::kItemNotFound);
    EXPECT_EQ(store->hasAny("Test Service").code, SecretStatus::kItemNotFound);
    EXPECT_EQ(store->removeAll("Test Service").code, SecretStatus::kItemNotFound);
    EXPECT_EQ(store->remove("Test Service", "A").code, SecretStatus::kItemNotFound);

    const auto added = store->add("Test Service", "A", "first");
    ASSERT_TRUE(added.ok()) << added.code << " " << added.message;
    // A second add for the pair fails and keeps the first secret.
    EXPECT_EQ(store->add("Test Service", "A", "second").code, SecretStatus::kDuplicateItem);
    ASSERT_TRUE(store->find("Test Service", "A", secret).ok());
    EXPECT_EQ(secret, "first");
    // Replacing puts the new one in its place; a replace of a missing item adds it.
    ASSERT_TRUE(store->replace("Test Service", "A", "third").ok());
    ASSERT_TRUE(store->find("Test Service", "A", secret).ok());
    EXPECT_EQ(secret, "third");
    ASSERT_TRUE(store->replace("Test Service", "B", "b").ok());
    ASSERT_TRUE(store->add("Other Service", "A", "other").ok());
    EXPECT_TRUE(store->hasAny("Test Service").ok());

    ASSERT_TRUE(store->remove("Test Service", "B").ok());
    EXPECT_EQ(store->find("Test Service", "B", secret).code, SecretStatus::kItemNotFound);
    ASSERT_TRUE(store->removeAll("Test Service").ok());
    EXPECT_EQ(store->hasAny("Test Service").code, SecretStatus::kItemNotFound);
    // Other services are untouched.
    ASSERT_TRUE(store->find("Other Service", "A", secret).ok());
    EXPECT_EQ(secret, "other");
    // Text of any bytes comes back as it went in.
    const std::string unusual = "ä\"\\\n{}";
    ASSERT_TRUE(store->replace("Other Service", "A", unusual).ok());
    ASSERT_TRUE(store->find("Other Service", "A", secret).ok());
    EXPECT_EQ(secret, unusual);
    store->removeAll("Other Service");
}

INSTANTIATE_TEST_SUITE_P(Backends, SecretStoreTest, ::testing::Values(Backend::file, Backend::secretService),
                         [](const auto& backend) { return backend.param == Backend::file ? "File" : "SecretService"; });

TEST(FileSecretStoreTest, TheFileIsPrivateAndADamagedOneIsNeverWrittenOver) {
    TemporaryDirectory folder;
    const auto file = folder.path() / "data" / "Paired Devices.json";
    FileSecretStore store(file);
    ASSERT_TRUE(store.add("S", "A", "token").ok());
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_TRUE(store.replace("S", "A", "new token").ok());
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    { std::ofstream(file, std::ios::trunc) << R"({"items":[{"service":"S","account")"; }
    const std::string damaged = readFile(file);
    std::string secret;
    EXPECT_EQ(store.find("S", "A", secret).code, SecretStatus::kIOError);
    EXPECT_FALSE(store.add("S", "B", "x").ok());
    EXPECT_FALSE(store.replace("S", "A", "x").ok());
    EXPECT_FALSE(store.removeAll("S").ok());
    EXPECT_EQ(readFile(file), damaged);
}

TEST(FileSecretStoreTest, AFailedWriteIsReportedAndChangesNothing) {
    TemporaryDirectory folder;
    const auto blocker = folder.write("not-a-folder", "x");
    FileSecretStore store(blocker / "Paired Devices.json");
    const auto status = store.add("S", "A", "token");
    EXPECT_FALSE(status.ok());
    EXPECT_EQ(status.message.find("token"), std::string::npos);
    std::string secret;
    EXPECT_FALSE(store.find("S", "A", secret).ok());
}

}  // namespace
}  // namespace platform::keychain

// GLib and GIO keep a few allocations for the life of the process once the bus
// has been used (type registrations, the shared bus connection); they are not
// ours to free.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgio-2.0.so\n";
}
