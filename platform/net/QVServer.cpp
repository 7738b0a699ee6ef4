/*
 * Accepts peer connections on the networking thread and passes the admitted ones to the delegate
 * on the main thread. startListening() binds on the calling thread and posts acceptNext(), which
 * then re-arms itself after every accept; admit() checks the descriptor reserve and the handshake
 * counts before a socket goes any further. Admissions is shared by the server and the closures its
 * connections hold, so the counts stay valid when a connection outlives the server. Acceptors are
 * closed by a task on the networking thread, where their accepts complete, and that close is what
 * ends the accept loop.
 */
#include "platform/net/QVServer.h"

#include "platform/foundation/DescriptorLimits.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/SystemLog.h"
#include "platform/net/AddressCounts.h"
#include "platform/net/NetworkQueue.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <sys/socket.h>

#include <cerrno>
#include <functional>
#include <list>
#include <mutex>

namespace platform::net {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Keeps the numeric system error as the code, so a failed bind and a failed accept reach the
// delegate in the same form.
TransportError listenerError(const boost::system::error_code& error) {
    return TransportError{"NSPOSIXErrorDomain", error.value(), error.message()};
}

}  // namespace

// The listener's count of its connections. Tickets and slots are RAII holders
// that give their place back when the connection lets go of them, on whichever
// thread that happens.
struct QVServer::Admissions : std::enable_shared_from_this<QVServer::Admissions> {
    explicit Admissions(const ServerOptions& options)
        : maxSessions(options.maxConnections),
          maxHandshakes(options.maxHandshakes),
          maxHandshakesPerAddress(options.maxHandshakesPerAddress) {}

    // A place for a connection still shaking hands; none when its address
    // holds all of its own. When every place is taken the oldest handshake is
    // cut short instead of the newcomer refused: peers from many addresses can
    // then hold the listener only by opening connections faster than a
    // paired device finishes one handshake.
    std::shared_ptr<void> admitHandshake(const std::string& address, int descriptor) {
        std::lock_guard lock(mutex);
        // The total passed here is twice maxHandshakes because a handshake that was cut keeps its
        // place until its connection lets go. With the default of 64, up to 128 may be open for
        // that short while; a total of 64 would turn the newcomer away before the cut below could
        // make room for it.
        std::shared_ptr<AddressCounts::Place> counted = handshakes->enter(address, 2 * maxHandshakes, maxHandshakesPerAddress);
        if (!counted) return nullptr;
        // The newcomer is already counted but not yet in the list, so it can't be the one cut.
        // With a limit of 64, the 65th entry makes open() 65 and shuts down the oldest. If that
        // one has not let go when the 66th arrives, it is skipped and the second oldest is shut
        // down.
        if (handshakes->open() > maxHandshakes) {
            for (auto& waiting : handshakesInOrder) {
                if (waiting.cut) continue;
                // Its pending reads fail and it ends, giving its place back.
                ::shutdown(waiting.descriptor, SHUT_RDWR);
                waiting.cut = true;
                break;
            }
        }
        // A list is used because its iterators survive insertions and removals elsewhere, so the
        // holder below can erase exactly its own entry however many handshakes have come and gone
        // in between.
        const auto entry = handshakesInOrder.insert(handshakesInOrder.end(), {descriptor, false});
        // The captured self keeps the mutex and the list alive until the last holder has gone. The
        // entry and the address count are given up under one lock, so admitHandshake() never sees
        // one without the other.
        return std::make_shared<Place>([self = shared_from_this(), entry, counted = std::move(counted)]() mutable {
            std::lock_guard released(self->mutex);
            self->handshakesInOrder.erase(entry);
            counted.reset();
        });
    }

    // The test and the increment share one lock, so two connections finishing their hellos
    // together can't both take the last slot. With 32 sessions allowed and 31 held, one gets the
    // slot and the other gets null.
    std::shared_ptr<void> admitSession() {
        std::lock_guard lock(mutex);
        if (sessions >= maxSessions) return nullptr;
        ++sessions;
        return std::make_shared<Place>([self = shared_from_this()] {
            std::lock_guard released(self->mutex);
            --self->sessions;
        });
    }

    // Gives its place back when the last holder lets go.
    struct Place {
        // Copying is deleted because a second copy would run giveBack twice and take one place too
        // many off the counts; sharing goes through the shared_ptr instead.
        explicit Place(std::function<void()> giveBack) : release(std::move(giveBack)) {}
        ~Place() { release(); }
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;
        std::function<void()> release;
    };

