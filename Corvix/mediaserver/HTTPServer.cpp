#include "Corvix/mediaserver/HTTPServer.h"

#include "Corvix/mediaserver/MediaServerContainers.h"
#include "Corvix/mediaserver/NetworkInterfaces.h"
#include "platform/foundation/MainRunLoop.h"
#include "platform/foundation/SystemLog.h"
#include "platform/foundation/Timers.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/ServiceAdvertiser.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace corvix::mediaserver {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Event = HTTPServerStatusStatistics::EventStatusType;

namespace {

constexpr auto kCloseGrace = std::chrono::seconds(1);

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

// The handler key of a request.
HandlerSpecifier keyOf(const QVHTTPMessage& message) {
    const auto method = httpMethodFromRawValue(message.method());
    if (!method || *method == HTTPMethod::unknown) return {HTTPMethod::unknown, ""};
    if ((*method == HTTPMethod::post && !message["SOAPACTION"].empty()) || *method == HTTPMethod::soapAction) {
        return {HTTPMethod::soapAction, message["SOAPACTION"]};
    }
    return {*method, message.url()};
}

class Connection;

}  // namespace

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
    explicit Core(HTTPServerOptions opts) : options(std::move(opts)), listenerStrand(asio::make_strand(io)) {}

    HTTPServerOptions options;
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
    std::vector<std::thread> threads;

    asio::strand<asio::io_context::executor_type> listenerStrand;
    std::unique_ptr<tcp::acceptor> acceptor;  // listener strand only
    std::atomic<std::uint16_t> boundPort{0};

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
};

namespace {

// One accepted connection: everything it does runs on its own strand.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, const std::shared_ptr<HTTPServer::Core>& core)
        : socket_(std::move(socket)), timer_(socket_.get_executor()), core_(core) {}

    void start(platform::Seconds readDeadline) {
        timer_.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(readDeadline));
        timer_.async_wait([self = shared_from_this()](boost::system::error_code error) {
            // A request that has not arrived in time is refused, so that a silent
            // or slow client cannot hold a connection.
            if (!error && !self->answered_) self->reply(HTTPServer::internalServerError());
        });
        read();
    }

