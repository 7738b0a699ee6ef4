/*
 * Drives the SSDP responder, its message texts and rate limits, and the device description that
 * its announcements point to. Recorded swaps the sender for a list, publishes the device on
 * loopback and installs a manual clock; tests then pass datagrams to incomingMessage() and read
 * what would have been sent. The list keeps growing until a test clears it, so it has to be
 * cleared before a step whose count matters. Announcement intervals and reply budgets run on the
 * manual clock, which the tests move with advance().
 */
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

// One datagram as handed to the sender. The order of these in the list is the order of sending,
// which several tests rely on.
struct Sent {
    std::string host;
    std::uint16_t port;
    std::string bytes;
};

// Builds the raw sockaddr_in in which incomingMessage() takes its sender, with port and address in
// network byte order. It is 16 bytes long, so a test can cut it to 15 to get one that is too
// short.
std::string senderBytes(const char* host, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, host, &address.sin_addr);
    return std::string(reinterpret_cast<const char*>(&address), sizeof address);
}

// mx is text rather than a number so that a test can send one that does not parse. The closing
// empty line ends the header; a datagram without it is ignored.
std::string search(const std::string& target, const std::string& mx = "1") {
    return "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: " + mx +
           "\r\nST: " + target + "\r\n\r\n";
}

std::string headerValue(const std::string& datagram, const std::string& name) {
    // The leading line break keeps "ST" from matching inside "HOST". The 4 added below counts that
    // break and the colon with its space: for "ST" found at 20, the value starts at 20 + 2 + 4 =
    // 26.
    const auto at = datagram.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "(none)";
    const auto start = at + name.size() + 4;
    return datagram.substr(start, datagram.find("\r\n", start) - start);
}

// An SSDP object whose datagrams are recorded instead of sent: these tests
// must not multicast on the host's network. Published on loopback, whose
// subnet is 127.0.0.0/8.
struct Recorded {
    // Declared before ssdp because members are built in order and destroyed in reverse: the list
    // exists before the sender can write to it and is still there when ssdp lets go.
    std::vector<Sent> sent;
    // The callback captures this, so a Recorded must stay where it was built and not be copied or
    // moved.
    std::shared_ptr<SSDP> ssdp = SSDP::make([this](const std::string& host, std::uint16_t port, const std::string& bytes) {
        sent.push_back({host, port, bytes});
    });
    // Built before the constructor body runs, so the publish() there already happens on manual
    // time.
    platform::ScopedManualClock clock;
    Recorded() {
        ssdp->publish(kUUID, "http://127.0.0.1:8200");
        // Publishing announces at once; those five datagrams are dropped so that a test starts
        // from an empty list.
        sent.clear();
    }
};

