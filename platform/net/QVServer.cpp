#include "platform/net/QVServer.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/SystemLog.h"
#include "platform/net/NetworkQueue.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace platform::net {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Held by a connection for as long as its session lasts.
struct ConnectionSlot {
    explicit ConnectionSlot(std::shared_ptr<std::atomic<std::size_t>> counter) : count(std::move(counter)) {
        count->fetch_add(1);
    }
    ~ConnectionSlot() { count->fetch_sub(1); }
    ConnectionSlot(const ConnectionSlot&) = delete;
    ConnectionSlot& operator=(const ConnectionSlot&) = delete;
    std::shared_ptr<std::atomic<std::size_t>> count;
};

TransportError listenerError(const boost::system::error_code& error) {
    return TransportError{"NSPOSIXErrorDomain", error.value(), error.message()};
}

}  // namespace

struct QVServer::Listener {
    explicit Listener(asio::io_context& context) : acceptor(context) {}
    tcp::acceptor acceptor;
};

QVServer::QVServer(QVPeerID peer, std::string serviceType, std::shared_ptr<const PskKeys> keys, ServerOptions options,
                   std::shared_ptr<ServiceAdvertiser> advertiser)
    : localPeer_(std::move(peer)),
      serviceType_(std::move(serviceType)),
      options_(std::move(options)),
      tls_(TransportTls::server(std::move(keys))),
      advertiser_(std::move(advertiser)),
      slots_(std::make_shared<std::atomic<std::size_t>>(0)) {}

std::shared_ptr<QVServer> QVServer::make(QVPeerID peer, std::string serviceType, std::shared_ptr<const PskKeys> keys,
                                         ServerOptions options, std::shared_ptr<ServiceAdvertiser> advertiser) {
    return std::shared_ptr<QVServer>(
        new QVServer(std::move(peer), std::move(serviceType), std::move(keys), std::move(options), std::move(advertiser)));
}

QVServer::~QVServer() {
    if (listener_) {
        NetworkQueue::shared().post([listener = std::move(listener_)] {
            boost::system::error_code ignored;
            listener->acceptor.close(ignored);
        });
    }
    if (advertiser_) advertiser_->withdraw();
}

void QVServer::setDelegate(std::weak_ptr<QVServerDelegate> delegate) { delegate_ = std::move(delegate); }

void QVServer::startListening() {
    stopListening();
    if (!tls_) {
        reportFailure(TransportError{"QVMultipeer", -5, "The transport's security settings could not be made."});
        return;
    }
    auto listener = std::make_shared<Listener>(NetworkQueue::shared().context());
    boost::system::error_code error;
    const auto address = asio::ip::make_address(options_.bindAddress, error);
    if (!error) {
        const tcp::endpoint endpoint(address, options_.port);
        listener->acceptor.open(endpoint.protocol(), error);
        if (!error) listener->acceptor.set_option(tcp::acceptor::reuse_address(true), error);
        if (!error) listener->acceptor.bind(endpoint, error);
        if (!error) listener->acceptor.listen(asio::socket_base::max_listen_connections, error);
    }
    if (error) {
        reportFailure(listenerError(error));
        return;
    }
    const auto port = listener->acceptor.local_endpoint(error).port();
    port_ = port;
    listener_ = listener;
    if (advertiser_) advertiser_->advertise(localPeer_.displayName, serviceType_, port);
    NetworkQueue::shared().post([weak = weak_from_this(), listener] {
        if (auto self = weak.lock()) self->acceptNext(listener);
    });
}

void QVServer::stopListening() {
    if (!listener_) return;
    NetworkQueue::shared().post([listener = std::move(listener_)] {
        boost::system::error_code ignored;
        listener->acceptor.close(ignored);
    });
    listener_.reset();
    port_ = 0;
    if (advertiser_) advertiser_->withdraw();
}

void QVServer::reportFailure(const TransportError& error) {
    DispatchQueue::main().async([self = shared_from_this(), error] {
        if (auto delegate = self->delegate_.lock()) delegate->serverDidNotStartListening(*self, error);
    });
}

void QVServer::acceptNext(const std::shared_ptr<Listener>& listener) {
    std::weak_ptr<QVServer> weak = weak_from_this();
    listener->acceptor.async_accept([weak, listener](const boost::system::error_code& error, tcp::socket socket) {
        if (error == asio::error::operation_aborted || !listener->acceptor.is_open()) return;
        auto self = weak.lock();
        if (!self) return;  // the socket closes as it goes
        if (error) {
            // A connection that ended before it was taken is not the listener's
            // failure; anything else is, and the listener stops.
            if (error == asio::error::connection_aborted) {
                self->acceptNext(listener);
            } else {
                self->reportFailure(listenerError(error));
            }
            return;
        }
        if (self->slots_->load() >= self->options_.maxConnections) {
            systemLog("Peer transport: already " + std::to_string(self->options_.maxConnections) +
                      " peer connections; refusing another.");
            boost::system::error_code ignored;
            socket.close(ignored);
            self->acceptNext(listener);
            return;
        }
        auto slot = std::make_shared<ConnectionSlot>(self->slots_);
        auto accepted = std::make_shared<tcp::socket>(std::move(socket));
        DispatchQueue::main().async([self, accepted, slot] {
            auto delegate = self->delegate_.lock();
            if (!delegate) {
                NetworkQueue::shared().post([accepted] {
                    boost::system::error_code ignored;
                    accepted->close(ignored);
                });
                return;
            }
            auto connection = QVConnection::accepting(std::move(*accepted), self->localPeer_, self->tls_,
                                                      self->options_.limits, slot);
            delegate->serverDidAccept(*self, connection);
        });
        self->acceptNext(listener);
    });
}

}  // namespace platform::net
