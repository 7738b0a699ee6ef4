#include "Corvix/core/Logger.h"
#include "Corvix/mediaserver/DeviceDescriptions.h"
#include "Corvix/mediaserver/HTTPServer.h"
#include "Corvix/mediaserver/SSDP.h"
#include "platform/net/NetworkQueue.h"
#include "tests/mediaserver/MediaServerTestSupport.h"
#include "tests/mediaserver/PrivateNamespaces.h"
#include "tests/support/MountNamespace.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <limits.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <future>

namespace corvix::mediaserver::testing {
namespace {

using quorvel::testing::runMainUntil;
using quorvel::testing::TemporaryDirectory;

constexpr const char* kUUID = "5E1A7C3B-9D2F-4E6A-8B1C-0F2E3D4C5B6A";

// The control point: searches for root devices and prints what each reply's
// description says.
const char* kControlPoint = R"PERL(
use strict; use warnings;
use Net::UPnP::ControlPoint;
my $cp = Net::UPnP::ControlPoint->new();
for my $dev ($cp->search(st => 'upnp:rootdevice', mx => 1)) {
    print "FOUND ", $dev->getfriendlyname(), "|", $dev->getudn(), "|", $dev->getdevicetype(), "|",
        $dev->getmanufacturer(), "\n";
}
print "DONE\n";
)PERL";

// Listens on the group on qvpoint0 and prints the USN of each notification of
// the given kind ("alive" or "byebye") it hears, up to the given number, until
// ten seconds pass without a datagram.
const char* kGroupListener = R"PERL(
use strict; use warnings;
use Socket qw(:all);
use IO::Handle;
my ($kind, $wanted) = @ARGV;
socket(my $s, AF_INET, SOCK_DGRAM, IPPROTO_UDP) or die "socket: $!";
setsockopt($s, SOL_SOCKET, SO_REUSEADDR, 1) or die;
bind($s, pack_sockaddr_in(1900, INADDR_ANY)) or die "bind: $!";
setsockopt($s, IPPROTO_IP, IP_ADD_MEMBERSHIP, pack_ip_mreq(inet_aton("239.255.255.250"), inet_aton("10.77.0.2")))
    or die "join: $!";
STDOUT->autoflush(1);
print "READY\n";
my $count = 0;
my $rin = ''; vec($rin, fileno($s), 1) = 1;
while ($count < $wanted && select(my $rout = $rin, undef, undef, 10)) {
    recv($s, my $datagram, 4096, 0);
    next unless $datagram =~ /NTS: ssdp:$kind\r\n/ && $datagram =~ /USN: (.*?)\r\n/;
    print uc($kind), " $1\n";
    $count++;
}
print "DONE\n";
)PERL";

// Sends unicast searches for every target at once as fast as it can for the
// given seconds, reading replies as they come and for two seconds after.
const char* kFlooder = R"PERL(
use strict; use warnings;
use Socket qw(:all);
use Time::HiRes qw(time);
my ($seconds) = @ARGV;
socket(my $s, AF_INET, SOCK_DGRAM, IPPROTO_UDP) or die "socket: $!";
bind($s, pack_sockaddr_in(0, inet_aton("10.77.0.2"))) or die "bind: $!";
my $to = pack_sockaddr_in(1900, inet_aton("10.77.0.1"));
my $search = "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\nST: ssdp:all\r\n\r\n";
my ($sent, $replies, $bytes) = (0, 0, 0);
my $rin = ''; vec($rin, fileno($s), 1) = 1;
my $read = sub {
    my ($wait) = @_;
    while (select(my $rout = $rin, undef, undef, $wait)) {
        recv($s, my $datagram, 65536, 0);
        $replies++; $bytes += length $datagram;
    }
};
my $end = time + $seconds;
while (time < $end) {
    for (1 .. 50) { $sent++ if send($s, $search, 0, $to); }
    $read->(0);
}
my $quiet = time + 2;
$read->(0.2) while time < $quiet;
print "SENT $sent REPLIES $replies BYTES $bytes\n";
)PERL";