TEST(SSDPTest, NotifyAndSearchReplyTextsAreExact) {
    const auto announce = SSDPMessage::createAnnounceMessages("http://10.0.0.2:8200/DeviceDescription.xml", "U");
    // An assertion that stops the test, since the indexing below relies on five messages.
    ASSERT_EQ(announce.size(), 5u);
    EXPECT_EQ(announce[2].formattedForAnnounce(),
              "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nLOCATION: http://10.0.0.2:8200/DeviceDescription.xml\r\n"
              "Cache-Control: max-age=1800\r\nServer: UPnP/1.0 DLNADOC/1.50 tavistrand/1.0.0\r\nNTS: ssdp:alive\r\n"
              "USN: uuid:U::urn:schemas-upnp-org:device:MediaServer:1\r\n"
              "NT: urn:schemas-upnp-org:device:MediaServer:1\r\n\r\n");
    // The reply spells some headers differently from the announcement, CACHE-CONTROL and SERVER
    // against Cache-Control and Server, so both texts are compared whole.
    const auto replies = SSDPMessage::createSearchResultMessages("http://h:1/DeviceDescription.xml", "U");
    EXPECT_EQ(replies[0].formattedForSearchResult(),
              "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nEXT:\r\nLOCATION: http://h:1/DeviceDescription.xml\r\n"
              "SERVER: UPnP/1.0 DLNADOC/1.50 tavistrand/1.0.0\r\nST: upnp:rootdevice\r\nUSN: uuid:U::upnp:rootdevice\r\n\r\n");
    // The device's own uuid is the exception among the targets: its USN is the bare uuid, while
    // the others append "::" and the target.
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
    // The same address as in the constructor, so this gives five announcements and no goodbye.
    ssdp.publish(kUUID, "http://127.0.0.1:8200");
    ASSERT_EQ(recorded.sent.size(), 5u);
    for (const auto& sent : recorded.sent) {
        EXPECT_EQ(sent.host, "239.255.255.250");
        EXPECT_EQ(sent.port, 1900);
        EXPECT_NE(sent.bytes.find("LOCATION: http://127.0.0.1:8200/DeviceDescription.xml\r\n"), std::string::npos);
    }
    recorded.sent.clear();

    ssdp.incomingMessage(search("ssdp:all"), senderBytes("127.0.0.9", 50000));
    // Five replies to the sender, then five announcements to the group. The clock has not moved
    // since publish() announced, so publishing does not count towards the interval between
    // search-triggered announcements.
    ASSERT_EQ(recorded.sent.size(), 10u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(recorded.sent[i].host, "127.0.0.9");
        EXPECT_EQ(recorded.sent[i].port, 50000);
        EXPECT_EQ(recorded.sent[i].bytes.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
        EXPECT_EQ(recorded.sent[i + 5].host, "239.255.255.250");
        EXPECT_NE(recorded.sent[i + 5].bytes.find("NTS: ssdp:alive"), std::string::npos);
    }
    EXPECT_NE(recorded.sent[0].bytes.find("ST: upnp:rootdevice\r\n"), std::string::npos);

    // A second search at once is answered (one reply: the root device), but
    // announces nothing more.
    recorded.sent.clear();
    ssdp.incomingMessage(search("upnp:rootdevice"), senderBytes("127.0.0.9", 50001));
    EXPECT_EQ(recorded.sent.size(), 1u);
    recorded.clock.advance(platform::Seconds(SSDP::kSearchAnnounceInterval));
    recorded.sent.clear();
    ssdp.incomingMessage(search("upnp:rootdevice"), senderBytes("127.0.0.9", 50001));
    // One reply and five announcements: a wait of exactly the interval is already enough.
    EXPECT_EQ(recorded.sent.size(), 6u);

    // Published again under another address: goodbye for the old one first,
    // then the new one announced; under the same address only the announcement.
    for (const auto& [url, goodbyes] : {std::pair<std::string, std::size_t>{"http://127.0.0.1:8201", 5},
                                        std::pair<std::string, std::size_t>{"http://127.0.0.1:8201", 0}}) {
        recorded.sent.clear();
        ssdp.publish(kUUID, url);
        ASSERT_EQ(recorded.sent.size(), goodbyes + 5) << url;
        for (std::size_t i = 0; i < recorded.sent.size(); ++i) {
            // In the first round datagrams 0 to 4 are goodbyes that carry the old port 8200, and 5
            // to 9 announce 8201. In the second round goodbyes is 0, so all five are
            // announcements.
            const bool goodbye = i < goodbyes;
            EXPECT_NE(recorded.sent[i].bytes.find(goodbye ? "NTS: ssdp:byebye\r\n" : "NTS: ssdp:alive\r\n"),
                      std::string::npos) << i;
            EXPECT_NE(recorded.sent[i].bytes.find(goodbye ? "LOCATION: http://127.0.0.1:8200/" : "LOCATION: " + url + "/"),
                      std::string::npos) << i;
        }
    }

    // The goodbye: the same five with ssdp:byebye; after stop() nothing is answered.
    recorded.sent.clear();
    ssdp.byebye();
    ASSERT_EQ(recorded.sent.size(), 5u);
    for (const auto& sent : recorded.sent) EXPECT_NE(sent.bytes.find("NTS: ssdp:byebye\r\n"), std::string::npos);
    ssdp.stop();
    recorded.sent.clear();
    // The same search drew ten datagrams earlier in this test, so the silence comes from the
    // shutdown and not from the datagram.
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
        {"another device's type as target", search("urn:schemas-upnp-org:device:MediaRenderer:1"), lan},
        {"a service the device lacks", search("urn:schemas-upnp-org:service:AVTransport:1"), lan},
        {"another device's uuid", search("uuid:00000000-0000-0000-0000-000000000000"), lan},
        {"no MAN", "M-SEARCH * HTTP/1.1\r\nMX: 1\r\nST: ssdp:all\r\n\r\n", lan},
        {"MAN without its quotes", "M-SEARCH * HTTP/1.1\r\nMAN: ssdp:discover\r\nMX: 1\r\nST: ssdp:all\r\n\r\n", lan},
        {"an MX that is no number", search("ssdp:all", "soon"), lan},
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
        // The list must be wholly empty: an ignored datagram may cause neither a reply nor an
        // announcement to the group.
        EXPECT_TRUE(recorded.sent.empty()) << c.what;
        recorded.sent.clear();
    }
    // Lower-case header names are read like upper-case ones.
    recorded.ssdp->incomingMessage("M-SEARCH * HTTP/1.1\r\nman: \"ssdp:discover\"\r\nst: ssdp:all\r\n\r\n", lan);
    // Five replies and five announcements, with the clock unmoved since the first case. None of
    // the ignored datagrams has therefore used up the announcement interval. This search also has
    // no MX, which is accepted, although an MX that is no number is refused above.
    EXPECT_EQ(recorded.sent.size(), 10u);
}

