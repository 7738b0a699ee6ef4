#include "platform/xpc/Listener.h"

#include <fcntl.h>
#include <sys/socket.h>

namespace platform::xpc {

std::unique_ptr<Listener> Listener::service(int descriptor, std::size_t maxIncomingBytes) {
    int type = 0;
    socklen_t size = sizeof type;
    // Anything but a stream socket there means we were not started by our
    // application; there is no connection to serve.
    if (::getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM)
        return std::unique_ptr<Listener>(new Listener(nullptr));
    ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
    return std::unique_ptr<Listener>(new Listener(std::make_unique<Connection>(descriptor, maxIncomingBytes)));
}

Listener::Outcome Listener::resume() {
    if (!connection_ || !delegate_ || !delegate_->shouldAcceptNewConnection(*connection_)) {
        if (!connection_) return Outcome::refused;
        // A program that ends at once can be gone before we take its
        // connections; who it was can no longer be told, and there is no one
        // left to serve or refuse. The kernel hands its children to their new
        // parent as the first of its threads ends, which may be before the
        // last of them has closed its files: a program on its way out closes
        // its end within moments.
        constexpr int kProgramEndingMilliseconds = 500;
        const bool nobodyThere = connection_->peerHasClosed(kProgramEndingMilliseconds);
        connection_->invalidate();
        return nobodyThere ? Outcome::ended : Outcome::refused;
    }
    lastFailure_ = connection_->serve();
    if (lastFailure_.kind == ConnectionFailure::Kind::interrupted) return Outcome::ended;
    return Outcome::failed;
}

}  // namespace platform::xpc
