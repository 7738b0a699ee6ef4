/*
 * Runs a real HTTPServer on loopback and local addresses, talks to it through curl or hand-written
 * bytes, and checks the answers, the moment each connection ends, and how file streams, deadlines
 * and limits behave. Apart from the sleep inhibitor's test, each test builds a ServerFixture, adds
 * handlers if it needs them, and starts the server before it makes a URL or Host line, since both
 * contain the port the server got. A request goes to a matching handler first and otherwise to the
 * RecordingDelegate. Delegate calls are awaited with runMainUntil, which runs the main queue;
 * waitFor only polls the server's own state.
 */
#include "Corvix/mediaserver/HTTPServer.h"
#include "platform/foundation/DescriptorLimits.h"
#include "platform/foundation/SystemLog.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/ServiceAdvertiser.h"
#include "tests/mediaserver/MediaServerTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace corvix::mediaserver::testing {
namespace {

using quorvel::testing::runMainUntil;
using quorvel::testing::TemporaryDirectory;
using Event = HTTPServerStatusStatistics::EventStatusType;

// What the server publishes (the Avahi advertiser itself is tested in platform/net).
class RecordingAdvertiser : public platform::net::ServiceAdvertiser {
public:
    // Notes whether a name was given, not the name itself, so the expected text does not depend on
    // the computer: "advertise named _qvhttp._tcp " and the port.
    void advertise(const std::string& name, const std::string& type, std::uint16_t port) override {
        std::lock_guard lock(mutex);
        events.push_back("advertise " + std::string(name.empty() ? "" : "named ") + type + " " + std::to_string(port));
    }
    void withdraw() override {
        std::lock_guard lock(mutex);
        events.push_back("withdraw");
    }
    // Guards events while the server runs. The test that checks them reads the vector directly,
    // after stop() has returned.
    std::mutex mutex;
    std::vector<std::string> events;
};

// Stands in for the application behind the server. The lock covers requests only; startedCount and
// reports are read by the tests in or after runMainUntil, so those calls have to arrive on the
// thread that runs the main queue.
class RecordingDelegate : public HTTPServerDelegate {
public:
    void started() override { ++startedCount; }
    // Sees the requests no handler took and records them in order of arrival. The method is looked
    // at before the path, so a SUBSCRIBE gets its bodiless 200 whatever its URL is.
    HTTPResponse request(const QVHTTPMessage& message) override {
        std::lock_guard lock(mutex);
        requests.push_back(message.method() + " " + message.url());
        if (message.method() == "SUBSCRIBE") return HTTPDataResponse{*QVHTTPMessage(200, {}, std::nullopt, "", "").data()};
        // Sends back the body as the server handed it over, which lets a test see whether the
        // chunk framing was removed.
        if (message.url() == "/echo") {
            return HTTPDataResponse{*QVHTTPMessage(200, {}, message.bodyData(), "", "").data()};
        }
        // The server answers this by closing the connection without a byte, which curl reports as
        // exit status 52.
        return HTTPEmptyResponse{};
    }
    void failure(const std::string& error) override { failures.push_back(error); }
    void showStatistics(const HTTPServerStatusStatistics& stats) override { reports.push_back(stats.lastEvent); }

    // Returns a copy made under the lock, so a request recorded meanwhile cannot move the strings
    // the caller is comparing.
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

// A file answer as the media server gives one: opened below its folder; a
// file that cannot be opened there is an answer without a descriptor.
HTTPResponse fileBelow(const std::filesystem::path& path) {
    // The folder and the name go in separately: for /tmp/x/song.mp3 they are /tmp/x and song.mp3.
    if (auto opened = HTTPFileResponse::openBelow(path.parent_path().string(), path.filename().string())) {
        return std::move(*opened);
    }
    // A file response with a null descriptor is not the same as HTTPEmptyResponse: the empty one
    // closes without a reply, while the test of refused files expects the internal server error
    // text.
    return HTTPFileResponse{path.string(), nullptr};
}

struct ServerFixture {
    std::shared_ptr<CountingInhibitor> inhibitor = std::make_shared<CountingInhibitor>();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<RecordingAdvertiser> advertiser = std::make_shared<RecordingAdvertiser>();
    // Declared last and so destroyed first, while the inhibitor, delegate and advertiser are still
    // held by the fixture.
    std::unique_ptr<HTTPServer> server;

    // The server takes its options when it is made, so a test changes them through tune.
    explicit ServerFixture(const std::function<void(HTTPServerOptions&)>& tune = {}) {
        HTTPServerOptions options;
        options.advertiser = advertiser;
        options.bindAddress = "127.0.0.1";
        // Short deadlines let the timeout tests run in real time. A test that keeps a connection
        // open between large transfers has to raise idleDeadline, or the server hangs up after 0.3
        // seconds.
        options.readDeadline = platform::Seconds(1);
        options.closeGrace = platform::Seconds(0.2);
        options.idleDeadline = platform::Seconds(0.3);
        options.inhibitor = inhibitor;
        // Runs after the defaults, so what a test sets wins. An empty function tests false and is
        // skipped.
        if (tune) tune(options);
        server = std::make_unique<HTTPServer>(options);
        // The body is 7 bytes long; the tests that compare whole answers rely on that
        // Content-Length and on this exact Content-Type.
        server->addHandler(HTTPMethod::get, "/DeviceDescription.xml", [](const QVHTTPMessage&) {
            QVHTTPMessage reply(200, {}, std::string("<root/>"), "", "");
            reply.contentType = "text/xml; charset=\"utf-8\"";
            return HTTPDataResponse{*reply.data()};
        });
        // The key is the value of the SOAPACTION header, with its quotation marks, and not a path:
        // the test posts to /ConnectionManager/control, which is registered nowhere.
        server->addHandler(HTTPMethod::soapAction, "\"urn:schemas-upnp-org:service:ConnectionManager:1#GetProtocolInfo\"",
                           [](const QVHTTPMessage&) {
                               return HTTPDataResponse{*QVHTTPMessage(200, {}, std::string("<info/>"), "", "").data()};
                           });
        server->setDelegate(delegate);
    }
    // Usable only while the server listens, because port() is 0 after stop(). Call it again after
    // a restart, as the port may have changed.
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(server->port()) + path;
    }
};

// The bus address is pointed at a socket that does not exist before the inhibitor is made, so
// acquiring must fail, and do so without stopping the caller.
TEST(HTTPServerTest, WithoutASystemBusNoSleepInhibitorIsHeldAndServingGoesOn) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "Qt's D-Bus thread is not built with ThreadSanitizer, which cannot follow it";
#else
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/quorvel-test-bus", 1);
    std::vector<std::string> lines;
    // The sink refers to the local vector, so it is taken off again before the checks: a failing
    // ASSERT returns at once and would leave it pointing at a vector that is gone.
    platform::setSystemLogSink([&lines](const std::string& line) { lines.push_back(line); });
    auto inhibitor = IdleSleepInhibitor::logind();
    EXPECT_FALSE(inhibitor->acquire());
    // The second attempt fails like the first but must not write a second line to the log.
    EXPECT_FALSE(inhibitor->acquire());
    EXPECT_FALSE(inhibitor->isHeld());
    // Releasing what was never held has to be harmless, since a caller need not know whether
    // acquire() worked.
    inhibitor->release();
    platform::setSystemLogSink(nullptr);
    ASSERT_EQ(lines.size(), 1u);  // said once, not for every request
    EXPECT_NE(lines[0].find("may sleep"), std::string::npos) << lines[0];
#endif
}

