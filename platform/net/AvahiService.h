#pragma once
// DNS-SD through the Avahi daemon: publishing one service, and browsing for
// services of a type and resolving them to an address and port. Each object
// runs its own Avahi client on Avahi's poll thread. Without a daemon (none
// running, or no system bus) nothing is published or found, one line is
// logged, and the object waits for a daemon to appear.

#include "platform/net/ServiceAdvertiser.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform::net {

class AvahiServiceAdvertiser : public ServiceAdvertiser {
public:
    // None only when Avahi's poll thread cannot be made.
    static std::shared_ptr<AvahiServiceAdvertiser> make();
    ~AvahiServiceAdvertiser() override;

    void advertise(const std::string& name, const std::string& type, std::uint16_t port) override;
    void withdraw() override;

    // The name published (another one after a name collision), once the daemon
    // has established it; none before.
    std::optional<std::string> publishedName() const;

    struct Impl;

private:
    AvahiServiceAdvertiser() = default;
    std::unique_ptr<Impl> impl_;
};

// Services found on the local network, resolved to IPv4 addresses.
class AvahiServiceBrowser {
public:
    struct Found {
        std::string name;
        std::string type;
        std::string domain;
        std::string address;  // numeric
        std::uint16_t port = 0;
    };
    // Both are called on the main queue.
    using FoundHandler = std::function<void(const Found& found)>;
    using RemovedHandler = std::function<void(const std::string& name)>;

    static std::shared_ptr<AvahiServiceBrowser> make(std::string type, FoundHandler found, RemovedHandler removed);
    ~AvahiServiceBrowser();

    struct Impl;

private:
    AvahiServiceBrowser() = default;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::net