TEST(SSDPTest, EveryTargetOfTheDeviceIsAnsweredWithItsOwnSTAndUSN) {
    const std::string u = std::string("uuid:") + kUUID;
    const struct {
        std::string target;
        std::vector<std::pair<std::string, std::string>> replies;  // ST, USN
    } cases[] = {
        {"upnp:rootdevice", {{"upnp:rootdevice", u + "::upnp:rootdevice"}}},
        {u, {{u, u}}},
        {"urn:schemas-upnp-org:device:MediaServer:1",
         {{"urn:schemas-upnp-org:device:MediaServer:1", u + "::urn:schemas-upnp-org:device:MediaServer:1"}}},
        {"urn:schemas-upnp-org:service:ContentDirectory:1",
         {{"urn:schemas-upnp-org:service:ContentDirectory:1", u + "::urn:schemas-upnp-org:service:ContentDirectory:1"}}},
        {"urn:schemas-upnp-org:service:ConnectionManager:1",
         {{"urn:schemas-upnp-org:service:ConnectionManager:1", u + "::urn:schemas-upnp-org:service:ConnectionManager:1"}}},
        {"ssdp:all",
         {{"upnp:rootdevice", u + "::upnp:rootdevice"},
          {u, u},
          {"urn:schemas-upnp-org:device:MediaServer:1", u + "::urn:schemas-upnp-org:device:MediaServer:1"},
          {"urn:schemas-upnp-org:service:ContentDirectory:1", u + "::urn:schemas-upnp-org:service:ContentDirectory:1"},
          {"urn:schemas-upnp-org:service:ConnectionManager:1",
           u + "::urn:schemas-upnp-org:service:ConnectionManager:1"}}},
    };
    int port = 40000;
    for (const auto& c : cases) {
        // A fresh object for each target, so that no budget or announcement interval carries over
        // from the case before.
        Recorded recorded;
        // The port goes up before use, so the first case sends from 40001. A different port per
        // case shows that replies go back to the port the search came from.
        recorded.ssdp->incomingMessage(search(c.target), senderBytes("127.0.0.9", static_cast<std::uint16_t>(++port)));
        std::vector<std::pair<std::string, std::string>> replies;
        for (const auto& sent : recorded.sent) {
            // The search also sets off announcements to the group, which are not replies.
            if (sent.host != "127.0.0.9") continue;
            EXPECT_EQ(sent.port, port) << c.target;
            EXPECT_EQ(headerValue(sent.bytes, "CACHE-CONTROL"), "max-age=1800") << c.target;
            replies.emplace_back(headerValue(sent.bytes, "ST"), headerValue(sent.bytes, "USN"));
        }
        // Compares number and order too: a single target must draw exactly one reply, and ssdp:all
        // the five in the device's order.
        EXPECT_EQ(replies, c.replies) << c.target;
    }
}

