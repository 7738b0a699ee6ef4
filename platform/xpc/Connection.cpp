/*
 * Carries Values over a connected stream socket as length-prefixed frames. Outgoing messages are
 * framed in send() and pushed out by writeAll(); incoming ones pass through receive(), which reads
 * the header, checks the length, reads the payload and decodes it. All reading goes through
 * readExactly(), which waits in waitReadable() before each recv. The flag invalidated_ is shared
 * by both directions and is tested before each wait or write and again after a failed call, so an
 * ending caused by this side is told apart from one caused by the peer. sendWithReplySync() and
 * serve() are the two ways of pairing messages with answers on top of this.
 */
#include "platform/xpc/Connection.h"

#include "platform/xpc/Archive.h"
#include "platform/xpc/MessageFrame.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform::xpc {
namespace {

// A message announcing a large size gets its buffer as the bytes arrive, so a
// false length costs no more memory than what was really sent.
constexpr std::size_t kReadChunkBytes = std::size_t(1) << 20;

std::string errnoText(int number) { return std::strerror(number); }

}  // namespace

Connection::Connection(int socket, std::size_t maxIncomingBytes)
    : socket_(socket), maxIncomingBytes_(maxIncomingBytes) {}

// No other thread may still be using the connection here: once closed, the descriptor number can
// be given to another file.
Connection::~Connection() {
    if (socket_ >= 0) ::close(socket_);
}

// A malformed message leaves the stream at an unknown place, for example before a payload that was
// refused unread, so the next bytes could not be taken for a header. That kind therefore ends the
// connection; the others leave the flag as it is.
ConnectionFailure Connection::failure(ConnectionFailure::Kind kind, std::string description) {
    if (kind == ConnectionFailure::Kind::malformed) invalidate();
    return ConnectionFailure{kind, std::move(description)};
}

void Connection::invalidate() {
    if (invalidated_.exchange(true)) return;
    // Shutting down (rather than closing) wakes a thread blocked on the socket
    // and leaves the descriptor number taken until the destructor closes it.
    ::shutdown(socket_, SHUT_RDWR);
}

std::optional<PeerCredentials> peerCredentialsOf(int socket) {
    struct ucred credentials{};
    socklen_t size = sizeof credentials;
    // A shorter answer would leave fields at zero, and uid 0 is root, so it counts as no answer.
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
        return std::nullopt;
    return PeerCredentials{credentials.pid, credentials.uid, credentials.gid};
}

std::optional<PeerCredentials> Connection::peerCredentials() const { return peerCredentialsOf(socket_); }

// True can come while bytes sent before the close are still unread. A timeout or a failing poll
// gives false.
bool Connection::peerHasClosed(int waitMilliseconds) const {
    pollfd descriptor{socket_, POLLRDHUP, 0};
    int ready = 0;
    do ready = ::poll(&descriptor, 1, waitMilliseconds);
    while (ready < 0 && errno == EINTR);
    return ready > 0 && (descriptor.revents & (POLLHUP | POLLRDHUP)) != 0;
}

std::optional<ConnectionFailure> Connection::writeAll(const void* bytes, std::size_t length) {
    const auto* cursor = static_cast<const char*>(bytes);
    while (length > 0) {
        if (invalidated_.load()) return failure(ConnectionFailure::Kind::invalid, "connection invalidated");
        // MSG_NOSIGNAL: a peer that is gone is a failure to report, not a SIGPIPE.
        const ssize_t sent = ::send(socket_, cursor, length, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            // The shutdown in invalidate() makes a running send fail too, so the flag decides
            // which kind is reported.
            if (invalidated_.load()) return failure(ConnectionFailure::Kind::invalid, "connection invalidated");
            return failure(ConnectionFailure::Kind::interrupted, "send: " + errnoText(errno));
        }
        // The kernel may take only part: of 10 bytes with 4 sent, the cursor moves on by 4 and 6
        // remain for the next turn.
        cursor += sent;
        length -= static_cast<std::size_t>(sent);
    }
    return std::nullopt;
}

std::optional<ConnectionFailure> Connection::send(const Value& message) {
    const auto frame = framedMessage(message);
    // Built without failure(), because nothing has been written and the connection stays usable.
    if (!frame) return ConnectionFailure{ConnectionFailure::Kind::malformed, "message too large"};
    // Held for the whole frame, since partial writes of two threads would otherwise mix their
    // bytes.
    std::lock_guard lock(sendMutex_);
    return writeAll(frame->data(), frame->size());
}

