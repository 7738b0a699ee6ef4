#pragma once
// One end of the peer transport: a WebSocket (version 13) over TLS 1.2 with a
// pre-shared key, with a small session layer of its own. Each side sends a
// "hello" naming itself once its transport is up; the session counts as
// connected when both hellos are through. Binary messages carry a one-byte tag:
// 1 is a chunk of the file being transferred, anything else a request-channel
// message (this side always sends 0). Text messages are control messages
// ("hello", "resourceBegin", "resourceEnd").
//
// Threads: start(), send(), sendResource(), cancelOutgoingResources() and
// disconnect() may be called from any thread (the program calls them on the
// main thread); they post their work to the networking thread, where every
// field of the connection lives. Every delegate call is posted to the main
// queue, in order, holding the connection until it has run.
//
// Bad input: every message and field a peer sends is bounded (TransportLimits).
// A breach logs one line naming the peer's address and the rule, never a key
// or the message, then closes the connection.

#include "platform/foundation/SystemLog.h"
#include "platform/net/SecurityParameters.h"
#include "platform/net/TransferProgress.h"

#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::net {

enum class QVSessionState { notConnected, connecting, connected };

// A peer's identity. Equal (and hashed) by `uuid` alone.
struct QVPeerID {
    std::string uuid;
    std::string displayName;

    QVPeerID() = default;
    QVPeerID(std::string uuidText, std::string name) : uuid(std::move(uuidText)), displayName(std::move(name)) {}
    // A fresh random UUID with the given display name.
    static QVPeerID withDisplayName(std::string name);

    bool operator==(const QVPeerID& other) const { return uuid == other.uuid; }

    // The JSON form {"uuid": ..., "displayName": ...}; fromJSONText is none when
    // either key is missing or not text.
    std::string toJSONText() const;
    static std::optional<QVPeerID> fromJSONText(std::string_view text);
};

// A failure told to a completion or a delegate.
struct TransportError {
    std::string domain;
    long code = 0;
    std::string description;
};

inline constexpr const char* kTransferErrorDomain = "QVMultipeer";
inline constexpr const char* kUserCanceledText = "User Canceled.";

class QVConnection;

// Every call is made on the main thread.
class QVConnectionDelegate {
public:
    virtual ~QVConnectionDelegate() = default;
    virtual void connectionDidChange(QVConnection& connection, QVSessionState state) = 0;
    // A channel message arrived (the tag byte removed).
    virtual void connectionDidReceive(QVConnection& connection, const Bytes& message) = 0;
    virtual void connectionDidStartReceivingResource(QVConnection& connection, const std::string& name,
                                                     const std::shared_ptr<TransferProgress>& progress) = 0;
    // `path` is given only when there is no error.
    virtual void connectionDidFinishReceivingResource(QVConnection& connection, const std::string& name,
                                                      const std::optional<std::string>& path,
                                                      const std::optional<TransportError>& error) = 0;
};

// What an accepted connection holds from its listener. Until the peer's hello is
// through it holds a ticket that the listener counts apart from sessions; then
// it takes a session slot, held for as long as the session lasts, or is closed
// when none is free.
struct InboundAdmission {
    std::shared_ptr<void> handshakeTicket;
    std::function<std::shared_ptr<void>()> takeSessionSlot;  // none when every slot is taken
    // Lines about a peer without a session: any peer can cause them at will.
    std::shared_ptr<SystemLogThrottle> log;
};

// Where a dialling connection goes.
struct Endpoint {
    std::string host;  // a numeric address or a host name
    std::uint16_t port = 0;
};

class QVConnection : public std::enable_shared_from_this<QVConnection> {
public:
    using Completion = std::function<void(const std::optional<TransportError>&)>;

    static constexpr std::size_t kResourceChunkSize = 65536;

    // An accepted TCP connection, not yet started, admitted by its listener.
    static std::shared_ptr<QVConnection> accepting(boost::asio::ip::tcp::socket socket, QVPeerID localPeer,
                                                   std::shared_ptr<TransportTls> tls, TransportLimits limits,
                                                   InboundAdmission admission = {});
    // A connection that dials `endpoint` on each start() presenting `key`.
    static std::shared_ptr<QVConnection> dialling(Endpoint endpoint, QVPeerID localPeer, ClientKey key,
                                                  std::shared_ptr<TransportTls> tls, TransportLimits limits);
    ~QVConnection();
    QVConnection(const QVConnection&) = delete;
    QVConnection& operator=(const QVConnection&) = delete;

    void setDelegate(std::weak_ptr<QVConnectionDelegate> delegate);

