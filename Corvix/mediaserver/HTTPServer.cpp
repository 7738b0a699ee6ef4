#include "Corvix/mediaserver/HTTPServer.h"

#include "Corvix/mediaserver/DLNAProfiles.h"
#include "Corvix/mediaserver/MediaServerContainers.h"
#include "Corvix/mediaserver/NetworkInterfaces.h"
#include "platform/foundation/DescriptorLimits.h"
#include "platform/foundation/MainRunLoop.h"
#include "platform/foundation/SystemLog.h"
#include "platform/foundation/Timers.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/AddressCounts.h"
#include "platform/net/ServiceAdvertiser.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>

#include <pthread.h>
#include <sys/sendfile.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <array>
#include <cctype>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace corvix::mediaserver {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Event = HTTPServerStatusStatistics::EventStatusType;

namespace {

std::string lowerCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string thisHostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

// Whether a Host header names this computer: one of its addresses as an IP
// literal, or its host name (also under ".local"), with the listening port or
// none. Anything else may be a name rebound to this address by a web page.
bool hostNamesThisComputer(const std::string& host, std::uint16_t port) {
    std::string name = host;
    std::string portText;
    if (!name.empty() && name.front() == '[') {
        const auto close = name.find(']');
        if (close == std::string::npos) return false;
        const auto after = name.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return false;
            portText = after.substr(1);
        }
        name = name.substr(1, close - 1);
    } else if (const auto colon = name.find(':'); colon != std::string::npos) {
        portText = name.substr(colon + 1);
        name = name.substr(0, colon);
    }
    if (name.empty()) return false;
    if (!portText.empty() || host.back() == ':') {
        const auto number = parseDecimal(portText);
        if (!number || portText.front() == '+' || portText.front() == '-' || *number != port) return false;
    }
    name = lowerCased(name);
    const std::string own = lowerCased(thisHostName());
    if (!own.empty() && (name == own || name == own + ".local")) return true;
    for (const auto& address : NetworkingSupport::localAddressTexts()) {
        if (lowerCased(address) == name) return true;
    }
    return false;
}

// The handler key of a request. HEAD is looked up as the GET it asks about.
HandlerSpecifier keyOf(const QVHTTPMessage& message) {
    const auto method = message.method() == "HEAD" ? std::optional(HTTPMethod::get)
                                                   : httpMethodFromRawValue(message.method());
    if (!method || *method == HTTPMethod::unknown) return {HTTPMethod::unknown, ""};
    if ((*method == HTTPMethod::post && !message["SOAPACTION"].empty()) || *method == HTTPMethod::soapAction) {
        return {HTTPMethod::soapAction, message["SOAPACTION"]};
    }
    return {*method, message.url()};
}

// The header block of a serialised reply, for a HEAD.
std::string headerBlockOf(const std::string& reply) {
    const auto end = reply.find("\r\n\r\n");
    return end == std::string::npos ? reply : reply.substr(0, end + 4);
}

// Whether a serialised reply's header block gives its body's length. Without
// one the peer reads the body until the close, so such a reply cannot keep its
// connection: a next answer would be read as part of it.
bool statesLength(const std::string& reply) {
    const std::string head = headerBlockOf(reply);
    constexpr std::string_view kName = "\r\ncontent-length:";
    const auto found = std::search(head.begin(), head.end(), kName.begin(), kName.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
    return found != head.end();
}

std::string plainReply(std::int64_t status, HTTPHeaders headers = {}) {
    return *QVHTTPMessage(status, std::move(headers), std::string(), "", "").data();
}

// Whether a connection never leaves this computer: its peer is a loopback
// address, or this computer's own address (a segment to one's own address goes
// through the loopback device too).
bool peerIsThisComputer(const tcp::socket& socket) {
    boost::system::error_code error;
    const auto peer = socket.remote_endpoint(error);
    if (error) return false;
    const auto local = socket.local_endpoint(error);
    if (error) return false;
    auto plain = [](asio::ip::address address) {
        if (address.is_v6() && address.to_v6().is_v4_mapped()) {
            return asio::ip::address(asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()));
        }
        return address;
    };
    const auto peerAddress = plain(peer.address());
    return peerAddress.is_loopback() || peerAddress == plain(local.address());
}

}  // namespace

// The long file bodies that are being sent by threads of their own, each with
// its socket in blocking mode (see Connection::sendBodyOnItsOwnThread). The
// server's end wakes every one of them by shutting its socket down, and waits
// until each has handed its connection back to its strand.
struct BodySenders {
    static constexpr std::size_t kAtMost = 8;  // further bodies go through the event loop

    std::mutex mutex;
    std::condition_variable ended;
    std::map<std::uint64_t, int> sockets;  // by ticket; -1 once its thread has stopped sending
    std::uint64_t nextTicket = 0;
    bool stopping = false;