TEST(SSDPTest, AFloodDrawsAFewRepliesASecondPerSourceAndInAll) {
    Recorded recorded;
    const auto repliesTo = [&](const std::string& prefix) {
        std::size_t count = 0;
        // rfind with position 0 tests for a leading match. A prefix can thus count one host or a
        // whole range: "127.0.1." takes in the 200 sources below but not 127.0.0.9.
        for (const auto& sent : recorded.sent) count += sent.host.rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    };
    // Ten seconds of 1,000 searches a second from one source.
    for (int second = 0; second < 10; ++second) {
        // The clock stands still during the thousand searches, so budgets refill only between
        // rounds. Ten rounds have nine refills between them: 10 + 9 * 5 = 55 replies, within the
        // bound of 60 below.
        for (int i = 0; i < 1000; ++i) recorded.ssdp->incomingMessage(search("ssdp:all"), senderBytes("127.0.0.9", 50000));
        recorded.clock.advance(platform::Seconds(1));
    }
    // A burst of two searches, then one a second: five replies each.
    EXPECT_LE(repliesTo("127.0.0.9"), 10u + 10u * 5u);
    // The lower bound is the opening burst of two searches with five replies each; without it,
    // answering nothing at all would pass.
    EXPECT_GE(repliesTo("127.0.0.9"), 10u);
    // The search-triggered announcements stay at one per ten seconds.
    EXPECT_LE(repliesTo("239.255.255.250"), 2u * 5u);

    // Many sources at once: the budget in all holds.
    recorded.sent.clear();
    // A minute of quiet lets the budgets fill up again before the second part.
    recorded.clock.advance(platform::Seconds(60));
    // 200 sources send 10 searches each, 2,000 in all, with one reply apiece and no time passing.
    // A burst of ten per source would let them all through, so the bound of 30 tests the budget
    // shared by all sources.
    for (int source = 0; source < 200; ++source) {
        const std::string host = "127.0.1." + std::to_string(source);
        for (int i = 0; i < 10; ++i) recorded.ssdp->incomingMessage(search("upnp:rootdevice"), senderBytes(host.c_str(), 50000));
    }
    EXPECT_LE(repliesTo("127.0.1."), 30u);
    EXPECT_GE(repliesTo("127.0.1."), 20u);
}

TEST(SSDPTest, LogThrottleAndReplyBudget) {
    platform::ScopedManualClock clock;
    LogThrottle throttle(2, platform::Seconds(10));
    // Reads the clock anew at each call, so the times passed in follow advance().
    const auto now = [&] { return platform::Clock::now(); };
    EXPECT_EQ(throttle.pass("a", now()), "a");
    EXPECT_EQ(throttle.pass("b", now()), "b");
    EXPECT_EQ(throttle.pass("c", now()), std::nullopt);
    EXPECT_EQ(throttle.pass("d", now()), std::nullopt);
    clock.advance(platform::Seconds(5));
    // The allowance comes back gradually: two lines per ten seconds give one back after five. The
    // line that gets through reports the two held back, "c" and "d".
    EXPECT_EQ(throttle.pass("e", now()), "e (2 similar lines not logged)");

    ReplyBudget budget(ReplyBudget::Limits{4, 1, 100, 100, 2});
    // x spends its whole allowance of 4 in one go, so a single reply more is refused, while y
    // still has an allowance of its own.
    EXPECT_TRUE(budget.admit("x", 4, now()));
    EXPECT_FALSE(budget.admit("x", 1, now()));
    EXPECT_TRUE(budget.admit("y", 1, now()));
    // The table of sources is full and neither has filled up again: a third waits.
    EXPECT_FALSE(budget.admit("z", 1, now()));
    clock.advance(platform::Seconds(4));
    // Four seconds restore what x (4) and y (1) had used. A source that has filled up again can
    // give its place in the table to a new one.
    EXPECT_TRUE(budget.admit("z", 1, now()));
    // Control characters are removed, not replaced, so text from a datagram cannot start a new
    // line in the log.
    EXPECT_EQ(loggableText("a\r\nforged\x7f\tline"), "aforgedline");
}

