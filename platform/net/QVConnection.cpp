/*
 * Runs one peer session over TCP, TLS and WebSocket, either accepted or dialled. start() builds a
 * Transport, the handshakes lead to transportReady(), and the session counts as connected once the
 * peer's hello has arrived too. Text messages carry JSON control data; binary messages begin with
 * a tag byte that separates file chunks from application data. Session state belongs to the
 * networking thread, fields read by the public accessors are under sharedMutex_, and delegate
 * calls go to the main queue. Asynchronous handlers hold the connection weakly and compare their
 * transport with transport_, so a late result of a closed session changes nothing.
 */
#include "platform/net/QVConnection.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FileDescriptor.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/SystemLog.h"
#include "platform/foundation/UUID.h"
#include "platform/net/NetworkQueue.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>

namespace platform::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

constexpr long kLostConnectionCode = -1;
// Covers each way a received file can fail: the sender reported an error, the local write failed,
// or fewer bytes came than announced.
constexpr long kRemoteFailureCode = -2;
constexpr long kCanceledCode = -3;
constexpr long kReadFailureCode = -4;
// The peer receives this text alone; the local completion gets the same text followed by the
// detailed reason.
constexpr const char* kReadFailureText = "The file could not be read.";

TransportError transferError(long code, std::string description) {
    return TransportError{kTransferErrorDomain, code, std::move(description)};
}

// Whatever the socket reported, callers see this one error, so a completion need not tell apart
// the ways a connection can end.
TransportError lostConnection() { return transferError(kLostConnectionCode, "The connection was lost."); }

TransportError posixError(int number) { return TransportError{"NSPOSIXErrorDomain", number, std::strerror(number)}; }

// Keep-alive: first probe after 30 s idle, then every 2 s, dropped after 5
// unanswered probes or 10 s of unacknowledged data.
void applyKeepAlive(tcp::socket& socket) {
    // The results of the calls below are not checked: an option the system refuses keeps its
    // default and the connection goes on. TCP_NODELAY sends small messages at once instead of
    // holding them back to be merged.
    const int fd = socket.native_handle();
    // An idle peer that vanishes is noticed after about 30 + 5 x 2 = 40 seconds.
    const int on = 1, idle = 30, interval = 2, count = 5;
    const unsigned userTimeoutMs = 10000;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// An IPv6 address contains colons itself, so it is put in brackets to keep the port recognisable.
std::string describe(const tcp::endpoint& endpoint) {
    const auto address = endpoint.address();
    const std::string text = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
    return text + ":" + std::to_string(endpoint.port());
}

// The file name an announced resource is written under: its last path
// component, or "download" when that is empty, "." or "..", too long or holds
// a NUL.
std::string incomingFileName(const std::string& announced) {
    // The name comes from the peer, so no directory part may survive: "a/b.txt" gives "b.txt",
    // while "a/" leaves an empty component and gives "download".
    const auto slash = announced.find_last_of('/');
    std::string last = slash == std::string::npos ? announced : announced.substr(slash + 1);
    if (last.empty() || last == "." || last == ".." || last.size() > 255 || last.find('\0') != std::string::npos) {
        return "download";
    }
    return last;
}

}  // namespace

// The JSON of one control message; absent fields are left out.
struct QVConnection::Control {
    enum class Kind { hello, resourceBegin, resourceEnd };
    Kind kind = Kind::hello;
    // Which fields are set depends on the kind: a hello carries peer, a resourceBegin name and
    // size, and a resourceEnd name plus, after a failure, errorMessage.
    std::optional<QVPeerID> peer;
    std::optional<std::string> name;
    std::optional<std::int64_t> size;
    std::optional<std::string> errorMessage;

    // Produces compact JSON, for example {"kind":"resourceBegin","name":"a.txt","size":5}. The
    // replace handler substitutes bytes that are not valid UTF-8, which a file name may contain;
    // the default handler would throw on them.
    std::string encoded() const {
        Json json = Json::object();
        json["kind"] = kind == Kind::hello ? "hello" : kind == Kind::resourceBegin ? "resourceBegin" : "resourceEnd";
        if (peer) json["peer"] = Json{{"uuid", peer->uuid}, {"displayName", peer->displayName}};
        if (name) json["name"] = *name;
        if (size) json["size"] = *size;
        if (errorMessage) json["errorMessage"] = *errorMessage;
        return json.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
};

// Everything that belongs to one connection attempt. Pending handlers share ownership of it, so
// the stream and its buffers stay alive until the last operation has ended, even after the
// connection has let go of it.
struct QVConnection::Transport {
    // The stream is built from tls->context(), which works because tls is declared before ws and
    // members are initialised in declaration order.
    Transport(std::shared_ptr<TransportTls> tlsContext, tcp::socket socket)
        : tls(std::move(tlsContext)),
          ws(std::move(socket), tls->context()),
          deadline(NetworkQueue::shared().context()) {}

    // One queued WebSocket message. The completion receives nullopt once the message has been
    // written, or an error if the write failed.
    struct Outgoing {
        Bytes bytes;
        bool text = false;
        Completion completion;
    };

    std::shared_ptr<TransportTls> tls;  // outlives the stream that refers to it
    websocket::stream<asio::ssl::stream<tcp::socket>> ws;
    // Collects the pieces of the message being received and is emptied when that message is
    // complete.
    beast::flat_buffer buffer;
    // Carries the client key into the TLS handshake and the identity, the role and a possible
    // refusal out of it.
    HandshakeFacts facts;
    asio::steady_timer deadline;
    // While writing is true, the front entry is the one on the wire and must stay in place.
    // Appending to a deque leaves references to its elements valid, so new messages can be queued
    // meanwhile.
    std::deque<Outgoing> outgoing;
    bool open = false;  // the WebSocket handshake is done
    // A WebSocket stream allows one write at a time; this flag keeps a second from starting.
    bool writing = false;

