#include "Corvix/mediaserver/HTTPServer.h"
#include "platform/foundation/SystemLog.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/ServiceAdvertiser.h"
#include "tests/mediaserver/MediaServerTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <mutex>

namespace corvix::mediaserver::testing {
namespace {

using quorvel::testing::runMainUntil;
using quorvel::testing::TemporaryDirectory;
using Event = HTTPServerStatusStatistics::EventStatusType;

// What the server publishes (the Avahi advertiser itself is tested in platform/net).
class RecordingAdvertiser : public platform::net::ServiceAdvertiser {
public:
    void advertise(const std::string& name, const std::string& type, std::uint16_t port) override {
        std::lock_guard lock(mutex);
        events.push_back("advertise " + std::string(name.empty() ? "" : "named ") + type + " " + std::to_string(port));
    }
    void withdraw() override {
        std::lock_guard lock(mutex);
        events.push_back("withdraw");
    }
    std::mutex mutex;
    std::vector<std::string> events;
};

class RecordingDelegate : public HTTPServerDelegate {
public:
    void started() override { ++startedCount; }
    HTTPResponse request(const QVHTTPMessage& message) override {
        std::lock_guard lock(mutex);
        requests.push_back(message.method() + " " + message.url());
        if (message.method() == "SUBSCRIBE") return HTTPDataResponse{*QVHTTPMessage(200, {}, std::nullopt, "", "").data()};
        if (message.url() == "/echo") {
            return HTTPDataResponse{*QVHTTPMessage(200, {}, message.bodyData(), "", "").data()};
        }
        return HTTPEmptyResponse{};
    }
    void failure(const std::string& error) override { failures.push_back(error); }
    void showStatistics(const HTTPServerStatusStatistics& stats) override { reports.push_back(stats.lastEvent); }

    std::vector<std::string> seen() {
        std::lock_guard lock(mutex);
        return requests;
    }

    std::mutex mutex;
    std::vector<std::string> requests;
    int startedCount = 0;
    std::vector<std::string> failures;
    std::vector<Event> reports;
};

struct ServerFixture {
    std::shared_ptr<CountingInhibitor> inhibitor = std::make_shared<CountingInhibitor>();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<RecordingAdvertiser> advertiser = std::make_shared<RecordingAdvertiser>();
    std::unique_ptr<HTTPServer> server;