    // A ticket for a new body, or none when the server ends or enough run.
    std::optional<std::uint64_t> enter(int socket) {
        std::lock_guard lock(mutex);
        if (stopping || sockets.size() >= kAtMost) return std::nullopt;
        sockets.emplace(nextTicket, socket);
        return nextTicket++;
    }
    // The thread is done with its socket: the strand may close it from now on,
    // and a descriptor that may then be reused is not shut down.
    void doneSending(std::uint64_t ticket) {
        std::lock_guard lock(mutex);
        sockets[ticket] = -1;
    }
    void leave(std::uint64_t ticket) {
        {
            std::lock_guard lock(mutex);
            sockets.erase(ticket);
        }
        ended.notify_all();
    }
    // Ends every body under way and waits for their threads; no new one starts.
    void stopAll() {
        std::unique_lock lock(mutex);
        stopping = true;
        for (const auto& [ticket, socket] : sockets) {
            if (socket >= 0) ::shutdown(socket, SHUT_RDWR);
        }
        ended.wait(lock, [this] { return sockets.empty(); });
    }
};

StreamPlan planStream(const QVHTTPMessage& request, std::int64_t fileSize) {
    StreamPlan plan;
    plan.length = fileSize;
    const auto range = request.httpRangeField(fileSize);
    if (!range) return plan;
    // An open end, or one past the file, means "to the end"; a range that starts
    // past the end or ends before it starts cannot be served at all.
    const std::int64_t end = std::min(range->end, fileSize - 1);
    if (range->start < 0 || range->start >= fileSize || end < range->start) {
        plan.status = 416;
        plan.length = 0;
        return plan;
    }
    plan.status = 206;
    plan.offset = range->start;
    plan.length = end - range->start + 1;
    plan.contentRange =
        "bytes " + std::to_string(range->start) + "-" + std::to_string(end) + "/" + std::to_string(fileSize);
    // fileSize > 0 here and start < fileSize, so the share lies in 0..100.
    plan.positionAsPercentage = std::clamp<std::int64_t>(
        static_cast<std::int64_t>(static_cast<double>(range->start) / static_cast<double>(fileSize) * 100.0), 0, 100);
    return plan;
}

struct HTTPServer::Core : std::enable_shared_from_this<HTTPServer::Core> {
    explicit Core(HTTPServerOptions opts)
        : options(std::move(opts)), contexts(makeContexts(options.threads)), listenerStrand(asio::make_strand(*contexts[0])) {
        for (auto& context : contexts) work.push_back(asio::make_work_guard(*context));
    }

    // One event loop per thread, each connection on one of them: a stream that
    // waits for its peer is woken on the thread that runs it, with no hand-over
    // between threads for every few hundred kilobytes.
    static std::vector<std::unique_ptr<asio::io_context>> makeContexts(int threads) {
        std::vector<std::unique_ptr<asio::io_context>> made;
        for (int i = 0; i < std::max(1, threads); ++i) made.push_back(std::make_unique<asio::io_context>(1));
        return made;
    }
    asio::io_context& nextContext() { return *contexts[nextContextIndex++ % contexts.size()]; }

    HTTPServerOptions options;
    std::vector<std::unique_ptr<asio::io_context>> contexts;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::vector<std::thread> threads;
    std::size_t nextContextIndex = 0;  // listener strand only

    asio::strand<asio::io_context::executor_type> listenerStrand;
    std::unique_ptr<tcp::acceptor> acceptor;  // listener strand only
    std::atomic<std::uint16_t> boundPort{0};
    std::shared_ptr<platform::net::AddressCounts> counts = platform::net::AddressCounts::make();
    std::shared_ptr<BodySenders> bodies = std::make_shared<BodySenders>();

    std::map<HandlerSpecifier, Handler> handlers;  // filled before start(), read-only after
    std::weak_ptr<HTTPServerDelegate> delegate;

    mutable std::mutex statisticsMutex;
    HTTPServerStatusStatistics statistics;
    platform::MonotonicTime lastActivity{};
    std::atomic<bool> watching{false};  // a hint for connection threads; the main thread decides

    // Main thread only.
    bool timerRunning = false;
    platform::Timers::TimerId timer = 0;

    std::shared_ptr<HTTPServerDelegate> liveDelegate() const { return delegate.lock(); }

    void onMain(std::function<void(HTTPServerDelegate&)> call) {
        platform::MainRunLoop::shared().post([weak = weak_from_this(), call = std::move(call)] {
            auto self = weak.lock();
            if (!self) return;
            if (auto target = self->liveDelegate()) call(*target);
        });
    }

    void reportFailure(const std::string& error) {
        onMain([error](HTTPServerDelegate& target) { target.failure(error); });
    }

    HTTPResponse answer(const QVHTTPMessage& message) {
        if (const auto found = handlers.find(keyOf(message)); found != handlers.end()) return found->second(message);
        if (auto target = liveDelegate()) return target->request(message);
        return HTTPEmptyResponse{};
    }