    // Closing the socket makes its pending operations end with an error, which lets their handlers
    // run and drop their hold on the transport. Errors are ignored because the socket may be
    // closed already.
    void close() {
        beast::error_code ignored;
        beast::get_lowest_layer(ws).close(ignored);
        deadline.cancel();
    }
};

// A file waiting to be sent or being sent. Once finished is set, late write callbacks for it do
// nothing, so its completion runs at most once.
struct QVConnection::OutgoingTransfer {
    FileDescriptor file;
    std::string name;
    std::int64_t size = 0;  // as announced in resourceBegin
    // Grows when the write of a chunk has completed, not when the chunk is queued.
    std::int64_t sent = 0;
    std::shared_ptr<TransferProgress> progress;
    Completion completion;
    bool finished = false;
};

// The one file being received. Chunks carry no identifier, so they belong to whichever resource
// was begun last.
struct QVConnection::IncomingResource {
    std::string name;  // as announced
    std::string path;
    FileDescriptor file;
    std::shared_ptr<TransferProgress> progress;
    // Absent when the sender gave no size. Then only maxIncomingResourceBytes bounds the file, and
    // a short one cannot be recognised at the end.
    std::optional<std::int64_t> size;
    // Counts the bytes received, including those that arrive after a disk write has failed.
    std::int64_t written = 0;
    bool writeFailed = false;
};

QVPeerID QVPeerID::withDisplayName(std::string name) { return QVPeerID(UUID().uuidString(), std::move(name)); }

std::string QVPeerID::toJSONText() const { return Json{{"uuid", uuid}, {"displayName", displayName}}.dump(); }

// Gives nullopt for text that does not parse, for anything but an object, and when either field is
// missing or not a string. Parse errors are caught here, so they do not reach the caller.
std::optional<QVPeerID> QVPeerID::fromJSONText(std::string_view text) {
    try {
        const Json json = parseJson(text, 4);
        if (!json.is_object()) return std::nullopt;
        const auto uuid = json.find("uuid");
        const auto name = json.find("displayName");
        if (uuid == json.end() || name == json.end() || !uuid->is_string() || !name->is_string()) return std::nullopt;
        return QVPeerID(uuid->get<std::string>(), name->get<std::string>());
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

QVConnection::QVConnection(QVPeerID localPeer, std::shared_ptr<TransportTls> tls, TransportLimits limits)
    : localPeer_(std::move(localPeer)),
      tls_(std::move(tls)),
      limits_(std::move(limits)),
      pendingDeliveries_(std::make_shared<std::atomic<std::size_t>>(0)) {}

// Only stores the socket and the admission; the handshake begins with start().
std::shared_ptr<QVConnection> QVConnection::accepting(tcp::socket socket, QVPeerID localPeer,
                                                      std::shared_ptr<TransportTls> tls, TransportLimits limits,
                                                      InboundAdmission admission) {
    std::shared_ptr<QVConnection> connection(new QVConnection(std::move(localPeer), std::move(tls), std::move(limits)));
    beast::error_code error;
    // The overload with an error code is used because the peer may already be gone, in which case
    // the other one would throw. The description is taken now, while the socket is still here, and
    // serves the later log lines.
    const auto remote = socket.remote_endpoint(error);
    connection->endpointDescription_ = error ? std::string("unknown peer") : describe(remote);
    connection->pendingInbound_ = std::make_unique<tcp::socket>(std::move(socket));
    connection->admission_ = std::move(admission);
    return connection;
}

// Only records where to connect; resolving and connecting begin with start(). No admission is set,
// so such a connection takes no session slot and its log lines are not throttled.
std::shared_ptr<QVConnection> QVConnection::dialling(Endpoint endpoint, QVPeerID localPeer, ClientKey key,
                                                     std::shared_ptr<TransportTls> tls, TransportLimits limits) {
    std::shared_ptr<QVConnection> connection(new QVConnection(std::move(localPeer), std::move(tls), std::move(limits)));
    // Has to come before the endpoint is moved away on the next line.
    connection->endpointDescription_ = endpoint.host + ":" + std::to_string(endpoint.port);
    connection->outboundEndpoint_ = std::move(endpoint);
    connection->clientKey_ = std::move(key);
    return connection;
}

// May run on whichever thread drops the last reference. No state change is reported from here,
// because postToDelegate() needs shared_from_this(), which no longer works during destruction.
QVConnection::~QVConnection() {
    // Handlers still waiting on the socket hold the transport, not this object:
    // close it on the networking thread so that they end.
    if (transport_) {
        NetworkQueue::shared().post([transport = std::move(transport_)] { transport->close(); });
    }
    // A transfer still in the list has not reported its result, so its completion gets the
    // lost-connection error on the main queue, as it would from finishTransfer().
    for (auto& transfer : transfers_) {
        if (transfer->finished || !transfer->completion) continue;
        DispatchQueue::main().async([completion = std::move(transfer->completion)] { completion(lostConnection()); });
    }
}

// The delegate is held weakly, so the connection does not keep it alive. Calls already queued look
// the delegate up when they run and therefore reach the new one.
void QVConnection::setDelegate(std::weak_ptr<QVConnectionDelegate> delegate) {
    std::lock_guard lock(sharedMutex_);
    delegate_ = std::move(delegate);
}

// Empty until the first valid hello. It returns a copy made under the lock, because the networking
// thread may replace the value at any moment.
std::optional<QVPeerID> QVConnection::remotePeer() const {
    std::lock_guard lock(sharedMutex_);
    return remotePeer_;
}

std::string QVConnection::keyIdentity() const {
    std::lock_guard lock(sharedMutex_);
    return keyIdentity_;
}

std::string QVConnection::cipherSuite() const {
    std::lock_guard lock(sharedMutex_);
    return cipherSuite_;
}

// Set by the handshake of an accepted connection; the dialling path leaves it unchanged.
KeyRole QVConnection::keyRole() const {
    std::lock_guard lock(sharedMutex_);
    return keyRole_;
}

template <class Call>
void QVConnection::postToDelegate(Call call) {
    // The queued block holds the connection strongly, so the reference handed to the delegate
    // stays valid for the whole call.
    DispatchQueue::main().async([self = shared_from_this(), call = std::move(call)] {
        std::shared_ptr<QVConnectionDelegate> delegate;
        {
            // The lock covers the lookup alone. The delegate is called after its release and can
            // therefore use setDelegate() or the accessors, which take the same lock.
            std::lock_guard lock(self->sharedMutex_);
            delegate = self->delegate_.lock();
        }
        if (delegate) call(*delegate, *self);
    });
}

// Session ---------------------------------------------------------------------

void QVConnection::start() {
    NetworkQueue::shared().post([self = shared_from_this()] {
        // A second start while a transport exists does nothing. After teardown a dialled
        // connection can be started again, since its endpoint and key are kept; an accepted one
        // cannot, since its socket has been used up.
        if (self->transport_ || !self->tls_) return;
        if (self->outboundEndpoint_) {
            auto transport = std::make_shared<Transport>(self->tls_, tcp::socket(NetworkQueue::shared().context()));
            // Has to be in place before the TLS handshake that begins at the end of dial().
            transport->facts.clientKey = self->clientKey_;
            self->begin(transport);
            self->dial(transport);
            return;
        }
        if (!self->pendingInbound_) return;
        auto transport = std::make_shared<Transport>(self->tls_, std::move(*self->pendingInbound_));
        self->pendingInbound_.reset();
        applyKeepAlive(beast::get_lowest_layer(transport->ws));
        self->begin(transport);
        // The handlers hold the connection weakly, so a pending handshake does not keep it alive.
        // The transport is held strongly, because the operation works on its stream.
        std::weak_ptr<QVConnection> weak = self;
        transport->ws.next_layer().async_handshake(
            asio::ssl::stream_base::server, [weak, transport](const beast::error_code& error) {
                auto connection = weak.lock();
                // The connection may have been torn down, or even restarted, while the handshake
                // ran. A different transport_ means that this result belongs to an earlier
                // session.
                if (!connection || connection->transport_ != transport) return;
                if (error) {
                    if (transport->facts.refusedIdentity) {
                        connection->logAboutPeer("unknown identity",
                                                 "Peer transport: " + connection->endpointDescription_ +
                                                     " offered a key identity this computer does not know; closing "
                                                     "the connection.");
                    }
                    connection->teardown();
                    return;
                }
                {
                    // These fields are written on the networking thread and read by accessors on
                    // other threads.
                    std::lock_guard lock(connection->sharedMutex_);
                    connection->keyIdentity_ = transport->facts.identity;
                    connection->keyRole_ = transport->facts.role;
                    connection->cipherSuite_ =
                        TransportTls::negotiatedCipher(transport->ws.next_layer().native_handle());
                }
                // The cap lies one read piece above the message limit. A read adds at most one
                // such piece, so a message that grows too long meets the size check in
                // receiveNextMessage() before it can pass this cap.
                transport->ws.read_message_max(connection->limits_.maxMessageBytes + kResourceChunkSize + 1);
                transport->ws.async_accept([weak, transport](const beast::error_code& acceptError) {
                    auto accepted = weak.lock();
                    if (!accepted || accepted->transport_ != transport) return;
                    if (acceptError) {
                        accepted->teardown();
                        return;
                    }
                    accepted->transportReady(transport);
                });
            });
    });
}

// Makes the transport the current one and starts the deadline; the caller starts the network
// operations afterwards. The facts are attached here because the handshake handlers read the
// peer's identity from them.
void QVConnection::begin(std::shared_ptr<Transport> transport) {
    transport_ = transport;
    isReady_ = false;
    helloReceived_ = false;
    TransportTls::attach(transport->ws.next_layer().native_handle(), &transport->facts);
    // Each message goes out as a single frame instead of being split by the WebSocket layer.
    transport->ws.auto_fragment(false);
    // The WebSocket layer's own closing handshakes (after a protocol error) wait
    // no longer than a hello may.
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout =
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(limits_.helloDeadline);
    // A connected session may stay silent for as long as it likes; a vanished peer is found by the
    // TCP keep-alive, not by WebSocket pings.
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    transport->ws.set_option(timeouts);
    emitState(QVSessionState::connecting);
    // One deadline covers everything up to the connected state: resolving, connecting, TLS, the
    // WebSocket upgrade and the peer's hello.
    transport->deadline.expires_after(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(limits_.helloDeadline));
    std::weak_ptr<QVConnection> weak = weak_from_this();
    transport->deadline.async_wait([weak, transport](const beast::error_code& error) {
        auto self = weak.lock();
        // Cancelling the timer normally shows up as an error. If it had expired just before, its
        // handler is already queued without one, and the state check then keeps it from ending a
        // session that has just connected.
        if (error || !self || self->transport_ != transport || self->state_ == QVSessionState::connected) return;
        self->breach("did not complete its hello in time");
    });
}

// Resolves the host, connects, and performs the TLS and WebSocket handshakes, each step starting
// from the handler of the one before. A failure at any step tears the session down.
void QVConnection::dial(std::shared_ptr<Transport> transport) {
    // The handler holds the resolver as well, because destroying it would cancel the lookup.
    auto resolver = std::make_shared<tcp::resolver>(NetworkQueue::shared().context());
    std::weak_ptr<QVConnection> weak = weak_from_this();
    const Endpoint endpoint = *outboundEndpoint_;
    resolver->async_resolve(endpoint.host, std::to_string(endpoint.port), [weak, transport, resolver, endpoint](
                                                                              const beast::error_code& resolveError,
                                                                              const tcp::resolver::results_type& found) {
        auto self = weak.lock();
        if (!self || self->transport_ != transport) return;
        if (resolveError) {
            self->teardown();
            return;
        }
        // Tries the resolved addresses in turn until one accepts, so connectError means that none
        // did.
        asio::async_connect(beast::get_lowest_layer(transport->ws), found, [weak, transport, endpoint](
                                                                               const beast::error_code& connectError,
                                                                               const tcp::endpoint&) {
            auto connecting = weak.lock();
            if (!connecting || connecting->transport_ != transport) return;
            if (connectError) {
                connecting->teardown();
                return;
            }
            // Set after connecting, because async_connect may close and reopen the socket between
            // addresses, which would discard options set earlier.
            applyKeepAlive(beast::get_lowest_layer(transport->ws));
            transport->ws.next_layer().async_handshake(
                asio::ssl::stream_base::client, [weak, transport, endpoint](const beast::error_code& tlsError) {
                    auto securing = weak.lock();
                    if (!securing || securing->transport_ != transport) return;
                    if (tlsError) {
                        securing->teardown();
                        return;
                    }
                    {
                        std::lock_guard lock(securing->sharedMutex_);
                        securing->keyIdentity_ = transport->facts.identity;
                        securing->cipherSuite_ =
                            TransportTls::negotiatedCipher(transport->ws.next_layer().native_handle());
                    }
                    transport->ws.read_message_max(securing->limits_.maxMessageBytes + kResourceChunkSize + 1);
                    transport->ws.async_handshake(endpoint.host, "/", [weak, transport](const beast::error_code& wsError) {
                        auto upgrading = weak.lock();
                        if (!upgrading || upgrading->transport_ != transport) return;
                        if (wsError) {
                            upgrading->teardown();
                            return;
                        }
                        upgrading->transportReady(transport);
                    });
                });
        });
    });
}

void QVConnection::transportReady(const std::shared_ptr<Transport>& transport) {
    // Has to be set before sendHello(), since writeNext() sends nothing while open is false.
    // Messages queued during the handshakes can go out from here on as well.
    transport->open = true;
    isReady_ = true;
    sendHello();
    maybeEmitConnected();
    writeNext(transport);
    receiveNextMessage(transport);
}

// state_ changes at once, while the delegate hears of it later on the main queue. Code on the
// networking thread must therefore go by state_.
void QVConnection::emitState(QVSessionState state) {
    state_ = state;
    postToDelegate([state](QVConnectionDelegate& delegate, QVConnection& connection) {
        delegate.connectionDidChange(connection, state);
    });
}

// Ends the session and can be called repeatedly: once the state is notConnected, further calls
// return at once and the delegate is not told again.
void QVConnection::teardown() {
    if (state_ == QVSessionState::notConnected) return;
    isReady_ = false;
    if (transport_) {
        // Handlers of the operations aborted here run later. They find transport_ empty or
        // replaced and leave the connection alone.
        transport_->close();
        transport_.reset();
    }
    slot_.reset();
    admission_.handshakeTicket.reset();
    // Done after transport_ is cleared, so that nothing more is queued on the closed transport,
    // and before the state change, so that the transfer completions are posted ahead of it.
    failAllTransfers(lostConnection());
    emitState(QVSessionState::notConnected);
}

// Logs before tearing down, because logAboutPeer() chooses between the throttled and the direct
// log by a state that teardown() changes. Callers must return afterwards, as the transport is
// gone.
void QVConnection::breach(const std::string& rule) {
    logAboutPeer(rule, "Peer transport: " + endpointDescription_ + " " + rule + "; closing the connection.");
    teardown();
}

void QVConnection::logAboutPeer(const std::string& kind, const std::string& line) {
    // Before its session a peer has shown nothing but a TCP connection, and
    // may open them by the thousand: its lines are throttled.
    if (admission_.log && state_ != QVSessionState::connected) {
        // The kind is passed separately from the line, which also names the endpoint, so the same
        // breach by different peers shares one kind.
        admission_.log->log(kind, line);
    } else {
        systemLog(line);
    }
}

void QVConnection::disconnect() {
    NetworkQueue::shared().post([self = shared_from_this()] {
        // A socket that start() has not yet taken lies outside the transport, where teardown()
        // does not reach it. It is closed here, and its slot and ticket are given back.
        if (self->pendingInbound_) {
            beast::error_code ignored;
            self->pendingInbound_->close(ignored);
            self->pendingInbound_.reset();
            self->slot_.reset();
            self->admission_.handshakeTicket.reset();
        }
        self->teardown();
    });
}

void QVConnection::sendHello() {
    Control hello;
    hello.kind = Control::Kind::hello;
    hello.peer = localPeer_;
    sendControl(hello);
}

// Called both when the transport is ready and when a hello arrives; whichever comes second
// completes the session. The state check keeps a repeated hello from reporting connected again or
// taking another slot.
void QVConnection::maybeEmitConnected() {
    if (!isReady_ || !helloReceived_ || state_ == QVSessionState::connected) return;
    if (admission_.takeSessionSlot) {
        // Only now, with the key proven and the hello through, does the peer
        // take one of the listener's few session slots.
        slot_ = admission_.takeSessionSlot();
        // No slot was free: the connection is closed without ever having been reported as
        // connected.
        if (!slot_) {
            teardown();
            return;
        }
        // The ticket stands for a handshake in progress and is given up only once the session slot
        // is held.
        admission_.handshakeTicket.reset();
    }
    if (transport_) transport_->deadline.cancel();
    emitState(QVSessionState::connected);
}

// Sending ---------------------------------------------------------------------

void QVConnection::send(Bytes message) {
    // Application data travels under tag 0. There is no completion, so a message sent without a
    // transport is dropped without notice; the session state is what tells the caller.
    NetworkQueue::shared().post([self = shared_from_this(), message = std::move(message)] {
        self->sendBinary(0, message.data(), message.size(), nullptr);
    });
}

// Sent as a text message, which is how the receiver tells control data from the tagged binary
// messages.
void QVConnection::sendControl(const Control& control, Completion completion) {
    const std::string text = control.encoded();
    sendRaw(Bytes(text.begin(), text.end()), true, std::move(completion));
}

// Puts the tag in front of a copy of the payload: tag 0 with the bytes 7 8 9 becomes the four
// bytes 0 7 8 9.
void QVConnection::sendBinary(std::uint8_t tag, const std::uint8_t* payload, std::size_t length, Completion completion) {
    Bytes bytes;
    bytes.reserve(length + 1);
    bytes.push_back(tag);
    bytes.insert(bytes.end(), payload, payload + length);
    sendRaw(std::move(bytes), false, std::move(completion));
}

// Must run on the networking thread, since the queue has no lock. Without a transport the
// completion is called before this returns, so callers must be ready for that.
void QVConnection::sendRaw(Bytes bytes, bool text, Completion completion) {
    if (!transport_) {
        // Nothing can be sent; a transfer waiting on this must not take it for
        // delivered.
        if (completion) completion(lostConnection());
        return;
    }
    // Before the handshakes are done the message just waits here, and transportReady() starts the
    // queue.
    transport_->outgoing.push_back({std::move(bytes), text, std::move(completion)});
    writeNext(transport_);
}

// Writes the front message and calls itself from the handler until the queue is empty. It may be
// called at any time on the networking thread; if a write is running or the stream is not open
// yet, it does nothing.
void QVConnection::writeNext(const std::shared_ptr<Transport>& transport) {
    if (!transport->open || transport->writing || transport->outgoing.empty()) return;
    transport->writing = true;
    auto& next = transport->outgoing.front();
    // Text or binary is a setting of the stream that applies to the next message, so it is set
    // anew for each one.
    transport->ws.text(next.text);
    std::weak_ptr<QVConnection> weak = weak_from_this();
    transport->ws.async_write(asio::buffer(next.bytes), [weak, transport](const beast::error_code& error, std::size_t) {
        // The entry is taken off the queue and writing is cleared before the completion runs,
        // because the completion may queue another message and start its write at once.
        Transport::Outgoing done = std::move(transport->outgoing.front());
        transport->outgoing.pop_front();
        transport->writing = false;
        auto self = weak.lock();
        // Runs even when the connection object is gone, so a completion must not assume that it
        // still exists.
        if (done.completion) {
            if (error) {
                done.completion(lostConnection());
            } else {
                done.completion(std::nullopt);
            }
        }
        if (!self || self->transport_ != transport) return;
        if (error) {
            self->teardown();
            return;
        }
        // Returns at once if the completion above has already started the next write.
        self->writeNext(transport);
    });
}

// Receiving -------------------------------------------------------------------

void QVConnection::receiveNextMessage(const std::shared_ptr<Transport>& transport) {
    // Read piece by piece so that a message is measured as it arrives: a peer
    // that announces or sends too much is cut off here, without the closing
    // handshake the WebSocket layer would otherwise wait on.
    std::weak_ptr<QVConnection> weak = weak_from_this();
    // Each read takes at most one file chunk with its tag byte, so the buffer can pass the limit
    // by no more than that before the check below.
    transport->ws.async_read_some(transport->buffer, kResourceChunkSize + 1, [weak, transport](
                                                                              const beast::error_code& error,
                                                                              std::size_t) {
        auto self = weak.lock();
        if (!self || self->transport_ != transport) return;
        if (error) {
            self->teardown();
            return;
        }
        // Control messages obey the smaller of the two limits. For binary messages the tag byte
        // counts towards the limit.
        const std::size_t limit = transport->ws.got_text() ? std::min(self->limits_.maxControlBytes,
                                                                      self->limits_.maxMessageBytes)
                                                           : self->limits_.maxMessageBytes;
        if (transport->buffer.size() > limit) {
            self->breach(std::string("sent a ") + (transport->ws.got_text() ? "control message" : "message") +
                         " longer than " + std::to_string(limit) + " bytes");
            return;
        }
        if (transport->ws.is_message_done()) {
            const bool text = transport->ws.got_text();
            const auto data = transport->buffer.cdata();
            const auto* begin = static_cast<const std::uint8_t*>(data.data());
            // The message is copied out so that the buffer can be emptied for the next one before
            // the handlers run.
            Bytes message(begin, begin + data.size());
            transport->buffer.consume(transport->buffer.size());
            self->handleMessage(transport, text, std::move(message));
        }
        // Handling the message may have ended the session, in which case no further read is
        // started.
        if (self->transport_ == transport) self->receiveNextMessage(transport);
    });
}

void QVConnection::handleMessage(const std::shared_ptr<Transport>&, bool text, Bytes message) {
    if (text) {
        handleControl(message);
    } else {
        handleBinary(std::move(message));
    }
}

// Decodes and checks the whole message before acting on it. Text that is not a JSON object, or has
// an unknown kind, is dropped without ending the session.
void QVConnection::handleControl(const Bytes& message) {
    Json json;
    try {
        json = parseJson(std::string_view(reinterpret_cast<const char*>(message.data()), message.size()), 8);
    } catch (const Json::exception&) {
        return;
    }
    if (!json.is_object()) return;
    const auto kindValue = json.find("kind");
    if (kindValue == json.end() || !kindValue->is_string()) return;
    Control control;
    const auto& kind = kindValue->get_ref<const std::string&>();
    if (kind == "hello") {
        control.kind = Control::Kind::hello;
    } else if (kind == "resourceBegin") {
        control.kind = Control::Kind::resourceBegin;
    } else if (kind == "resourceEnd") {
        control.kind = Control::Kind::resourceEnd;
    } else {
        return;
    }
    // A present key of the wrong type makes the message undecodable (dropped);
    // a value beyond its bound is a breach.
    auto text = [&](const char* key, std::optional<std::string>& into) -> bool {
        // An absent key and a null both count as "not given" and leave the target empty; false is
        // returned only for a value of another type.
        const auto value = json.find(key);
        if (value == json.end() || value->is_null()) return true;
        if (!value->is_string()) return false;
        into = value->get<std::string>();
        return true;
    };
    if (const auto peer = json.find("peer"); peer != json.end() && !peer->is_null()) {
        if (!peer->is_object()) return;
        const auto uuid = peer->find("uuid");
        const auto name = peer->find("displayName");
        if (uuid == peer->end() || name == peer->end() || !uuid->is_string() || !name->is_string()) return;
        control.peer = QVPeerID(uuid->get<std::string>(), name->get<std::string>());
        // Lengths are counted in bytes, not characters, and a field exactly at the limit passes.
        if (control.peer->uuid.size() > limits_.maxPeerFieldBytes ||
            control.peer->displayName.size() > limits_.maxPeerFieldBytes) {
            breach("sent a peer identity longer than " + std::to_string(limits_.maxPeerFieldBytes) + " bytes");
            return;
        }
    }
    if (!text("name", control.name) || !text("errorMessage", control.errorMessage)) {
        return;
    }
    if ((control.name && control.name->size() > limits_.maxResourceNameBytes) ||
        (control.errorMessage && control.errorMessage->size() > limits_.maxResourceNameBytes)) {
        breach("sent a resource name or message longer than " + std::to_string(limits_.maxResourceNameBytes) +
               " bytes");
        return;
    }
    if (const auto size = json.find("size"); size != json.end() && !size->is_null()) {
        // Accepts whole numbers only; a value written as 5.0 makes the message undecodable.
        if (!size->is_number_integer()) return;
        // A value above 9223372036854775807 would turn negative in the signed conversion, so it is
        // dropped first. Negative numbers pass here and are refused by beginIncomingResource().
        if (size->is_number_unsigned() &&
            size->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
            return;
        }
        control.size = size->get<std::int64_t>();
    }

    switch (control.kind) {
        case Control::Kind::hello:
            if (!control.peer) return;
            {
                std::lock_guard lock(sharedMutex_);
                // Stored before the connected state is reported, so the delegate can ask for the
                // peer in that call. A later hello replaces the identity without another state
                // change.
                remotePeer_ = control.peer;
            }
            helloReceived_ = true;
            maybeEmitConnected();
            return;
        case Control::Kind::resourceBegin:
            // A limit of zero turns receiving files off, and the announcement alone ends the
            // session.
            if (limits_.maxIncomingResourceBytes <= 0) {
                breach("sent a file, which this side does not accept");
                return;
            }
            beginIncomingResource(control.name.value_or("download"), control.size);
            return;
        case Control::Kind::resourceEnd:
            // The name in the message is not compared, since only one resource can be open at a
            // time.
            finishIncomingResource(control.errorMessage);
            return;
    }
}

// The first byte decides: tag 1 is a file chunk, and any other value is delivered as an
// application message without its tag.
void QVConnection::handleBinary(Bytes message) {
    if (message.empty()) return;
    if (message[0] == 1) {
        appendIncomingResourceChunk(message.data() + 1, message.size() - 1);
        return;
    }
    // Counts messages queued for the main thread but not yet taken up. With a limit of 2, a third
    // one arriving while two wait is a breach. Only the networking thread adds to the count, so it
    // cannot grow between this check and the increment.
    if (pendingDeliveries_->load() >= limits_.maxPendingDeliveries) {
        breach("sent more than " + std::to_string(limits_.maxPendingDeliveries) +
               " messages faster than they could be handled");
        return;
    }
    pendingDeliveries_->fetch_add(1);
    Bytes payload(message.begin() + 1, message.end());
    DispatchQueue::main().async([self = shared_from_this(), payload = std::move(payload)] {
        // Taken off before the delegate is called, so a message being handled no longer counts as
        // waiting.
        self->pendingDeliveries_->fetch_sub(1);
        std::shared_ptr<QVConnectionDelegate> delegate;
        {
            std::lock_guard lock(self->sharedMutex_);
            delegate = self->delegate_.lock();
        }
        if (delegate) delegate->connectionDidReceive(*self, payload);
    });
}

// File transfer: sending --------------------------------------------------------

std::shared_ptr<TransferProgress> QVConnection::sendResource(const std::string& path, const std::string& name,
                                                             Completion completion) {
    // Not blocking on open: a FIFO would otherwise wait here for a writer.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    // Failures found here call the completion before the method returns, on the caller's thread,
    // and yield no progress object. Later results arrive on the main queue.
    if (!file.isOpen()) {
        if (completion) completion(posixError(errno));
        return nullptr;
    }
    struct stat status {};
    // Checks the opened descriptor, not the path, so the file examined is the one that will be
    // read even if the path changes meanwhile.
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        if (completion) completion(transferError(kReadFailureCode, "Only regular files can be sent."));
        return nullptr;
    }
    // Non-blocking mode was wanted for the open alone; the reads that follow use ordinary blocking
    // mode.
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags >= 0) ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
    auto transfer = std::make_shared<OutgoingTransfer>();
    transfer->file = std::move(file);
    transfer->name = name;
    // The size at this moment is what gets announced, and sendNextResourceChunk() holds to it
    // whatever happens to the file later.
    transfer->size = status.st_size;
    transfer->progress = std::make_shared<TransferProgress>(status.st_size);
    transfer->completion = std::move(completion);
    // Copied before the post, after which the transfer is the networking thread's to use.
    auto progress = transfer->progress;
    NetworkQueue::shared().post([self = shared_from_this(), transfer] {
        self->transfers_.push_back(transfer);
        self->startNextTransfer();
    });
    return progress;
}

// Only marks the transfers; each notices when its next chunk is due. One that has not begun still
// sends its resourceBegin, followed directly by a resourceEnd with the cancel text. One whose
// final resourceEnd is already queued completes normally.
void QVConnection::cancelOutgoingResources() {
    NetworkQueue::shared().post([self = shared_from_this()] {
        for (const auto& transfer : self->transfers_) transfer->progress->cancel();
    });
}

// Sends one file at a time, because chunks do not say which file they belong to. The front of
// transfers_ is the running one while transferRunning_ is true.
void QVConnection::startNextTransfer() {
    if (transferRunning_ || transfers_.empty()) return;
    if (!transport_) {
        failAllTransfers(lostConnection());
        return;
    }
    transferRunning_ = true;
    auto transfer = transfers_.front();
    Control begin;
    begin.kind = Control::Kind::resourceBegin;
    begin.name = transfer->name;
    begin.size = transfer->size;
    // Queued ahead of the first chunk; the outgoing queue keeps that order on the wire.
    sendControl(begin);
    sendNextResourceChunk(transfer);
}

// Sends one chunk and is called again when its write has completed, so at most one chunk per
// connection is in memory and other messages can go in between. With 10 bytes to send and a chunk
// size of 4, the rounds carry 4, 4 and 2 bytes; the next finds nothing wanted and sends
// resourceEnd.
void QVConnection::sendNextResourceChunk(const std::shared_ptr<OutgoingTransfer>& transfer) {
    // A teardown may have finished the transfer while its last chunk was still being written.
    if (transfer->finished) return;
    Control end;
    end.kind = Control::Kind::resourceEnd;
    end.name = transfer->name;
    if (transfer->progress->isCancelled()) {
        end.errorMessage = kUserCanceledText;
        // The end message must be queued before finishTransfer(), which may start the next file
        // and queue its resourceBegin.
        sendControl(end);
        finishTransfer(transfer, transferError(kCanceledCode, kUserCanceledText));
        return;
    }
    std::weak_ptr<QVConnection> weak = weak_from_this();
    // Exactly the size announced goes out: a file that grew meanwhile is cut
    // there, and one that shrank fails rather than end short as if complete.
    const auto wanted = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(kResourceChunkSize), transfer->size - transfer->sent));
    Bytes chunk(1 + wanted);
    chunk[0] = 1;
    ssize_t count = 0;
    // With nothing left to send the read is skipped and count stays 0. That separates a complete
    // file, or an empty one, from a read that hits the end too early.
    if (wanted > 0) {
        do {
            count = ::read(transfer->file.get(), chunk.data() + 1, wanted);
        } while (count < 0 && errno == EINTR);
    }
    if (count < 0 || (count == 0 && wanted > 0)) {
        const std::string why = count < 0 ? std::strerror(errno) : "It became shorter while it was sent.";
        // The other side must not keep a truncated file as complete.
        end.errorMessage = kReadFailureText;
        sendControl(end);
        finishTransfer(transfer, transferError(kReadFailureCode, std::string(kReadFailureText) + " " + why));
        return;
    }
    if (count == 0) {
        // Success is reported once the final message has been written locally; the peer does not
        // confirm that it stored the file.
        sendControl(end, [weak, transfer](const std::optional<TransportError>& error) {
            if (auto self = weak.lock()) self->finishTransfer(transfer, error);
        });
        return;
    }
    // A read may return less than asked for. The chunk is cut to what came, and the next round
    // asks for the rest, since sent grows by the same count.
    chunk.resize(1 + static_cast<std::size_t>(count));
    sendRaw(std::move(chunk), false, [weak, transfer, count](const std::optional<TransportError>& error) {
        auto self = weak.lock();
        if (!self) return;
        if (error) {
            self->finishTransfer(transfer, error);
            return;
        }
        transfer->sent += count;
        transfer->progress->addCompleted(count);
        self->sendNextResourceChunk(transfer);
    });
}

