#include "Corvix/mediaserver/MediaServer.h"
#include "Corvix/mediaserver/MediaSources.h"
#include "Corvix/mediaserver/XMLUnpacker.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/mediaserver/MediaServerTestSupport.h"
#include "tests/support/LocalTime.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QXmlStreamReader>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>

namespace corvix::mediaserver::testing {
namespace {

using Event = HTTPServerStatusStatistics::EventStatusType;
using quorvel::testing::runMainUntil;

class RecordingMediaDelegate : public MediaServerDelegate {
public:
    void showStatistics(const HTTPServerStatusStatistics& stats) override { events.push_back(stats.lastEvent); }
    std::vector<Event> events;
};

MediaServer::Options quietOptions() {
    MediaServer::Options options;
    options.http.bindAddress = "127.0.0.1";
    options.http.readDeadline = platform::Seconds(2);
    options.http.closeGrace = platform::Seconds(0.1);
    options.http.idleDeadline = platform::Seconds(0.3);
    options.http.inhibitor = std::make_shared<CountingInhibitor>();
    options.ssdpSink = [](const std::string&, std::uint16_t, const std::string&) {};  // never the network
    return options;
}

platform::WallTime todayAt(int hour, int minute, int second = 0) {
    return quorvel::testing::localTimeToday(hour, minute, second);
}

void setHours(std::optional<std::pair<int, int>> start, std::optional<std::pair<int, int>> end) {
    auto& defaults = platform::UserDefaults::standard();
    const auto store = [&defaults](const char* key, std::optional<std::pair<int, int>> time) {
        if (!time) {
            defaults.removeObject(key);
            return;
        }
        defaults.set(key, platform::Date::fromWallTime(todayAt(time->first, time->second)));
    };
    store(MediaServer::kActiveBetweenStartKey, start);
    store(MediaServer::kActiveBetweenEndKey, end);
}

struct SettingsReset {
    ~SettingsReset() {
        auto& defaults = platform::UserDefaults::standard();
        for (const char* key : {MediaServer::kEnabledKey, MediaServer::kActiveBetweenCheckOnKey,
                                MediaServer::kActiveBetweenStartKey, MediaServer::kActiveBetweenEndKey}) {
            defaults.removeObject(key);
        }
    }
};

TEST(MediaServerTest, ActiveHoursWindowsIncludingOnesPastMidnight) {
    struct Case {
        int start, end;  // minutes of the day
        int now;         // seconds of the day
        bool inside;
    };
    const auto at = [](int h, int m, int s = 0) { return h * 3600 + m * 60 + s; };
    const Case cases[] = {
        {9 * 60, 17 * 60, at(8, 59, 59), false}, {9 * 60, 17 * 60, at(9, 0), true},
        {9 * 60, 17 * 60, at(16, 59, 59), true}, {9 * 60, 17 * 60, at(17, 0), false},
        {22 * 60, 6 * 60, at(23, 0), true},      {22 * 60, 6 * 60, at(0, 0), true},
        {22 * 60, 6 * 60, at(5, 59, 59), true},  {22 * 60, 6 * 60, at(6, 0), false},
        {22 * 60, 6 * 60, at(12, 0), false},     {22 * 60, 6 * 60, at(21, 59, 59), false},
        {10 * 60, 10 * 60, at(10, 0), false},    {10 * 60, 10 * 60, at(3, 0), false},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(MediaServer::isWithinActiveHours(item.start, item.end, item.now), item.inside)
            << item.start << "-" << item.end << " at " << item.now;
    }
}

TEST(MediaServerTest, RunsInANightWindowOnTheProgramsClockAndStopsWhenItEnds) {
    SettingsReset reset;
    platform::ScopedManualClock clock(todayAt(23, 0));
    auto& defaults = platform::UserDefaults::standard();
    auto server = MediaServer::make(quietOptions());
    auto delegate = std::make_shared<RecordingMediaDelegate>();
    server->setDelegate(delegate);

    // Never enabled: nothing runs, whatever the hours say.
    server->startup();
    EXPECT_FALSE(server->isRunning());

    defaults.set(MediaServer::kEnabledKey, true);
    defaults.set(MediaServer::kActiveBetweenCheckOnKey, true);
    setHours(std::pair{22, 0}, std::pair{6, 0});
    server->startup();
    EXPECT_TRUE(server->isRunning());
    EXPECT_NE(server->port(), 0);

    // Past the end of the window the next check, within 30 seconds, stops it.
    clock.clock().setWall(todayAt(6, 0, 5));
    clock.advance(platform::Seconds(MediaServer::kActiveCheckInterval));
    ASSERT_TRUE(runMainUntil([&] { return !server->isRunning(); }));
    EXPECT_EQ(server->port(), 0);
    EXPECT_EQ(delegate->events.back(), Event::waitingForTime);

    // Back in the window at 22:00 it runs again; switching active hours off
    // keeps it running and ends the chain.
    clock.clock().setWall(todayAt(22, 0, 1));
    clock.advance(platform::Seconds(MediaServer::kActiveCheckInterval));
    ASSERT_TRUE(runMainUntil([&] { return server->isRunning(); }));
    defaults.set(MediaServer::kActiveBetweenCheckOnKey, false);
    clock.clock().setWall(todayAt(12, 0));
    clock.advance(platform::Seconds(MediaServer::kActiveCheckInterval));
    runMainUntil([] { return false; }, platform::Seconds(0.1));
    EXPECT_TRUE(server->isRunning());

    // Disabled: the next startup stops it; a second shutdown sends nothing more.
    defaults.set(MediaServer::kEnabledKey, false);
    server->startup();
    EXPECT_FALSE(server->isRunning());
    const auto count = delegate->events.size();
    server->shutdown();
    EXPECT_EQ(delegate->events.size(), count);
    EXPECT_NE(std::find(delegate->events.begin(), delegate->events.end(), Event::off), delegate->events.end());
}

bool somethingListensOn(std::uint16_t port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(socket);
    return connected;
}

TEST(MediaServerTest, TheGoodbyeGoesOutOnceTheListenerIsClosedAndOnlyOnce) {
    SettingsReset reset;
    platform::UserDefaults::standard().set(MediaServer::kEnabledKey, true);
    std::uint16_t port = 0;
    std::vector<bool> listeningAtGoodbye;
    bool announced = false;
    auto options = quietOptions();
    options.ssdpSink = [&](const std::string&, std::uint16_t, const std::string& bytes) {
        if (bytes.find("NTS: ssdp:alive\r\n") != std::string::npos) announced = true;
        if (bytes.find("NTS: ssdp:byebye\r\n") != std::string::npos) listeningAtGoodbye.push_back(somethingListensOn(port));
    };
    auto server = MediaServer::make(options);
    server->startup();
    port = server->port();
    ASSERT_TRUE(somethingListensOn(port));
    // Announced once the listener is ready, on the main queue, from the serving interface's address.
    if (!runMainUntil([&] { return announced; }, platform::Seconds(5))) {
        GTEST_SKIP() << "no IPv4 interface to announce from here";
    }
    server->shutdown();
    server->shutdown();
    EXPECT_EQ(listeningAtGoodbye, std::vector<bool>(5, false));  // five messages, one goodbye
}

TEST(MediaServerTest, AMissingBoundNeitherStartsNorStops) {
    SettingsReset reset;
    platform::ScopedManualClock clock(todayAt(12, 0));
    auto& defaults = platform::UserDefaults::standard();
    defaults.set(MediaServer::kEnabledKey, true);
    defaults.set(MediaServer::kActiveBetweenCheckOnKey, true);
    setHours(std::pair{9, 0}, std::nullopt);
    auto server = MediaServer::make(quietOptions());
    server->startup();
    EXPECT_FALSE(server->isRunning());
    clock.advance(platform::Seconds(MediaServer::kActiveCheckInterval));
    runMainUntil([] { return false; }, platform::Seconds(0.1));
    EXPECT_FALSE(server->isRunning());
}

TEST(MediaServerTest, KeepsItsUUIDAndName) {
    auto& defaults = platform::UserDefaults::standard();
    defaults.removeObject(MediaServer::kUUIDKey);
    defaults.removeObject(MediaServer::kNameKey);
    const std::string first = MediaServer::make(quietOptions())->serverUUID();
    EXPECT_TRUE(platform::UUID::fromString(first));
    EXPECT_EQ(defaults.stringForKey(MediaServer::kUUIDKey), first);
    EXPECT_EQ(MediaServer::make(quietOptions())->serverUUID(), first);
    EXPECT_EQ(defaults.stringForKey(MediaServer::kNameKey), MediaServer::kDefaultName);
    defaults.set(MediaServer::kNameKey, std::string("Living Room"));
    EXPECT_EQ(MediaServer::make(quietOptions())->serverName(), "Living Room");
}

std::optional<NetworkInterface> ip4Interface(const char* name, const char* address, const char* mask) {
    NetworkInterface interface;
    interface.ifa_name = name;
    interface.numericHostName = address;
    auto* own = reinterpret_cast<sockaddr_in*>(&interface.ifa_addr);
    own->sin_family = AF_INET;
    if (::inet_pton(AF_INET, address, &own->sin_addr) != 1) return std::nullopt;
    sockaddr_storage netmask{};
    auto* bits = reinterpret_cast<sockaddr_in*>(&netmask);
    bits->sin_family = AF_INET;
    if (::inet_pton(AF_INET, mask, &bits->sin_addr) != 1) return std::nullopt;
    interface.ifa_netmask = netmask;
    return interface;
}

TEST(MediaServerTest, SubscriptionCallbacksMustLieOnTheRequestersSubnet) {
    const std::vector<NetworkInterface> interfaces{*ip4Interface("lo", "127.0.0.1", "255.0.0.0"),
                                                   *ip4Interface("eth0", "192.168.1.10", "255.255.255.0")};
    struct Case {
        const char* callback;
        const char* requester;
        bool allowed;
    };
    const Case cases[] = {
        {"<http://192.168.1.20:4000/event>", "192.168.1.20", true},
        {"<http://192.168.1.30/event>", "192.168.1.20", true},
        {"<http://192.168.1.20:4000/a><http://192.168.1.21/b>", "192.168.1.20", true},
        {"<http://127.0.0.1:4000/event>", "192.168.1.20", false},
        {"<http://192.168.1.20/a><http://10.0.0.1/b>", "192.168.1.20", false},
        {"<http://10.0.0.1/event>", "10.0.0.2", false},  // no interface of ours on that subnet
        {"<http://printer.local/event>", "192.168.1.20", false},
        {"<https://192.168.1.20/event>", "192.168.1.20", false},
        {"http://192.168.1.20/event", "192.168.1.20", false},
        {"<http://192.168.1.20/event", "192.168.1.20", false},
        {"", "192.168.1.20", false},
        {"<http://127.0.0.1:4000/event>", "", false},
        // Only "http://IP[:port]/path": user information names another host than it seems to.
        {"<http://192.168.1.20:9901@127.0.0.1:9902/>", "192.168.1.20", false},
        {"<http://127.0.0.1@192.168.1.20/>", "192.168.1.20", false},
        {"<http://192.168.1.20:4000>", "192.168.1.20", false},
        {"<http://192.168.1.20:/e>", "192.168.1.20", false},
        {"<http://192.168.1.20:70000/e>", "192.168.1.20", false},
        {"<http://192.168.1.20:0/e>", "192.168.1.20", false},
        {"<http://192.168.1.20:+80/e>", "192.168.1.20", false},
        {"<http://192.168.1.020/e>", "192.168.1.20", false},
        {"<http://[::1]/e>", "192.168.1.20", false},
        {"<http://192.168.1.20/a b>", "192.168.1.20", false},
        {"junk<http://192.168.1.20/e>", "192.168.1.20", false},
        {"<http://192.168.1.20/e>junk", "192.168.1.20", false},
        {" <http://192.168.1.20:4000/e> <http://192.168.1.21/f> ", "192.168.1.20", true},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(MediaServer::callbackLiesOnRequesterSubnet(item.callback, item.requester, interfaces), item.allowed)
            << item.callback << " from " << item.requester;
    }
}

TEST(MediaServerTest, HeaderValuesAreLoggedWithoutControlCharacters) {
    EXPECT_EQ(MediaServer::loggable("VLC/3.0\r\nforged line\x1b[31m\x7f\t"), "VLC/3.0forged line[31m");
    EXPECT_EQ(MediaServer::loggable("\"urn:x#Browse\""), "\"urn:x#Browse\"");
}

TEST(MediaServerTest, RangesAreServedInsideTheFileAndRefusedOutsideIt) {
    struct Case {
        const char* range;  // nullptr: no Range header
        std::int64_t size;
        std::int64_t status, offset, length;
        const char* contentRange;
        std::int64_t position;
    };
    const Case cases[] = {
        {nullptr, 2621440, 200, 0, 2621440, "", 0},
        {"bytes=0-", 1000, 206, 0, 1000, "bytes 0-999/1000", 0},
        {"bytes=100-", 1000, 206, 100, 900, "bytes 100-999/1000", 10},
        {"bytes=500-599", 1000, 206, 500, 100, "bytes 500-599/1000", 50},
        {"bytes=999-999", 1000, 206, 999, 1, "bytes 999-999/1000", 99},
        {"bytes=900-5000", 1000, 206, 900, 100, "bytes 900-999/1000", 90},
        {"bytes=5000-5999", 1000, 416, 0, 0, "", 0},
        {"bytes=1000-", 1000, 416, 0, 0, "", 0},
        {"bytes=600-500", 1000, 416, 0, 0, "", 0},
        {"bytes=-500", 1000, 206, 500, 500, "bytes 500-999/1000", 50},  // the last 500 bytes
        {"bytes=-5000", 1000, 206, 0, 1000, "bytes 0-999/1000", 0},
        {"bytes=-0", 1000, 416, 0, 0, "", 0},
        {"bytes=-500", 0, 416, 0, 0, "", 0},
        {"bytes=0-", 0, 416, 0, 0, "", 0},
        {nullptr, 0, 200, 0, 0, "", 0},
    };
    for (const auto& item : cases) {
        HTTPHeaders headers{{"Host", "x"}};
        if (item.range) headers.emplace_back("Range", item.range);
        const auto plan = planStream(QVHTTPMessage(0, headers, std::nullopt, "GET", "/file/i1/"), item.size);
        const std::string label = std::string(item.range ? item.range : "none") + " of " + std::to_string(item.size);
        EXPECT_EQ(plan.status, item.status) << label;
        EXPECT_EQ(plan.offset, item.offset) << label;
        EXPECT_EQ(plan.length, item.length) << label;
        EXPECT_EQ(plan.contentRange, item.contentRange) << label;
        EXPECT_EQ(plan.positionAsPercentage, item.position) << label;
    }
}

TEST(MediaServerTest, SoapBodiesAreReadWithoutDTDsAndKeepTheirPrefixes) {
    const auto browse = XMLUnpacker::decode(
        "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
        "<u:Browse xmlns:u=\"urn:schemas-upnp-org:service:ContentDirectory:1\"><ObjectID> Tom &amp; Jerry </ObjectID>"
        "<Filter>*</Filter><RequestedCount>5</RequestedCount><SortCriteria></SortCriteria></u:Browse>"
        "</s:Body></s:Envelope>");
    ASSERT_TRUE(browse);
    EXPECT_EQ(browse->elements.at("ObjectID"), "Tom & Jerry");
    EXPECT_EQ(browse->elements.at("SortCriteria"), "");
    EXPECT_EQ(browse->elements.at("u:Browse"), "");
    EXPECT_EQ(browse->elementAttributes.at("u:Browse").at("xmlns:u"), "urn:schemas-upnp-org:service:ContentDirectory:1");

    // Undeclared prefixes are names like any other.
    const auto prefixed = XMLUnpacker::decode("<a><u:ObjectID>0</u:ObjectID></a>");
    ASSERT_TRUE(prefixed);
    EXPECT_FALSE(prefixed->elements.contains("ObjectID"));

    for (const char* refused : {
             "<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><a><ObjectID>&x;</ObjectID></a>",
             "<!DOCTYPE a [<!ENTITY x \"xx\"><!ENTITY y \"&x;&x;&x;&x;\">]><a><ObjectID>&y;</ObjectID></a>",
             "<a><ObjectID>0</ObjectID>",
             "<a><ObjectID>0</Filter></a>",
             "",
         }) {
        EXPECT_FALSE(XMLUnpacker::decode(refused)) << refused;
    }
}

TEST(MediaServerTest, BrowseArgumentsAreCheckedAndTheListingIsEscapedOnceMore) {
    auto server = MediaServer::make(quietOptions());
    const auto arguments = [](std::vector<std::pair<std::string, std::string>> pairs) {
        XMLUnpacker xml;
        for (auto& [name, value] : pairs) xml.elements[name] = value;
        return xml;
    };
    using Result = MediaServer::ActionResult;
    const std::vector<std::pair<std::string, std::string>> good = {
        {"ObjectID", "0"}, {"BrowseFlag", "BrowseDirectChildren"}, {"Filter", "*"}, {"StartingIndex", "0"},
        {"RequestedCount", "5"}, {"SortCriteria", ""}};
    const auto with = [&](const std::string& name, std::optional<std::string> value) {
        auto pairs = good;
        std::erase_if(pairs, [&](const auto& pair) { return pair.first == name; });
        if (value) pairs.emplace_back(name, *value);
        return arguments(pairs);
    };
    const struct {
        XMLUnpacker xml;
        int fault;
    } cases[] = {
        {with("ObjectID", std::nullopt), 402},
        {with("Filter", std::nullopt), 402},
        {with("SortCriteria", std::nullopt), 402},
        {with("BrowseFlag", "BrowseEverything"), 402},
        {with("RequestedCount", "five"), 402},
        {with("RequestedCount", "-1"), 402},
        {with("RequestedCount", "+5"), 402},
        {with("RequestedCount", "4294967296"), 402},
        {with("StartingIndex", "1e3"), 402},
        {with("SortCriteria", "+upnp:artist"), 709},
        {with("SortCriteria", "dc:title"), 709},
        {with("SortCriteria", "+dc:title,"), 709},
        // Well formed, but the listener was never ready: the action fails.
        {with("SortCriteria", "+dc:date,-dc:title"), 501},
        {with("BrowseFlag", std::nullopt), 501},
    };
    for (const auto& item : cases) EXPECT_EQ(server->processSOAPBrowseRequest(item.xml), Result(item.fault));

    const auto fault = *MediaServer::soapFault(709).data();
    EXPECT_EQ(fault.rfind("HTTP/1.1 500 Internal Server Error\r\n", 0), 0u) << fault;
    const auto faultBody = XMLUnpacker::decode(fault.substr(fault.find("\r\n\r\n") + 4));
    ASSERT_TRUE(faultBody) << fault;
    EXPECT_EQ(faultBody->elements.at("faultcode"), "s:Client");
    EXPECT_EQ(faultBody->elements.at("faultstring"), "UPnPError");
    EXPECT_EQ(faultBody->elements.at("errorCode"), "709");
    EXPECT_EQ(faultBody->elementAttributes.at("UPnPError").at("xmlns"), "urn:schemas-upnp-org:control-1-0");

    const std::string envelope = MediaServer::packageMediaItemsXMLAsSoap("<dc:title>Tom &amp; Jerry</dc:title>", 2, 2);
    EXPECT_NE(envelope.find("<Result>&lt;dc:title&gt;Tom &amp;amp; Jerry&lt;/dc:title&gt;</Result>\n"
                            "<NumberReturned>2</NumberReturned>\n<TotalMatches>2</TotalMatches>\n"
                            "<UpdateID>1</UpdateID>"),
              std::string::npos)
        << envelope;

    // The package reads back as XML whose Result is the DIDL-Lite document.
    const MediaEnvironment environment{"10.0.0.1", 1234};
    const auto packaged =
        MediaServer::packageMediaItemsAsXML({FolderItem("b & <c>", 1, "0", "i2"), FolderItem("A", 0, "0", "i1")}, environment);
    const auto read = XMLUnpacker::decode(packaged);
    ASSERT_TRUE(read) << packaged;
    const auto didl = read->elements.at("Result");
    EXPECT_EQ(didl.rfind("<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\"", 0), 0u) << didl;
    const auto titles = XMLUnpacker::decode(didl);
    ASSERT_TRUE(titles) << didl;
    EXPECT_EQ(titles->elements.at("dc:title"), "b & <c>");  // the last one, after A
    EXPECT_LT(didl.find("id=\"i1\""), didl.find("id=\"i2\""));
}

TEST(MediaServerTest, ServiceDescriptionsAreWellFormedAndEachHasItsOwnActions) {
    for (const auto& [document, has, hasNot] : {
             std::tuple{MediaServer::contentDirectoryDescription(), "<name>Browse</name>", "GetProtocolInfo"},
             std::tuple{MediaServer::connectionManagerDescription(), "<name>GetCurrentConnectionInfo</name>", "Browse"},
         }) {
        QXmlStreamReader reader(QString::fromStdString(document));
        while (!reader.atEnd()) reader.readNext();
        EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString() << "\n" << document;
        EXPECT_NE(document.find(has), std::string::npos);
        EXPECT_EQ(document.find(hasNot), std::string::npos);
        EXPECT_EQ(document.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<scpd xmlns=\"urn:schemas-upnp-org:service-1-0\">\n"
                                 "  <specVersion>\n    <major>1</major>",
                                 0),
                  0u);
    }
    EXPECT_NE(MediaServer::connectionManagerDescription().find("<name>GetProtocolInfo</name>"), std::string::npos);
}

TEST(MediaServerTest, EveryMethodIsAnsweredAndClosed) {
    SettingsReset reset;
    platform::UserDefaults::standard().set(MediaServer::kEnabledKey, true);
    auto server = MediaServer::make(quietOptions());
    server->startup();
    ASSERT_TRUE(server->isRunning());
    const auto port = server->port();
    // Each request ends its connection, so that the whole answer is what comes
    // before the close.
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n";
    const std::string uuid = server->serverUUID();
    const std::string empty200 = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
    const std::string browseAction = "SOAPACTION: \"urn:schemas-upnp-org:service:ContentDirectory:1#";

    struct Case {
        std::string request;
        std::string expectStart;
        std::string expectInside;
    };
    std::string longFilter = "dc:title";
    while (longFilter.size() < 3900) longFilter += ",upnp:album,upnp:artist,res@duration,res@size,upnp:albumArtURI";
    const auto post = [&](const std::string& action, const std::string& body) {
        return "POST /ContentDirectory/" + uuid + "/scpd.xml HTTP/1.1\r\n" + host + browseAction + action +
               "\"\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    const Case cases[] = {
        {"HEAD /file/i999/ HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 404 Not Found\r\n", ""},
        {"HEAD /DeviceDescription.xml HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 200 OK\r\n", "Content-Length: "},
        {"OPTIONS * HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 405 Method Not Allowed\r\n",
         "Allow: GET, HEAD, POST, SUBSCRIBE"},
        {"SUBSCRIBE /ContentDirectory/" + uuid + "/scpd.xml HTTP/1.1\r\n" + host +
             "Callback: <http://10.200.0.1:4000/>\r\nNT: upnp:event\r\n\r\n",
         "HTTP/1.1 412 Precondition Failed\r\n", ""},
        {"SUBSCRIBE /ContentDirectory/" + uuid + "/scpd.xml HTTP/1.1\r\n" + host +
             "Callback: <http://127.0.0.1:9901@10.200.0.1:4000/>\r\nNT: upnp:event\r\n\r\n",
         "HTTP/1.1 412 Precondition Failed\r\n", ""},
        {"SUBSCRIBE /ContentDirectory/" + uuid + "/scpd.xml HTTP/1.1\r\n" + host +
             "Callback: <http://127.0.0.1:4000/>\r\n\r\n",
         "HTTP/1.1 412 Precondition Failed\r\n", ""},
        {"SUBSCRIBE /ContentDirectory/" + uuid + "/scpd.xml HTTP/1.1\r\n" + host + "SID: uuid:1\r\n\r\n",
         "HTTP/1.1 412 Precondition Failed\r\n", ""},
        {"UNSUBSCRIBE /ContentDirectory/" + uuid + "/scpd.xml HTTP/1.1\r\n" + host + "SID: uuid:1\r\n\r\n",
         "HTTP/1.1 412 Precondition Failed\r\n", ""},
        // Well formed: no events are sent, and no 200 says otherwise.
        {"SUBSCRIBE /ContentDirectory/" + uuid + "/scpd.xml HTTP/1.1\r\n" + host +
             "Callback: <http://127.0.0.1:4000/>\r\nNT: upnp:event\r\nTIMEOUT: Second-1800\r\n\r\n",
         "HTTP/1.1 501 Not Implemented\r\n", ""},
        {"GET /ConnectionManager/" + uuid + "/scpd.xml HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 200 OK\r\n",
         "<name>GetCurrentConnectionIDs</name>"},
        {"GET /ContentDirectory/" + uuid + "/scpd.xml HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 200 OK\r\n",
         "<name>Browse</name>"},
        {"GET /ContentDirectory/00000000-0000-0000-0000-000000000000/scpd.xml HTTP/1.1\r\n" + host + "\r\n", empty200, ""},
        {"GET /icons/icon-120.png HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 200 OK\r\n", "Content-Type: image/png\r\n"},
        {"GET /icons/icon-64.png HTTP/1.1\r\n" + host + "\r\n", empty200, ""},
        {"GET /file/i999/ HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 404 Not Found\r\n", ""},
        {"GET /file/i1 HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 404 Not Found\r\n", ""},
        {"GET /file/../../etc/passwd/ HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 404 Not Found\r\n", ""},
        {post("Search", "<a><ContainerID>0</ContainerID></a>"), "HTTP/1.1 500 Internal Server Error\r\n",
         "<errorCode>401</errorCode>"},
        {post("GetSystemUpdateID", "<a/>"), "HTTP/1.1 200 OK\r\n", "<u:GetSystemUpdateIDResponse"},
        {post("GetSortCapabilities", ""), "HTTP/1.1 200 OK\r\n", "<SortCaps>dc:title,dc:date</SortCaps>"},
        // No Search action: no search capabilities.
        {post("GetSearchCapabilities", ""), "HTTP/1.1 200 OK\r\n", "<SearchCaps></SearchCaps>"},
        {post("Browse", "<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><a><ObjectID>&x;</ObjectID>"
                        "<Filter/><SortCriteria/></a>"),
         "HTTP/1.1 500 Internal Server Error\r\n", "<errorCode>402</errorCode>"},
        {post("Browse", "<a><ObjectID>0</ObjectID><Filter/><SortCriteria/><RequestedCount>x</RequestedCount></a>"),
         "HTTP/1.1 500 Internal Server Error\r\n", "<errorCode>402</errorCode>"},
        // What control points send: a Filter of several kilobytes. It is read and
        // answered as the action it is (a listing, or the fault of a server whose
        // listener has no address to list from), not refused as too large.
        {post("Browse", "<a><ObjectID>0</ObjectID><BrowseFlag>BrowseDirectChildren</BrowseFlag><Filter>" + longFilter +
                            "</Filter><StartingIndex>0</StartingIndex><RequestedCount>0</RequestedCount>"
                            "<SortCriteria/></a>"),
         "HTTP/1.1 ", "<s:Envelope"},
    };
    for (const auto& item : cases) {
        const auto reply = rawExchange(port, item.request);
        EXPECT_TRUE(reply.closedByServer) << item.request;
        EXPECT_EQ(reply.bytes.rfind(item.expectStart, 0), 0u) << item.request << "\n---\n" << reply.bytes;
        if (item.expectStart == empty200) {
            EXPECT_EQ(reply.bytes, empty200) << item.request;
        }
        EXPECT_NE(reply.bytes.find(item.expectInside), std::string::npos) << item.request << "\n---\n" << reply.bytes;
    }
    server->shutdown();
}

// A server, enabled, that will share the folder "Share" of a temporary folder;
// the settings go back at the end.
class SharingServer : public ::testing::Test {
protected:
    SharingServer() {
        platform::UserDefaults::standard().set(MediaServer::kEnabledKey, true);
        platform::UserDefaults::standard().removeObject(MediaSourcesManager::kSourceFoldersKey);
        share = temp.makeFolder("Share");
    }
    ~SharingServer() override { platform::UserDefaults::standard().removeObject(MediaSourcesManager::kSourceFoldersKey); }
    // Starts the server and shares the folder.
    std::shared_ptr<MediaServer> start() {
        auto server = MediaServer::make(quietOptions());
        server->startup();
        if (server->isRunning()) server->mediaSourcesManager().add({platform::URL::fileURL(share.string())});
        return server;
    }