    const std::size_t maxSessions;
    const std::size_t maxHandshakes;
    const std::size_t maxHandshakesPerAddress;
    // Guards sessions and handshakesInOrder, which are changed from whichever thread drops a
    // holder.
    mutable std::mutex mutex;
    std::size_t sessions = 0;
    // Handshakes in all and per address.
    const std::shared_ptr<AddressCounts> handshakes = AddressCounts::make();
    // Oldest first. A descriptor here is still open: a connection gives its
    // place back before it closes its socket, or in the same step on the
    // networking thread, where places are handed out.
    struct Handshake {
        int descriptor;
        // Set once the socket has been shut down while its place is still held, so that a later
        // newcomer picks another handshake to end.
        bool cut;
    };
    std::list<Handshake> handshakesInOrder;
};

// Shared between the server and the pending accept or timer handlers, so the acceptor outlives
// every handler that refers to it.
struct QVServer::Listener {
    explicit Listener(asio::io_context& context) : acceptor(context) {}
    tcp::acceptor acceptor;
};

// The Admissions are built from options_, not from the parameter, which has been moved from by
// then. tls_ may be null here; startListening() turns that into a reported failure.
QVServer::QVServer(QVPeerID peer, std::string serviceType, std::shared_ptr<const PskKeys> keys, ServerOptions options,
                   std::shared_ptr<ServiceAdvertiser> advertiser)
    : localPeer_(std::move(peer)),
      serviceType_(std::move(serviceType)),
      options_(std::move(options)),
      tls_(TransportTls::server(std::move(keys))),
      advertiser_(std::move(advertiser)),
      admissions_(std::make_shared<Admissions>(options_)),
      refusals_(std::make_shared<SystemLogThrottle>()) {}

// The constructor is private, so make_shared can't reach it. The object must be owned by a
// shared_ptr all the same, since the handlers rely on weak_from_this() and shared_from_this().
std::shared_ptr<QVServer> QVServer::make(QVPeerID peer, std::string serviceType, std::shared_ptr<const PskKeys> keys,
                                         ServerOptions options, std::shared_ptr<ServiceAdvertiser> advertiser) {
    return std::shared_ptr<QVServer>(
        new QVServer(std::move(peer), std::move(serviceType), std::move(keys), std::move(options), std::move(advertiser)));
}

// The pending accept holds the listener too, so dropping listener_ alone would leave the port
// open. Closing the acceptor aborts that accept, and the task's own reference keeps the acceptor
// alive until then.
QVServer::~QVServer() {
    if (listener_) {
        NetworkQueue::shared().post([listener = std::move(listener_)] {
            boost::system::error_code ignored;
            listener->acceptor.close(ignored);
        });
    }
    if (advertiser_) advertiser_->withdraw();
}

std::size_t QVServer::activeConnections() const {
    std::lock_guard lock(admissions_->mutex);
    return admissions_->sessions;
}

std::size_t QVServer::handshakingConnections() const { return admissions_->handshakes->open(); }

void QVServer::setDelegate(std::weak_ptr<QVServerDelegate> delegate) { delegate_ = std::move(delegate); }

