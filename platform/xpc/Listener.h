#pragma once
// The service side of a connection made by ServiceProcess::launch: the service
// program's listener. It offers the one inherited connection to its delegate,
// which checks who is at the other end and sets the exported handler, and then
// serves that connection until it ends.

#include "platform/xpc/Connection.h"
#include "platform/xpc/ServiceProcess.h"

#include <cstddef>
#include <memory>

namespace platform::xpc {

class ListenerDelegate {
public:
    virtual ~ListenerDelegate() = default;
    // Answers whether to serve `connection`; before answering true it sets the
    // connection's exported handler. A refused connection is closed unserved.
    virtual bool shouldAcceptNewConnection(Connection& connection) = 0;
};

class Listener {
public:
    // The listener of this service process: its connection is the descriptor
    // the application handed over (taken over, made close-on-exec). An incoming
    // message longer than `maxIncomingBytes` ends the connection.
    static std::unique_ptr<Listener> service(int descriptor = ServiceProcess::kConnectionDescriptor,
                                             std::size_t maxIncomingBytes = std::size_t(1) << 20);

    // Held, not owned; it must outlive resume().
    void setDelegate(ListenerDelegate* delegate) { delegate_ = delegate; }

    enum class Outcome {
        ended,     // the application closed its end: the service has nothing more to do
        refused,   // the delegate refused a connection whose other end is still open, or there is none
        failed,    // the connection broke or carried something that is no message of ours
    };
    // Offers the connection to the delegate and serves it; returns when it is over.
    Outcome resume();

    // The connection's failure after resume() returned `failed`.
    const ConnectionFailure& lastFailure() const { return lastFailure_; }

private:
    explicit Listener(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}

    std::unique_ptr<Connection> connection_;
    ListenerDelegate* delegate_ = nullptr;
    ConnectionFailure lastFailure_{ConnectionFailure::Kind::invalid, {}};
};

}  // namespace platform::xpc
