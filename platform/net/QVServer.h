#pragma once
// The listening end of the peer transport: accepts TCP connections on a port
// the system picks, advertises them, and hands each one, wrapped in a
// QVConnection that is not yet started, to its delegate on the main thread.
// At most `maxConnections` sessions are held at once; further connections are
// closed at once with one log line.

#include "platform/net/QVConnection.h"
#include "platform/net/ServiceAdvertiser.h"

#include <atomic>
#include <memory>
#include <string>

namespace platform::net {

class QVServer;

// Both calls are made on the main thread.
class QVServerDelegate {
public:
    virtual ~QVServerDelegate() = default;
    virtual void serverDidAccept(QVServer& server, const std::shared_ptr<QVConnection>& connection) = 0;
    virtual void serverDidNotStartListening(QVServer& server, const TransportError& error) = 0;
};

struct ServerOptions {
    std::string bindAddress = "0.0.0.0";
    std::uint16_t port = 0;  // 0: any
    std::size_t maxConnections = 32;
    TransportLimits limits;
};

class QVServer : public std::enable_shared_from_this<QVServer> {
public:
    static constexpr const char* kServiceType = "_quorvel._tcp";

    // `advertiser` may be null (nothing is published).
    static std::shared_ptr<QVServer> make(QVPeerID peer, std::string serviceType, std::shared_ptr<const PskKeys> keys,
                                          ServerOptions options = {},
                                          std::shared_ptr<ServiceAdvertiser> advertiser = nullptr);
    ~QVServer();

    void setDelegate(std::weak_ptr<QVServerDelegate> delegate);

    // Starts (or restarts) listening and advertising: a listener already running
    // is closed first. A failure reaches the delegate. Main thread.
    void startListening();
    // Closes the listener and withdraws the advertisement; accepted connections
    // go on. Harmless without a listener. Main thread.
    void stopListening();

    // The port listened on; 0 when not listening.
    std::uint16_t port() const { return port_.load(); }
    // Sessions accepted and not yet ended.
    std::size_t activeConnections() const { return slots_->load(); }
    const QVPeerID& localPeer() const { return localPeer_; }
    const std::string& serviceType() const { return serviceType_; }

private:
    struct Listener;
    QVServer(QVPeerID peer, std::string serviceType, std::shared_ptr<const PskKeys> keys, ServerOptions options,
             std::shared_ptr<ServiceAdvertiser> advertiser);
    void acceptNext(const std::shared_ptr<Listener>& listener);
    void reportFailure(const TransportError& error);

    const QVPeerID localPeer_;
    const std::string serviceType_;
    const ServerOptions options_;
    std::shared_ptr<TransportTls> tls_;
    std::shared_ptr<ServiceAdvertiser> advertiser_;
    std::weak_ptr<QVServerDelegate> delegate_;  // main thread
    std::shared_ptr<Listener> listener_;        // main thread
    std::atomic<std::uint16_t> port_{0};
    std::shared_ptr<std::atomic<std::size_t>> slots_;
};

}  // namespace platform::net
