#pragma once
// The media server's own HTTP/1.1 server on Boost.Asio: a small pool of
// threads, a strand per connection, and persistent connections as HTTP/1.1 has
// them (HTTP/1.0 and "Connection: close" end with their answer). Requests go to a registered handler or to the delegate; a file
// answer is streamed from the descriptor the handler opened, whole or the byte
// range the request asks for (a long body from a thread of its own, a few at
// a time, the others from the pool), with the file's own media type and the DLNA
// fields players ask for; HEAD gets a GET's header block alone. The server
// advertises itself as "_qvhttp._tcp", keeps an activity record reported to
// its delegate every 15 seconds while there is activity, and keeps the computer
// from idle sleep until 60 seconds pass without a request.
//
// What a client on the local network can do is bounded: the request is at most
// 64 KiB and must arrive within the read deadline, its Host must name this
// computer, an answer that the client stops taking is dropped after the write
// deadline, connections are capped in all and per address, the descriptors the
// program keeps for itself are never spent on a peer, a kept connection is
// closed after a short idle time or a number of requests, and a request that
// cannot be read (too large, too slow, malformed, smuggling a second one), one
// for another host, a peer over the caps (503) and a file that cannot be
// streamed (500) end their connection with the answer. An answer
// to a request that was read keeps the connection when the request asks for
// that and the answer states its length, errors included (404, 406, 416, a
// SOAP fault), since the peer then knows where the next answer begins. A
// stream holds no buffer of its own: the kernel sends the file.

#include "Corvix/mediaserver/HTTPMessage.h"
#include "Corvix/mediaserver/IdleSleepInhibitor.h"
#include "platform/foundation/Clock.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace platform::net {
class ServiceAdvertiser;
}

namespace corvix::mediaserver {

struct HTTPServerStatusStatistics {
    enum class EventStatusType { streaming, error, browsing, on, off, waitingForTime };
    EventStatusType lastEvent = EventStatusType::off;
    std::string file;                 // streaming
    std::int64_t positionAsPercentage = 0;  // streaming
    std::string error;                // error
    platform::WallTime lastTransactionAt{};
};

class HTTPServerDelegate {
public:
    virtual ~HTTPServerDelegate() = default;
    // Main queue: the listener is ready.
    virtual void started() = 0;
    // A connection's strand, several at once: answers a request no handler serves.
    virtual HTTPResponse request(const QVHTTPMessage& message) = 0;
    // Main queue: a network error while reading a request or writing a reply.
    virtual void failure(const std::string& error) = 0;
    // Main queue: the periodic activity report.
    virtual void showStatistics(const HTTPServerStatusStatistics& stats) = 0;
};

struct HandlerSpecifier {
    HTTPMethod method = HTTPMethod::unknown;
    std::string match;
    auto operator<=>(const HandlerSpecifier&) const = default;
};

struct HTTPServerOptions {
    std::string bindAddress = "0.0.0.0";
    // A request must be complete this long after the connection was accepted.
    platform::Seconds readDeadline = platform::Seconds(15);
    // An answer whose peer takes no byte for this long is dropped.
    platform::Seconds writeDeadline = platform::Seconds(60);
    // Connections open at once, in all and from one address; more are refused
    // with a 503.
    std::size_t maxConnections = 512;
    std::size_t maxConnectionsPerAddress = 32;
    // A connection that is kept for a further request (HTTP/1.1 without
    // "Connection: close") is closed when no byte of one arrives this long after
    // the last answer; once one starts, it has the read deadline.
    platform::Seconds idleDeadline = platform::Seconds(5);
    // Requests one connection carries; the last one's answer says
    // "Connection: close".
    std::size_t maxRequestsPerConnection = 100;
    // A connection that ends is half-closed at once after the last byte; what
    // the peer still sends is read and dropped for this long, so that the close
    // resets nothing the peer has not read yet.
    platform::Seconds closeGrace = platform::Seconds(1);
    int threads = 2;
    // Where "_qvhttp._tcp" is published; none publishes nothing.
    std::shared_ptr<platform::net::ServiceAdvertiser> advertiser;
    // Holds the computer awake while serving; none uses logind's.
    std::shared_ptr<IdleSleepInhibitor> inhibitor;
};

// What a file answer sends for a request: status 200 with the whole file, 206
// with the range asked for (its end clamped to the file), or 416 when the range
// lies outside the file or ends before it starts. The position is where in the
// file the player starts, in percent; 0 for an empty file.
struct StreamPlan {
    std::int64_t status = 200;
    std::int64_t offset = 0;
    std::int64_t length = 0;
    std::string contentRange;  // empty for 200
    std::int64_t positionAsPercentage = 0;
};
StreamPlan planStream(const QVHTTPMessage& request, std::int64_t fileSize);

class HTTPServer {
public:
    static constexpr const char* kServiceType = "_qvhttp._tcp";
    static constexpr const char* kLastPortKey = "QVHTTPServer:lastPort";
    static constexpr double kStatisticsInterval = 15.0;
    static constexpr double kIdleAfter = 60.0;

    using Handler = std::function<HTTPResponse(const QVHTTPMessage&)>;

    explicit HTTPServer(HTTPServerOptions options = {});
    // Stops listening, ends every connection and joins the threads. Not on one
    // of the server's own threads.
    ~HTTPServer();
    HTTPServer(const HTTPServer&) = delete;
    HTTPServer& operator=(const HTTPServer&) = delete;

    // Before start(); a second handler for the same specifier replaces the first.
    void addHandler(HTTPMethod method, std::string match, Handler handler);
    // Before start(). Held weakly: the delegate owns the server.
    void setDelegate(std::weak_ptr<HTTPServerDelegate> delegate);

    // Listens on the saved port (any when none is saved), retrying once on any
    // port when the saved one cannot be taken. Closes a previous listener
    // first. Answers whether a listener is up. Any thread but the server's.
    bool start();
    // Listens on `port` (0: any). No retry.
    bool start(std::uint16_t port);
    // Closes the listener and withdraws the advertisement; connections already
    // accepted run their course.
    void stop();

    // The bound port; 0 while not listening.
    std::uint16_t port() const;
    // "http://" + the numeric IPv4 host of the serving interface + ":" + port;
    // none without such an interface or without a listener.
    std::optional<std::string> urlNumericHost() const;

    // Any thread: records an event and starts watching activity after a quiet
    // period.
    void updateStatistics(HTTPServerStatusStatistics event);
    HTTPServerStatusStatistics statistics() const;
    // Main thread: whether the 15-second report runs (and sleep is held off).
    bool isWatchingActivity() const;
    // Connections accepted and not yet closed. Any thread.
    std::size_t openConnections() const;

    // The fixed reply sent whenever a request cannot be served.
    static const std::string& internalServerError();
    // The reply without body that the media server gives wherever it has
    // nothing to say (never a 404).
    static const std::string& emptyOK();

    struct Core;

private:
    std::shared_ptr<Core> core_;
};

}  // namespace corvix::mediaserver
