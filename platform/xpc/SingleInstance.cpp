#include "platform/xpc/SingleInstance.h"

#include "platform/foundation/AppDirectories.h"
#include "platform/xpc/Archive.h"
#include "platform/xpc/Connection.h"
#include "platform/xpc/MessageFrame.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace platform::xpc {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kSocketName = "instance.socket";
constexpr std::chrono::milliseconds kConnectRetryInterval{50};
constexpr int kListenBacklog = 128;
// When accept() fails for want of descriptors, the listener rests this long
// rather than spinning on a socket that stays readable.
constexpr std::chrono::milliseconds kAcceptPause{100};
// Bytes taken from one peer per read, so that a false length costs no more
// memory than what was really sent.
constexpr std::size_t kReadChunkBytes = 64 * 1024;

std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

std::optional<sockaddr_un> socketAddress(const std::filesystem::path& path, std::string& whyNot) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof address.sun_path) {
        whyNot = "the socket path is too long: " + text;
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

bool isFolder(const std::filesystem::path& path) {
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string folderInThePlaceOf(const std::filesystem::path& socketPath) {
    return "a folder is in the place of the socket, " + socketPath.string() + "; remove it";
}

// What is wrong with the folder of `socketPath` as the socket's home: none when
// it is a folder of this user that no one else may enter or read.
std::optional<std::string> folderProblem(const std::filesystem::path& socketPath) {
    const auto folder = socketPath.has_parent_path() ? socketPath.parent_path() : std::filesystem::path(".");
    struct stat info{};
    if (::stat(folder.c_str(), &info) != 0) return errnoText("cannot use the folder " + folder.string());
    if (!S_ISDIR(info.st_mode)) return folder.string() + " is not a folder";
    // Another user's folder could hold their own listener, and a folder open to
    // others lets them reach the socket or replace it.
    if (info.st_uid != ::geteuid()) {
        return "the folder " + folder.string() + " belongs to another user (user id " + std::to_string(info.st_uid) +
               "); it must be this user's own";
    }
    if ((info.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        return "the folder " + folder.string() + " is open to other users (mode " + mode + "); it must be 0700";
    }
    return std::nullopt;
}

// Ends a connection that takes longer than its time: a running instance that
// never answers must not hold up a forwarding process for ever.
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

// A connection whose request is still arriving.
struct SingleInstance::PendingRequest {
    FileDescriptor socket;
    Clock::time_point deadline;
    Data bytes;  // the frame as far as it has come
    bool finished = false;
};

std::filesystem::path SingleInstance::defaultSocketPath() {
    return xdg::applicationFolder(xdg::runtimeDirectory()) / kSocketName;
}

std::unique_ptr<SingleInstance> SingleInstance::claim(const std::filesystem::path& socketPath, RequestHandler handler,
                                                      ClaimFailure* failure, std::chrono::milliseconds requestTimeout) {
    const auto fail = [failure](bool anotherInstanceIsRunning, std::string reason) {
        if (failure) *failure = ClaimFailure{anotherInstanceIsRunning, std::move(reason)};
        return nullptr;
    };
    std::string whyNot;
    const auto address = socketAddress(socketPath, whyNot);
    if (!address) return fail(false, whyNot);
    if (auto problem = folderProblem(socketPath)) return fail(false, *problem);

    FileDescriptor lock(::open(lockPath(socketPath).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock.isOpen()) return fail(false, errnoText("cannot open " + lockPath(socketPath).string()));
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return fail(true, "another instance is running");
        return fail(false, errnoText("cannot lock " + lockPath(socketPath).string()));
    }

    // Holding the lock, anything at the socket path is left over from a process
    // that ended; only a folder cannot simply be replaced.
    if (::unlink(socketPath.c_str()) != 0 && errno != ENOENT) {
        if (isFolder(socketPath)) return fail(false, folderInThePlaceOf(socketPath));
        return fail(false, errnoText("cannot remove the old socket " + socketPath.string()));
    }
    FileDescriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener.isOpen()) return fail(false, errnoText("socket"));
    const mode_t previousMask = ::umask(0077);
    const int bound = ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    ::umask(previousMask);
    if (bound != 0) return fail(false, errnoText("cannot make the socket " + socketPath.string()));
    if (::listen(listener.get(), kListenBacklog) != 0) {
        const auto reason = errnoText("listen");
        ::unlink(socketPath.c_str());
        return fail(false, reason);
    }
    FileDescriptor wake(::eventfd(0, EFD_CLOEXEC));
    if (!wake.isOpen()) {
        const auto reason = errnoText("eventfd");
        ::unlink(socketPath.c_str());
        return fail(false, reason);
    }
    return std::unique_ptr<SingleInstance>(new SingleInstance(socketPath, std::move(lock), std::move(listener),
                                                              std::move(wake), std::move(handler), requestTimeout));
}

SingleInstance::SingleInstance(std::filesystem::path socketPath, FileDescriptor lock, FileDescriptor listener, FileDescriptor wake,
                               RequestHandler handler, std::chrono::milliseconds requestTimeout)
    : socketPath_(std::move(socketPath)), lock_(std::move(lock)), listener_(std::move(listener)),
      wake_(std::move(wake)), handler_(std::move(handler)), requestTimeout_(requestTimeout),
      thread_([this] { serveConnections(); }) {}

SingleInstance::~SingleInstance() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_.get(), &one, sizeof one);
    thread_.join();
    // Removed while the lock is still held, so a process starting now cannot lose
    // its fresh socket file to this unlink.
    ::unlink(socketPath_.c_str());
}

