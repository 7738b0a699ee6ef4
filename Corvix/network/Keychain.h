#pragma once
// KeychainService: small secret texts by service and account, kept in the
// secret store of this run (the Secret Service, else the 0600 file). Paired
// devices' tokens live under kPairedDevicesService with the device's client
// UUID as account. Failures print one line to standard output (never the
// secret, the service or the account) and show in the results. Any thread.

#include <functional>
#include <optional>
#include <string>

namespace corvix {

struct KeychainService {
    static constexpr const char* kPairedDevicesService = "Quorvel Paired Devices";

    // Adds the item; false (and "Write failed: ...") when it exists already or
    // cannot be stored, and then the store is as it was.
    static bool savePassword(const std::string& service, const std::string& account, const std::string& data);
    // Puts `data` in place of the pair's item, or adds it, in one step, so that
    // a failure leaves the old token working. False on failure ("Write failed: ...").
    static bool replacePassword(const std::string& service, const std::string& account, const std::string& data);
    // None when there is no item ("Nothing was retrieved from the keychain.
    // Status code -25300") or it cannot be read. `missing`, when given, says
    // whether the store answered that there is no such item, as against one
    // it could not read (a keyring still locked, say).
    static std::optional<std::string> loadPassword(const std::string& service, const std::string& account,
                                                   bool* missing = nullptr);
    // "Remove failed: ..." when there was none or it could not be removed.
    static void removePassword(const std::string& service, const std::string& account);
    // Removes every item of `service`; true when none is left. No line when
    // there was none.
    static bool removeAllPasswords(const std::string& service);
    static bool hasAnyPassword(const std::string& service);

    // Where the printed lines go (nullptr: standard output). For tests.
    static void setOutput(std::function<void(const std::string& line)> output);
};

}  // namespace corvix