// Takes one server through the ways a request can be answered: by path, by SOAP action, by the
// delegate with and without a body, and not at all. It ends by checking what was published on the
// network.
TEST(HTTPServerTest, AnswersHandlersAndTheDelegateAndClosesEveryConnection) {
    ServerFixture fixture;
    ASSERT_TRUE(fixture.server->start(0));
    ASSERT_NE(fixture.server->port(), 0);
    // The started() call is not made by the time start() returns, so the main queue has to run for
    // it to arrive.
    ASSERT_TRUE(runMainUntil([&] { return fixture.delegate->startedCount == 1; }));

    // With -i curl prints the header block before the body, so the comparison below covers the
    // complete answer, including the absence of any other header line.
    auto description = runCurl({"-i", fixture.url("/DeviceDescription.xml")});
    ASSERT_EQ(description.exitStatus, 0) << description.output;
    EXPECT_EQ(description.output,
              "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=\"utf-8\"\r\n"
              "Content-Length: 7\r\n\r\n<root/>");

    auto soap = runCurl({"-i", "-X", "POST", "-H",
                         "SOAPACTION: \"urn:schemas-upnp-org:service:ConnectionManager:1#GetProtocolInfo\"",
                         "--data-binary", "<s/>", fixture.url("/ConnectionManager/control")});
    EXPECT_NE(soap.output.find("\r\n\r\n<info/>"), std::string::npos) << soap.output;

    // A POST whose action has no handler reaches the delegate as a POST, its
    // chunked body decoded.
    auto echo = runCurl({"-i", "-H", "Expect:", "-H", "Transfer-Encoding: chunked", "-H", "SOAPACTION: \"urn:other#Browse\"",
                         "--data-binary", "hello", fixture.url("/echo")});
    // The length is that of the decoded "hello". The chunked form of the same body, with its size
    // lines and line ends, would be 15 bytes.
    EXPECT_NE(echo.output.find("Content-Length: 5\r\n"), std::string::npos) << echo.output;
    EXPECT_NE(echo.output.find("\r\n\r\nhello"), std::string::npos) << echo.output;

    auto subscribe = runCurl({"-i", "-X", "SUBSCRIBE", fixture.url("/ContentDirectory/event")});
    EXPECT_EQ(subscribe.output.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << subscribe.output;

    // Nothing to answer: the connection is closed without a reply.
    auto nothing = runCurl({"-i", fixture.url("/unknown")});
    EXPECT_EQ(nothing.exitStatus, 52) << nothing.output;  // curl: empty reply from server

    // The description and the SOAP call are missing here because their handlers took them; the
    // delegate gets only what is left over, in order.
    EXPECT_EQ(fixture.delegate->seen(),
              (std::vector<std::string>{"POST /echo", "SUBSCRIBE /ContentDirectory/event", "GET /unknown"}));
    // Kept before stop(), after which port() gives 0 and the expected text could no longer be
    // built.
    const auto port = std::to_string(fixture.server->port());
    fixture.server->stop();
    EXPECT_EQ(fixture.server->port(), 0);
    EXPECT_EQ(fixture.advertiser->events,
              (std::vector<std::string>{"advertise named _qvhttp._tcp " + port, "withdraw"}));
}

// Sends broken or misdirected requests, each on a connection of its own, and compares every byte
// that comes back. Unreadable requests get the internal error; readable ones with a wrong or
// absent Host get an empty 200.
TEST(HTTPServerTest, MalformedRequestsGetTheirAnswerAndAClose) {
    ServerFixture fixture;
    ASSERT_TRUE(fixture.server->start(0));
    const std::string internalError = HTTPServer::internalServerError();
    // What a request gets whose Host does not name this address and port. The path in those cases
    // does have a handler, so a missing check would show up as the description in the answer.
    const std::string emptyOK = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
    // Needs the running server's port, because a Host with another port counts as foreign.
    const std::string host = "Host: 127.0.0.1:" + std::to_string(fixture.server->port()) + "\r\n";
    std::string tooLong = "GET /DeviceDescription.xml HTTP/1.1\r\n" + host;
    // Each line is 7 + 8000 + 2 = 8009 bytes, so nine of them make 72081, more than 64 KiB,
    // although no single line comes near the limit.
    for (int i = 0; i < 9; ++i) tooLong += "X-Pad: " + std::string(8000, 'a') + "\r\n";
    tooLong += "\r\n";
    // Fails if the limit is ever raised above this request; otherwise the first case would quietly
    // stop testing it.
    ASSERT_GT(tooLong.size(), HTTPRequestLimits::kMaxContentSize);
    // With endOwnSide the client ends its sending side after the request; without it an unfinished
    // request is ended by the fixture's read deadline of one second. The garbage cases give their
    // length explicitly, since a zero byte would cut a plain C string short.
    const struct {
        const char* what;
        std::string request;
        bool endOwnSide;
        std::string answer;
    } cases[] = {
        {"more than 64 KiB", tooLong, false, internalError},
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
        // Equality and not a search: the error must come once, with nothing before or after it.
        EXPECT_EQ(reply.bytes, c.answer) << c.what;
        EXPECT_TRUE(reply.closedByServer) << c.what;
    }
    // None of them reached the delegate, and the server still answers.
    EXPECT_TRUE(fixture.delegate->seen().empty());
    // The same request as in the Host cases but with the right Host, which shows that the header
    // alone made the difference.
    const auto good = rawExchange(fixture.server->port(), "GET /DeviceDescription.xml HTTP/1.1\r\n" + host + "\r\n");
    EXPECT_NE(good.bytes.find("<root/>"), std::string::npos);
    EXPECT_TRUE(good.closedByServer);
}

// A file of several pieces must arrive unchanged, with its length and type. A fifo and a folder,
// which have no contents of that kind, must get an error and not a hang.
TEST(HTTPServerTest, StreamsAWholeFileAndRefusesWhatIsNotARegularFile) {
    TemporaryDirectory folder;
    std::string content(2 * 1024 * 1024 + 512 * 1024, '\0');
    // The first term repeats every 256 bytes, and the second adds one for each 4 KiB, so
    // neighbouring blocks differ: byte 0 is 0 and byte 4096 is 1. A block sent twice or left out
    // therefore breaks the comparison.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131 + i / 4096) & 0xff);
    const auto movie = folder.write("movie.mp4", content);
    const auto fifo = folder.path() / "fifo";
    // A plain open of a fifo for reading waits until someone opens it for writing, and nobody does
    // here. Getting any answer shows that the open did not wait.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    ServerFixture fixture;
    fixture.server->addHandler(HTTPMethod::get, "/file/1/",
                               [movie](const QVHTTPMessage&) { return fileBelow(movie); });
    fixture.server->addHandler(HTTPMethod::get, "/file/2/",
                               [fifo](const QVHTTPMessage&) { return fileBelow(fifo); });
    // The folder is captured by reference, which holds because it is declared before the fixture
    // and so outlives the server.
    fixture.server->addHandler(HTTPMethod::get, "/file/3/", [&folder](const QVHTTPMessage&) {
        return fileBelow(folder.path());
    });
    ASSERT_TRUE(fixture.server->start(0));

    const auto out = folder.path() / "out";
    const auto headers = folder.path() / "headers";
    // Header and body go to separate files, so the body can be compared byte for byte without
    // cutting the header off.
    auto whole = runCurl({"-o", out.string(), "-D", headers.string(), fixture.url("/file/1/")});
    ASSERT_EQ(whole.exitStatus, 0) << whole.output;
    // EXPECT_TRUE with == keeps a failure from printing megabytes of binary data, as EXPECT_EQ
    // would.
    EXPECT_TRUE(quorvel::testing::readFile(out) == content);
    const auto head = quorvel::testing::readFile(headers);
    EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << head;
    EXPECT_NE(head.find("Content-Length: " + std::to_string(content.size()) + "\r\n"), std::string::npos) << head;
    // The handler names no type; this one has to come from the file itself, here an .mp4.
    EXPECT_NE(head.find("Content-Type: video/mp4\r\n"), std::string::npos) << head;

    for (const char* path : {"/file/2/", "/file/3/"}) {
        auto refused = runCurl({"-i", fixture.url(path)});
        EXPECT_EQ(refused.output, HTTPServer::internalServerError()) << path;
    }
}

// Checks the forms a byte range can have (open end, both ends, last bytes) against a 4 MiB file,
// and the answer to ranges that select nothing.
TEST(HTTPServerTest, StreamsByteRangesAndRefusesRangesOutsideTheFile) {
    TemporaryDirectory folder;
    std::string content(4 * 1024 * 1024, '\0');
    // The divisor 977 does not fit evenly into any power of two, so pieces that start on round
    // offsets differ: byte 0 is 0, while byte 1048576 is 1048576 / 977 = 1073, which is 49 in the
    // low eight bits.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 7 + i / 977) & 0xff);
    const auto song = folder.write("song.mp3", content);
    ServerFixture fixture;
    fixture.server->addHandler(HTTPMethod::get, "/file/1/",
                               [song](const QVHTTPMessage&) { return fileBelow(song); });
    ASSERT_TRUE(fixture.server->start(0));

    // Both ends are inclusive, as in the Range header, so the length is last - first + 1.
    struct Case {
        const char* range;
        std::int64_t first, last;
    };
    const std::int64_t size = static_cast<std::int64_t>(content.size());
    // The size is 4194304, so the last valid position is 4194303. "-500" becomes 4193804 to
    // 4194303, and a suffix longer than the file means the whole file.
    const Case cases[] = {
        {"0-", 0, size - 1},
        {"1048576-2621439", 1048576, 2621439},  // 1.5 MiB in the middle: two pieces
        {"4194000-9999999", 4194000, size - 1},  // an end past the file is its end
        {"4194303-4194303", size - 1, size - 1},
        {"-500", size - 500, size - 1},  // the last 500 bytes, where players look for an index
        {"-99999999", 0, size - 1},
    };
    const auto out = folder.path() / "out";
    const auto headers = folder.path() / "headers";
    for (const auto& item : cases) {
        auto run = runCurl({"-r", item.range, "-o", out.string(), "-D", headers.string(), fixture.url("/file/1/")});
        ASSERT_EQ(run.exitStatus, 0) << item.range << run.output;
        const auto head = quorvel::testing::readFile(headers);
        // "0-" covers the whole file but still gets 206, because the client asked for a range.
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
    // In order: a start far past the end, a start exactly one past the last byte, an end before
    // its start, and a suffix of no bytes.
    for (const char* refused : {"5000000-5999999", "4194304-", "600-500", "-0"}) {
        auto run = runCurl({"-i", "-r", refused, fixture.url("/file/1/")});
        EXPECT_EQ(run.output.rfind("HTTP/1.1 416 Range Not Satisfiable\r\n", 0), 0u) << refused << run.output;
        // With no range to name, the header has a star in its place and still tells the client the
        // real size, so it can ask again.
        EXPECT_NE(run.output.find("Content-Range: bytes */" + std::to_string(size) + "\r\n"), std::string::npos)
            << run.output;
    }
}

// A reader with a small buffer takes the stream a little at a time, so the
// kernel takes each send only in part: a range that ends in the middle of the
// file still ends on its last byte, and the kept connection then answers the
// next requests.
TEST(HTTPServerTest, RangesEndExactlyForASlowReaderOnAKeptConnection) {
    TemporaryDirectory folder;
    std::string content(9 * 1024 * 1024 + 333, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 13 + i / 1021) & 0xff);
    const auto movie = folder.write("movie.mp4", content);
    // The default of 0.3 seconds could end the connection while the test is still comparing
    // megabytes between two requests.
    ServerFixture fixture([](HTTPServerOptions& options) { options.idleDeadline = platform::Seconds(5); });
    fixture.server->addHandler(HTTPMethod::get, "/file/1/", [movie](const QVHTTPMessage&) { return fileBelow(movie); });
    ASSERT_TRUE(fixture.server->start(0));
    const std::string host = "Host: 127.0.0.1:" + std::to_string(fixture.server->port()) + "\r\n";
    // The first case is 6303432 - 1000 + 1 = 6302433 bytes long and both starts and ends inside
    // the file, so sending too much would deliver real file bytes and not fail by itself.
    const struct {
        const char* range;
        std::size_t first, last;
    } cases[] = {
        {"1000-6303432", 1000, 6303432},  // more than one send's worth, ending mid-file
        {"4194304-4194304", 4194304, 4194304},
        {"-500", content.size() - 500, content.size() - 1},
        {"0-", 0, content.size() - 1},
    };
    // One socket serves all the cases. A byte too many after one range would be taken for the
    // start of the next answer.
    const int socket = connectFrom(fixture.server->port(), "127.0.0.1", 16 * 1024);
    ASSERT_GE(socket, 0);
    for (const auto& c : cases) {
        ASSERT_TRUE(sendAll(socket, "GET /file/1/ HTTP/1.1\r\n" + host + "Range: bytes=" + c.range + "\r\n\r\n"));
        const auto answer = readAnswer(socket);
        ASSERT_FALSE(answer.closedEarly) << c.range;
        EXPECT_EQ(answer.head.rfind("HTTP/1.1 206 Partial Content\r\n", 0), 0u) << answer.head;
        // The announced length and the received body are checked separately, so a wrong header is
        // told apart from a wrong transfer.
        EXPECT_EQ(answer.announced, static_cast<std::int64_t>(c.last - c.first + 1)) << c.range;
        EXPECT_TRUE(answer.body == content.substr(c.first, c.last - c.first + 1)) << c.range;
    }
    // Nothing after the last announced byte, and the connection still answers.
    ASSERT_TRUE(sendAll(socket, "HEAD /file/1/ HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n"));
    // The request asked for a close, so reading until the connection ends collects everything that
    // was still to come. Stray bytes of the last range would stand before the status line.
    std::string rest;
    char buffer[4096];
    for (ssize_t count; (count = ::recv(socket, buffer, sizeof buffer, 0)) > 0;) rest.append(buffer, static_cast<std::size_t>(count));
    ::close(socket);
    EXPECT_EQ(rest.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << rest.substr(0, 200);
    // The blank line is the last four bytes, so no body followed, although Content-Length gives
    // the full size of the file.
    EXPECT_EQ(rest.find("\r\n\r\n"), rest.size() - 4) << rest.substr(0, 200);
    EXPECT_NE(rest.find("Content-Length: " + std::to_string(content.size()) + "\r\n"), std::string::npos) << rest;
}

// Follows the saved port through a first start, a restart on the same port, and a start while
// another server has the port.
TEST(HTTPServerTest, ListensOnTheSavedPortAndClosesTheOldListenerFirst) {
    ServerFixture fixture;
    // Clears what an earlier run may have saved, so the first start() does not depend on it.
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
    // The saved port is still first, so the start() below tries the one port that is now in use.
    ASSERT_TRUE(other.server->start(first));
    ASSERT_TRUE(fixture.server->start());
    EXPECT_NE(fixture.server->port(), first);
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey(HTTPServer::kLastPortKey), fixture.server->port());
    // The other server still holds the port. A caller that names a port gets that one or a
    // failure, and not silently a different one.
    EXPECT_FALSE(fixture.server->start(first));  // no retry for an explicit port
}

// Follows one watch from its first request to its end. It must hold the sleep inhibitor once
// however many requests arrive, and let it go when it ends.
TEST(HTTPServerTest, ActivityIsReportedEveryFifteenSecondsUntilSixtyQuietOnes) {
    // Installed before the server is made, so the timers run on this clock and 75 seconds pass
    // without waiting.
    platform::ScopedManualClock clock;
    ServerFixture fixture;
    ASSERT_TRUE(fixture.server->start(0));
    EXPECT_FALSE(fixture.server->isWatchingActivity());
    for (int i = 0; i < 2; ++i) EXPECT_EQ(runCurl({fixture.url("/DeviceDescription.xml")}).output, "<root/>");
    ASSERT_TRUE(runMainUntil([&] { return fixture.server->isWatchingActivity(); }));
    // The condition is never true, so this just runs the main queue for 0.05 seconds. Work left
    // over from the second request arrives here, and a second acquire would be counted below.
    quorvel::testing::runMainUntil([] { return false; }, platform::Seconds(0.05));
    EXPECT_EQ(fixture.inhibitor->acquired, 1);  // two requests, one hold
    EXPECT_EQ(fixture.server->statistics().lastEvent, Event::browsing);

    // Ticks at 15, 30, 45 and 60 seconds report the last event; the one at 75
    // finds more than 60 quiet seconds, reports "on" and lets the computer sleep.
    for (int tick = 1; tick <= 5; ++tick) {
        // Moves on one tick at a time and waits for its report before the next, so each tick sees
        // its own time and two cannot run together. At the fourth exactly 60 seconds have passed,
        // which does not yet end the watch.
        clock.advance(platform::Seconds(15));
        ASSERT_TRUE(runMainUntil([&] { return fixture.delegate->reports.size() == static_cast<std::size_t>(tick); }))
            << tick;
        // Still held at ticks 1 to 4 and released by the fifth, in the same step that reports
        // "on".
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

// Checks the DLNA header lines for an audio and a video file, then repeats every request as HEAD,
// which must give the same header block.
TEST(HTTPServerTest, PlayersProbeWithHeadAndGetTheDLNAFieldsTheyAskFor) {
    TemporaryDirectory folder;
    const auto song = folder.write("song.mp3", std::string(3000, 's'));
    const auto movie = folder.write("movie.mp4", std::string(5000, 'm'));
    ServerFixture fixture;
    fixture.server->addHandler(HTTPMethod::get, "/file/1/", [song](const QVHTTPMessage&) { return fileBelow(song); });
    fixture.server->addHandler(HTTPMethod::get, "/file/2/", [movie](const QVHTTPMessage&) { return fileBelow(movie); });
    ASSERT_TRUE(fixture.server->start(0));
    const std::string host = "Host: 127.0.0.1:" + std::to_string(fixture.server->port()) + "\r\n";
    const std::string flags = "DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01500000000000000000000000000000";

    // Entries of lines must match a whole header line, as they are searched for with a line end on
    // both sides. Entries of notLines are fragments that may occur nowhere in the header.
    const struct {
        const char* what;
        std::string request;
        std::string status;
        std::vector<std::string> lines;     // header lines the answer holds
        std::vector<std::string> notLines;  // and ones it must not
    } cases[] = {
        {"the fields asked for", "GET /file/1/ HTTP/1.1\r\n" + host + "getcontentFeatures.dlna.org: 1\r\n\r\n", "200",
         {"contentFeatures.dlna.org: DLNA.ORG_PN=MP3;" + flags, "TransferMode.DLNA.ORG: Streaming",
          "Content-Type: audio/mpeg", "Content-Length: 3000"},
         {}},
        {"a video without a profile", "GET /file/2/ HTTP/1.1\r\n" + host + "getcontentFeatures.dlna.org: 1\r\n\r\n",
         "200", {"contentFeatures.dlna.org: " + flags}, {"DLNA.ORG_PN"}},
        {"not asked", "GET /file/2/ HTTP/1.1\r\n" + host + "\r\n", "200", {}, {"contentFeatures"}},
        {"background transfer", "GET /file/2/ HTTP/1.1\r\n" + host + "transferMode.dlna.org: Background\r\n\r\n", "200",
         {"TransferMode.DLNA.ORG: Background"}, {}},
        {"a mode the file has not", "GET /file/2/ HTTP/1.1\r\n" + host + "transferMode.dlna.org: Interactive\r\n\r\n",
         "406", {}, {"TransferMode"}},
        {"the last bytes", "GET /file/2/ HTTP/1.1\r\n" + host + "Range: bytes=-500\r\n\r\n", "206",
         {"Content-Range: bytes 4500-4999/5000", "Content-Length: 500"}, {}},
    };
    for (const auto& c : cases) {
        const auto got = fetch(fixture.server->port(), c.request);
        EXPECT_EQ(got.head.rfind("HTTP/1.1 " + c.status + " ", 0), 0u) << c.what << "\n" << got.head;
        for (const auto& line : c.lines) EXPECT_NE(got.head.find("\r\n" + line + "\r\n"), std::string::npos) << c.what << "\n" << got.head;
        for (const auto& part : c.notLines) EXPECT_EQ(got.head.find(part), std::string::npos) << c.what << "\n" << got.head;
        EXPECT_FALSE(got.closedEarly) << c.what;

        // HEAD: the very header block of the GET, and no body.
        std::string head = c.request;
        // Replaces the three letters of "GET", so the rest of the request, its Range and DLNA
        // fields included, stays exactly the same.
        head.replace(0, 3, "HEAD");
        const auto probed = rawExchange(fixture.server->port(), head);
        // rawExchange returns all that came until the close. Equality with the GET's header
        // therefore also proves that no body was sent, for the 406 and 206 cases as well.
        EXPECT_EQ(probed.bytes, got.head) << c.what;
        EXPECT_TRUE(probed.closedByServer) << c.what;
    }
    // The same rule for an answer held in memory: Content-Length stays 7 though the body is left
    // out.
    const auto description = rawExchange(fixture.server->port(), "HEAD /DeviceDescription.xml HTTP/1.1\r\n" + host + "\r\n");
    EXPECT_EQ(description.bytes,
              "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nContent-Length: 7\r\n\r\n");
}

// Whether a connection carries further requests after an answer, and how soon
// one that ends is closed: the peer's read must end with the answer, not a
// grace later, or a client that reads until the close waits for every request.
TEST(HTTPServerTest, ConnectionsPersistAsHTTP11SaysAndOthersCloseAtOnce) {
    // The grace of one second is longer than the 300 ms allowed for an immediate close, so a
    // server that waited it out would fail. The idle deadline has to be long enough to be told
    // apart from an immediate close.
    ServerFixture fixture([](HTTPServerOptions& options) {
        options.closeGrace = platform::Seconds(1);
        options.idleDeadline = platform::Seconds(1);
        options.maxRequestsPerConnection = 3;
    });
    ASSERT_TRUE(fixture.server->start(0));
    const std::string get = "GET /DeviceDescription.xml HTTP/1.1\r\nHost: 127.0.0.1:" +
                            std::to_string(fixture.server->port()) + "\r\n";
    const std::string keep = get + "\r\n";
    const std::string close = get + "Connection: close\r\n\r\n";
    const std::string http10 = "GET /DeviceDescription.xml HTTP/1.0\r\nHost: 127.0.0.1:" +
                               std::to_string(fixture.server->port()) + "\r\n\r\n";
    using std::chrono::milliseconds;
    // The request cap shows in saysClose: with three requests allowed, the first two answers keep
    // the connection and the third announces its end.
    const struct {
        const char* what;
        std::vector<std::string> sends;  // each sent after the previous answer
        std::size_t answers;             // answers read before the close
        std::vector<bool> saysClose;     // per answer: "Connection: close" in its header
        milliseconds closedAfterAtLeast, closedWithin;  // from the last answer's last byte
    } cases[] = {
        {"HTTP/1.1 kept, then let go when idle", {keep, keep}, 2, {false, false}, milliseconds(900), milliseconds(3000)},
        {"Connection: close", {close}, 1, {true}, milliseconds(0), milliseconds(300)},
        {"HTTP/1.0", {http10}, 1, {true}, milliseconds(0), milliseconds(300)},
        {"close after kept ones", {keep, close}, 2, {false, true}, milliseconds(0), milliseconds(300)},
        {"the request cap", {keep, keep, keep}, 3, {false, false, true}, milliseconds(0), milliseconds(300)},
    };
    for (const auto& c : cases) {
        const int socket = connectFrom(fixture.server->port());
        ASSERT_GE(socket, 0) << c.what;
        std::vector<Fetched> answers;
        for (const auto& bytes : c.sends) {
            sendAll(socket, bytes);
            // Each answer is read in full before the next request goes out, so these cases do not
            // depend on pipelining, which is tested after the loop.
            answers.push_back(readAnswer(socket));
        }
        const auto lastByte = std::chrono::steady_clock::now();
        char byte;
        // Blocks until something happens: 0 is an orderly end, 1 would be a byte too many, and -1
        // a reset or an error.
        EXPECT_EQ(::recv(socket, &byte, 1, 0), 0) << c.what;  // the server's close, no further byte
        const auto waited = std::chrono::steady_clock::now() - lastByte;
        ::close(socket);
        ASSERT_EQ(answers.size(), c.answers) << c.what;
        for (std::size_t i = 0; i < answers.size(); ++i) {
            EXPECT_EQ(answers[i].body, "<root/>") << c.what << " " << i;
            EXPECT_EQ(answers[i].head.find("Connection: close\r\n") != std::string::npos, c.saysClose[i])
                << c.what << " " << i << "\n" << answers[i].head;
        }
        // The lower bound is 900 ms and not the full second because the clock starts here only
        // after the answer was read, a little after the server began to count.
        EXPECT_GE(waited, c.closedAfterAtLeast) << c.what;
        EXPECT_LT(waited, c.closedWithin) << c.what;
    }
    // Two requests in one send (pipelined): two answers, in order, then the
    // idle close.
    const auto both = rawExchange(fixture.server->port(), keep + close);
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nContent-Length: 7\r\n\r\n<root/>";
    // "HTTP/1.1 200 OK" and its line end take 17 characters, so substr(17) is the answer without
    // its status line. The close is announced directly after that line.
    EXPECT_EQ(both.bytes, answer + "HTTP/1.1 200 OK\r\nConnection: close\r\n" + answer.substr(17));
    EXPECT_TRUE(both.closedByServer);
    // A kept connection that has started its next request has the read
    // deadline for it, and gets the 500 when it does not finish.
    const auto slow = rawExchange(fixture.server->port(), keep + "GET /Device");
    EXPECT_NE(slow.bytes.find("<root/>"), std::string::npos);
    // The unfinished second request is cut off by the fixture's read deadline of one second, and
    // its error comes after the complete first answer.
    EXPECT_NE(slow.bytes.find(HTTPServer::internalServerError()), std::string::npos) << slow.bytes;
    EXPECT_TRUE(slow.closedByServer);
}

// An answer that does not say how long its body is ends where the connection
// does: kept open, the answer to a pipelined next request would be read as its
// body.
TEST(HTTPServerTest, AnAnswerWithoutALengthEndsItsConnection) {
    ServerFixture fixture;
    // The handler hands over a finished answer without a Content-Length, which the server has to
    // notice by itself.
    fixture.server->addHandler(HTTPMethod::get, "/empty",
                               [](const QVHTTPMessage&) { return HTTPDataResponse{HTTPServer::emptyOK()}; });
    ASSERT_TRUE(fixture.server->start(0));
    const std::string host = "Host: 127.0.0.1:" + std::to_string(fixture.server->port()) + "\r\n";
    const auto both = rawExchange(fixture.server->port(), "GET /empty HTTP/1.1\r\n" + host + "\r\n" +
                                                              "GET /DeviceDescription.xml HTTP/1.1\r\n" + host + "\r\n");
    // Both requests were sent together, yet only the first is answered; the description must not
    // appear behind it.
    EXPECT_EQ(both.bytes, HTTPServer::emptyOK());
    EXPECT_TRUE(both.closedByServer);
}

// Reads the header block of an answer, byte by byte so that nothing of the body
// is taken with it.
std::string readHeaderBlock(int socket) {
    // Returns the block with its blank line. If the connection ends or the read fails first, it
    // returns what came so far, so callers look for a header line in the result.
    std::string head;
    char byte;
    while (head.find("\r\n\r\n") == std::string::npos && ::recv(socket, &byte, 1, 0) == 1) head += byte;
    return head;
}

// The length is promised in the header before the file changes. Growth must not add to the body,
// and after a loss the body must end early and not be filled up.
TEST(HTTPServerTest, ExactlyTheAnnouncedBytesAreSentWhileTheFileGrowsOrShrinks) {
    TemporaryDirectory folder;
    constexpr std::size_t kSize = 24 * 1024 * 1024;
    std::string content(kSize, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 31 + i / 8191) & 0xff);
    const auto movie = folder.path() / "movie.mp4";
    ServerFixture fixture;
    // The file does not exist yet at this point. The handler opens it at each request, so it finds
    // what the loop has just written.
    fixture.server->addHandler(HTTPMethod::get, "/file/1/", [movie](const QVHTTPMessage&) { return fileBelow(movie); });
    ASSERT_TRUE(fixture.server->start(0));

    const struct {
        const char* what;
        bool grows;
    } cases[] = {{"a file that grows", true}, {"a file that shrinks", false}};
    for (const auto& c : cases) {
        // Written anew for each case, because the case before changed the file.
        folder.write("movie.mp4", content);
        // A small receive buffer: the server is still sending when the file changes.
        const int socket = connectFrom(fixture.server->port(), "127.0.0.1", 16 * 1024);
        ASSERT_GE(socket, 0);
        sendAll(socket, "GET /file/1/ HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(fixture.server->port()) + "\r\n\r\n");
        // Only the header is taken, so nearly all of the 24 MiB is still to be sent when the file
        // is changed below.
        const auto head = readHeaderBlock(socket);
        ASSERT_NE(head.find("Content-Length: " + std::to_string(kSize) + "\r\n"), std::string::npos) << head;
        if (c.grows) {
            // The added bytes are all 'G', unlike the pattern, and reading past the old end would
            // find them.
            std::ofstream(movie, std::ios::app | std::ios::binary) << std::string(8 * 1024 * 1024, 'G');
        } else {
            ASSERT_EQ(::truncate(movie.c_str(), kSize / 2), 0);
        }
        std::string body;
        char buffer[65536];
        while (true) {
            // The request keeps the connection open, so after a complete body the loop ends when
            // the idle deadline of 0.3 seconds passes.
            const ssize_t count = ::recv(socket, buffer, sizeof buffer, 0);
            if (count <= 0) break;
            body.append(buffer, static_cast<std::size_t>(count));
        }
        ::close(socket);
        if (c.grows) {
            EXPECT_EQ(body.size(), kSize) << c.what;
        } else {
            EXPECT_LT(body.size(), kSize) << c.what;  // the connection ends short: no padding
        }
        // Checked for both cases: whatever arrived must be an unbroken beginning of the old
        // content.
        EXPECT_TRUE(body == content.substr(0, body.size())) << c.what;
    }
}

// Polls (without the main queue) until `done` or `limit` passes.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    // The condition is asked before the clock is looked at, so it is tried at least once and again
    // after the last sleep. Do not wait for a delegate call with this, as it does not run the main
    // queue.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Clients that vanish during a body must not end the process or leave their connections counted as
// open.
TEST(HTTPServerTest, APlayerThatGoesInTheMiddleOfAStreamLeavesTheServerServing) {
    TemporaryDirectory folder;
    const auto movie = folder.write("movie.mp4", std::string(16 * 1024 * 1024, 'm'));
    ServerFixture fixture;
    fixture.server->addHandler(HTTPMethod::get, "/file/1/", [movie](const QVHTTPMessage&) { return fileBelow(movie); });
    ASSERT_TRUE(fixture.server->start(0));
    const std::string request =
        "GET /file/1/ HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(fixture.server->port()) + "\r\n\r\n";
    for (int i = 0; i < 20; ++i) {
        const int socket = connectFrom(fixture.server->port(), "127.0.0.1", 16 * 1024);
        ASSERT_GE(socket, 0);
        sendAll(socket, request);
        readHeaderBlock(socket);
        char some[8192];
        // Client 0 leaves right after the header and client 19 after up to 19 reads of 8 KiB, so
        // the resets reach the server at different stages of sending.
        for (int piece = 0; piece < i; ++piece) ::recv(socket, some, sizeof some, 0);
        // Gone at once, with a reset, while the server still has most to send.
        linger abrupt{1, 0};
        ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
        ::close(socket);
    }
    ASSERT_TRUE(waitFor([&] { return fixture.server->openConnections() == 0; }, std::chrono::seconds(5)));
    // A full transfer afterwards shows that the file can still be opened and streamed after 20
    // broken ones.
    EXPECT_EQ(fetch(fixture.server->port(), request).body.size(), 16u * 1024 * 1024);
}

// A TCP connection to address:port (IPv4 or IPv6 text), from `source` when
// not empty (an address of the same family); -1 when it cannot connect.
int connectTo(const std::string& address, std::uint16_t port, const std::string& source = {}) {
    addrinfo hints{};
    // Numeric only, so no name is looked up. The family is left open, which lets the text itself
    // decide between IPv4 and IPv6.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
    addrinfo* from = nullptr;
    // Port "0" leaves the choice of the local port to the kernel; only the address is fixed.
    if (!source.empty() && ::getaddrinfo(source.c_str(), "0", &hints, &from) != 0) {
        ::freeaddrinfo(found);
        return -1;
    }
    const int socket = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The order matters: the source address must be bound before connecting, or the kernel picks
    // one itself. Each step runs only if the one before it worked.
    const bool connected = socket >= 0 && (!from || ::bind(socket, from->ai_addr, from->ai_addrlen) == 0) &&
                           ::connect(socket, found->ai_addr, found->ai_addrlen) == 0;
    ::freeaddrinfo(found);
    if (from) ::freeaddrinfo(from);
    if (!connected) {
        if (socket >= 0) ::close(socket);
        return -1;
    }
    // Ends a read after 20 seconds without data, so a server that never answers makes the test
    // fail and not hang.
    timeval limit{20, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return socket;
}

// Gives the port in host byte order. Other families, such as Unix sockets, give 0, which no
// connected TCP socket has, so they cannot match in the search below.
std::uint16_t portOf(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return 0;
}

// The congestion control of the server's end of a client's connection: the
// server runs in this process, so its socket is one of this process's
// descriptors, the one whose ports are the client's two ports swapped.
std::string serverSideCongestionControl(int client) {
    sockaddr_storage own{}, peer{};
    socklen_t length = sizeof own;
    if (::getsockname(client, reinterpret_cast<sockaddr*>(&own), &length) != 0) return "";
    // The calls overwrite the length with the size they used, so it is set again before each one.
    length = sizeof peer;
    if (::getpeername(client, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return "";
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int descriptor = std::atoi(entry.path().filename().c_str());
        if (descriptor == client) continue;
        sockaddr_storage local{}, remote{};
        length = sizeof local;
        // Files, pipes and the directory being listed are among the descriptors too. The call
        // fails for them, and they are passed over.
        if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &length) != 0) continue;
        length = sizeof remote;
        if (::getpeername(descriptor, reinterpret_cast<sockaddr*>(&remote), &length) != 0) continue;
        // With a client on port 50000 and the server on 8080, the wanted socket has 8080 as its
        // own port and 50000 as its peer's. Addresses are left out, because a dual-stack listener
        // shows an IPv4 client in IPv6 form.
        if (portOf(local) != portOf(peer) || portOf(remote) != portOf(own)) continue;
        char name[32] = {};
        // One byte less than the array, which is filled with zeros, so the name always ends in a
        // zero.
        length = sizeof name - 1;
        if (::getsockopt(descriptor, IPPROTO_TCP, TCP_CONGESTION, name, &length) != 0) return "";
        return name;
    }
    return "";
}

// Creating an IPv6 socket can succeed on a system without the address ::1, so only binding to it
// gives the answer. Port 0 avoids a clash with a port in use.
bool hasIPv6Loopback() {
    const int socket = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) return false;
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    const bool bound = ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(socket);
    return bound;
}

// This computer's first IPv4 address off the loopback device, or "" without one.
std::string ownNetworkAddress() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return "";
    std::string found;
    for (auto* item = list; item && found.empty(); item = item->ifa_next) {
        // An interface without an address has a null ifa_addr, which has to be tested before the
        // family is read.
        if (!item->ifa_addr || item->ifa_addr->sa_family != AF_INET || (item->ifa_flags & IFF_LOOPBACK)) continue;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(item->ifa_addr)->sin_addr, text, sizeof text);
        found = text;
    }
    ::freeifaddrs(list);
    return found;
}

