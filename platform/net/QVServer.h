#pragma once
// The listening end of the peer transport: accepts TCP connections on a port
// the system picks, advertises them, and hands each one, wrapped in a
// QVConnection that is not yet started, to its delegate on the main thread.
// Connections still in their TLS handshake and hello are counted apart from
// sessions, in all and by the peer's address, so that peers without a key can
// hold no session slot: at most `maxConnections` sessions are held at once,
// taken when a hello is through. A connection over any of the caps, or one
// whose descriptor falls in the program's reserve, is closed at once; such
// refusals are logged at most once an interval.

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
    std::size_t maxConnections = 32;           // sessions
    std::size_t maxHandshakes = 64;            // connections before their hello, in all
    std::size_t maxHandshakesPerAddress = 4;   // the same, from one address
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
    // Sessions whose hellos are through and that have not ended.
    std::size_t activeConnections() const;
    // Connections accepted whose hellos are not through yet.
    std::size_t handshakingConnections() const;
    const QVPeerID& localPeer() const { return localPeer_; }
    const std::string& serviceType() const { return serviceType_; }

private:
    struct Listener;
    QVServer(QVPeerID peer, std::string serviceType, std::shared_ptr<const PskKeys> keys, ServerOptions options,
             std::shared_ptr<ServiceAdvertiser> advertiser);
    struct Admissions;
    void acceptNext(const std::shared_ptr<Listener>& listener);
    void acceptLater(const std::shared_ptr<Listener>& listener);
    void admit(boost::asio::ip::tcp::socket socket);
    void reportFailure(const TransportError& error);

    const QVPeerID localPeer_;
    const std::string serviceType_;
    const ServerOptions options_;
    std::shared_ptr<TransportTls> tls_;
    std::shared_ptr<ServiceAdvertiser> advertiser_;
    std::weak_ptr<QVServerDelegate> delegate_;  // main thread
    std::shared_ptr<Listener> listener_;        // main thread
    std::atomic<std::uint16_t> port_{0};
    std::shared_ptr<Admissions> admissions_;
    std::shared_ptr<SystemLogThrottle> refusals_;
};

}  // namespace platform::net
