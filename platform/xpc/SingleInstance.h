#pragma once
// One running copy of the program per user. The first process to start holds an
// exclusive lock beside a Unix-domain socket in the user's runtime folder and
// listens there; a later process (a second launch, a link opened by the desktop,
// a command-line request) sends its request as one message to that socket and
// exits. Only connections from the same user are served: the kernel's record of
// the peer (SO_PEERCRED) is checked before anything is read, and the folder must
// be the user's own and closed to everyone else (no group or other permissions),
// or neither side uses it.
//
// The lock, not the socket file, decides who is running: the kernel drops it when
// the holder ends, so a socket file left behind by a crash is simply replaced.
//
// The listener serves its connections side by side on one thread: each peer has
// `requestTimeout` from its connection to send its whole request, so a peer that
// stalls delays no other.

#include "platform/foundation/FileDescriptor.h"
#include "platform/xpc/Value.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace platform::xpc {

class SingleInstance {
public:
    // Called on the listener's own thread with each request of a peer of the same
    // user; it must only hand the request on (to the main queue, say).
    using RequestHandler = std::function<void(Value request)>;

    // A forwarding process writes its request at once, so even a loaded machine
    // delivers it well within this; a peer that has not is cut off.
    static constexpr std::chrono::milliseconds kRequestTimeout{2000};
    // The largest request accepted.
    static constexpr std::size_t kMaxRequestBytes = std::size_t(1) << 20;
    // Connections read at the same time. Further ones wait in the socket's queue
    // until one of these ends, which is within kRequestTimeout.
    static constexpr std::size_t kMaxOpenConnections = 64;

    // "<runtime folder>/com.tavistrand.Quorvel/instance.socket" (the folder is
    // created with mode 0700). Throws std::filesystem::filesystem_error when the
    // folder cannot be made.
    static std::filesystem::path defaultSocketPath();

    struct ClaimFailure {
        // Another process holds the lock: it is running; forward the request to it.
        bool anotherInstanceIsRunning = false;
        std::string reason;  // one line for the user
    };

    // Becomes the running instance at `socketPath`: none when another process holds
    // the lock, or when the socket cannot be made there (the folder is not the
    // user's alone, a folder is in the socket's place, ...); `failure` says which.
    // The handler is held until the object is destroyed.
    static std::unique_ptr<SingleInstance> claim(const std::filesystem::path& socketPath, RequestHandler handler,
                                                 ClaimFailure* failure = nullptr,
                                                 std::chrono::milliseconds requestTimeout = kRequestTimeout);

    // Sends `request` to the running instance and waits for its receipt. While the
    // other process is still starting (it holds the lock but does not listen yet)
    // the connection is tried again until `timeout` has passed. Answers whether the
    // request was received; `whyNot` says why not, in one line for the user.
    static bool forward(const std::filesystem::path& socketPath, const Value& request,
                        std::chrono::milliseconds timeout, std::string* whyNot = nullptr);

    // Stops listening and removes the socket file; the lock goes with it.
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    const std::filesystem::path& socketPath() const { return socketPath_; }

private:
    struct PendingRequest;

    SingleInstance(std::filesystem::path socketPath, FileDescriptor lock, FileDescriptor listener, FileDescriptor wake,
                   RequestHandler handler, std::chrono::milliseconds requestTimeout);
    void serveConnections();
    // Reads what `pending` has sent; answers whether it is finished with (served,
    // refused or broken) and can be closed.
    bool readFrom(PendingRequest& pending);

    std::filesystem::path socketPath_;
    FileDescriptor lock_;
    FileDescriptor listener_;
    FileDescriptor wake_;  // an eventfd that ends serveConnections()
    RequestHandler handler_;
    std::chrono::milliseconds requestTimeout_;
    std::thread thread_;  // last: it uses the members above
};

}  // namespace platform::xpc