// A player on this computer reaches the server through the loopback device,
// by a loopback address or by one of the computer's own, over an IPv4 or a
// dual-stack IPv6 listener. Its connection takes reno, whose window opens to
// the reader's, and gets the whole file and a range of it, byte for byte, on
// one kept connection.
TEST(HTTPServerTest, PlayersOnThisComputerStreamWithRenoAndGetExactlyTheFile) {
    {
        // Tries the option on a socket of its own, since a system may limit the algorithms a
        // process may choose. Without reno the test is skipped, not failed.
        const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool allowed = ::setsockopt(probe, IPPROTO_TCP, TCP_CONGESTION, "reno", 4) == 0;
        ::close(probe);
        if (!allowed) GTEST_SKIP() << "this system does not let a process choose reno";
    }
    TemporaryDirectory folder;
    std::string content(12 * 1024 * 1024 + 77, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 29 + i / 4093) & 0xff);
    const auto movie = folder.write("movie.mkv", content);

    struct Case {
        const char* listen;
        std::string connect;
        const char* from = "";  // the player's own address, when it picks one
    };
    std::vector<Case> cases = {{"127.0.0.1", "127.0.0.1"}, {"0.0.0.0", "127.0.0.1", "127.0.0.2"}};
    if (hasIPv6Loopback()) {
        cases.push_back({"::", "::1"});
        // A dual-stack listener sees an IPv4 peer as an IPv4-mapped address.
        if (quorvel::testing::readFile("/proc/sys/net/ipv6/bindv6only").rfind('0', 0) == 0) {
            // Only where the system setting is 0, as with 1 an IPv6 listener takes no IPv4 clients
            // by default and the connection would be refused.
            cases.push_back({"::", "127.0.0.1", "127.0.0.2"});
        }
    }
    // Reaches the server by the computer's network address. The kernel still carries this over
    // loopback, so reno is expected here as well.
    if (const auto own = ownNetworkAddress(); !own.empty()) cases.push_back({"0.0.0.0", own});

    for (const auto& item : cases) {
        SCOPED_TRACE(std::string(item.listen) + " <- " + item.connect + " from " + item.from);
        ServerFixture fixture([&item](HTTPServerOptions& options) {
            options.bindAddress = item.listen;
            // The connection has to stay open between the two requests, both for the second one
            // and so that the server's socket can be found and asked.
            options.idleDeadline = platform::Seconds(10);
        });
        fixture.server->addHandler(HTTPMethod::get, "/file/1/",
                                   [movie](const QVHTTPMessage&) { return fileBelow(movie); });
        ASSERT_TRUE(fixture.server->start(0));
        const int socket = connectTo(item.connect, fixture.server->port(), item.from);
        ASSERT_GE(socket, 0);
        // An IPv6 address contains colons itself, so the Host header puts it in brackets: [::1]
        // and then the port.
        const std::string host = std::string(item.connect).find(':') == std::string::npos
                                     ? item.connect
                                     : "[" + item.connect + "]";
        const std::string request = "GET /file/1/ HTTP/1.1\r\nHost: " + host + ":" +
                                    std::to_string(fixture.server->port()) + "\r\n";
        ASSERT_TRUE(sendAll(socket, request + "\r\n"));
        const auto whole = readAnswer(socket);
        EXPECT_EQ(whole.head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << whole.head;
        EXPECT_TRUE(whole.body == content) << whole.body.size();
        // Asked after the first answer, when the server has accepted the connection and sent on
        // it, and before the second request.
        EXPECT_EQ(serverSideCongestionControl(socket), "reno");

        ASSERT_TRUE(sendAll(socket, request + "Range: bytes=1000-9437183\r\n\r\n"));
        const auto range = readAnswer(socket);
        EXPECT_EQ(range.head.rfind("HTTP/1.1 206 Partial Content\r\n", 0), 0u) << range.head;
        // 9437184 is the last position plus one, so the length is 9436184 bytes.
        EXPECT_TRUE(range.body == content.substr(1000, 9437184 - 1000)) << range.body.size();
        ::close(socket);
    }
}

