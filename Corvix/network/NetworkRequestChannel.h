#pragma once
// One request channel of the remote-search protocol over one transport
// connection: every message is one JSON object behind the tag byte 0. A
// request is routed by its "ROUTE" through routeMaps() to its handler, whose
// reply goes back on the same connection; replies to this side's own requests
// are matched by "REPLYING_TO_ID". Unreadable messages and unknown routes get
// no reply at all.
//
// Main thread, except LaterReply::send, which any thread may call. Channels are
// equal only to themselves (compare the pointers), so two connections from the
// same device are two keys.

#include "Corvix/core/Error.h"
#include "Corvix/network/SearchManagerForNetworksCommon.h"
#include "platform/net/QVConnection.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace corvix {

using platform::net::QVPeerID;
using platform::net::QVSessionState;

class NetworkRequestChannelDelegate {
public:
    virtual ~NetworkRequestChannelDelegate() = default;
    virtual void stateChanged(QVSessionState state) = 0;
    virtual void fileDownloadProgress(const std::shared_ptr<platform::net::TransferProgress>& progress) = 0;
    // After a received resource ended, and after a file sent with sendFile()
    // was sent or failed (then `path` is the file sent).
    virtual void fileDownloadComplete(const std::optional<Error>& error, const std::optional<std::string>& path) = 0;
};

class NetworkRequestChannel : public platform::net::QVConnectionDelegate,
                              public std::enable_shared_from_this<NetworkRequestChannel> {
public:
    // The reply to one request that its handler gives later (from a worker, or
    // after a search). Holds the channel until it is gone. Only the first reply
    // of a request is sent; when the handler promised one and every copy of
    // this is gone without it, the peer gets "Internal error." (9003) instead of
    // waiting for ever.
    class LaterReply {
    public:
        // Sends `reply` (the whole reply object) unless a reply went already.
        // Answers whether it was sent. Any thread.
        bool send(const platform::Data& reply) const;
        const std::string& requestID() const;

    private:
        friend class NetworkRequestChannel;
        struct State;
        std::shared_ptr<State> state_;
    };

    // A route's handler: (channel, the whole request bytes, the request's
    // "ID", the later reply). Returns the reply bytes, or none to answer later
    // through `later`. Errors are replies (an error code), never failures.
    using RouteHandler = std::function<std::optional<platform::Data>(
        NetworkRequestChannel& channel, const platform::Data& request, const std::string& requestID,
        const LaterReply& later)>;
    using RouteMap = std::unordered_map<std::string, RouteHandler>;

    // The route table; empty until the server installs its routes. Main thread.
    static RouteMap& routeMaps();
    // The routes a channel opened with the pairing key may use; any other
    // request on such a channel is answered "Invalid authorisation key."
    // (9002) and reaches no handler. A handler of the other routes that
    // authorises a device checks it against keyIdentity(). Main thread.
    static std::unordered_set<std::string>& pairingRoutes();

    // How a reply's error reaches the user; by default through GuruMeditation.
    // Tests replace it.
    using ErrorAlert = std::function<void(const std::string& title, const Error& error)>;
    static void setErrorAlert(ErrorAlert alert);

    // A channel over an accepted connection; starts it.
    static std::shared_ptr<NetworkRequestChannel> accepted(std::shared_ptr<platform::net::QVConnection> connection);
    // The dialling role: a channel to a peer found on the network; connect() starts it.
    static std::shared_ptr<NetworkRequestChannel> discovered(QVPeerID peer,
                                                             std::shared_ptr<platform::net::QVConnection> connection);
    ~NetworkRequestChannel() override;

    void connect();
    void disconnect();

    // Sends a request of `route` with the further keys of `body` (an object)
    // and a fresh "ID"; `handler` gets the whole reply, or the error of an
    // error code. Returns the ID.
    using ReplyHandler = std::function<void(const std::optional<platform::Data>& reply, const std::optional<Error>& error)>;
    std::string send(const std::string& route, const std::string& bodyJSON, ReplyHandler handler);

    // Sends a file to the peer as a resource named by its last path component;
    // transfers run one at a time in the order asked. The delegate hears
    // fileDownloadComplete when it has been sent or has failed.
    void sendFile(const std::string& path);
    // The same under the given name; false (and nothing sent) when the file
    // cannot be opened.
    bool sendFile(const std::string& path, const std::string& name);
    // Ends every file transfer of this channel with "User Canceled.".
    void cancelFileTransfers();

    QVSessionState sessionState() const { return sessionState_; }
    const QVPeerID& remotePeer() const { return remotePeer_; }
    std::string name() const { return remotePeer_.displayName; }
    // The identity whose key opened the connection, and its kind.
    std::string keyIdentity() const { return session_->keyIdentity(); }
    platform::net::KeyRole keyRole() const { return session_->keyRole(); }
    const std::shared_ptr<platform::net::QVConnection>& session() const { return session_; }

    std::shared_ptr<NetworkRequestChannelDelegate> delegate;

    // QVConnectionDelegate, called on the main thread.
    void connectionDidChange(platform::net::QVConnection& connection, QVSessionState state) override;
    void connectionDidReceive(platform::net::QVConnection& connection, const platform::Data& message) override;
    void connectionDidStartReceivingResource(platform::net::QVConnection& connection, const std::string& name,
                                             const std::shared_ptr<platform::net::TransferProgress>& progress) override;
    void connectionDidFinishReceivingResource(platform::net::QVConnection& connection, const std::string& name,
                                              const std::optional<std::string>& path,
                                              const std::optional<platform::net::TransportError>& error) override;

private:
    struct InFlightRequests {
        std::string ID;
        ReplyHandler handler;
    };

    NetworkRequestChannel(QVPeerID peer, std::shared_ptr<platform::net::QVConnection> connection);
    void handleReply(const NetworkRequestResponseHeader& header, const platform::Data& message);
    void sendReply(const platform::Data& reply);

    std::vector<InFlightRequests> currentRequests_;
    QVSessionState sessionState_ = QVSessionState::notConnected;
    const QVPeerID remotePeer_;
    const std::shared_ptr<platform::net::QVConnection> session_;
    std::vector<std::shared_ptr<platform::net::TransferProgress>> transfers_;
    std::uint64_t nextRequestNumber_ = 1;
};

}  // namespace corvix