// Also returns none when the socket reports a hang-up or an error; the recv that follows finds out
// which.
std::optional<ConnectionFailure> Connection::waitReadable() {
    while (true) {
        if (invalidated_.load()) return failure(ConnectionFailure::Kind::invalid, "connection invalidated");
        pollfd descriptors[2] = {{socket_, POLLIN, 0}, {peerProcess_, POLLIN, 0}};
        const nfds_t count = peerProcess_ >= 0 ? 2 : 1;
        const int ready = ::poll(descriptors, count, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return failure(ConnectionFailure::Kind::interrupted, "poll: " + errnoText(errno));
        }
        // What the socket holds is read first, so a reply written just before
        // the process exited still arrives.
        if (descriptors[0].revents != 0) return std::nullopt;
        if (count == 2 && descriptors[1].revents != 0)
            return failure(ConnectionFailure::Kind::interrupted, "the process at the other end ended");
    }
}

std::optional<ConnectionFailure> Connection::readExactly(std::size_t length, Data& out, bool atMessageStart) {
    std::size_t got = 0;
    while (got < length) {
        if (auto failed = waitReadable()) return failed;
        const std::size_t start = out.size();
        const std::size_t wanted = std::min(length - got, kReadChunkBytes);
        // Grown by the wanted amount, then cut back to what came: if 300 bytes arrive, the size
        // ends at start + 300.
        out.resize(start + wanted);
        const ssize_t count = ::recv(socket_, out.data() + start, wanted, 0);
        if (count <= 0) {
            out.resize(start);
            if (count < 0 && errno == EINTR) continue;
            // After invalidate() recv returns 0, just as when the peer closes, so the flag is
            // tested first.
            if (invalidated_.load()) return failure(ConnectionFailure::Kind::invalid, "connection invalidated");
            if (count == 0) {
                return failure(ConnectionFailure::Kind::interrupted,
                               atMessageStart && got == 0 ? "the other side closed the connection"
                                                          : "the connection ended inside a message");
            }
            return failure(ConnectionFailure::Kind::interrupted, "recv: " + errnoText(errno));
        }
        out.resize(start + static_cast<std::size_t>(count));
        got += static_cast<std::size_t>(count);
    }
    return std::nullopt;
}

Connection::Received Connection::receive() {
    Data prefix;
    if (auto failed = readExactly(kFrameHeaderBytes, prefix, true)) return *failed;
    const std::size_t length = framedLength(prefix.data());
    // Checked before any payload is read or reserved; a length equal to the limit passes.
    if (length > maxIncomingBytes_) {
        return failure(ConnectionFailure::Kind::malformed, "message of " + std::to_string(length) +
                                                               " bytes, more than the limit of " +
                                                               std::to_string(maxIncomingBytes_));
    }
    Data payload;
    payload.reserve(std::min(length, kReadChunkBytes));
    if (auto failed = readExactly(length, payload, false)) return *failed;
    std::string whyNot;
    auto message = unarchive(payload, &whyNot);
    if (!message) return failure(ConnectionFailure::Kind::malformed, "undecodable message: " + whyNot);
    return std::move(*message);
}

Connection::Received Connection::sendWithReplySync(const Value& message) {
    // Messages carry no request number here: the next one to arrive is taken as the reply. The
    // lock keeps two requests from swapping replies, but a receive() or serve() running elsewhere
    // could still take one.
    std::lock_guard lock(requestMutex_);
    if (auto failed = send(message)) return *failed;
    return receive();
}

// Handles one message at a time on the calling thread; the next is not read until the handler has
// returned and its reply is written.
ConnectionFailure Connection::serve() {
    while (true) {
        auto received = receive();
        if (auto* failed = std::get_if<ConnectionFailure>(&received)) return *failed;
        if (!exportedHandler_) return failure(ConnectionFailure::Kind::malformed, "no exported object");
        auto result = exportedHandler_(std::move(std::get<Value>(received)));
        switch (result.kind) {
        case HandlerResult::Kind::noReply:
            break;
        case HandlerResult::Kind::reply:
            if (auto failed = send(result.reply)) return *failed;
            break;
        case HandlerResult::Kind::malformed:
            return failure(ConnectionFailure::Kind::malformed, "message refused by the exported object");
        }
    }
}

}  // namespace platform::xpc