// More long streams at once than the server gives threads of their own to:
// every client gets exactly the file, whichever way its body went.
TEST(HTTPServerTest, ManyLongStreamsAtOnceEachGetTheWholeFile) {
    TemporaryDirectory folder;
    std::string content(20 * 1024 * 1024 + 77, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 7 + i / 4093) & 0xff);
    const auto movie = folder.write("movie.mp4", content);
    // Kept connections wait for the second requests, which come after all answers.
    ServerFixture fixture([](HTTPServerOptions& options) { options.idleDeadline = platform::Seconds(30); });
    fixture.server->addHandler(HTTPMethod::get, "/file/1/", [movie](const QVHTTPMessage&) { return fileBelow(movie); });
    ASSERT_TRUE(fixture.server->start(0));
    const std::string host = "Host: 127.0.0.1:" + std::to_string(fixture.server->port()) + "\r\n";
    constexpr int kClients = 12;
    std::vector<int> sockets;
    // All requests are sent before any answer is read. With small receive buffers no stream can
    // finish early, so all twelve are under way together.
    for (int i = 0; i < kClients; ++i) {
        const int socket = connectFrom(fixture.server->port(), "127.0.0.1", 64 * 1024);
        ASSERT_GE(socket, 0);
        // Every other one on a kept connection, asked again once it has the file.
        ASSERT_TRUE(sendAll(socket, "GET /file/1/ HTTP/1.1\r\n" + host + (i % 2 ? "Connection: close\r\n" : "") + "\r\n"));
        sockets.push_back(socket);
    }
    // Sized in advance, so each thread writes only its own element and needs no lock, and no
    // element moves.
    std::vector<Fetched> answers(kClients);
    std::vector<std::thread> readers;
    for (int i = 0; i < kClients; ++i) {
        // The index is captured by value because the loop goes on changing it. Everything else is
        // by reference and lives until the threads are joined.
        readers.emplace_back([&, i] { answers[i] = readAnswer(sockets[i]); });
    }
    for (auto& reader : readers) reader.join();
    for (int i = 0; i < kClients; ++i) {
        EXPECT_FALSE(answers[i].closedEarly) << i;
        EXPECT_EQ(answers[i].body.size(), content.size()) << i;
        EXPECT_TRUE(answers[i].body == content) << i;
        // The even ones did not ask for a close. Their next answer must come on the same
        // connection, whichever way the long body was sent.
        if (i % 2 == 0) {
            ASSERT_TRUE(sendAll(sockets[i], "GET /file/1/ HTTP/1.1\r\n" + host + "Range: bytes=-1000\r\n\r\n"));
            const auto again = readAnswer(sockets[i]);
            EXPECT_TRUE(again.body == content.substr(content.size() - 1000)) << i << ": " << again.head;
        }
        ::close(sockets[i]);
    }
}