TEST(SSDPTest, TheDeviceDescriptionNamesTheDeviceAndEscapesItsName) {
    const auto document = DeviceDescriptions::toString("Tom & Jerry's <Media> (1)", kUUID);
    // Parentheses are escaped as well, as numeric references, although XML does not demand it.
    EXPECT_NE(document.find("<friendlyName>Tom &amp; Jerry&#x27;s &lt;Media&gt; &#40;1&#41;</friendlyName>"), std::string::npos);
    EXPECT_NE(document.find(std::string("<UDN>uuid:") + kUUID + "</UDN>"), std::string::npos);
    EXPECT_EQ(document.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root ", 0), 0u);
    EXPECT_NE(document.back(), '\n');
    // Starts at one because the document does not end in a line break: 50 breaks make 51 lines.
    std::size_t lines = 1;
    for (char c : document) lines += c == '\n' ? 1 : 0;
    EXPECT_EQ(lines, 51u);
    // One UPnP version everywhere: the one SSDP names and the device implements.
    EXPECT_NE(document.find("<specVersion>\n    <major>1</major>\n    <minor>0</minor>"), std::string::npos);
    for (const int size : {48, 120}) {
        const auto png = DeviceDescriptions::iconPNG(size);
        // Stops the test when there is no image, because the lines below dereference it.
        ASSERT_TRUE(png) << size;
        EXPECT_EQ(png->substr(0, 8), "\x89PNG\r\n\x1a\n");
        // The width and height of the image header are the ones the description gives.
        const auto side = [&](std::size_t at) {
            // PNG stores numbers with the highest byte first, so 48 is 00 00 00 30. The casts keep
            // bytes above 0x7f from turning negative. After the 8-byte signature come the chunk's
            // length and type, 4 bytes each, which puts the width at 16 and the height at 20.
            return (static_cast<unsigned char>((*png)[at]) << 24) | (static_cast<unsigned char>((*png)[at + 1]) << 16) |
                   (static_cast<unsigned char>((*png)[at + 2]) << 8) | static_cast<unsigned char>((*png)[at + 3]);
        };
        EXPECT_EQ(side(16), size);
        EXPECT_EQ(side(20), size);
        // Matched with its line breaks and indentation, so a change to the template's layout has
        // to be made here too.
        const std::string entry = "<width>" + std::to_string(size) + "</width>\n        <height>" + std::to_string(size) +
                                  "</height>\n        <depth>24</depth>\n        <url>" + DeviceDescriptions::iconPath(size) +
                                  "</url>";
        EXPECT_NE(document.find(entry), std::string::npos) << size;
    }
    // A size other than the two the loop above covers gives an empty result rather than a scaled
    // image.
    EXPECT_FALSE(DeviceDescriptions::iconPNG(64));
    for (const char* service : {"/ContentDirectory/", "/ConnectionManager/"}) {
        const std::string path = std::string(service) + kUUID + "/scpd.xml";
        std::size_t count = 0;
        for (auto at = document.find(path); at != std::string::npos; at = document.find(path, at + 1)) ++count;
        // A UPnP service entry gives three URLs, for description, control and events, and this
        // path is expected three times per service.
        EXPECT_EQ(count, 3u) << service;
    }
    // An exact byte count, so a change to the protocol list that alters its length must update
    // this number.
    EXPECT_EQ(DeviceDescriptions::protocolInfo().bodyData()->size(), 358u);
    const auto reply = *DeviceDescriptions::toHTTPResponse("<a/>");
    // The result is a whole response, header and body together. Content-Length counts the body
    // alone: "<a/>" is 4 bytes.
    EXPECT_EQ(reply, "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/xml; charset=\"utf-8\"\r\n"
                     "Content-Length: 4\r\n\r\n<a/>");
}

}  // namespace
}  // namespace corvix::mediaserver