    void update(HTTPServerStatusStatistics event);
    void scheduleTick();
    void tick();

    bool listen(std::uint16_t port);
    void accept();
    void admit(tcp::socket socket);
};

namespace {

using Steady = std::chrono::steady_clock;

Steady::duration steady(platform::Seconds seconds) { return std::chrono::duration_cast<Steady::duration>(seconds); }

// One accepted connection: everything it does runs on its own strand.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, const std::shared_ptr<HTTPServer::Core>& core,
               std::unique_ptr<platform::net::AddressCounts::Place> place)
        : socket_(std::move(socket)),
          readTimer_(socket_.get_executor()),
          writeTimer_(socket_.get_executor()),
          core_(core),
          writeDeadline_(steady(core->options.writeDeadline)),
          readDeadline_(steady(core->options.readDeadline)),
          idleDeadline_(steady(core->options.idleDeadline)),
          closeGrace_(steady(core->options.closeGrace)),
          maxRequests_(std::max<std::size_t>(1, core->options.maxRequestsPerConnection)),
          place_(std::move(place)) {}

    void start() {
        // An answer written in pieces goes out piece by piece: without this a
        // piece would wait for the peer's delayed acknowledgement of the one
        // before. (A file's stream is corked meanwhile: see stream().)
        boost::system::error_code ignored;
        socket_.set_option(tcp::no_delay(true), ignored);
        // The kernel, too, gives up on a peer that acknowledges nothing for the
        // write deadline: the buffers of a socket closed under a peer that stopped
        // reading would otherwise be kept for minutes, outside every cap.
        const auto userTimeout = static_cast<unsigned>(
            std::chrono::duration_cast<std::chrono::milliseconds>(writeDeadline_).count());
        ::setsockopt(socket_.native_handle(), IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
        // Over the loopback device nothing but the reader limits a stream. There
        // BBR, often the system's choice, keeps a window of about a dozen
        // segments and spaces them with a timer; reno spaces nothing and its
        // window opens to the reader's. With server and player on one CPU a
        // gigabyte streams in about a tenth less time, with a little less of
        // the server's CPU. Every process may choose reno unless the
        // administrator has narrowed the list; should the call fail, the
        // system's choice stays. Peers on a network always keep it.
        if (peerIsThisComputer(socket_)) {
            static constexpr char kLoopbackCongestionControl[] = "reno";
            ::setsockopt(socket_.native_handle(), IPPROTO_TCP, TCP_CONGESTION, kLoopbackCongestionControl,
                         sizeof kLoopbackCongestionControl - 1);
        }
        awaitRequest(readDeadline_);
        read();
    }

private:
    // A request that has not arrived in time is refused, so that a silent or
    // slow client cannot hold a connection. On a kept connection a peer that
    // sends nothing more is simply let go.
    void awaitRequest(Steady::duration deadline) {
        readTimer_.expires_after(deadline);
        readTimer_.async_wait([self = shared_from_this()](boost::system::error_code error) {
            if (error || self->answered_) return;
            if (self->served_ > 0 && self->request_.data().empty()) {
                self->endConnection();
                return;
            }
            self->reply(HTTPServer::internalServerError());
        });
    }

    void read() {
        socket_.async_read_some(asio::buffer(buffer_),
                                [self = shared_from_this()](boost::system::error_code error, std::size_t count) {
                                    self->didRead(error, count);
                                });
    }

    void didRead(boost::system::error_code error, std::size_t count) {
        if (answered_ || closing_) return;
        if (error && served_ > 0 && request_.data().empty()) {
            // The peer closed a kept connection between requests.
            closeNow();
            return;
        }
        if (error) {
            // The peer ended its side before the request was whole, or the
            // connection failed: either way it gets the 500 and is closed.
            if (error != asio::error::eof && error != asio::error::operation_aborted) {
                if (auto core = core_.lock()) core->reportFailure(error.message());
            }
            reply(HTTPServer::internalServerError());
            return;
        }
        // The idle wait of a kept connection ends with the first byte of the
        // next request, which then has the whole read deadline.
        if (served_ > 0 && request_.data().empty() && count > 0) awaitRequest(readDeadline_);
        take(std::string_view(buffer_.data(), count));
    }

    void take(std::string_view bytes) {
        auto processed = request_.processIncomingData(bytes);
        using Result = QVHTTPMessage::ParseResult;
        switch (processed.result) {
            case Result::incomplete:
            case Result::valid: read(); return;
            case Result::abort: reply(HTTPServer::internalServerError()); return;
            case Result::complete: dispatch(*processed.message); return;
        }
    }

    void dispatch(QVHTTPMessage message) {
        answered_ = true;
        readTimer_.cancel();
        headOnly_ = message.method() == "HEAD";
        ++served_;
        auto core = core_.lock();
        if (!core) {
            closeNow();
            return;
        }
        if (!hostNamesThisComputer(message["Host"], core->boundPort.load())) {
            reply(HTTPServer::emptyOK());
            return;
        }
        keep_ = message.keepsConnection() && served_ < maxRequests_;
        boost::system::error_code endpointError;
        const auto peer = socket_.remote_endpoint(endpointError);
        if (!endpointError) message.setRemoteAddress(peer.address().to_string());
        core->update({Event::browsing, {}, 0, {}, {}});
        HTTPResponse response = core->answer(message);
        if (auto* file = std::get_if<HTTPFileResponse>(&response)) {
            stream(message, *file);
        } else if (auto* data = std::get_if<HTTPDataResponse>(&response)) {
            reply(std::move(data->bytes));
        } else {
            closeNow();
        }
    }

    void reply(std::string bytes) {
        answered_ = true;
        readTimer_.cancel();
        if (!statesLength(bytes)) keep_ = false;
        bytes = framed(std::move(bytes));
        write(headOnly_ ? headerBlockOf(bytes) : std::move(bytes), [](Connection& self) { self.finish(); });
    }

    // Replies are made saying "Connection: close"; one that keeps its
    // connection says nothing, as HTTP/1.1 has it.
    std::string framed(std::string reply) const {
        return keep_ ? QVHTTPMessage::keepingConnection(std::move(reply)) : reply;
    }

    // Writes `bytes` in as many pieces as the peer takes, then runs `then`; a
    // failure, or a peer that takes nothing for the write deadline, closes.
    void write(std::string bytes, void (*then)(Connection&)) {
        pending_ = std::move(bytes);
        written_ = 0;
        afterWrite_ = then;
        writeSome();
    }

    void writeSome() {
        watchWrites();
        socket_.async_write_some(asio::buffer(pending_.data() + written_, pending_.size() - written_),
                                 [self = shared_from_this()](boost::system::error_code error, std::size_t count) {
                                     if (error) {
                                         if (auto core = self->core_.lock(); core && !self->closing_) {
                                             core->reportFailure(error.message());
                                         }
                                         self->closeNow();
                                         return;
                                     }
                                     self->tookBytes();
                                     self->written_ += count;
                                     if (self->written_ < self->pending_.size()) {
                                         self->writeSome();
                                         return;
                                     }
                                     self->pending_.clear();
                                     self->afterWrite_(*self);
                                 });
    }

    // A peer that takes nothing for the whole write deadline is gone or hostile:
    // its connection, and the kernel's buffers for it, are given back. One timer
    // watches the whole answer and looks at when bytes last left, so that a
    // stream waiting for the peer thousands of times sets no timer each time.
    void watchWrites() {
        if (!sending_) {
            sending_ = true;
            progressAt_ = Steady::now();
        }
        if (!watching_) checkWritesAfter(writeDeadline_);
    }

    void tookBytes() { progressAt_ = Steady::now(); }

    void checkWritesAfter(Steady::duration wait) {
        watching_ = true;
        writeTimer_.expires_after(wait);
        writeTimer_.async_wait([self = shared_from_this()](boost::system::error_code error) {
            self->watching_ = false;
            // A body on its own thread keeps its own deadline (see sendBody).
            if (error || !self->sending_ || self->closing_ || self->bodyOnItsOwnThread_) return;
            const auto idle = Steady::now() - self->progressAt_;
            if (idle >= self->writeDeadline_) {
                // Reset, not closed: what the peer never took is dropped at once.
                boost::system::error_code ignored;
                self->socket_.set_option(asio::socket_base::linger(true, 0), ignored);
                self->closeNow();
                return;
            }
            self->checkWritesAfter(self->writeDeadline_ - idle);
        });
    }

    // Streams the opened file, whole or the byte range the request names: the
    // header block, then the kernel copies exactly the announced bytes from the
    // descriptor to the socket as fast as the peer takes them.
    void stream(const QVHTTPMessage& message, const HTTPFileResponse& answer) {
        if (!answer.file || !answer.file->file.isOpen() || !S_ISREG(answer.file->status.st_mode)) {
            keep_ = false;
            reply(HTTPServer::internalServerError());
            return;
        }
        file_ = answer.file;
        const std::int64_t size = file_->status.st_size;
        const auto plan = planStream(message, size);
        if (plan.status == 416) {
            reply(plainReply(416, {{"Content-Range", "bytes */" + std::to_string(size)}}));
            return;
        }
        const auto type = mediaTypeOfFile(answer.path);
        const std::string mimeType = type ? type->mimeType : "application/octet-stream";
        const auto mode = dlnaTransferMode(mimeType, message["transferMode.dlna.org"]);
        if (!mode) {
            reply(plainReply(406));
            return;
        }
        offset_ = plan.offset;
        length_ = plan.length;
        if (auto core = core_.lock(); core && !headOnly_) {
            core->update({Event::streaming, answer.path, plan.positionAsPercentage, {}, {}});
        }
        HTTPHeaders headers{{"Content-Length", std::to_string(length_)},
                            {"Content-Range", plan.contentRange},
                            {"Accept-Ranges", "bytes"},
                            {"TransferMode.DLNA.ORG", *mode}};
        if (message["getcontentFeatures.dlna.org"] == "1") {
            headers.emplace_back("contentFeatures.dlna.org", dlnaContentFeatures(mimeType));
        }
        QVHTTPMessage header(plan.status, std::move(headers), std::nullopt, "", "");
        header.contentType = mimeType;
        answered_ = true;
        // Held back until whole segments are queued: the header block goes out
        // with the body's first bytes, and the end of each sendfile call
        // pushes no part-filled segment. The end of the answer lets go.
        if (!headOnly_ && length_ > 0) cork(true);
        write(framed(*header.data()), [](Connection& self) {
            if (self.headOnly_) {
                self.finish();
                return;
            }
            boost::system::error_code error;
            self.socket_.native_non_blocking(true, error);
            if (error) {
                self.closeNow();
                return;
            }
            self.sendFile();
        });
    }

    void sendFile() {
        constexpr std::int64_t kPerCall = 4 * 1024 * 1024;
        constexpr std::int64_t kPerTurn = 16 * 1024 * 1024;  // then the thread serves others
        std::int64_t thisTurn = 0;
        while (sent_ < length_) {
            if (thisTurn >= kPerTurn) {
                asio::post(socket_.get_executor(), [self = shared_from_this()] { self->sendFile(); });
                return;
            }
            off_t position = static_cast<off_t>(offset_ + sent_);
            const auto count = static_cast<std::size_t>(std::min(length_ - sent_, kPerCall));
            const ssize_t copied = ::sendfile(socket_.native_handle(), file_->file.get(), &position, count);
            if (copied > 0) {
                sent_ += copied;
                thisTurn += copied;
                tookBytes();
                // Less than asked for: the socket's buffer is full. Calling
                // again at once would send only what the peer has taken
                // meanwhile, many small calls; the wait ends when a good part
                // of the buffer is free. (Should the file have ended instead,
                // the socket is writable and the next call finds the end.)
                if (copied < static_cast<ssize_t>(count) && sent_ < length_) {
                    if (!sendBodyOnItsOwnThread()) awaitWritable();
                    return;
                }
                continue;
            }
            if (copied < 0 && errno == EINTR) continue;
            if (copied < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!sendBodyOnItsOwnThread()) awaitWritable();
                return;
            }
            // The file ended before the announced length (it shrank), or the
            // peer went: the connection ends short of what was announced, so
            // the peer sees the answer is incomplete; nothing is padded.
            closeNow();
            return;
        }
        cork(false);
        finish();
    }

    // A body that outlasts the socket's buffer: the rest goes from a thread of
    // its own in blocking sendfile calls, which sleep in the kernel until the
    // peer has taken a good part of the buffer, with no return to the event
    // loop and no readiness wait for each few megabytes. The strand touches
    // neither the socket nor the stream's state until the thread hands the
    // connection back. Answers false (and changes nothing) when the server is
    // ending, enough bodies already have a thread, or the socket will not block.
    bool sendBodyOnItsOwnThread() {
        constexpr std::int64_t kAtLeast = 8 * 1024 * 1024;
        if (triedOwnThread_ || length_ - sent_ < kAtLeast) return false;
        triedOwnThread_ = true;
        auto core = core_.lock();
        if (!core) return false;
        auto bodies = core->bodies;
        const auto ticket = bodies->enter(socket_.native_handle());
        if (!ticket) return false;
        // Waits end at least this often, so that a peer that takes nothing is
        // found out within the write deadline and a slice. Not below a
        // millisecond: a send timeout of zero would never end a wait.
        const auto slice = std::clamp<Steady::duration>(writeDeadline_, std::chrono::milliseconds(1),
                                                        std::chrono::seconds(1));
        const auto microseconds = std::chrono::duration_cast<std::chrono::microseconds>(slice).count();
        const timeval timeout{static_cast<time_t>(microseconds / 1000000),
                              static_cast<suseconds_t>(microseconds % 1000000)};
        boost::system::error_code error;
        socket_.native_non_blocking(false, error);
        if (error ||
            ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) != 0) {
            boost::system::error_code ignored;
            socket_.native_non_blocking(true, ignored);
            bodies->leave(*ticket);
            return false;
        }
        bodyOnItsOwnThread_ = true;
        try {
            // The thread inherits this one's signal mask, SIGPIPE blocked.
            std::thread([self = shared_from_this(), bodies, ticket = *ticket]() mutable {
                const BodyEnd end = self->sendBody();
                bodies->doneSending(ticket);
                // The connection, and every hold on its strand, go back to the
                // strand before the ticket is given up: once every ticket is
                // in, the server may stop and destroy its loops.
                {
                    auto executor = self->socket_.get_executor();
                    asio::post(executor, [self = std::move(self), end] { self->bodySent(end); });
                }
                bodies->leave(ticket);
            }).detach();
        } catch (const std::system_error&) {
            // No thread to be had: the event loop sends the body.
            bodyOnItsOwnThread_ = false;
            bodies->leave(*ticket);
            boost::system::error_code ignored;
            socket_.native_non_blocking(true, ignored);
            return false;
        }
        return true;
    }

    enum class BodyEnd { whole, stalled, failed };

    // On the body's own thread: the rest of the body in blocking calls.
    BodyEnd sendBody() {
        const int socket = socket_.native_handle();
        auto progressAt = Steady::now();
        while (sent_ < length_) {
            constexpr std::int64_t kMostPerCall = 0x7ffff000;  // what Linux moves in one call
            off_t position = static_cast<off_t>(offset_ + sent_);
            const auto count = static_cast<std::size_t>(std::min(length_ - sent_, kMostPerCall));
            const ssize_t copied = ::sendfile(socket, file_->file.get(), &position, count);
            if (copied > 0) {
                sent_ += copied;
                progressAt = Steady::now();
                continue;
            }
            if (copied < 0 && errno == EINTR) continue;
            if (copied < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (Steady::now() - progressAt >= writeDeadline_) return BodyEnd::stalled;
                continue;
            }
            // The file ended early (it shrank), the peer went, or the server
            // shut the socket down.
            return BodyEnd::failed;
        }
        return BodyEnd::whole;
    }

    // Back on the strand after the body's thread.
    void bodySent(BodyEnd end) {
        bodyOnItsOwnThread_ = false;
        if (closing_) return;
        if (end == BodyEnd::stalled) {
            // Reset, not closed, as for any answer the peer stopped taking.
            boost::system::error_code ignored;
            socket_.set_option(asio::socket_base::linger(true, 0), ignored);
        }
        if (end != BodyEnd::whole) {
            closeNow();
            return;
        }
        tookBytes();
        boost::system::error_code ignored;
        socket_.native_non_blocking(true, ignored);
        cork(false);
        finish();
    }

    void cork(bool on) {
        const int value = on ? 1 : 0;
        ::setsockopt(socket_.native_handle(), IPPROTO_TCP, TCP_CORK, &value, sizeof value);
    }

    void awaitWritable() {
        watchWrites();
        socket_.async_wait(tcp::socket::wait_write, [self = shared_from_this()](boost::system::error_code error) {
            if (error) {
                self->closeNow();
                return;
            }
            self->sendFile();
        });
    }

    // After the last byte of an answer: the next request on a kept connection,
    // or the end of the connection.
    void finish() {
        if (closing_) return;
        // The write watch is left to run out: not sending, it ends by itself,
        // and should the next answer begin first it goes on watching that one.
        // (A cancelled watch could still clear its flag after the next answer
        // had begun, leaving that answer unwatched.)
        sending_ = false;
        file_.reset();
        triedOwnThread_ = false;
        if (!keep_) {
            endConnection();
            return;
        }
        // A fresh request buffer, fed first with whatever the peer sent behind
        // the request just answered.
        const std::string behind = request_.leftover();
        request_ = HTTPIncomingConnection();
        answered_ = false;
        headOnly_ = false;
        keep_ = false;
        offset_ = length_ = sent_ = 0;
        awaitRequest(behind.empty() ? idleDeadline_ : readDeadline_);
        if (behind.empty()) {
            read();
        } else {
            take(behind);
        }
    }

    // The peer learns at once that nothing more comes (its read ends); what it
    // still sends is read and dropped until it closes, for the grace at most.
    // Closing with unread bytes would reset the connection and could cut off
    // the answer.
    void endConnection() {
        if (closing_) return;
        closing_ = true;
        sending_ = false;
        writeTimer_.cancel();
        file_.reset();
        boost::system::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        readTimer_.expires_after(closeGrace_);
        readTimer_.async_wait([self = shared_from_this()](boost::system::error_code error) {
            if (error) return;
            boost::system::error_code closeError;
            self->socket_.close(closeError);
        });
        drain();
    }

    void drain() {
        socket_.async_read_some(asio::buffer(buffer_),
                                [self = shared_from_this()](boost::system::error_code error, std::size_t) {
                                    if (error) {
                                        self->readTimer_.cancel();
                                        boost::system::error_code closeError;
                                        self->socket_.close(closeError);
                                        return;
                                    }
                                    self->drain();
                                });
    }

    void closeNow() {
        closing_ = true;
        sending_ = false;
        file_.reset();
        readTimer_.cancel();
        writeTimer_.cancel();
        boost::system::error_code ignored;
        socket_.close(ignored);
    }

    tcp::socket socket_;
    asio::steady_timer readTimer_;   // the request's deadline, then the close's grace
    asio::steady_timer writeTimer_;  // the write deadline
    // Weak: the server's context holds the connection's handlers, and the
    // server must be able to go while a connection is still open.
    std::weak_ptr<HTTPServer::Core> core_;
    Steady::duration writeDeadline_;
    Steady::duration readDeadline_;
    Steady::duration idleDeadline_;
    Steady::duration closeGrace_;
    std::size_t maxRequests_;
    std::size_t served_ = 0;  // requests read whole on this connection
    std::unique_ptr<platform::net::AddressCounts::Place> place_;
    std::array<char, 4096> buffer_{};
    HTTPIncomingConnection request_;
    std::string pending_;
    std::size_t written_ = 0;
    void (*afterWrite_)(Connection&) = nullptr;
    Steady::time_point progressAt_{};  // when the peer last took bytes of the answer
    bool sending_ = false;             // an answer is on its way
    bool watching_ = false;            // the write timer is set
    std::shared_ptr<const platform::FileBelow> file_;
    std::int64_t offset_ = 0;
    std::int64_t length_ = 0;
    std::int64_t sent_ = 0;
    bool answered_ = false;
    bool headOnly_ = false;
    bool keep_ = false;  // the answer on its way leaves the connection open
    bool closing_ = false;
    bool triedOwnThread_ = false;      // this answer's body asked for a thread of its own
    bool bodyOnItsOwnThread_ = false;  // the body's thread has the socket and the stream's state
};

}  // namespace