// The server ends while long bodies wait for clients that stopped reading,
// more of them than it gives threads of their own to: it does not wait for
// the write deadline, and every client sees its connection end, short.
TEST(HTTPServerTest, TheServerEndsAtOnceWhileStreamsWaitForTheirClients) {
    TemporaryDirectory folder;
    constexpr std::size_t kSize = 32 * 1024 * 1024;
    const auto movie = folder.write("movie.mp4", std::string(kSize, 'm'));
    // Ten times the 30 seconds allowed below, so a shutdown that waited for the write deadline
    // could not pass.
    ServerFixture fixture([](HTTPServerOptions& options) { options.writeDeadline = platform::Seconds(300); });
    fixture.server->addHandler(HTTPMethod::get, "/file/1/", [movie](const QVHTTPMessage&) { return fileBelow(movie); });
    ASSERT_TRUE(fixture.server->start(0));
    const std::string request =
        "GET /file/1/ HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(fixture.server->port()) + "\r\n\r\n";
    std::vector<int> sockets;
    for (int i = 0; i < 12; ++i) {
        const int socket = connectFrom(fixture.server->port(), "127.0.0.1", 16 * 1024);
        ASSERT_GE(socket, 0);
        ASSERT_TRUE(sendAll(socket, request));
        // The header shows that the server has taken up this request; its 32 MiB body then fills
        // the buffers because nobody reads on.
        ASSERT_NE(readHeaderBlock(socket).find("Content-Length: " + std::to_string(kSize)), std::string::npos);
        sockets.push_back(socket);
    }
    // Until every server thread sleeps in a send to a full buffer.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto before = std::chrono::steady_clock::now();
    // Destroys the server while the clients are still connected and silent. The time measured is
    // that of its destructor.
    fixture.server.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));
    for (int socket : sockets) {
        std::size_t received = 0;
        char buffer[65536];
        ssize_t count;
        while ((count = ::recv(socket, buffer, sizeof buffer, 0)) > 0) received += static_cast<std::size_t>(count);
        // The end, not the receive timeout of 20 s.
        EXPECT_TRUE(count == 0 || errno == ECONNRESET) << std::strerror(errno);
        // What the buffers already held may still arrive, but never the whole file.
        EXPECT_LT(received, kSize);
        ::close(socket);
    }
}

