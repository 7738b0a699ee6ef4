#pragma once
// The computer's network interfaces as the media server sees them: every
// address of every interface with its numeric text, the useful ones, and the
// IPv4 interface whose address goes into the URLs it advertises. Everything is
// read afresh from getifaddrs on each call; nothing is cached. Any thread.

#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvix::mediaserver {

struct NetworkInterface {
    std::string ifa_name;
    std::uint32_t ifa_flags = 0;
    sockaddr_storage ifa_addr{};
    std::optional<sockaddr_storage> ifa_netmask;
    // The destination or broadcast address (ifa_dstaddr is a macro in <ifaddrs.h>).
    std::optional<sockaddr_storage> destinationAddress;
    std::string numericHostName;  // empty for families other than IPv4 and IPv6
    // What the system tells beyond the address list: a wireless interface, and
    // one with no device under it (bridges, veth, docker, tun). Filled from
    // /sys/class/net for the real list; fixtures set them as they need.
    bool isWireless = false;
    bool isVirtual = false;

    bool isUpAndRunning() const;
    bool isLoopback() const;
    bool isIP4() const { return ifa_addr.ss_family == AF_INET; }
    bool isIP6() const { return ifa_addr.ss_family == AF_INET6; }
    // IPv4 169.254.0.0/16 only.
    bool isLinkLocalAddress() const;
    // "en0", "awdl*" (the other platform's names) and "wl*" or a wireless
    // device on this one.
    bool isProbablyWiFi() const;
    bool isProbablyCellular() const;  // "pdp_ip*", "wwan*"
    bool isProbablyPhysical() const;  // neither of the two, and not virtual
    // Whether `address` (numeric text) lies on this interface's IPv4 subnet.
    bool sameSubnet(std::string_view address) const;

    std::string debugDescription() const;
};

// The numeric host text of a socket address of `length` bytes; empty for other
// families, for a length too short for the family, and when getnameinfo fails.
std::string numericHostName(const sockaddr* address, std::size_t length);
// For bytes that hold a socket address as a socket reports it: none when they
// are fewer than 16.
std::optional<std::string> numericHostNameOfBytes(std::string_view bytes);

namespace NetworkingSupport {

std::vector<NetworkInterface> allInterfaces();
// The numeric texts of every address of this computer, loopback included.
std::vector<std::string> localAddressTexts();
std::vector<NetworkInterface> usefulInterfaces();
std::vector<NetworkInterface> ip4s();
std::optional<NetworkInterface> firstIP4InterfaceProbablyPhysical();

// The same rules over a given list, in its order (for tests and for callers
// that read the list once).
std::vector<NetworkInterface> usefulInterfaces(const std::vector<NetworkInterface>& all);
std::vector<NetworkInterface> ip4s(const std::vector<NetworkInterface>& all);
std::optional<NetworkInterface> firstIP4InterfaceProbablyPhysical(const std::vector<NetworkInterface>& all);

}  // namespace NetworkingSupport

}  // namespace corvix::mediaserver