    // Begins the session; nothing when one is running. An accepted connection
    // starts once only; a dialling one dials again after it has ended.
    void start();
    // Sends one channel message (tag 0).
    void send(Bytes message);
    // Sends a whole regular file as a resource: exactly the size it has when
    // opened, announced in resourceBegin (a file that grows is cut there; one
    // that shrinks ends with an error). Transfers on one connection run
    // one at a time, in the order asked. Returns the transfer's progress (cancel
    // it to stop the transfer), or none when the file cannot be opened, in which
    // case `completion` has been called at once with the error. Otherwise
    // `completion` runs once on the main queue: without an error after the
    // end was handed to the transport, else with the read, send or cancel
    // error, or the loss of the connection.
    std::shared_ptr<TransferProgress> sendResource(const std::string& path, const std::string& name,
                                                   Completion completion);
    // Cancels every outgoing transfer, running or waiting.
    void cancelOutgoingResources();
    // Ends the session; the delegate hears notConnected unless it already had.
    void disconnect();

    QVSessionState state() const { return state_.load(); }
    std::optional<QVPeerID> remotePeer() const;
    const QVPeerID& localPeer() const { return localPeer_; }
    // The peer's address and port ("127.0.0.1:50312"), or the dialled endpoint.
    const std::string& endpointDescription() const { return endpointDescription_; }
    // The identity whose key opened the session and its kind; empty and none
    // until the TLS handshake has passed.
    std::string keyIdentity() const;
    KeyRole keyRole() const;
    // The TLS suite of the session; empty until the handshake has passed.
    std::string cipherSuite() const;

private:
    struct Transport;
    struct OutgoingTransfer;
    struct IncomingResource;
    struct Control;

    QVConnection(QVPeerID localPeer, std::shared_ptr<TransportTls> tls, TransportLimits limits);

    // Networking thread only, below.
    void begin(std::shared_ptr<Transport> transport);
    void dial(std::shared_ptr<Transport> transport);
    void transportReady(const std::shared_ptr<Transport>& transport);
    void emitState(QVSessionState state);
    void teardown();
    void breach(const std::string& rule);
    void logAboutPeer(const std::string& kind, const std::string& line);
    void sendHello();
    void maybeEmitConnected();
    void sendControl(const Control& control, Completion completion = nullptr);
    void sendBinary(std::uint8_t tag, const std::uint8_t* payload, std::size_t length, Completion completion);
    void sendRaw(Bytes bytes, bool text, Completion completion);
    void writeNext(const std::shared_ptr<Transport>& transport);
    void receiveNextMessage(const std::shared_ptr<Transport>& transport);
    void handleMessage(const std::shared_ptr<Transport>& transport, bool text, Bytes message);
    void handleControl(const Bytes& message);
    void handleBinary(Bytes message);
    template <class Call>
    void postToDelegate(Call call);

    // File transfer.
    void startNextTransfer();
    void sendNextResourceChunk(const std::shared_ptr<OutgoingTransfer>& transfer);
    void finishTransfer(const std::shared_ptr<OutgoingTransfer>& transfer, std::optional<TransportError> error);
    void failAllTransfers(const TransportError& error);
    void beginIncomingResource(std::string name, std::optional<std::int64_t> size);
    void appendIncomingResourceChunk(const std::uint8_t* bytes, std::size_t length);
    void finishIncomingResource(std::optional<std::string> errorMessage);

    const QVPeerID localPeer_;
    const std::shared_ptr<TransportTls> tls_;
    const TransportLimits limits_;
    std::string endpointDescription_;
    std::optional<Endpoint> outboundEndpoint_;
    std::optional<ClientKey> clientKey_;

    std::atomic<QVSessionState> state_{QVSessionState::notConnected};
    mutable std::mutex sharedMutex_;  // the fields below that other threads read
    std::weak_ptr<QVConnectionDelegate> delegate_;
    std::optional<QVPeerID> remotePeer_;
    std::string keyIdentity_;
    KeyRole keyRole_ = KeyRole::none;
    std::string cipherSuite_;

    // Networking thread only.
    std::shared_ptr<Transport> transport_;
    std::unique_ptr<boost::asio::ip::tcp::socket> pendingInbound_;
    InboundAdmission admission_;
    std::shared_ptr<void> slot_;
    bool isReady_ = false;
    bool helloReceived_ = false;
    std::unique_ptr<IncomingResource> incomingResource_;
    std::deque<std::shared_ptr<OutgoingTransfer>> transfers_;
    bool transferRunning_ = false;
    std::shared_ptr<std::atomic<std::size_t>> pendingDeliveries_;
};

}  // namespace platform::net