void HTTPServer::Core::update(HTTPServerStatusStatistics event) {
    event.lastTransactionAt = platform::Clock::current()->wallNow();
    {
        std::lock_guard lock(statisticsMutex);
        statistics = std::move(event);
        lastActivity = platform::Clock::now();
    }
    if (watching.load()) return;
    platform::MainRunLoop::shared().post([weak = weak_from_this()] {
        auto self = weak.lock();
        // Several requests may have asked before this ran: one watch only.
        if (!self || self->timerRunning) return;
        self->timerRunning = true;
        self->watching = true;
        if (self->options.inhibitor) self->options.inhibitor->acquire();
        self->scheduleTick();
    });
}

void HTTPServer::Core::scheduleTick() {
    timer = platform::Timers::shared().scheduleAfter(platform::Seconds(kStatisticsInterval), [weak = weak_from_this()] {
        platform::MainRunLoop::shared().post([weak] {
            if (auto self = weak.lock()) self->tick();
        });
    });
}

void HTTPServer::Core::tick() {
    HTTPServerStatusStatistics current;
    platform::MonotonicTime last;
    {
        std::lock_guard lock(statisticsMutex);
        current = statistics;
        last = lastActivity;
    }
    const platform::Seconds elapsed = platform::Clock::now() - last;
    auto target = liveDelegate();
    if (elapsed.count() > kIdleAfter) {
        timerRunning = false;
        watching = false;
        timer = 0;
        if (options.inhibitor) options.inhibitor->release();
        if (target) target->showStatistics({Event::on, {}, 0, {}, platform::Clock::current()->wallNow()});
        return;
    }
    if (target) target->showStatistics(current);
    scheduleTick();
}

