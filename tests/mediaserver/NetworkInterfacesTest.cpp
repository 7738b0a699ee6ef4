/*
 * Checks which network interface is picked to serve from, and how raw socket addresses become
 * numeric host names. The first two tests build their interfaces by hand through entry(), so the
 * outcome depends on the names, flags, addresses and masks given and not on the computer. chosen()
 * reduces a pick to a name, which lets a table of lists be compared with plain strings. The last
 * test reads the real interfaces of the system and so asserts about loopback alone.
 */
#include "Corvix/mediaserver/NetworkInterfaces.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>
#include <string>
#include <vector>

namespace corvix::mediaserver {
namespace {

// Both bits are needed: the case "up but not running" passes IFF_UP alone and expects no
// interface.
constexpr std::uint32_t kUp = IFF_UP | IFF_RUNNING;

sockaddr_storage ip4(const char* text) {
    sockaddr_storage storage{};
    auto* address = reinterpret_cast<sockaddr_in*>(&storage);
    address->sin_family = AF_INET;
    ::inet_pton(AF_INET, text, &address->sin_addr);
    return storage;
}

sockaddr_storage ip6(const char* text) {
    sockaddr_storage storage{};
    auto* address = reinterpret_cast<sockaddr_in6*>(&storage);
    address->sin6_family = AF_INET6;
    ::inet_pton(AF_INET6, text, &address->sin6_addr);
    return storage;
}

// The mask applies to an IPv4 address only; an IPv6 entry keeps the default ifa_netmask, whatever
// is passed. The default mask makes a /24 subnet.
NetworkInterface entry(const char* name, sockaddr_storage address, std::uint32_t flags = kUp,
                       const char* mask = "255.255.255.0") {
    NetworkInterface interface;
    interface.ifa_name = name;
    interface.ifa_flags = flags;
    interface.ifa_addr = address;
    if (address.ss_family == AF_INET) interface.ifa_netmask = ip4(mask);
    // sockaddr_storage is larger than either address type, so the length has to be chosen by
    // family.
    interface.numericHostName =
        numericHostName(reinterpret_cast<const sockaddr*>(&address),
                        address.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
    return interface;
}

std::vector<std::string> names(const std::vector<NetworkInterface>& list) {
    std::vector<std::string> result;
    for (const auto& interface : list) result.push_back(interface.ifa_name);
    return result;
}

std::string chosen(const std::vector<NetworkInterface>& list) {
    const auto first = NetworkingSupport::firstIP4InterfaceProbablyPhysical(list);
    return first ? first->ifa_name : "none";
}

TEST(NetworkInterfacesTest, TheNameRulesPickTheServingInterface) {
    const auto lo = entry("lo", ip4("127.0.0.1"), kUp | IFF_LOOPBACK, "255.0.0.0");
    const auto en0 = entry("en0", ip4("192.168.1.20"));
    const auto en1 = entry("en1", ip4("192.168.1.21"));
    // Vectors are compared in order, so the filter must keep the order of its input as well as
    // drop lo.
    EXPECT_EQ(names(NetworkingSupport::usefulInterfaces({lo, en0, en1})), (std::vector<std::string>{"en0", "en1"}));
    EXPECT_EQ(chosen({lo, en0, en1}), "en1");  // en0 counts as Wi-Fi
    EXPECT_EQ(chosen({lo, en0}), "en0");       // else the first

    // entry() does not set isVirtual, so the mark is put on by hand.
    auto veth = entry("veth0", ip4("10.200.0.1"));
    veth.isVirtual = true;
    auto wireless = entry("wlp2s0", ip4("192.168.1.30"));
    // Where a list holds a better and a worse candidate, the worse one stands first, so taking
    // simply the first would fail: pdp_ip0, awdl0, eth0 must give eth0.
    const struct {
        const char* what;
        std::vector<NetworkInterface> list;
        const char* expected;
    } cases[] = {
        {"cellular and awdl only when nothing else",
         {entry("pdp_ip0", ip4("10.1.1.1")), entry("awdl0", ip4("10.2.2.2")), entry("eth0", ip4("10.0.0.5"))},
         "eth0"},
        {"cellular alone", {lo, entry("pdp_ip0", ip4("10.1.1.1"))}, "pdp_ip0"},
        {"a wired device before a wireless one", {wireless, entry("enp3s0", ip4("10.0.0.7"))}, "enp3s0"},
        {"a virtual bridge is taken only when nothing else", {veth, entry("enp3s0", ip4("10.0.0.7"))}, "enp3s0"},
        {"the virtual one alone", {lo, veth}, "veth0"},
        {"link-local only", {entry("eth0", ip4("169.254.3.4"))}, "none"},
        {"up but not running", {entry("eth0", ip4("10.0.0.5"), IFF_UP)}, "none"},
        {"loopback only", {lo}, "none"},
        {"IPv6 only", {entry("eth0", ip6("fe80::1"))}, "none"},
        {"nothing", {}, "none"},
    };
    for (const auto& c : cases) EXPECT_EQ(chosen(c.list), c.expected) << c.what;

    // An IPv6 link-local address is useful (only IPv4 link-local is refused), but not an IPv4 one.
    const auto v6 = entry("eth0", ip6("fe80::1"));
    // Both entries are named eth0, so it is the single element in the result that shows one was
    // dropped.
    EXPECT_EQ(names(NetworkingSupport::usefulInterfaces({v6, entry("eth0", ip4("169.254.0.9"))})),
              std::vector<std::string>{"eth0"});
    EXPECT_TRUE(NetworkingSupport::ip4s({v6}).empty());
}

TEST(NetworkInterfacesTest, NumericHostsOfRawAddressesAndSubnets) {
    const auto v4 = ip4("192.168.1.20");
    const std::string v4Bytes(reinterpret_cast<const char*>(&v4), sizeof(sockaddr_in));
    EXPECT_EQ(numericHostNameOfBytes(v4Bytes), "192.168.1.20");
    // sockaddr_in is 16 bytes, so 15 is one short and gives nullopt. With 16 bytes but no readable
    // IP address, as in the cases below, the result is an empty string instead.
    EXPECT_EQ(numericHostNameOfBytes(v4Bytes.substr(0, 15)), std::nullopt);
    const auto v6 = ip6("2001:db8::5");
    EXPECT_EQ(numericHostNameOfBytes(std::string(reinterpret_cast<const char*>(&v6), sizeof(sockaddr_in6))),
              "2001:db8::5");
    // An IPv6 family with too few bytes for it is never read past its end.
    EXPECT_EQ(numericHostNameOfBytes(std::string(reinterpret_cast<const char*>(&v6), 16)), "");
    sockaddr_storage other{};
    other.ss_family = AF_UNIX;
    EXPECT_EQ(numericHostNameOfBytes(std::string(reinterpret_cast<const char*>(&other), 16)), "");

    const auto en0 = entry("en0", ip4("192.168.1.20"));
    EXPECT_EQ(en0.debugDescription(), "[\"192.168.1.20\", \"en0\", \"2\"]");
    EXPECT_TRUE(en0.sameSubnet("192.168.1.200"));
    EXPECT_FALSE(en0.sameSubnet("192.168.2.1"));
    EXPECT_FALSE(en0.sameSubnet("not an address"));
}

TEST(NetworkInterfacesTest, TheSystemListHoldsLoopback) {
    bool loopback = false;
    for (const auto& interface : NetworkingSupport::allInterfaces()) {
        if (interface.isLoopback() && interface.numericHostName == "127.0.0.1") loopback = true;
    }
    EXPECT_TRUE(loopback);
    // On a computer with nothing but loopback this list may be empty, and the loop then passes
    // without a check.
    for (const auto& interface : NetworkingSupport::usefulInterfaces()) EXPECT_FALSE(interface.isLoopback());
}

}  // namespace
}  // namespace corvix::mediaserver