void SingleInstance::serveConnections() {
    std::vector<PendingRequest> pending;
    std::vector<pollfd> descriptors;
    Clock::time_point acceptPausedUntil{};
    while (true) {
        const auto now = Clock::now();
        // A peer whose time is up is cut off, whatever it has sent.
        std::erase_if(pending, [now](const PendingRequest& request) { return request.deadline <= now; });
        // At the limit, or while resting, new connections wait in the listener's queue.
        const bool accepting = pending.size() < kMaxOpenConnections && now >= acceptPausedUntil;
        descriptors.clear();
        descriptors.push_back({wake_.get(), POLLIN, 0});
        descriptors.push_back({accepting ? listener_.get() : -1, POLLIN, 0});
        for (const auto& request : pending) descriptors.push_back({request.socket.get(), POLLIN, 0});

        std::optional<Clock::time_point> wakeAt;
        const auto wakeBy = [&wakeAt](Clock::time_point time) { wakeAt = std::min(wakeAt.value_or(time), time); };
        for (const auto& request : pending) wakeBy(request.deadline);
        // Resting after a failed accept; at the limit, the end of a connection wakes it.
        if (!accepting && pending.size() < kMaxOpenConnections) wakeBy(acceptPausedUntil);
        int timeout = -1;
        if (wakeAt) {
            // Rounded up, so the loop does not wake just short of a deadline and spin.
            timeout = static_cast<int>(
                std::chrono::ceil<std::chrono::milliseconds>(std::max(*wakeAt - now, Clock::duration::zero())).count());
        }
        if (::poll(descriptors.data(), descriptors.size(), timeout) < 0) {
            if (errno == EINTR) continue;
            return;  // cannot happen with valid descriptors; nothing more can be served
        }
        if (descriptors[0].revents != 0) return;

        for (std::size_t i = 0; i < pending.size(); ++i) {
            if (descriptors[i + 2].revents != 0) pending[i].finished = readFrom(pending[i]);
        }
        std::erase_if(pending, [](const PendingRequest& request) { return request.finished; });

        if (!accepting || descriptors[1].revents == 0) continue;
        const auto acceptedAt = Clock::now();
        while (pending.size() < kMaxOpenConnections) {
            const int socket = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (socket < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK) acceptPausedUntil = acceptedAt + kAcceptPause;
                break;
            }
            FileDescriptor connection(socket);
            const auto peer = peerCredentialsOf(socket);
            if (!peer || peer->uid != ::geteuid()) continue;  // not this user: closed unread
            pending.push_back({std::move(connection), acceptedAt + requestTimeout_, {}, false});
        }
    }
}