// Sockets of this machine's side of `port` that were closed with bytes still to
// send (FIN-WAIT-1 in /proc/net/tcp): each keeps its whole send buffer.
std::size_t closingSocketsOnPort(std::uint16_t port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    // Skips the line with the column titles.
    std::getline(table, line);
    std::size_t count = 0;
    char wanted[8];
    // The table gives ports as four hexadecimal digits, so 8080 is looked for as ":1F90" at the
    // end of the local address.
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (local.size() >= 5 && local.substr(local.size() - 5) == wanted && state == "04") ++count;
    }
    return count;
}

// Nothing is read by these clients, so the buffers fill and sending stops. The server must drop
// them by itself, for a file, for a large answer from memory, and for one that follows a small
// answer.
TEST(HTTPServerTest, AClientThatStopsReadingIsDroppedAfterTheWriteDeadline) {
    TemporaryDirectory folder;
    const auto movie = folder.write("movie.mp4", std::string(32 * 1024 * 1024, 'm'));
    ServerFixture fixture([](HTTPServerOptions& options) {
        options.writeDeadline = platform::Seconds(1);
        // Far above the ten seconds waited below, so a connection that goes in time was not ended
        // by this deadline.
        options.readDeadline = platform::Seconds(30);
    });
    fixture.server->addHandler(HTTPMethod::get, "/file/1/", [movie](const QVHTTPMessage&) { return fileBelow(movie); });
    // A listing far larger than what the kernel buffers for a connection.
    fixture.server->addHandler(HTTPMethod::get, "/listing", [](const QVHTTPMessage&) {
        return HTTPDataResponse{*QVHTTPMessage(200, {}, std::string(12 * 1024 * 1024, 'x'), "", "").data()};
    });
    ASSERT_TRUE(fixture.server->start(0));
    const std::string host = "Host: 127.0.0.1:" + std::to_string(fixture.server->port()) + "\r\n";
    const auto get = [&host](const char* path) { return std::string("GET ") + path + " HTTP/1.1\r\n" + host + "\r\n"; };
    // The last: a small answer first, then the large one on the same kept
    // connection, which is watched as the first was.
    for (const std::string& path : {get("/file/1/"), get("/listing"), get("/DeviceDescription.xml") + get("/listing")}) {
        std::vector<int> sockets;
        for (int i = 0; i < 4; ++i) {
            const int socket = connectFrom(fixture.server->port(), "127.0.0.1", 4096);
            ASSERT_GE(socket, 0);
            sendAll(socket, path);
            sockets.push_back(socket);
        }
        // Waits for all four first; otherwise the count of 0 asked for next could be the one from
        // before they were accepted.
        EXPECT_TRUE(waitFor([&] { return fixture.server->openConnections() == 4; }, std::chrono::seconds(5))) << path;
        // Nobody reads: within the deadline (and some slack) every one is closed,
        // and reset, so that the kernel keeps no unsent bytes for them either.
        EXPECT_TRUE(waitFor([&] { return fixture.server->openConnections() == 0; }, std::chrono::seconds(10)))
            << path << ": " << fixture.server->openConnections() << " still open";
        EXPECT_TRUE(waitFor([&] { return closingSocketsOnPort(fixture.server->port()) == 0; }, std::chrono::seconds(2)))
            << path << ": " << closingSocketsOnPort(fixture.server->port()) << " closed sockets still hold data";
        // Closed only after the checks, so it was the server that ended the connections and not
        // these calls.
        for (int socket : sockets) ::close(socket);
    }
    // Those who read get everything.
    const auto whole = fetch(fixture.server->port(), "GET /listing HTTP/1.1\r\n" + host + "\r\n");
    // The deadline is for clients that make no progress: with the same one-second setting a
    // reading client gets all 12 MiB.
    EXPECT_EQ(whole.body.size(), 12u * 1024 * 1024);
}