    SettingsReset reset;
    quorvel::testing::TemporaryDirectory temp;
    std::filesystem::path share;
};

TEST_F(SharingServer, ALinkSwappedInAndOutOfAShareNeverServesWhatLiesOutside) {
    const std::string inside(64 * 1024, 'I');
    const std::string secret(64 * 1024, 'S');
    temp.write("Share/inside.mp4", inside);
    const auto outside = temp.write("Outside/secret.mp4", secret);
    const auto link = share / "link.mp4";
    std::filesystem::create_symlink("inside.mp4", link);

    auto server = start();
    ASSERT_TRUE(server->isRunning());
    const auto id = server->mediaSourcesManager().urlToID(platform::URL::fileURL(link.string()));
    const auto port = server->port();
    const std::string request =
        "GET /file/" + id + "/ HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    ASSERT_EQ(fetch(port, request).body, inside);

    // The link is swapped, each time in one rename, between the file inside (as
    // a relative and as an absolute link) and the one outside.
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        const std::string targets[] = {"inside.mp4", (share / "inside.mp4").string(), outside.string()};
        const auto next = share / ".next";
        for (std::size_t i = 0; !stop.load(); ++i) {
            std::error_code ignored;
            std::filesystem::remove(next, ignored);
            std::filesystem::create_symlink(targets[i % 3], next, ignored);
            std::filesystem::rename(next, link, ignored);
        }
    });
    int leaked = 0, served = 0, refused = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    while (std::chrono::steady_clock::now() < end) {
        const auto answer = fetch(port, request);
        if (answer.body == secret) {
            ++leaked;
        } else if (answer.body == inside) {
            ++served;
        } else {
            ++refused;
        }
    }
    stop = true;
    swapper.join();
    EXPECT_EQ(leaked, 0) << served << " served, " << refused << " refused";
    EXPECT_GT(served, 0);
    server->shutdown();
}