bool HTTPServer::Core::listen(std::uint16_t port) {
    // The previous listener goes first, so that its descriptor and port are free.
    if (acceptor) {
        boost::system::error_code ignored;
        acceptor->close(ignored);
        acceptor.reset();
        boundPort = 0;
    }
    boost::system::error_code error;
    const auto address = asio::ip::make_address(options.bindAddress, error);
    if (error) return false;
    auto next = std::make_unique<tcp::acceptor>(listenerStrand);
    const tcp::endpoint endpoint(address, port);
    next->open(endpoint.protocol(), error);
    if (!error) next->set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) next->bind(endpoint, error);
    if (!error) next->listen(asio::socket_base::max_listen_connections, error);
    if (error) return false;
    acceptor = std::move(next);
    boundPort = acceptor->local_endpoint(error).port();
    accept();
    return true;
}

void HTTPServer::Core::accept() {
    acceptor->async_accept(asio::make_strand(nextContext()), [weak = weak_from_this(), current = acceptor.get()](
                                                      boost::system::error_code error, tcp::socket socket) {
        auto self = weak.lock();
        if (!self || self->acceptor.get() != current) return;  // closed, or replaced meanwhile
        if (error == asio::error::operation_aborted) return;
        if (!error) {
            self->admit(std::move(socket));
            self->accept();
            return;
        }
        // Out of descriptors, most likely: accepting again at once would spin.
        auto pause = std::make_shared<asio::steady_timer>(self->listenerStrand, std::chrono::milliseconds(100));
        pause->async_wait([weak, current, pause](boost::system::error_code) {
            auto again = weak.lock();
            if (again && again->acceptor.get() == current) again->accept();
        });
    });
}