// A write deadline shorter than the kernel's timer resolution still ends a
// long body whose client stopped reading, rather than leaving it waiting.
TEST(HTTPServerTest, AWriteDeadlineBelowAMicrosecondStillDropsAClientThatStopsReading) {
    TemporaryDirectory folder;
    const auto movie = folder.write("movie.mp4", std::string(32 * 1024 * 1024, 'm'));
    // For a socket timeout zero means no limit, so a deadline of 0 passed on unchanged would have
    // the opposite effect.
    ServerFixture fixture([](HTTPServerOptions& options) { options.writeDeadline = platform::Seconds(0); });
    fixture.server->addHandler(HTTPMethod::get, "/file/1/", [movie](const QVHTTPMessage&) { return fileBelow(movie); });
    ASSERT_TRUE(fixture.server->start(0));
    const std::string request =
        "GET /file/1/ HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(fixture.server->port()) + "\r\n\r\n";
    std::vector<int> sockets;
    for (int i = 0; i < 4; ++i) {
        const int socket = connectFrom(fixture.server->port(), "127.0.0.1", 4096);
        ASSERT_GE(socket, 0);
        sendAll(socket, request);
        sockets.push_back(socket);
    }
    EXPECT_TRUE(waitFor([&] { return fixture.server->openConnections() == 0; }, std::chrono::seconds(10)))
        << fixture.server->openConnections() << " still open";
    for (int socket : sockets) ::close(socket);
}