// Runs a listener that says READY first; returns once it has, with the rest to come.
std::future<std::string> startListener(const std::string& command) {
    auto ready = std::make_shared<std::promise<void>>();
    auto started = ready->get_future();
    auto result = std::async(std::launch::async, [command, ready] {
        FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
        if (pipe == nullptr) {
            ready->set_value();
            return std::string("popen failed");
        }
        char line[256] = {};
        std::string output;
        if (std::fgets(line, sizeof line, pipe) != nullptr) output = line;  // READY
        ready->set_value();
        return output + "|" + runToEnd(pipe);
    });
    started.wait();
    return result;
}

TEST(SSDPNamespaceTest, AControlPointFindsTheDeviceInAPrivateNamespace) {
    runInsidePrivateNamespaces("SSDPNamespaceTest", {{"controlpoint.pl", kControlPoint},
                                                     {"listen.pl", kGroupListener},
                                                     {"flood.pl", kFlooder}});
}

// Only inside the namespaces made above.
TEST(SSDPNamespaceTest, DISABLED_InsideThePrivateNamespaces) {
    ASSERT_TRUE(insidePrivateNamespaces());
    const std::string folder = namespaceFolder();

    HTTPServerOptions options;
    options.inhibitor = std::make_shared<CountingInhibitor>();  // no logind in here
    HTTPServer server(options);
    server.addHandler(HTTPMethod::get, "/DeviceDescription.xml", [](const QVHTTPMessage&) {
        return HTTPDataResponse{*DeviceDescriptions::toHTTPResponse(DeviceDescriptions::toString("Namespace & Media", kUUID))};
    });
    ASSERT_TRUE(server.start(0));
    // The veth is virtual, and the only interface besides lo: "else the first".
    const auto url = server.urlNumericHost();
    ASSERT_EQ(url, "http://10.77.0.1:" + std::to_string(server.port()));

    auto ssdp = SSDP::make();
    ssdp->publish(kUUID, *url);
    ASSERT_TRUE(ssdp->servingInterface());
    EXPECT_EQ(ssdp->servingInterface()->ifa_name, "qvserve0");
    // The endpoint opens on the networking thread; what is posted after it runs once it is bound.
    std::promise<void> opened;
    platform::net::NetworkQueue::shared().post([&] { opened.set_value(); });
    opened.get_future().wait();

    // A new address on the computer: announced again within the check interval.
    {
        auto alive = startListener("ip netns exec qvcp perl '" + folder + "/listen.pl' alive 5");
        runMainUntil([] { return false; }, platform::Seconds(0.5));  // the listener joins the group
        ASSERT_EQ(std::system("ip addr add 10.77.0.9/24 dev qvserve0"), 0);
        runMainUntil([&] { return alive.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                     platform::Seconds(20));
        const auto heard = alive.get();
        EXPECT_NE(heard.find(std::string("ALIVE uuid:") + kUUID + "::upnp:rootdevice\n"), std::string::npos) << heard;
    }
    // Served from another address after a change, and back when that address
    // goes: each move says goodbye for the address left, also one that is gone.
    {
        const std::string moved = "http://10.77.0.9:" + std::to_string(server.port());
        std::string next = moved;
        ssdp->setNetworkChangeHandler([&] { ssdp->publish(kUUID, next); });
        const struct {
            const char* what;
            const char* change;
            std::string url;
        } moves[] = {
            {"to an address added", "ip addr add 10.77.0.10/24 dev qvserve0", moved},
            {"away from an address removed", "ip addr del 10.77.0.9/24 dev qvserve0", *url},
        };
        for (const auto& move : moves) {
            next = move.url;
            auto goodbye = startListener("ip netns exec qvcp perl '" + folder + "/listen.pl' byebye 5");
            runMainUntil([] { return false; }, platform::Seconds(0.5));
            ASSERT_EQ(std::system(move.change), 0) << move.what;
            runMainUntil([&] { return goodbye.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                         platform::Seconds(20));
            const auto heard = goodbye.get();
            EXPECT_NE(heard.find(std::string("BYEBYE uuid:") + kUUID + "::upnp:rootdevice\n"), std::string::npos)
                << move.what << "\n" << heard;
        }
        EXPECT_EQ(std::system("ip addr del 10.77.0.10/24 dev qvserve0"), 0);
        ssdp->setNetworkChangeHandler({});
        // The address check after the last change announces; let it pass.
        runMainUntil([] { return false; }, platform::Seconds(SSDP::kNetworkCheckInterval + 1));
    }

    // GUPnP's discovery tool finds the device by each of its targets, with the
    // USN that target pairs with.
    const std::string u = std::string("uuid:") + kUUID;
    const std::pair<std::string, std::string> targets[] = {
        {"upnp:rootdevice", u + "::upnp:rootdevice"},
        {u, u},
        {"urn:schemas-upnp-org:device:MediaServer:1", u + "::urn:schemas-upnp-org:device:MediaServer:1"},
        {"urn:schemas-upnp-org:service:ContentDirectory:1", u + "::urn:schemas-upnp-org:service:ContentDirectory:1"},
        {"urn:schemas-upnp-org:service:ConnectionManager:1", u + "::urn:schemas-upnp-org:service:ConnectionManager:1"},
    };
    for (const auto& [target, usn] : targets) {
        const auto seen = runWhilePumping("ip netns exec qvcp gssdp-discover -i qvpoint0 -n 2 -t '" + target + "'");
        EXPECT_NE(seen.find("USN:      " + usn + "\n"), std::string::npos) << target << "\n" << seen;
        EXPECT_NE(seen.find("Location: " + *url + "/DeviceDescription.xml"), std::string::npos) << target << "\n" << seen;
    }

    // A flood of searches from one source draws a few replies a second, not one
    // answer per search.
    // What it writes to the log is bounded as well.
    const auto searchLines = [] {
        const auto log = Logger::shared().logContents().value_or("");
        std::size_t count = 0;
        for (auto at = log.find("SSDP search from"); at != std::string::npos; at = log.find("SSDP search from", at + 1)) ++count;
        return count;
    };
    Logger::shouldLog = true;
    const auto linesBefore = searchLines();
    const auto flood = runWhilePumping("ip netns exec qvcp perl '" + folder + "/flood.pl' 3");
    const auto linesLogged = searchLines() - linesBefore;
    Logger::shouldLog = false;
    EXPECT_GE(linesLogged, 1u);
    EXPECT_LE(linesLogged, 5u + 2u);  // five every ten seconds
    std::size_t sent = 0, replies = 0;
    ASSERT_EQ(std::sscanf(flood.c_str(), "SENT %zu REPLIES %zu", &sent, &replies), 2) << flood;
    EXPECT_GT(sent, 1000u) << flood;
    EXPECT_GE(replies, 5u) << flood;
    EXPECT_LE(replies, 10u + 5u * 5u) << flood;  // the burst, then five a second over three seconds and slack

    // The flood is over and its source's budget fills again within two seconds.
    runMainUntil([] { return false; }, platform::Seconds(2));
    const auto found = runWhilePumping("ip netns exec qvcp perl '" + folder + "/controlpoint.pl'");
    // This control point reads the description with patterns and leaves entities as they are.
    EXPECT_NE(found.find(std::string("FOUND Namespace &amp; Media|uuid:") + kUUID +
                         "|urn:schemas-upnp-org:device:MediaServer:1|tavistrand\n"),
              std::string::npos)
        << found;

    // Goodbye after the listener closes; then nothing answers any more.
    auto goodbyes = startListener("ip netns exec qvcp perl '" + folder + "/listen.pl' byebye 5");
    // The listener says READY before it is waited on; a short real pause lets it join.
    runMainUntil([] { return false; }, platform::Seconds(1));
    server.stop();
    ssdp->byebye();
    ssdp->stop();
    runMainUntil([&] { return goodbyes.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                 platform::Seconds(30));
    const auto heard = goodbyes.get();
    EXPECT_NE(heard.find(std::string("BYEBYE uuid:") + kUUID + "::upnp:rootdevice\n"), std::string::npos) << heard;
    EXPECT_NE(heard.find(std::string("BYEBYE uuid:") + kUUID + "::urn:schemas-upnp-org:service:ConnectionManager:1\n"),
              std::string::npos)
        << heard;

    const auto after = runWhilePumping("ip netns exec qvcp perl '" + folder + "/controlpoint.pl'");
    EXPECT_EQ(after.find("FOUND"), std::string::npos) << after;
    const auto refused = runWhilePumping("ip netns exec qvcp curl --noproxy '*' -s -m 5 " + *url +
                                         "/DeviceDescription.xml; echo \"exit $?\"");
    EXPECT_NE(refused.find("exit 7"), std::string::npos) << refused;  // connection refused
}

}  // namespace
}  // namespace corvix::mediaserver::testing