    ServerFixture() {
        HTTPServerOptions options;
        options.advertiser = advertiser;
        options.bindAddress = "127.0.0.1";
        options.readDeadline = platform::Seconds(1);
        options.inhibitor = inhibitor;
        server = std::make_unique<HTTPServer>(options);
        server->addHandler(HTTPMethod::get, "/DeviceDescription.xml", [](const QVHTTPMessage&) {
            QVHTTPMessage reply(200, {}, std::string("<root/>"), "", "");
            reply.contentType = "text/xml; charset=\"utf-8\"";
            return HTTPDataResponse{*reply.data()};
        });
        server->addHandler(HTTPMethod::soapAction, "\"urn:schemas-upnp-org:service:ConnectionManager:1#GetProtocolInfo\"",
                           [](const QVHTTPMessage&) {
                               return HTTPDataResponse{*QVHTTPMessage(200, {}, std::string("<info/>"), "", "").data()};
                           });
        server->setDelegate(delegate);
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(server->port()) + path;
    }
};

TEST(HTTPServerTest, WithoutASystemBusNoSleepInhibitorIsHeldAndServingGoesOn) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "Qt's D-Bus thread is not built with ThreadSanitizer, which cannot follow it";
#else
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/quorvel-test-bus", 1);
    std::vector<std::string> lines;
    platform::setSystemLogSink([&lines](const std::string& line) { lines.push_back(line); });
    auto inhibitor = IdleSleepInhibitor::logind();
    EXPECT_FALSE(inhibitor->acquire());
    EXPECT_FALSE(inhibitor->acquire());
    EXPECT_FALSE(inhibitor->isHeld());
    inhibitor->release();
    platform::setSystemLogSink(nullptr);
    ASSERT_EQ(lines.size(), 1u);  // said once, not for every request
    EXPECT_NE(lines[0].find("may sleep"), std::string::npos) << lines[0];
#endif
}

TEST(HTTPServerTest, AnswersHandlersAndTheDelegateAndClosesEveryConnection) {
    ServerFixture fixture;
    ASSERT_TRUE(fixture.server->start(0));
    ASSERT_NE(fixture.server->port(), 0);
    ASSERT_TRUE(runMainUntil([&] { return fixture.delegate->startedCount == 1; }));

    auto description = runCurl({"-i", fixture.url("/DeviceDescription.xml")});
    ASSERT_EQ(description.exitStatus, 0) << description.output;
    EXPECT_EQ(description.output,
              "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/xml; charset=\"utf-8\"\r\n"
              "Content-Length: 7\r\n\r\n<root/>");

    auto soap = runCurl({"-i", "-X", "POST", "-H",
                         "SOAPACTION: \"urn:schemas-upnp-org:service:ConnectionManager:1#GetProtocolInfo\"",
                         "--data-binary", "<s/>", fixture.url("/ConnectionManager/control")});
    EXPECT_NE(soap.output.find("\r\n\r\n<info/>"), std::string::npos) << soap.output;

    // A POST whose action has no handler reaches the delegate as a POST, its
    // chunked body decoded.
    auto echo = runCurl({"-i", "-H", "Expect:", "-H", "Transfer-Encoding: chunked", "-H", "SOAPACTION: \"urn:other#Browse\"",
                         "--data-binary", "hello", fixture.url("/echo")});
    EXPECT_NE(echo.output.find("Content-Length: 5\r\n"), std::string::npos) << echo.output;
    EXPECT_NE(echo.output.find("\r\n\r\nhello"), std::string::npos) << echo.output;

    auto subscribe = runCurl({"-i", "-X", "SUBSCRIBE", fixture.url("/ContentDirectory/event")});
    EXPECT_EQ(subscribe.output.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << subscribe.output;

    // Nothing to answer: the connection is closed without a reply.
    auto nothing = runCurl({"-i", fixture.url("/unknown")});
    EXPECT_EQ(nothing.exitStatus, 52) << nothing.output;  // curl: empty reply from server

    EXPECT_EQ(fixture.delegate->seen(),
              (std::vector<std::string>{"POST /echo", "SUBSCRIBE /ContentDirectory/event", "GET /unknown"}));
    const auto port = std::to_string(fixture.server->port());
    fixture.server->stop();
    EXPECT_EQ(fixture.server->port(), 0);
    EXPECT_EQ(fixture.advertiser->events,
              (std::vector<std::string>{"advertise named _qvhttp._tcp " + port, "withdraw"}));
}

TEST(HTTPServerTest, MalformedRequestsGetTheirAnswerAndAClose) {
    ServerFixture fixture;
    ASSERT_TRUE(fixture.server->start(0));
    const std::string internalError = HTTPServer::internalServerError();
    const std::string emptyOK = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
    const std::string host = "Host: 127.0.0.1:" + std::to_string(fixture.server->port()) + "\r\n";
    std::string full = "GET /DeviceDescription.xml HTTP/1.1\r\n" + host + "X-Pad: ";
    const std::string tooLong = full + std::string(1000, 'a') + "\r\nX-Pad: " + std::string(1000, 'b') + "\r\nX-Pad: " +
                                std::string(1000, 'c') + "\r\nX-Pad: " + std::string(1100, 'd') + "\r\n\r\n";
    ASSERT_GT(tooLong.size(), 4096u);
    const struct {
        const char* what;
        std::string request;
        bool endOwnSide;
        std::string answer;
    } cases[] = {
        {"more than 4096 bytes", tooLong, false, internalError},
        {"a silent client", "", false, internalError},
        {"a slow client that never finishes", "GET / HTTP/1.1\r\nHo", false, internalError},
        {"a client that ends its side before the request is whole", "GET / HTTP/1.1\r\n", true, internalError},
        {"a bad chunk size",
         "POST /echo HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n", false,
         internalError},
        {"Content-Length with chunked",
         "POST /echo HTTP/1.1\r\n" + host + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         false, internalError},
        {"binary garbage", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 15), false, internalError},
        {"binary garbage without an end", std::string("\x00\xff\xfe\x80", 4), false, internalError},
        {"a foreign Host", "GET /DeviceDescription.xml HTTP/1.1\r\nHost: rebound.example.com\r\n\r\n", false, emptyOK},
        {"our address on another port",
         "GET /DeviceDescription.xml HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n", false, emptyOK},
        {"no Host", "GET /DeviceDescription.xml HTTP/1.1\r\n\r\n", false, emptyOK},
    };
    for (const auto& c : cases) {
        const auto reply = rawExchange(fixture.server->port(), c.request, c.endOwnSide);
        EXPECT_EQ(reply.bytes, c.answer) << c.what;
        EXPECT_TRUE(reply.closedByServer) << c.what;
    }
    // None of them reached the delegate, and the server still answers.
    EXPECT_TRUE(fixture.delegate->seen().empty());
    const auto good = rawExchange(fixture.server->port(), "GET /DeviceDescription.xml HTTP/1.1\r\n" + host + "\r\n");
    EXPECT_NE(good.bytes.find("<root/>"), std::string::npos);
    EXPECT_TRUE(good.closedByServer);
}

TEST(HTTPServerTest, StreamsAWholeFileAndRefusesWhatIsNotARegularFile) {
    TemporaryDirectory folder;
    std::string content(2 * 1024 * 1024 + 512 * 1024, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131 + i / 4096) & 0xff);
    const auto movie = folder.write("movie.mp4", content);
    const auto fifo = folder.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    ServerFixture fixture;
    fixture.server->addHandler(HTTPMethod::get, "/file/1/",
                               [movie](const QVHTTPMessage&) { return HTTPFileResponse{movie.string()}; });
    fixture.server->addHandler(HTTPMethod::get, "/file/2/",
                               [fifo](const QVHTTPMessage&) { return HTTPFileResponse{fifo.string()}; });
    fixture.server->addHandler(HTTPMethod::get, "/file/3/", [&folder](const QVHTTPMessage&) {
        return HTTPFileResponse{folder.path().string()};
    });
    ASSERT_TRUE(fixture.server->start(0));