// Ends a transfer once, whatever the cause, and starts the next. Further calls for the same
// transfer return at once.
void QVConnection::finishTransfer(const std::shared_ptr<OutgoingTransfer>& transfer,
                                  std::optional<TransportError> error) {
    if (transfer->finished) return;
    transfer->finished = true;
    transfer->file.reset();
    if (auto completion = std::move(transfer->completion)) {
        DispatchQueue::main().async([completion = std::move(completion), error = std::move(error)] { completion(error); });
    }
    for (auto it = transfers_.begin(); it != transfers_.end(); ++it) {
        if (*it != transfer) continue;
        // Only the front transfer can be running, so the flag is cleared only when that one is
        // removed.
        if (it == transfers_.begin()) transferRunning_ = false;
        transfers_.erase(it);
        break;
    }
    startNextTransfer();
}

void QVConnection::failAllTransfers(const TransportError& error) {
    // The list is emptied first because finishTransfer() starts the next waiting transfer; with
    // the list still in place, it would begin files that are about to be failed.
    auto waiting = std::move(transfers_);
    transfers_.clear();
    transferRunning_ = false;
    for (const auto& transfer : waiting) finishTransfer(transfer, error);
}

// File transfer: receiving ------------------------------------------------------

void QVConnection::beginIncomingResource(std::string name, std::optional<std::int64_t> size) {
    incomingResource_.reset();
    // An announcement without a size is allowed; appendIncomingResourceChunk() then applies the
    // overall limit as the bytes arrive.
    if (size && (*size < 0 || *size > limits_.maxIncomingResourceBytes)) {
        breach("announced a file of " + std::to_string(*size) + " bytes, beyond what this side accepts");
        return;
    }
    std::filesystem::path base = limits_.incomingResourceFolder;
    if (base.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    }
    // Each file gets a folder of its own, so two files of the same name do not collide and the
    // name can be kept.
    const auto folder = base / UUID().uuidString();
    std::error_code error;
    std::filesystem::create_directories(base, error);
    // mkdir fails on a path that already exists, so an existing folder is not reused, and a
    // missing base that could not be created shows up here too. With no resource set, the chunks
    // and the end message that follow are ignored.
    if (::mkdir(folder.c_str(), 0700) != 0) return;
    const auto path = folder / incomingFileName(name);
    // O_EXCL and O_NOFOLLOW make the open fail if anything, even a link, already has this name.
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!file.isOpen()) return;
    auto resource = std::make_unique<IncomingResource>();
    // The delegate sees the name as announced, while the path uses the cleaned one from
    // incomingFileName().
    resource->name = name;
    resource->path = path.string();
    resource->file = std::move(file);
    resource->size = size;
    // A total of 0 is used when the sender gave no size.
    resource->progress = std::make_shared<TransferProgress>(size.value_or(0));
    auto progress = resource->progress;
    incomingResource_ = std::move(resource);
    postToDelegate([name, progress](QVConnectionDelegate& delegate, QVConnection& connection) {
        delegate.connectionDidStartReceivingResource(connection, name, progress);
    });
}

