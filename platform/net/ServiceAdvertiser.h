#pragma once
// Publishing a service on the local network and finding others (DNS-SD). The
// listener advertises through this interface; the Avahi implementation is in
// AvahiService.h. Without a daemon nothing is published: the failure is logged
// once and serving goes on.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform::net {

class ServiceAdvertiser {
public:
    virtual ~ServiceAdvertiser() = default;
    // Publishes (name, type, port) in the default domain with no TXT record,
    // replacing what was published before. Any thread.
    virtual void advertise(const std::string& name, const std::string& type, std::uint16_t port) = 0;
    // Withdraws it; harmless when nothing is published.
    virtual void withdraw() = 0;
};

}  // namespace platform::net
