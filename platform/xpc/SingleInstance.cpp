#include "platform/xpc/SingleInstance.h"

#include "platform/foundation/AppDirectories.h"
#include "platform/xpc/Connection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace platform::xpc {
namespace {

constexpr const char* kSocketName = "instance.socket";
constexpr std::chrono::milliseconds kConnectRetryInterval{50};

void setReason(std::string* whyNot, std::string text) {
    if (whyNot) *whyNot = std::move(text);
}

std::string errnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

std::optional<sockaddr_un> socketAddress(const std::filesystem::path& path, std::string* whyNot) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof address.sun_path) {
        setReason(whyNot, "the socket path is too long: " + text);
        return std::nullopt;
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

std::filesystem::path lockPath(const std::filesystem::path& socketPath) {
    auto path = socketPath;
    path += ".lock";
    return path;
}

// Ends a connection that takes longer than its time: a peer that connects and
// then says nothing must not hold up the listener (or a forwarding process) for ever.
class ConnectionDeadline {
public:
    ConnectionDeadline(Connection& connection, std::chrono::milliseconds limit)
        : thread_([this, &connection, limit] {
              std::unique_lock lock(mutex_);
              if (!changed_.wait_for(lock, limit, [this] { return finished_; })) connection.invalidate();
          }) {}
    ~ConnectionDeadline() {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        changed_.notify_one();
        thread_.join();
    }
    ConnectionDeadline(const ConnectionDeadline&) = delete;
    ConnectionDeadline& operator=(const ConnectionDeadline&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool finished_ = false;
    std::thread thread_;  // last: it uses the members above
};

}  // namespace

std::filesystem::path SingleInstance::defaultSocketPath() {
    return xdg::applicationFolder(xdg::runtimeDirectory()) / kSocketName;
}

std::unique_ptr<SingleInstance> SingleInstance::claim(const std::filesystem::path& socketPath, RequestHandler handler,
                                                      std::string* whyNot, std::chrono::milliseconds requestTimeout) {
    const auto address = socketAddress(socketPath, whyNot);
    if (!address) return nullptr;

    const int lockDescriptor = ::open(lockPath(socketPath).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockDescriptor < 0) {
        setReason(whyNot, errnoText("open lock"));
        return nullptr;
    }
    if (::flock(lockDescriptor, LOCK_EX | LOCK_NB) != 0) {
        setReason(whyNot, errno == EWOULDBLOCK ? "another instance is running" : errnoText("flock"));
        ::close(lockDescriptor);
        return nullptr;
    }

    // Holding the lock, any socket file there is left over from a process that ended.
    ::unlink(socketPath.c_str());
    const int listenDescriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenDescriptor < 0) {
        setReason(whyNot, errnoText("socket"));
        ::close(lockDescriptor);
        return nullptr;
    }
    const mode_t previousMask = ::umask(0077);
    const int bound = ::bind(listenDescriptor, reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    ::umask(previousMask);
    if (bound != 0 || ::listen(listenDescriptor, 16) != 0) {
        setReason(whyNot, errnoText(bound != 0 ? "bind" : "listen"));
        ::close(listenDescriptor);
        ::close(lockDescriptor);
        return nullptr;
    }
    const int wakeDescriptor = ::eventfd(0, EFD_CLOEXEC);
    if (wakeDescriptor < 0) {
        setReason(whyNot, errnoText("eventfd"));
        ::unlink(socketPath.c_str());
        ::close(listenDescriptor);
        ::close(lockDescriptor);
        return nullptr;
    }
    return std::unique_ptr<SingleInstance>(
        new SingleInstance(socketPath, lockDescriptor, listenDescriptor, wakeDescriptor, std::move(handler), requestTimeout));
}

SingleInstance::SingleInstance(std::filesystem::path socketPath, int lockDescriptor, int listenDescriptor,
                               int wakeDescriptor, RequestHandler handler, std::chrono::milliseconds requestTimeout)
    : socketPath_(std::move(socketPath)), lockDescriptor_(lockDescriptor), listenDescriptor_(listenDescriptor),
      wakeDescriptor_(wakeDescriptor), handler_(std::move(handler)), requestTimeout_(requestTimeout), thread_([this] { acceptLoop(); }) {}

SingleInstance::~SingleInstance() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wakeDescriptor_, &one, sizeof one);
    thread_.join();
    // Removed while the lock is still held, so a process starting now cannot lose
    // its fresh socket file to this unlink.
    ::unlink(socketPath_.c_str());
    ::close(listenDescriptor_);
    ::close(wakeDescriptor_);
    ::close(lockDescriptor_);
}

void SingleInstance::acceptLoop() {
    while (true) {
        pollfd descriptors[2] = {{listenDescriptor_, POLLIN, 0}, {wakeDescriptor_, POLLIN, 0}};
        if (::poll(descriptors, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (descriptors[1].revents != 0) return;
        if (descriptors[0].revents == 0) continue;
        const int socket = ::accept4(listenDescriptor_, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) continue;
        serveOne(socket);
    }
}

void SingleInstance::serveOne(int socket) {
    Connection connection(socket, kMaxRequestBytes);
    const auto peer = connection.peerCredentials();
    if (!peer || peer->uid != ::geteuid()) return;  // not this user: closed unread
    ConnectionDeadline deadline(connection, requestTimeout_);
    auto received = connection.receive();
    auto* request = std::get_if<Value>(&received);
    if (!request) return;
    handler_(std::move(*request));
    connection.send(Value(true));
}

bool SingleInstance::forward(const std::filesystem::path& socketPath, const Value& request,
                             std::chrono::milliseconds timeout, std::string* whyNot) {
    const auto address = socketAddress(socketPath, whyNot);
    if (!address) return false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (socket < 0) {
            setReason(whyNot, errnoText("socket"));
            return false;
        }
        if (::connect(socket, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
            Connection connection(socket, 4096);
            const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            ConnectionDeadline limit(connection, std::max(remaining, std::chrono::milliseconds(kRequestTimeout)));
            auto reply = connection.sendWithReplySync(request);
            if (const auto* failure = std::get_if<ConnectionFailure>(&reply)) {
                setReason(whyNot, "the running instance did not take the request: " + failure->description);
                return false;
            }
            return true;
        }
        const int failure = errno;
        ::close(socket);
        // Not there yet (the holder of the lock is still starting), or a file left over.
        if ((failure != ENOENT && failure != ECONNREFUSED && failure != EAGAIN) ||
            std::chrono::steady_clock::now() >= deadline) {
            errno = failure;
            setReason(whyNot, errnoText("connect"));
            return false;
        }
        std::this_thread::sleep_for(kConnectRetryInterval);
    }
}

}  // namespace platform::xpc