void QVConnection::appendIncomingResourceChunk(const std::uint8_t* bytes, std::size_t length) {
    if (!incomingResource_) return;
    IncomingResource& resource = *incomingResource_;
    const auto after = resource.written + static_cast<std::int64_t>(length);
    // Checked before anything is written: with 10 bytes announced and 8 received, a chunk of 4
    // would make 12 and ends the session.
    if (after > limits_.maxIncomingResourceBytes || (resource.size && after > *resource.size)) {
        breach("sent more file bytes than were announced");
        return;
    }
    // Counted before the disk write, so the limits still hold for a peer that goes on sending
    // after a local write has failed.
    resource.written = after;
    if (resource.writeFailed) return;
    std::size_t done = 0;
    while (done < length) {
        const ssize_t count = ::write(resource.file.get(), bytes + done, length - done);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            // A full disk, for example, does not end the session: the remaining chunks are
            // discarded and finishIncomingResource() reports the failure.
            resource.writeFailed = true;
            return;
        }
        done += static_cast<std::size_t>(count);
    }
    resource.progress->addCompleted(static_cast<std::int64_t>(length));
}

void QVConnection::finishIncomingResource(std::optional<std::string> errorMessage) {
    if (!incomingResource_) return;
    auto resource = std::move(incomingResource_);
    // The file is released before the delegate learns its path.
    resource->file.reset();
    std::optional<TransportError> error;
    // The first matching cause wins, so the sender's own message takes precedence over a local
    // write failure, and that over a wrong length. With 10 bytes announced and 8 received, the
    // last case applies.
    if (errorMessage) {
        error = transferError(kRemoteFailureCode, *errorMessage);
    } else if (resource->writeFailed) {
        error = transferError(kRemoteFailureCode, "The file could not be written.");
    } else if (resource->size && resource->written != *resource->size) {
        error = transferError(kRemoteFailureCode, "The file arrived incomplete.");
    }
    std::optional<std::string> path;
    // The delegate gets either a path or an error, never both.
    if (!error) path = resource->path;
    postToDelegate([name = resource->name, path, error](QVConnectionDelegate& delegate, QVConnection& connection) {
        delegate.connectionDidFinishReceivingResource(connection, name, path, error);
    });
}

}  // namespace platform::net