    const auto out = folder.path() / "out";
    const auto headers = folder.path() / "headers";
    auto whole = runCurl({"-o", out.string(), "-D", headers.string(), fixture.url("/file/1/")});
    ASSERT_EQ(whole.exitStatus, 0) << whole.output;
    EXPECT_TRUE(quorvel::testing::readFile(out) == content);
    const auto head = quorvel::testing::readFile(headers);
    EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << head;
    EXPECT_NE(head.find("Content-Length: " + std::to_string(content.size()) + "\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("Content-Type: video/mp4\r\n"), std::string::npos) << head;

    for (const char* path : {"/file/2/", "/file/3/"}) {
        auto refused = runCurl({"-i", fixture.url(path)});
        EXPECT_EQ(refused.output, HTTPServer::internalServerError()) << path;
    }
}

TEST(HTTPServerTest, StreamsByteRangesAndRefusesRangesOutsideTheFile) {
    TemporaryDirectory folder;
    std::string content(4 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 7 + i / 977) & 0xff);
    const auto song = folder.write("song.mp3", content);
    ServerFixture fixture;
    fixture.server->addHandler(HTTPMethod::get, "/file/1/",
                               [song](const QVHTTPMessage&) { return HTTPFileResponse{song.string()}; });
    ASSERT_TRUE(fixture.server->start(0));

    struct Case {
        const char* range;
        std::int64_t first, last;
    };
    const std::int64_t size = static_cast<std::int64_t>(content.size());
    const Case cases[] = {
        {"0-", 0, size - 1},
        {"1048576-2621439", 1048576, 2621439},  // 1.5 MiB in the middle: two pieces
        {"4194000-9999999", 4194000, size - 1},  // an end past the file is its end
        {"4194303-4194303", size - 1, size - 1},
    };
    const auto out = folder.path() / "out";
    const auto headers = folder.path() / "headers";
    for (const auto& item : cases) {
        auto run = runCurl({"-r", item.range, "-o", out.string(), "-D", headers.string(), fixture.url("/file/1/")});
        ASSERT_EQ(run.exitStatus, 0) << item.range << run.output;
        const auto head = quorvel::testing::readFile(headers);
        EXPECT_EQ(head.rfind("HTTP/1.1 206 Partial Content\r\n", 0), 0u) << head;
        EXPECT_NE(head.find("Content-Range: bytes " + std::to_string(item.first) + "-" + std::to_string(item.last) + "/" +
                            std::to_string(size) + "\r\n"),
                  std::string::npos)
            << head;
        EXPECT_NE(head.find("Accept-Ranges: bytes\r\n"), std::string::npos) << head;
        EXPECT_NE(head.find("TransferMode.DLNA.ORG: Streaming\r\n"), std::string::npos) << head;
        EXPECT_NE(head.find("Content-Type: audio/mpeg\r\n"), std::string::npos) << head;
        EXPECT_TRUE(quorvel::testing::readFile(out) ==
                    content.substr(static_cast<std::size_t>(item.first), static_cast<std::size_t>(item.last - item.first + 1)))
            << item.range;
    }
    for (const char* refused : {"5000000-5999999", "4194304-", "600-500"}) {
        auto run = runCurl({"-i", "-r", refused, fixture.url("/file/1/")});
        EXPECT_EQ(run.output.rfind("HTTP/1.1 416 Range Not Satisfiable\r\n", 0), 0u) << refused << run.output;
        EXPECT_NE(run.output.find("Content-Range: bytes */" + std::to_string(size) + "\r\n"), std::string::npos)
            << run.output;
    }
}

TEST(HTTPServerTest, ListensOnTheSavedPortAndClosesTheOldListenerFirst) {
    ServerFixture fixture;
    platform::UserDefaults::standard().set(HTTPServer::kLastPortKey, std::int64_t(0));
    ASSERT_TRUE(fixture.server->start());
    const auto first = fixture.server->port();
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey(HTTPServer::kLastPortKey), first);
    // Listening again on the same port works only when the old listener went first.
    ASSERT_TRUE(fixture.server->start(first));
    EXPECT_EQ(fixture.server->port(), first);
    EXPECT_EQ(runCurl({fixture.url("/DeviceDescription.xml")}).output, "<root/>");
    fixture.server->stop();