void HTTPServer::Core::admit(tcp::socket socket) {
    // The top descriptors are the program's own: a peer that would take one is
    // dropped at once, before a byte is read, so that the stores and the file
    // dialogs still open.
    if (platform::descriptorInReserve(socket.native_handle())) return;
    boost::system::error_code error;
    const auto peer = socket.remote_endpoint(error);
    if (error) return;
    auto place = counts->enter(peer.address().to_string(), options.maxConnections, options.maxConnectionsPerAddress);
    if (!place) {
        // A fresh socket's buffer is empty, so this small reply never blocks.
        static const std::string busy = plainReply(503, {{"Retry-After", "5"}});
        (void)::send(socket.native_handle(), busy.data(), busy.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        return;
    }
    std::make_shared<Connection>(std::move(socket), shared_from_this(), std::move(place))->start();
}

HTTPServer::HTTPServer(HTTPServerOptions options) : core_(std::make_shared<Core>(std::move(options))) {
    if (!core_->options.inhibitor) core_->options.inhibitor = IdleSleepInhibitor::logind();
    for (auto& context : core_->contexts) {
        core_->threads.emplace_back([context = context.get()] {
            // sendfile has no MSG_NOSIGNAL: a peer that goes in the middle of a
            // stream would raise SIGPIPE and end the program. Blocked here, it
            // stays pending on these threads and the call answers EPIPE.
            sigset_t pipe;
            ::sigemptyset(&pipe);
            ::sigaddset(&pipe, SIGPIPE);
            ::pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            context->run();
        });
    }
}

HTTPServer::~HTTPServer() {
    stop();
    core_->bodies->stopAll();
    for (auto& guard : core_->work) guard.reset();
    for (auto& context : core_->contexts) context->stop();
    for (auto& thread : core_->threads) thread.join();
    if (core_->timerRunning) {
        platform::Timers::shared().cancel(core_->timer);
        if (core_->options.inhibitor) core_->options.inhibitor->release();
    }
}

void HTTPServer::addHandler(HTTPMethod method, std::string match, Handler handler) {
    core_->handlers[HandlerSpecifier{method, std::move(match)}] = std::move(handler);
}

void HTTPServer::setDelegate(std::weak_ptr<HTTPServerDelegate> delegate) { core_->delegate = std::move(delegate); }

bool HTTPServer::start() {
    const auto saved = platform::UserDefaults::standard().integerForKey(kLastPortKey);
    const bool specific = saved > 0 && saved <= 65535;
    if (start(specific ? static_cast<std::uint16_t>(saved) : 0)) return true;
    return specific && start(0);
}

bool HTTPServer::start(std::uint16_t port) {
    std::promise<bool> done;
    asio::post(core_->listenerStrand, [&] { done.set_value(core_->listen(port)); });
    const bool listening = done.get_future().get();
    if (!listening) return false;
    const auto bound = core_->boundPort.load();
    platform::UserDefaults::standard().set(kLastPortKey, static_cast<std::int64_t>(bound));
    if (core_->options.advertiser) {
        const auto name = thisHostName();
        core_->options.advertiser->advertise(name.empty() ? "Quorvel" : name, kServiceType, bound);
    }
    core_->onMain([](HTTPServerDelegate& target) { target.started(); });
    return true;
}

void HTTPServer::stop() {
    std::promise<void> done;
    asio::post(core_->listenerStrand, [&] {
        if (core_->acceptor) {
            boost::system::error_code ignored;
            core_->acceptor->close(ignored);
            core_->acceptor.reset();
        }
        core_->boundPort = 0;
        done.set_value();
    });
    done.get_future().get();
    if (core_->options.advertiser) core_->options.advertiser->withdraw();
}

std::uint16_t HTTPServer::port() const { return core_->boundPort.load(); }

std::optional<std::string> HTTPServer::urlNumericHost() const {
    const auto interface = NetworkingSupport::firstIP4InterfaceProbablyPhysical();
    if (!interface || interface->numericHostName.empty() || port() == 0) return std::nullopt;
    return "http://" + interface->numericHostName + ":" + std::to_string(port());
}

void HTTPServer::updateStatistics(HTTPServerStatusStatistics event) { core_->update(std::move(event)); }

HTTPServerStatusStatistics HTTPServer::statistics() const {
    std::lock_guard lock(core_->statisticsMutex);
    return core_->statistics;
}

bool HTTPServer::isWatchingActivity() const { return core_->timerRunning; }

std::size_t HTTPServer::openConnections() const { return core_->counts->open(); }

const std::string& HTTPServer::emptyOK() {
    static const std::string reply = *QVHTTPMessage(200, {}, std::nullopt, "", "").data();
    return reply;
}

const std::string& HTTPServer::internalServerError() {
    static const std::string reply = *QVHTTPMessage(500, {}, std::nullopt, "", "").data();
    return reply;
}

}  // namespace corvix::mediaserver