// Files come and go in a share while the server runs: the ids of those gone
// leave the table at the next build, a gone file stays a 404, and what stays is
// served under its id as before.
TEST_F(SharingServer, AGoneFileStaysA404AndLeavesTheIdTable) {
    const auto kept = temp.write("Share/kept.mp4", "kept bytes");
    std::vector<std::filesystem::path> passing;
    for (int i = 0; i < 20; ++i) passing.push_back(temp.write("Share/Passing/clip" + std::to_string(i) + ".mp4", "x"));

    auto server = start();
    ASSERT_TRUE(server->isRunning());
    auto& sources = server->mediaSourcesManager();
    sources.waitUntilIdle();
    const auto port = server->port();
    const auto get = [&](const std::filesystem::path& file) {
        return fetch(port, "GET /file/" + IDToURLCollection::derivedID(file.string()) +
                               "/ HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
    };
    // Nobody browsed the subfolder: the build gave its files their ids.
    EXPECT_EQ(get(passing[3]).body, "x");
    const auto withPassing = sources.registeredIDCount();

    std::filesystem::remove_all(share / "Passing");
    sources.add({});
    sources.waitUntilIdle();
    EXPECT_EQ(sources.registeredIDCount(), withPassing - 21);
    EXPECT_EQ(get(passing[3]).head.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << get(passing[3]).head;
    const auto stays = get(kept);
    EXPECT_EQ(stays.head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << stays.head;
    EXPECT_EQ(stays.body, "kept bytes");
    server->shutdown();
}

}  // namespace
}  // namespace corvix::mediaserver::testing
