#include "Corvix/mediaserver/DeviceDescriptions.h"
#include "Corvix/mediaserver/SSDP.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <string>
#include <vector>

namespace corvix::mediaserver {
namespace {

constexpr const char* kUUID = "4D696E69-0000-4000-8000-00000000ABCD";

struct Sent {
    std::string host;
    std::uint16_t port;
    std::string bytes;
};

std::string senderBytes(const char* host, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, host, &address.sin_addr);
    return std::string(reinterpret_cast<const char*>(&address), sizeof address);
}

std::string search(const std::string& target) {
    return "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\nST: " + target +
           "\r\n\r\n";
}

// An SSDP object whose datagrams are recorded instead of sent: these tests
// must not multicast on the host's network. Published on loopback, whose
// subnet is 127.0.0.0/8.
struct Recorded {
    std::vector<Sent> sent;
    std::shared_ptr<SSDP> ssdp = SSDP::make([this](const std::string& host, std::uint16_t port, const std::string& bytes) {
        sent.push_back({host, port, bytes});
    });
    platform::ScopedManualClock clock;
    Recorded() {
        ssdp->publish(kUUID, "http://127.0.0.1:8200");
        sent.clear();
    }
};

TEST(SSDPTest, NotifyAndSearchReplyTextsAreExact) {
    const auto announce = SSDPMessage::createAnnounceMessages("http://10.0.0.2:8200/DeviceDescription.xml", "U");
    ASSERT_EQ(announce.size(), 5u);
    EXPECT_EQ(announce[2].formattedForAnnounce(),
              "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nLOCATION: http://10.0.0.2:8200/DeviceDescription.xml\r\n"
              "Cache-Control: max-age=600\r\nServer: UPnP/1.0 DLNADOC/1.50 tavistrand/1.0.0\r\nNTS: ssdp:alive\r\n"
              "USN: uuid:U::urn:schemas-upnp-org:device:MediaServer:1\r\n"
              "NT: urn:schemas-upnp-org:device:MediaServer:1\r\n\r\n");
    const auto replies = SSDPMessage::createSearchResultMessages("http://h:1/DeviceDescription.xml", "U");
    EXPECT_EQ(replies[0].formattedForSearchResult(),
              "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=600\r\nEXT:\r\nLOCATION: http://h:1/DeviceDescription.xml\r\n"
              "SERVER: UPnP/1.0 DLNADOC/1.50 tavistrand/1.0.0\r\nST: upnp:rootdevice\r\nUSN: uuid:U::upnp:rootdevice\r\n\r\n");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"upnp:rootdevice", "uuid:U::upnp:rootdevice"},
        {"uuid:U", "uuid:U"},
        {"urn:schemas-upnp-org:device:MediaServer:1", "uuid:U::urn:schemas-upnp-org:device:MediaServer:1"},
        {"urn:schemas-upnp-org:service:ContentDirectory:1", "uuid:U::urn:schemas-upnp-org:service:ContentDirectory:1"},
        {"urn:schemas-upnp-org:service:ConnectionManager:1", "uuid:U::urn:schemas-upnp-org:service:ConnectionManager:1"},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(announce[i].NT, expected[i].first);
        EXPECT_EQ(announce[i].USN, expected[i].second);
        EXPECT_EQ(replies[i].NTFieldName, "ST");
    }
}