bool SingleInstance::readFrom(PendingRequest& pending) {
    auto& bytes = pending.bytes;
    while (true) {
        const bool headerRead = bytes.size() >= kFrameHeaderBytes;
        const std::size_t frameBytes = headerRead ? kFrameHeaderBytes + framedLength(bytes.data()) : kFrameHeaderBytes;
        const std::size_t start = bytes.size();
        bytes.resize(start + std::min(frameBytes - start, kReadChunkBytes));
        const ssize_t count = ::recv(pending.socket.get(), bytes.data() + start, bytes.size() - start, 0);
        if (count <= 0) {
            bytes.resize(start);
            if (count < 0 && errno == EINTR) continue;
            // Nothing more for now: the rest may still come within the deadline.
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
            return true;  // closed or broken before the request was whole
        }
        bytes.resize(start + static_cast<std::size_t>(count));
        if (bytes.size() == kFrameHeaderBytes && framedLength(bytes.data()) > kMaxRequestBytes) return true;
        if (bytes.size() < kFrameHeaderBytes || bytes.size() < kFrameHeaderBytes + framedLength(bytes.data())) continue;

        auto request = unarchive(bytes.data() + kFrameHeaderBytes, bytes.size() - kFrameHeaderBytes);
        if (!request) return true;
        handler_(std::move(*request));
        // The receipt is a few bytes on a connection that has had nothing from us
        // yet, so it fits the socket's buffer and this write does not wait.
        static const auto receipt = framedMessage(Value(true));
        [[maybe_unused]] const auto sent =
            ::send(pending.socket.get(), receipt->data(), receipt->size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        return true;
    }
}

bool SingleInstance::forward(const std::filesystem::path& socketPath, const Value& request,
                             std::chrono::milliseconds timeout, std::string* whyNot) {
    std::string reason;
    const auto fail = [&] {
        if (whyNot) *whyNot = reason;
        return false;
    };
    const auto address = socketAddress(socketPath, reason);
    if (!address) return fail();
    if (auto problem = folderProblem(socketPath)) {
        reason = *problem;
        return fail();
    }
    const auto deadline = Clock::now() + timeout;
    while (true) {
        FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!socket.isOpen()) {
            reason = errnoText("socket");
            return fail();
        }
        // A full queue at the listener makes connect() wait: not past the deadline.
        const auto left = std::max(std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()),
                                   std::chrono::microseconds(1000));
        timeval limit{static_cast<time_t>(left.count() / 1000000), static_cast<suseconds_t>(left.count() % 1000000)};
        ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
            // From here the deadline below bounds the exchange.
            timeval none{};
            ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none);
            Connection connection(socket.release(), 4096);
            const auto peer = connection.peerCredentials();
            if (!peer || peer->uid != ::geteuid()) {
                reason = "the socket " + socketPath.string() + " is held by another user";
                return fail();
            }
            const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            ConnectionDeadline exchangeLimit(connection, std::max(remaining, kRequestTimeout));
            auto reply = connection.sendWithReplySync(request);
            if (const auto* failure = std::get_if<ConnectionFailure>(&reply)) {
                reason = "the running instance did not take the request: " + failure->description;
                return fail();
            }
            return true;
        }
        const int failure = errno;
        // The instance that holds the lock cannot replace a folder: waiting is no use.
        if (isFolder(socketPath)) {
            reason = folderInThePlaceOf(socketPath);
            return fail();
        }
        // Not there yet (the holder of the lock is still starting), a file left
        // over, or a queue that stayed full.
        const bool worthRetrying =
            failure == ENOENT || failure == ECONNREFUSED || failure == EAGAIN || failure == EINTR;
        if (!worthRetrying || Clock::now() >= deadline) {
            reason = "no running instance answers at " + socketPath.string() + " (connect: " +
                     std::strerror(failure) + ")";
            return fail();
        }
        std::this_thread::sleep_for(kConnectRetryInterval);
    }
}

}  // namespace platform::xpc
