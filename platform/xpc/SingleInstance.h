#pragma once
// One running copy of the program per user. The first process to start holds an
// exclusive lock beside a Unix-domain socket in the user's runtime folder and
// listens there; a later process (a second launch, a link opened by the desktop,
// a command-line request) sends its request as one message to that socket and
// exits. Only connections from the same user are served: the kernel's record of
// the peer (SO_PEERCRED) is checked before anything is read, and the folder is
// the user's own (mode 0700).
//
// The lock, not the socket file, decides who is running: the kernel drops it when
// the holder ends, so a socket file left behind by a crash is simply replaced.

#include "platform/xpc/Value.h"

#include <chrono>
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

    static constexpr std::chrono::milliseconds kRequestTimeout{5000};
    // The largest request accepted.
    static constexpr std::size_t kMaxRequestBytes = std::size_t(1) << 20;

    // "<runtime folder>/com.tavistrand.Quorvel/instance.socket" (the folder is
    // created with mode 0700). Throws std::filesystem::filesystem_error when the
    // folder cannot be made.
    static std::filesystem::path defaultSocketPath();

    // Becomes the running instance at `socketPath`: none when another process holds
    // the lock (it is running; forward the request to it), or when the socket
    // cannot be made (the reason in `whyNot`). The handler is held until the
    // object is destroyed.
    // A peer gets `requestTimeout` to send its request before it is cut off.
    static std::unique_ptr<SingleInstance> claim(const std::filesystem::path& socketPath, RequestHandler handler,
                                                 std::string* whyNot = nullptr,
                                                 std::chrono::milliseconds requestTimeout = kRequestTimeout);

    // Sends `request` to the running instance and waits for its receipt. While the
    // other process is still starting (it holds the lock but does not listen yet)
    // the connection is tried again until `timeout` has passed. Answers whether the
    // request was received; `whyNot` says why not.
    static bool forward(const std::filesystem::path& socketPath, const Value& request,
                        std::chrono::milliseconds timeout, std::string* whyNot = nullptr);

    // Stops listening and removes the socket file; the lock goes with it.
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    const std::filesystem::path& socketPath() const { return socketPath_; }


private:
    SingleInstance(std::filesystem::path socketPath, int lockDescriptor, int listenDescriptor, int wakeDescriptor,
                   RequestHandler handler, std::chrono::milliseconds requestTimeout);
    void acceptLoop();
    void serveOne(int socket);

    std::filesystem::path socketPath_;
    int lockDescriptor_;
    int listenDescriptor_;
    int wakeDescriptor_;  // an eventfd that ends acceptLoop()
    RequestHandler handler_;
    std::chrono::milliseconds requestTimeout_;
    std::thread thread_;
};

}  // namespace platform::xpc