// Fills the limit for one address and then the limit for all, each time with one client more that
// has to be refused.
TEST(HTTPServerTest, ConnectionsAreCappedInAllAndPerAddress) {
    ServerFixture fixture([](HTTPServerOptions& options) {
        options.maxConnections = 6;
        options.maxConnectionsPerAddress = 4;
        // The waiting connections send nothing, so a short read deadline would close them and
        // change the counts during the test.
        options.readDeadline = platform::Seconds(30);
    });
    ASSERT_TRUE(fixture.server->start(0));
    const auto port = fixture.server->port();
    std::vector<int> idle;
    // Waits until the server has counted the connection before the next is opened, so each refusal
    // below meets a known number.
    const auto openIdle = [&](const char* source, std::size_t expectOpen) {
        const int socket = connectFrom(port, source);
        ASSERT_GE(socket, 0) << source;
        idle.push_back(socket);
        ASSERT_TRUE(waitFor([&] { return fixture.server->openConnections() == expectOpen; }, std::chrono::seconds(5)))
            << source << " " << fixture.server->openConnections();
    };
    // A refused client is told so at once, without having sent anything.
    const auto refused = [&](const char* source) {
        const int socket = connectFrom(port, source);
        if (socket < 0) return std::string("no connection");
        const auto answer = readAnswer(socket);
        ::close(socket);
        return answer.head;
    };
    for (std::size_t i = 1; i <= 4; ++i) openIdle("127.0.0.1", i);
    EXPECT_EQ(refused("127.0.0.1").rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u);
    openIdle("127.0.0.2", 5);
    openIdle("127.0.0.2", 6);
    EXPECT_EQ(refused("127.0.0.3").rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u);
    // Refused clients take up no place.
    EXPECT_EQ(fixture.server->openConnections(), 6u);

    for (int socket : idle) ::close(socket);
    ASSERT_TRUE(waitFor([&] { return fixture.server->openConnections() == 0; }, std::chrono::seconds(5)));
    const auto served = fetch(port, "GET /DeviceDescription.xml HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
    EXPECT_EQ(served.body, "<root/>");
}

// Under a low descriptor limit, a flood of connections must leave enough descriptors for the
// program to open its own files.
TEST(HTTPServerTest, TheDescriptorsTheProgramKeepsAreNeverSpentOnPeers) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    if (saved.rlim_max < 1024) GTEST_SKIP() << "a hard descriptor limit below 1024";
    constexpr rlim_t kLimit = 256;
    rlimit low = saved;
    // Only the soft limit goes down. The hard one stays, so the old value can be set again.
    low.rlim_cur = kLimit;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    // Puts the limit back however the test ends, including the early return of a failed ASSERT. It
    // is declared before the fixture, so the server is gone by then.
    struct Restore {
        rlimit limit;
        ~Restore() { ::setrlimit(RLIMIT_NOFILE, &limit); }
    } restore{saved};
    // A quarter of 256 is 64, which leaves at most 192 descriptors for connections.
    ASSERT_EQ(platform::descriptorReserve(), kLimit / 4);

    ServerFixture fixture([](HTTPServerOptions& options) {
        options.readDeadline = platform::Seconds(30);
        // Both caps are far out of reach, so only the descriptor reserve can hold the number down.
        options.maxConnections = 100000;
        options.maxConnectionsPerAddress = 100000;
    });
    ASSERT_TRUE(fixture.server->start(0));
    const auto port = std::to_string(fixture.server->port());
    // Another process, with descriptors of its own, opens far more connections
    // than this one may hold, and holds them for a few seconds.
    const std::string command =
        "ulimit -n 2048 2>/dev/null; exec perl -MIO::Socket::INET -e '"
        "my @held; for (1..600) { my $c = IO::Socket::INET->new(PeerAddr => \"127.0.0.1\", PeerPort => $ARGV[0], "
        "Proto => \"tcp\") or last; push @held, $c } $| = 1; print scalar(@held), \"\\n\"; sleep 4' " + port;
    // The child inherits the lowered limit, so the command raises its own first. It then opens up
    // to 600 connections, prints how many it got and holds them for four seconds.
    FILE* peer = ::popen(command.c_str(), "r");
    ASSERT_NE(peer, nullptr);
    char line[64] = {};
    // Blocks until the count is printed, which happens after the last connection was opened.
    ASSERT_NE(std::fgets(line, sizeof line, peer), nullptr);
    const int opened = std::atoi(line);
    // The peer must get beyond the limit of 256, or the server was never short of descriptors and
    // the checks below would prove nothing.
    ASSERT_GT(opened, static_cast<int>(kLimit)) << "the peer opened only " << opened;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // every connection accepted or refused

    // 256 - 64 = 192 connections at most, although the peer holds more than 256 from its own point
    // of view.
    EXPECT_LE(fixture.server->openConnections(), kLimit - kLimit / 4);
    // The program still opens its own files.
    std::vector<int> files;
    // 32 files fit into the 64 descriptors held back. They are opened while the peer still has its
    // connections, when the pressure is greatest.
    for (int i = 0; i < 32; ++i) files.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    for (int file : files) {
        EXPECT_GE(file, 0);
        if (file >= 0) ::close(file);
    }
    ::pclose(peer);
    // pclose() has waited for the peer to end, which closes its side of every connection, so the
    // server should let go of all of them.
    EXPECT_TRUE(waitFor([&] { return fixture.server->openConnections() == 0; }, std::chrono::seconds(10)));
    const auto served = fetch(fixture.server->port(), "GET /DeviceDescription.xml HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n\r\n");
    EXPECT_EQ(served.body, "<root/>");
}

}  // namespace
}  // namespace corvix::mediaserver::testing