    // The saved port is taken by another program: one retry on any port, which is saved.
    ServerFixture other;
    ASSERT_TRUE(other.server->start(first));
    ASSERT_TRUE(fixture.server->start());
    EXPECT_NE(fixture.server->port(), first);
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey(HTTPServer::kLastPortKey), fixture.server->port());
    EXPECT_FALSE(fixture.server->start(first));  // no retry for an explicit port
}

TEST(HTTPServerTest, ActivityIsReportedEveryFifteenSecondsUntilSixtyQuietOnes) {
    platform::ScopedManualClock clock;
    ServerFixture fixture;
    ASSERT_TRUE(fixture.server->start(0));
    EXPECT_FALSE(fixture.server->isWatchingActivity());
    for (int i = 0; i < 2; ++i) EXPECT_EQ(runCurl({fixture.url("/DeviceDescription.xml")}).output, "<root/>");
    ASSERT_TRUE(runMainUntil([&] { return fixture.server->isWatchingActivity(); }));
    quorvel::testing::runMainUntil([] { return false; }, platform::Seconds(0.05));
    EXPECT_EQ(fixture.inhibitor->acquired, 1);  // two requests, one hold
    EXPECT_EQ(fixture.server->statistics().lastEvent, Event::browsing);

    // Ticks at 15, 30, 45 and 60 seconds report the last event; the one at 75
    // finds more than 60 quiet seconds, reports "on" and lets the computer sleep.
    for (int tick = 1; tick <= 5; ++tick) {
        clock.advance(platform::Seconds(15));
        ASSERT_TRUE(runMainUntil([&] { return fixture.delegate->reports.size() == static_cast<std::size_t>(tick); }))
            << tick;
        EXPECT_EQ(fixture.inhibitor->held, tick < 5) << tick;
    }
    EXPECT_EQ(fixture.delegate->reports,
              (std::vector<Event>{Event::browsing, Event::browsing, Event::browsing, Event::browsing, Event::on}));
    EXPECT_FALSE(fixture.server->isWatchingActivity());
    EXPECT_EQ(fixture.inhibitor->released, 1);

    // After the quiet period the next request starts a new watch.
    EXPECT_EQ(runCurl({fixture.url("/DeviceDescription.xml")}).output, "<root/>");
    ASSERT_TRUE(runMainUntil([&] { return fixture.server->isWatchingActivity(); }));
    EXPECT_EQ(fixture.inhibitor->acquired, 2);
}

}  // namespace
}  // namespace corvix::mediaserver::testing