TEST(SSDPTest, PublishingAnnouncesAndSearchesAreAnsweredThenAnnouncedAtMostEveryTenSeconds) {
    Recorded recorded;
    auto& ssdp = *recorded.ssdp;
    ssdp.publish(kUUID, "http://127.0.0.1:8200");
    ASSERT_EQ(recorded.sent.size(), 5u);
    for (const auto& sent : recorded.sent) {
        EXPECT_EQ(sent.host, "239.255.255.250");
        EXPECT_EQ(sent.port, 1900);
        EXPECT_NE(sent.bytes.find("LOCATION: http://127.0.0.1:8200/DeviceDescription.xml\r\n"), std::string::npos);
    }
    recorded.sent.clear();

    ssdp.incomingMessage(search("ssdp:all"), senderBytes("127.0.0.9", 50000));
    ASSERT_EQ(recorded.sent.size(), 10u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(recorded.sent[i].host, "127.0.0.9");
        EXPECT_EQ(recorded.sent[i].port, 50000);
        EXPECT_EQ(recorded.sent[i].bytes.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
        EXPECT_EQ(recorded.sent[i + 5].host, "239.255.255.250");
        EXPECT_NE(recorded.sent[i + 5].bytes.find("NTS: ssdp:alive"), std::string::npos);
    }
    EXPECT_NE(recorded.sent[0].bytes.find("ST: upnp:rootdevice\r\n"), std::string::npos);

    // A second search at once is answered, but announces nothing more.
    recorded.sent.clear();
    ssdp.incomingMessage(search("upnp:rootdevice"), senderBytes("127.0.0.9", 50001));
    EXPECT_EQ(recorded.sent.size(), 5u);
    recorded.clock.advance(platform::Seconds(SSDP::kSearchAnnounceInterval));
    recorded.sent.clear();
    ssdp.incomingMessage(search("upnp:rootdevice"), senderBytes("127.0.0.9", 50001));
    EXPECT_EQ(recorded.sent.size(), 10u);

    // The goodbye: the same five with ssdp:byebye; after stop() nothing is answered.
    recorded.sent.clear();
    ssdp.byebye();
    ASSERT_EQ(recorded.sent.size(), 5u);
    for (const auto& sent : recorded.sent) EXPECT_NE(sent.bytes.find("NTS: ssdp:byebye\r\n"), std::string::npos);
    ssdp.stop();
    recorded.sent.clear();
    ssdp.incomingMessage(search("ssdp:all"), senderBytes("127.0.0.9", 50000));
    EXPECT_TRUE(recorded.sent.empty());
}

TEST(SSDPTest, DatagramsThatAreNotAnsweredSearches) {
    Recorded recorded;
    const std::string lan = senderBytes("127.0.0.9", 50000);
    const struct {
        const char* what;
        std::string datagram;
        std::string from;
    } cases[] = {
        {"a device type as target", search("urn:schemas-upnp-org:device:MediaServer:1"), lan},
        {"ssdp:all in another case", search("SSDP:ALL"), lan},
        {"a NOTIFY of another device",
         "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nNT: upnp:rootdevice\r\nNTS: ssdp:alive\r\n\r\n", lan},
        {"a search that never ends its header", "M-SEARCH * HTTP/1.1\r\nST: ssdp:all\r\n", lan},
        {"a sender outside the serving subnet", search("ssdp:all"), senderBytes("10.9.9.9", 50000)},
        {"a sender address too short", search("ssdp:all"), lan.substr(0, 15)},
        {"a sender of port 0", search("ssdp:all"), senderBytes("127.0.0.9", 0)},
        {"binary garbage", std::string("\x00\x01\xff\r\n\r\n\x80", 8), lan},
        {"an overlong line", "M-SEARCH * HTTP/1.1\r\nST: " + std::string(3000, 'a') + "\r\n\r\n", lan},
        {"too many lines", "M-SEARCH * HTTP/1.1\r\n" + [] {
             std::string lines;
             for (int i = 0; i < 80; ++i) lines += "X: y\r\n";
             return lines + "ST: ssdp:all\r\n\r\n";
         }(), lan},
        {"an empty datagram", "", lan},
    };
    for (const auto& c : cases) {
        recorded.ssdp->incomingMessage(c.datagram, c.from);
        EXPECT_TRUE(recorded.sent.empty()) << c.what;
        recorded.sent.clear();
    }
    // A lower-case header name is read like "ST".
    recorded.ssdp->incomingMessage("M-SEARCH * HTTP/1.1\r\nst: ssdp:all\r\n\r\n", lan);
    EXPECT_EQ(recorded.sent.size(), 10u);
}

TEST(SSDPTest, TheDeviceDescriptionNamesTheDeviceAndEscapesItsName) {
    const auto document = DeviceDescriptions::toString("Tom & Jerry's <Media>", kUUID);
    EXPECT_NE(document.find("<friendlyName>Tom &amp; Jerry&apos;s &lt;Media&gt;</friendlyName>"), std::string::npos);
    EXPECT_NE(document.find(std::string("<UDN>uuid:") + kUUID + "</UDN>"), std::string::npos);
    EXPECT_EQ(document.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root ", 0), 0u);
    EXPECT_NE(document.back(), '\n');
    std::size_t lines = 1;
    for (char c : document) lines += c == '\n' ? 1 : 0;
    EXPECT_EQ(lines, 35u);
    for (const char* service : {"/ContentDirectory/", "/ConnectionManager/"}) {
        const std::string path = std::string(service) + kUUID + "/scpd.xml";
        std::size_t count = 0;
        for (auto at = document.find(path); at != std::string::npos; at = document.find(path, at + 1)) ++count;
        EXPECT_EQ(count, 3u) << service;
    }
    EXPECT_EQ(DeviceDescriptions::protocolInfo().bodyData()->size(), 358u);
    const auto reply = *DeviceDescriptions::toHTTPResponse("<a/>");
    EXPECT_EQ(reply, "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/xml; charset=\"utf-8\"\r\n"
                     "Content-Length: 4\r\n\r\n<a/>");
}

}  // namespace
}  // namespace corvix::mediaserver
