#pragma once
// One connection between the application and a service it started: a connected
// Unix-domain stream socket carrying length-prefixed archives (a 4-byte
// little-endian length, then the archive of one Value, Archive.h). It is the
// role of the platform's XPC connection: messages in both directions, a
// synchronous request-and-reply, and a clear failure when the other side is
// gone, never a hang and never a crash on what the other side sends.

#include "platform/foundation/Data.h"
#include "platform/xpc/Value.h"

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace platform::xpc {

struct ConnectionFailure {
    enum class Kind {
        interrupted,  // the other side closed its end, or its process ended
        invalid,      // this side invalidated the connection (or used it after that)
        malformed,    // the other side sent something that is no message of ours; the connection is now invalid
    };
    Kind kind;
    std::string description;
};

// The identity the kernel recorded for the other end of the socket.
struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};

// The kernel's record of the other end of the connected socket `socket`
// (SO_PEERCRED); none when it cannot be read.
std::optional<PeerCredentials> peerCredentialsOf(int socket);

class Connection {
public:
    // The answer of an exported handler to one incoming message.
    struct HandlerResult {
        enum class Kind { reply, noReply, malformed } kind = Kind::noReply;
        Value reply;
        static HandlerResult answer(Value value) { return {Kind::reply, std::move(value)}; }
        static HandlerResult none() { return {Kind::noReply, {}}; }
        static HandlerResult refuse() { return {Kind::malformed, {}}; }
    };
    using ExportedHandler = std::function<HandlerResult(Value&& message)>;

    using Received = std::variant<Value, ConnectionFailure>;

    // Takes over `socket`, a connected stream socket (closed with the connection).
    // An incoming message longer than `maxIncomingBytes` is malformed.
    Connection(int socket, std::size_t maxIncomingBytes);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // While waiting for a message, also watch `processDescriptor` (a pidfd of
    // the process at the other end, not owned): when it ends, the wait ends with
    // `interrupted` even if the socket is still held open elsewhere.
    void watchPeerProcess(int processDescriptor) { peerProcess_ = processDescriptor; }

    // Writes one message. Any thread; messages are written one after another.
    // A failure invalidates nothing by itself.
    std::optional<ConnectionFailure> send(const Value& message);

    // Waits for the next message. One thread at a time.
    Received receive();

    // send() and then receive(), one request at a time (a second caller waits).
    Received sendWithReplySync(const Value& message);

    // The handler that answers incoming messages while serve() runs.
    void setExportedHandler(ExportedHandler handler) { exportedHandler_ = std::move(handler); }

    // Answers every incoming message with the exported handler until the
    // connection ends; answers how it ended. A `malformed` answer of the handler
    // ends the connection with that failure.
    ConnectionFailure serve();

    // Ends the connection from this side: a waiting receive() returns `invalid`
    // at once, and every later call fails. Any thread; calling it again does nothing.
    void invalidate();
    bool isValid() const { return !invalidated_.load(); }

    // The kernel's record of the other end (SO_PEERCRED); none when it cannot be read.
    std::optional<PeerCredentials> peerCredentials() const;

    // Whether the other end has closed the connection (or shut down its side of
    // it), waiting up to `waitMilliseconds` for it: nothing more can come from it.
    bool peerHasClosed(int waitMilliseconds = 0) const;

    std::size_t maxIncomingBytes() const { return maxIncomingBytes_; }

private:
    std::optional<ConnectionFailure> writeAll(const void* bytes, std::size_t length);
    // Reads exactly `length` bytes into `out` (appending); a failure otherwise.
    std::optional<ConnectionFailure> readExactly(std::size_t length, Data& out, bool atMessageStart);
    std::optional<ConnectionFailure> waitReadable();
    ConnectionFailure failure(ConnectionFailure::Kind kind, std::string description);

    const int socket_;
    const std::size_t maxIncomingBytes_;
    int peerProcess_ = -1;
    std::atomic<bool> invalidated_{false};
    std::mutex sendMutex_;
    std::mutex requestMutex_;
    ExportedHandler exportedHandler_;
};

}  // namespace platform::xpc