private:
    void read() {
        socket_.async_read_some(asio::buffer(buffer_),
                                [self = shared_from_this()](boost::system::error_code error, std::size_t count) {
                                    self->didRead(error, count);
                                });
    }

    void didRead(boost::system::error_code error, std::size_t count) {
        if (answered_) return;
        if (error) {
            // The peer ended its side before the request was whole, or the
            // connection failed: either way it gets the 500 and is closed.
            if (error != asio::error::eof && error != asio::error::operation_aborted) {
                if (auto core = core_.lock()) core->reportFailure(error.message());
            }
            reply(HTTPServer::internalServerError());
            return;
        }
        auto processed = request_.processIncomingData(std::string_view(buffer_.data(), count));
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
        timer_.cancel();
        auto core = core_.lock();
        if (!core) {
            close();
            return;
        }
        if (!hostNamesThisComputer(message["Host"], core->boundPort.load())) {
            reply(HTTPServer::emptyOK());
            return;
        }
        boost::system::error_code endpointError;
        const auto peer = socket_.remote_endpoint(endpointError);
        if (!endpointError) message.setRemoteAddress(peer.address().to_string());
        core->update({Event::browsing, {}, 0, {}, {}});
        HTTPResponse response = core->answer(message);
        if (auto* file = std::get_if<HTTPFileResponse>(&response)) {
            stream(message, file->path);
        } else if (auto* data = std::get_if<HTTPDataResponse>(&response)) {
            reply(std::move(data->bytes));
        } else {
            close();
        }
    }

    void reply(std::string bytes) {
        answered_ = true;
        timer_.cancel();
        pending_ = std::move(bytes);
        asio::async_write(socket_, asio::buffer(pending_),
                          [self = shared_from_this()](boost::system::error_code error, std::size_t) {
                              if (auto core = self->core_.lock(); core && error) core->reportFailure(error.message());
                              self->close();
                          });
    }

    // Streams a regular file, whole or the byte range the request names: the
    // header block, then pieces of at most 1 MiB, each read only once the one
    // before has been written.
    void stream(const QVHTTPMessage& message, const std::string& path) {
        file_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat status {};
        if (file_ < 0 || ::fstat(file_, &status) != 0 || !S_ISREG(status.st_mode)) {
            reply(HTTPServer::internalServerError());
            return;
        }
        const auto plan = planStream(message, status.st_size);
        if (plan.status == 416) {
            QVHTTPMessage refusal(416, {{"Content-Range", "bytes */" + std::to_string(status.st_size)}}, std::string(),
                                  "", "");
            reply(*refusal.data());
            return;
        }
        offset_ = plan.offset;
        length_ = plan.length;
        if (auto core = core_.lock()) core->update({Event::streaming, path, plan.positionAsPercentage, {}, {}});
        QVHTTPMessage header(plan.status,
                             {{"Content-Length", std::to_string(length_)},
                              {"Content-Range", plan.contentRange},
                              {"Accept-Ranges", "bytes"},
                              {"TransferMode.DLNA.ORG", "Streaming"}},
                             std::nullopt, "", "");
        const auto type = mediaTypeOfFile(path);
        header.contentType = type ? type->mimeType : "application/octet-stream";
        pending_ = *header.data();
        asio::async_write(socket_, asio::buffer(pending_),
                          [self = shared_from_this()](boost::system::error_code error, std::size_t) {
                              self->sendPiece(error);
                          });
    }

    void sendPiece(boost::system::error_code error) {
        if (error || sent_ >= length_) {
            close();
            return;
        }
        piece_.resize(static_cast<std::size_t>(std::min<std::int64_t>(length_ - sent_, HTTPServer::kStreamPieceSize)));
        const ssize_t count = ::pread(file_, piece_.data(), piece_.size(), offset_ + sent_);
        if (count <= 0) {
            // A file that shrank, or a read error: the peer gets fewer bytes than
            // announced and sees the close.
            close();
            return;
        }
        sent_ += count;
        asio::async_write(socket_, asio::buffer(piece_.data(), static_cast<std::size_t>(count)),
                          [self = shared_from_this()](boost::system::error_code sendError, std::size_t) {
                              self->sendPiece(sendError);
                          });
    }

    // Ends our side at once and closes when the peer has closed its side, or a
    // second later: closing with unread bytes would reset the connection and
    // could cut off the answer.
    void close() {
        if (closing_) return;
        closing_ = true;
        if (file_ >= 0) ::close(file_), file_ = -1;
        boost::system::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        timer_.expires_after(kCloseGrace);
        timer_.async_wait([self = shared_from_this()](boost::system::error_code) {
            boost::system::error_code closeError;
            self->socket_.close(closeError);
        });
        drain();
    }

    void drain() {
        socket_.async_read_some(asio::buffer(buffer_),
                                [self = shared_from_this()](boost::system::error_code error, std::size_t) {
                                    if (error) {
                                        self->timer_.cancel();
                                        boost::system::error_code closeError;
                                        self->socket_.close(closeError);
                                        return;
                                    }
                                    self->drain();
                                });
    }

    tcp::socket socket_;
    asio::steady_timer timer_;
    // Weak: the server's context holds the connection's handlers, and the
    // server must be able to go while a connection is still open.
    std::weak_ptr<HTTPServer::Core> core_;
    std::array<char, HTTPRequestLimits::kMaxContentSize> buffer_{};
    HTTPIncomingConnection request_;
    std::string pending_;
    std::vector<char> piece_;
    int file_ = -1;
    std::int64_t offset_ = 0;
    std::int64_t length_ = 0;
    std::int64_t sent_ = 0;
    bool answered_ = false;
    bool closing_ = false;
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
    acceptor->async_accept(asio::make_strand(io), [weak = weak_from_this(), current = acceptor.get()](
                                                      boost::system::error_code error, tcp::socket socket) {
        auto self = weak.lock();
        if (!self || self->acceptor.get() != current) return;  // closed, or replaced meanwhile
        if (!error) std::make_shared<Connection>(std::move(socket), self)->start(self->options.readDeadline);
        if (error == asio::error::operation_aborted) return;
        if (!error) {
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

HTTPServer::HTTPServer(HTTPServerOptions options) : core_(std::make_shared<Core>(std::move(options))) {
    if (!core_->options.inhibitor) core_->options.inhibitor = IdleSleepInhibitor::logind();
    const int count = std::max(1, core_->options.threads);
    for (int i = 0; i < count; ++i) core_->threads.emplace_back([core = core_.get()] { core->io.run(); });
}

HTTPServer::~HTTPServer() {
    stop();
    core_->work.reset();
    core_->io.stop();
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

const std::string& HTTPServer::emptyOK() {
    static const std::string reply = *QVHTTPMessage(200, {}, std::nullopt, "", "").data();
    return reply;
}

const std::string& HTTPServer::internalServerError() {
    static const std::string reply = *QVHTTPMessage(500, {}, std::nullopt, "", "").data();
    return reply;
}

}  // namespace corvix::mediaserver
