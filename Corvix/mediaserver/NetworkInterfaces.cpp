/*
 * Turns the getifaddrs list into self-contained NetworkInterface values, one per listed address,
 * and picks from them the address the media server can advertise. readInterfaces() makes the list
 * and fills in the numeric texts; usefulInterfaces(), ip4s() and
 * firstIP4InterfaceProbablyPhysical() then narrow it, each building on the one before. No state is
 * kept between calls, so a caller that needs consistent answers reads the list once and passes it
 * to the overloads that take one.
 */
#include "Corvix/mediaserver/NetworkInterfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>

namespace corvix::mediaserver {
namespace {

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::size_t lengthOfFamily(int family) {
    if (family == AF_INET) return sizeof(sockaddr_in);
    if (family == AF_INET6) return sizeof(sockaddr_in6);
    return 0;
}

// Copies only as many bytes as the family's own structure has, since the source may be no larger
// than that. For other families just the generic sockaddr header is taken, and the rest of the
// copy stays zero.
std::optional<sockaddr_storage> copyOf(const sockaddr* address) {
    if (address == nullptr) return std::nullopt;
    sockaddr_storage copy{};
    const std::size_t length = lengthOfFamily(address->sa_family);
    std::memcpy(&copy, address, length == 0 ? sizeof(sockaddr) : length);
    return copy;
}

// The result stays in network byte order, as do the netmask and what inet_pton writes, so
// sameSubnet() can combine them without conversion.
std::optional<in_addr_t> ip4Of(const sockaddr_storage& address) {
    if (address.ss_family != AF_INET) return std::nullopt;
    return reinterpret_cast<const sockaddr_in*>(&address)->sin_addr.s_addr;
}

}  // namespace

std::string numericHostName(const sockaddr* address, std::size_t length) {
    // The length must cover the family field before that field may be read; the check against the
    // family's full size comes after.
    if (address == nullptr || length < sizeof(sa_family_t)) return {};
    const std::size_t needed = lengthOfFamily(address->sa_family);
    if (needed == 0 || length < needed) return {};
    char host[NI_MAXHOST] = {};
    if (::getnameinfo(address, static_cast<socklen_t>(needed), host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) {
        return {};
    }
    return host;
}

std::optional<std::string> numericHostNameOfBytes(std::string_view bytes) {
    if (bytes.size() < 16) return std::nullopt;
    sockaddr_storage address{};
    // Copying into a sockaddr_storage gives the address the alignment that the cast below needs,
    // which a string's bytes do not promise. Bytes beyond its size are cut off.
    std::memcpy(&address, bytes.data(), std::min(bytes.size(), sizeof address));
    return numericHostName(reinterpret_cast<const sockaddr*>(&address), std::min(bytes.size(), sizeof address));
}

bool NetworkInterface::isUpAndRunning() const {
    return (ifa_flags & IFF_UP) != 0 && (ifa_flags & IFF_RUNNING) != 0;
}
bool NetworkInterface::isLoopback() const { return (ifa_flags & IFF_LOOPBACK) != 0; }
bool NetworkInterface::isLinkLocalAddress() const { return isIP4() && startsWith(numericHostName, "169.254."); }
bool NetworkInterface::isProbablyWiFi() const {
    return ifa_name == "en0" || startsWith(ifa_name, "awdl") || startsWith(ifa_name, "wl") || isWireless;
}
bool NetworkInterface::isProbablyCellular() const {
    return startsWith(ifa_name, "pdp_ip") || startsWith(ifa_name, "wwan");
}
// isVirtual is false unless it was filled in, so a bridge in a list read without device kinds
// would count as physical.
bool NetworkInterface::isProbablyPhysical() const { return !isProbablyWiFi() && !isProbablyCellular() && !isVirtual; }

bool NetworkInterface::sameSubnet(std::string_view address) const {
    const auto own = ip4Of(ifa_addr);
    if (!own || !ifa_netmask) return false;
    const auto mask = ip4Of(*ifa_netmask);
    in_addr other{};
    if (!mask || ::inet_pton(AF_INET, std::string(address).c_str(), &other) != 1) return false;
    return (other.s_addr & *mask) == (*own & *mask);
}

std::string NetworkInterface::debugDescription() const {
    return "[\"" + numericHostName + "\", \"" + ifa_name + "\", \"" + std::to_string(ifa_addr.ss_family) + "\"]";
}

namespace NetworkingSupport {

namespace {

// The system's list; `withDeviceKinds` also asks /sys which devices are
// wireless or virtual, which the address checks of every request do not need.
std::vector<NetworkInterface> readInterfaces(bool withDeviceKinds) {
    ifaddrs* head = nullptr;
    if (::getifaddrs(&head) != 0) return {};
    // Frees the system's list on each way out of the function; the results hold copies and do not
    // point into it.
    std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> list(head, &::freeifaddrs);
    std::vector<NetworkInterface> result;
    for (const ifaddrs* entry = head; entry != nullptr; entry = entry->ifa_next) {
        // An interface can be listed without an address. Skipping it here is what allows copyOf()
        // to be dereferenced below.
        if (entry->ifa_addr == nullptr || entry->ifa_name == nullptr) continue;
        NetworkInterface interface;
        interface.ifa_name = entry->ifa_name;
        interface.ifa_flags = entry->ifa_flags;
        interface.ifa_addr = *copyOf(entry->ifa_addr);
        interface.ifa_netmask = copyOf(entry->ifa_netmask);
        interface.destinationAddress = copyOf(entry->ifa_ifu.ifu_dstaddr);
        interface.numericHostName = numericHostName(entry->ifa_addr, lengthOfFamily(entry->ifa_addr->sa_family));
        if (!withDeviceKinds) {
            result.push_back(std::move(interface));
            continue;
        }
        const std::filesystem::path sys = std::filesystem::path("/sys/class/net") / interface.ifa_name;
        std::error_code error;
        interface.isWireless = std::filesystem::exists(sys / "wireless", error);
        // A name that /sys does not know stays non-virtual: only an existing entry without a
        // "device" link counts. Loopback has no such link either and is excluded by its flag.
        interface.isVirtual = !interface.isLoopback() && std::filesystem::exists(sys, error) &&
                              !std::filesystem::exists(sys / "device", error);
        result.push_back(std::move(interface));
    }
    return result;
}

}  // namespace

std::vector<NetworkInterface> allInterfaces() { return readInterfaces(true); }

std::vector<std::string> localAddressTexts() {
    std::vector<std::string> result;
    for (auto& interface : readInterfaces(false)) {
        if (!interface.numericHostName.empty()) result.push_back(std::move(interface.numericHostName));
    }
    return result;
}

std::vector<NetworkInterface> usefulInterfaces(const std::vector<NetworkInterface>& all) {
    std::vector<NetworkInterface> result;
    for (const auto& interface : all) {
        if (interface.isUpAndRunning() && !interface.isLoopback() && !interface.isLinkLocalAddress()) {
            result.push_back(interface);
        }
    }
    return result;
}

std::vector<NetworkInterface> ip4s(const std::vector<NetworkInterface>& all) {
    std::vector<NetworkInterface> result;
    for (const auto& interface : usefulInterfaces(all)) {
        if (interface.isIP4()) result.push_back(interface);
    }
    return result;
}

// Prefers the first candidate that is neither wireless, cellular nor virtual, and otherwise falls
// back to the first useful IPv4 interface, so a computer with only Wi-Fi still gets an answer.
std::optional<NetworkInterface> firstIP4InterfaceProbablyPhysical(const std::vector<NetworkInterface>& all) {
    const auto candidates = ip4s(all);
    for (const auto& interface : candidates) {
        if (interface.isProbablyPhysical()) return interface;
    }
    if (candidates.empty()) return std::nullopt;
    return candidates.front();
}

std::vector<NetworkInterface> usefulInterfaces() { return usefulInterfaces(allInterfaces()); }
std::vector<NetworkInterface> ip4s() { return ip4s(allInterfaces()); }
std::optional<NetworkInterface> firstIP4InterfaceProbablyPhysical() {
    return firstIP4InterfaceProbablyPhysical(allInterfaces());
}

}  // namespace NetworkingSupport

}  // namespace corvix::mediaserver
