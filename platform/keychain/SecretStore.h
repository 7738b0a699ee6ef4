#pragma once
// Generic-password items: a secret text by (service, account), at most one per
// pair. Two stores stand behind one interface: the Secret Service (libsecret)
// where one runs, else a file of mode 0600 in the program's data folder. Every
// operation answers a status; none throws. Any thread.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform::keychain {

// A status with the codes the keychain callers print.
struct SecretStatus {
    static constexpr int kSuccess = 0;
    static constexpr int kDuplicateItem = -25299;
    static constexpr int kItemNotFound = -25300;
    static constexpr int kIOError = -36;

    int code = kSuccess;
    std::string message;  // what went wrong; never holds a secret, service or account

    bool ok() const { return code == kSuccess; }
    static SecretStatus success() { return {}; }
    static SecretStatus notFound() { return {kItemNotFound, "The specified item could not be found in the keyring."}; }
    static SecretStatus duplicate() { return {kDuplicateItem, "The specified item already exists in the keyring."}; }
    static SecretStatus failure(std::string why) { return {kIOError, std::move(why)}; }
};

class SecretStore {
public:
    virtual ~SecretStore() = default;

    // Adds an item; kDuplicateItem when the pair has one already (left as it was).
    virtual SecretStatus add(const std::string& service, const std::string& account, const std::string& secret) = 0;
    // Puts `secret` in place of the pair's item, or adds it, in one step: a
    // reader sees the old secret or the new one, never none.
    virtual SecretStatus replace(const std::string& service, const std::string& account,
                                 const std::string& secret) = 0;
    virtual SecretStatus find(const std::string& service, const std::string& account, std::string& secret) = 0;
    // kItemNotFound when there was none.
    virtual SecretStatus remove(const std::string& service, const std::string& account) = 0;
    // Every item of `service`; kItemNotFound when there was none.
    virtual SecretStatus removeAll(const std::string& service) = 0;
    // kSuccess when the service has an item, kItemNotFound when not.
    virtual SecretStatus hasAny(const std::string& service) = 0;

    // The store of this run: the Secret Service when it answers, else the file
    // store in the data folder (with one log line saying so). Made on first use.
    static std::shared_ptr<SecretStore> shared();
    // Replaces the store of this run (nullptr: choose again). For tests.
    static void setShared(std::shared_ptr<SecretStore> store);
};

// The Secret Service through libsecret, on the session bus of this process.
class SecretServiceStore : public SecretStore {
public:
    // None when no Secret Service answers on the session bus.
    static std::shared_ptr<SecretServiceStore> connect();

    SecretStatus add(const std::string& service, const std::string& account, const std::string& secret) override;
    SecretStatus replace(const std::string& service, const std::string& account, const std::string& secret) override;
    SecretStatus find(const std::string& service, const std::string& account, std::string& secret) override;
    SecretStatus remove(const std::string& service, const std::string& account) override;
    SecretStatus removeAll(const std::string& service) override;
    SecretStatus hasAny(const std::string& service) override;

private:
    SecretServiceStore() = default;
    std::mutex addMutex_;  // lookup and store of add() as one step within this process
};

// A file of mode 0600 holding the items as JSON, rewritten atomically on each change.
class FileSecretStore : public SecretStore {
public:
    explicit FileSecretStore(std::filesystem::path file);

    SecretStatus add(const std::string& service, const std::string& account, const std::string& secret) override;
    SecretStatus replace(const std::string& service, const std::string& account, const std::string& secret) override;
    SecretStatus find(const std::string& service, const std::string& account, std::string& secret) override;
    SecretStatus remove(const std::string& service, const std::string& account) override;
    SecretStatus removeAll(const std::string& service) override;
    SecretStatus hasAny(const std::string& service) override;

    const std::filesystem::path& file() const { return file_; }
    // <data home>/com.tavistrand.Quorvel/Paired Devices.json
    static std::filesystem::path defaultFile();

private:
    struct Items;
    SecretStatus load(Items& items) const;
    SecretStatus save(const Items& items) const;

    const std::filesystem::path file_;
    std::mutex mutex_;
};

}  // namespace platform::keychain
