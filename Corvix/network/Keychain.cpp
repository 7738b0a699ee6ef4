/*
 * Forwards each call to the shared SecretStore, turns the status into a plain result and reports
 * failures through print(). The only state kept here is the output function, which all threads
 * share under one mutex. A method that returns a result shows the failure there too; the printed
 * line is for people to read.
 */
#include "Corvix/network/Keychain.h"

#include "platform/keychain/SecretStore.h"

#include <iostream>
#include <mutex>

namespace corvix {

using platform::keychain::SecretStatus;
using platform::keychain::SecretStore;

namespace {

std::mutex& outputMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<void(const std::string&)>& outputSlot() {
    static std::function<void(const std::string&)> output;
    return output;
}

// The lock is held while the output runs, which keeps lines from different threads apart. The
// output must therefore not call setOutput() or a KeychainService method that may print: the mutex
// is not recursive.
void print(const std::string& line) {
    std::lock_guard lock(outputMutex());
    if (outputSlot()) {
        outputSlot()(line);
    } else {
        std::cout << line << std::endl;
    }
}

}  // namespace

void KeychainService::setOutput(std::function<void(const std::string&)> output) {
    std::lock_guard lock(outputMutex());
    outputSlot() = std::move(output);
}

bool KeychainService::savePassword(const std::string& service, const std::string& account, const std::string& data) {
    const auto status = SecretStore::shared()->add(service, account, data);
    if (!status.ok()) print("Write failed: " + status.message);
    return status.ok();
}

bool KeychainService::replacePassword(const std::string& service, const std::string& account,
                                      const std::string& data) {
    const auto status = SecretStore::shared()->replace(service, account, data);
    if (!status.ok()) print("Write failed: " + status.message);
    return status.ok();
}

std::optional<std::string> KeychainService::loadPassword(const std::string& service, const std::string& account,
                                                         bool* missing) {
    std::string secret;
    const auto status = SecretStore::shared()->find(service, account, secret);
    // Written on success too (as false), so the caller need not set it beforehand.
    if (missing) *missing = status.code == SecretStatus::kItemNotFound;
    if (!status.ok()) {
        print("Nothing was retrieved from the keychain. Status code " + std::to_string(status.code));
        return std::nullopt;
    }
    return secret;
}

void KeychainService::removePassword(const std::string& service, const std::string& account) {
    const auto status = SecretStore::shared()->remove(service, account);
    if (!status.ok()) print("Remove failed: " + status.message);
}

bool KeychainService::removeAllPasswords(const std::string& service) {
    const auto status = SecretStore::shared()->removeAll(service);
    // A service without items is already the wanted result, so not-found counts as success.
    if (status.ok() || status.code == SecretStatus::kItemNotFound) return true;
    print("Remove all failed: " + status.message);
    return false;
}

bool KeychainService::hasAnyPassword(const std::string& service) {
    // Any status other than ok gives false, so a store that could not be read looks like one
    // without items, and nothing is printed.
    return SecretStore::shared()->hasAny(service).ok();
}

}  // namespace corvix