void QVServer::startListening() {
    stopListening();
    if (!tls_) {
        reportFailure(TransportError{"QVMultipeer", -5, "The transport's security settings could not be made."});
        return;
    }
    // Each step below runs only while error is clear, so the first failure, a malformed bind
    // address included, is the one reported. Nothing is stored in the server until all of them
    // have passed.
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
    // Read back from the socket because options_.port may be 0, in which case the system has
    // chosen the number during bind. The advertisement needs this real port.
    const auto port = listener->acceptor.local_endpoint(error).port();
    port_ = port;
    listener_ = listener;
    if (advertiser_) advertiser_->advertise(localPeer_.displayName, serviceType_, port);
    // The weak reference keeps a queued task from prolonging the server's life; if the server has
    // gone, no accept is started.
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

// Failures come from the main thread as well as the networking thread. Posting them gives the
// delegate one calling thread, and it is never called from inside startListening(). The strong
// reference keeps the server alive for the call.
void QVServer::reportFailure(const TransportError& error) {
    DispatchQueue::main().async([self = shared_from_this(), error] {
        if (auto delegate = self->delegate_.lock()) delegate->serverDidNotStartListening(*self, error);
    });
}

void QVServer::acceptNext(const std::shared_ptr<Listener>& listener) {
    std::weak_ptr<QVServer> weak = weak_from_this();
    listener->acceptor.async_accept([weak, listener](const boost::system::error_code& error, tcp::socket socket) {
        // An accept may already have succeeded when the acceptor is closed, and then carries no
        // abort error; the is_open() test drops that socket and ends the loop. It looks at the
        // captured listener, so a loop from before a restart can't carry on with the new one.
        if (error == asio::error::operation_aborted || !listener->acceptor.is_open()) return;
        auto self = weak.lock();
        if (!self) return;  // the socket closes as it goes
        if (error) {
            // A connection that ended before it was taken is not the listener's
            // failure, nor is running out of descriptors or memory for a moment
            // (waited out, rather than spun on); anything else is, and the
            // listener stops.
            const int number = error.value();
            if (error == asio::error::connection_aborted) {
                self->acceptNext(listener);
            } else if (number == EMFILE || number == ENFILE || number == ENOBUFS || number == ENOMEM) {
                self->refusals_->log("accept", "Peer transport: cannot accept a connection now (" + error.message() +
                                                   "); waiting before the next.");
                self->acceptLater(listener);
            } else {
                self->reportFailure(listenerError(error));
            }
            return;
        }
        self->admit(std::move(socket));
        self->acceptNext(listener);
    });
}

// The timer is captured by its own handler, since destroying it earlier would cancel the wait. The
// listener may be closed during the 250 ms, so it is tested again before the next accept.
void QVServer::acceptLater(const std::shared_ptr<Listener>& listener) {
    auto timer = std::make_shared<asio::steady_timer>(NetworkQueue::shared().context(), std::chrono::milliseconds(250));
    timer->async_wait([weak = weak_from_this(), listener, timer](const boost::system::error_code& error) {
        if (error || !listener->acceptor.is_open()) return;
        if (auto self = weak.lock()) self->acceptNext(listener);
    });
}

void QVServer::admit(tcp::socket socket) {
    boost::system::error_code ignored;
    if (platform::descriptorInReserve(socket.native_handle())) {
        refusals_->log("descriptors", "Peer transport: nearly every descriptor is in use; refusing a connection.");
        socket.close(ignored);
        return;
    }
    // A peer may already have gone, which makes this call fail. Such connections are counted
    // together under "unknown" and share one per-address allowance.
    const auto remote = socket.remote_endpoint(ignored);
    const std::string address = ignored ? std::string("unknown") : remote.address().to_string();
    auto ticket = admissions_->admitHandshake(address, socket.native_handle());
    if (!ticket) {
        refusals_->log("handshakes", "Peer transport: too many connections from " + address +
                                         " have not finished their handshake; refusing another.");
        socket.close(ignored);
        return;
    }
    InboundAdmission admission;
    admission.handshakeTicket = std::move(ticket);
    admission.log = refusals_;
    // Called later by the connection, possibly after the server has gone, so it captures the
    // shared counts and log rather than the server.
    admission.takeSessionSlot = [admissions = admissions_, refusals = refusals_] {
        auto slot = admissions->admitSession();
        if (!slot) {
            refusals->log("sessions", "Peer transport: already " + std::to_string(admissions->maxSessions) +
                                          " peer connections; refusing another.");
        }
        return slot;
    };
    auto accepted = std::make_shared<tcp::socket>(std::move(socket));
    DispatchQueue::main().async([self = shared_from_this(), accepted, admission = std::move(admission)]() mutable {
        auto delegate = self->delegate_.lock();
        if (!delegate) {
            // Socket and ticket go back to the networking thread together. Closing the socket here
            // on the main thread could free a descriptor number that admitHandshake() still has in
            // its list, and its shutdown could then hit an unrelated descriptor.
            NetworkQueue::shared().post([accepted, ticket = std::move(admission.handshakeTicket)] {
                boost::system::error_code closeError;
                accepted->close(closeError);
            });
            return;
        }
        auto connection = QVConnection::accepting(std::move(*accepted), self->localPeer_, self->tls_,
                                                  self->options_.limits, std::move(admission));
        delegate->serverDidAccept(*self, connection);
    });
}

}  // namespace platform::net
