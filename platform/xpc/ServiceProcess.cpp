/*
 * Starts a service program joined to this process by socket pairs, and later waits for it or kills
 * it. launch makes the pairs, stages the child's descriptors, spawns the program, closes its
 * copies of the child's ends and gives the remaining ends to Connection objects. waitForExit and
 * end share reaped_ and status_: once waitpid has collected the child, its pid is not used again.
 */
#include "platform/xpc/ServiceProcess.h"

#include "platform/foundation/FileDescriptor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace platform::xpc {
namespace {

// Source descriptors are first moved above every target number, so that one
// dup2 in the child never overwrites the source of the next.
constexpr int kStagingFloor = 64;
// The child's targets run from kConnectionDescriptor to kConnectionDescriptor + targets - 1, so
// the second term is one past the last of them and keeps the floor above the targets even when
// there are more than 64.
int stagingFloor(std::size_t targets) {
    return std::max(kStagingFloor, ServiceProcess::kConnectionDescriptor + static_cast<int>(targets));
}

// Ties both spawn objects to a scope, so they are destroyed however launch returns. Copying is
// barred because two owners would destroy the same contents.
class SpawnSettings {
public:
    SpawnSettings() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSettings() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

// Must run before the child is reaped, while the pid still names it. The answer -1 is a working
// case: waitForExit then checks at short intervals, and the connections notice only the socket's
// end.
int openProcessDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
    const long descriptor = ::syscall(SYS_pidfd_open, pid, 0);
    if (descriptor >= 0) {
        ::fcntl(static_cast<int>(descriptor), F_SETFD, FD_CLOEXEC);
        return static_cast<int>(descriptor);
    }
#endif
    (void)pid;
    return -1;
}

void setReason(std::string* whyNot, std::string reason) {
    if (whyNot) *whyNot = std::move(reason);
}

}  // namespace

ServiceProcess::ServiceProcess(pid_t pid, int processDescriptor, std::vector<std::unique_ptr<Connection>> connections)
    : pid_(pid), processDescriptor_(processDescriptor), connections_(std::move(connections)) {
    if (processDescriptor_ < 0) return;
    for (auto& connection : connections_) connection->watchPeerProcess(processDescriptor_);
}

std::unique_ptr<ServiceProcess> ServiceProcess::launch(const Launch& launch, std::string* whyNot) {
    // Close-on-exec on both ends: no other program this process starts at the
    // same time may inherit the service's end and keep the connection alive.
    std::vector<FileDescriptor> ours;
    std::vector<FileDescriptor> theirs;
    // A request for 0 connections still makes one pair, so theirs.front() below exists.
    for (std::size_t i = 0; i < std::max<std::size_t>(launch.connections, 1); ++i) {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            setReason(whyNot, std::string("socketpair: ") + std::strerror(errno));
            return nullptr;
        }
        ours.emplace_back(pair[0]);
        theirs.emplace_back(pair[1]);
    }

    // This order fixes the child's numbering from kConnectionDescriptor upwards: first connection,
    // inherited descriptors, further connections. With 3 connections and 2 inherited descriptors,
    // offset 0 is the first connection, 1 and 2 are the inherited ones, and 3 and 4 are the other
    // connections.
    std::vector<int> sources{theirs.front().get()};
    sources.insert(sources.end(), launch.inheritedDescriptors.begin(), launch.inheritedDescriptors.end());
    for (std::size_t i = 1; i < theirs.size(); ++i) sources.push_back(theirs[i].get());
    std::vector<std::unique_ptr<FileDescriptor>> staged;
    for (const int source : sources) {
        const int copy = ::fcntl(source, F_DUPFD_CLOEXEC, stagingFloor(sources.size()));
        if (copy < 0) {
            setReason(whyNot, std::string("descriptor for the service: ") + std::strerror(errno));
            return nullptr;
        }
        staged.push_back(std::make_unique<FileDescriptor>(copy));
    }

    SpawnSettings settings;
    posix_spawn_file_actions_addopen(&settings.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    for (std::size_t i = 0; i < staged.size(); ++i) {
        // dup2 onto another number clears close-on-exec on the copy.
        posix_spawn_file_actions_adddup2(&settings.actions, staged[i]->get(),
                                         kConnectionDescriptor + static_cast<int>(i));
    }
    // File actions run in the order they were added, so this comes after the dup2 calls. It closes
    // whatever lies above the last target, including descriptors that this process left without
    // close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&settings.actions, kConnectionDescriptor + static_cast<int>(staged.size()));
    // The service starts with no blocked signals and default dispositions,
    // whatever this process has set for itself.
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&settings.attributes, &none);
    posix_spawnattr_setsigdefault(&settings.attributes, &all);
    // Without these flags posix_spawn ignores the mask and the default set stored above.
    posix_spawnattr_setflags(&settings.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // The pointers borrow the strings in launch, which outlive the spawn call. The list must end
    // with a null pointer.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(launch.executable.c_str()));
    for (const auto& argument : launch.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int result = ::posix_spawn(&pid, launch.executable.c_str(), &settings.actions, &settings.attributes,
                                     argv.data(), environ);
    // posix_spawn returns the error number itself, so result is put into words here and not errno.
    if (result != 0) {
        setReason(whyNot, "cannot start " + launch.executable + ": " + std::strerror(result));
        return nullptr;
    }
    // Our copies of the service's end close here, so the service's exit shows
    // as the end of the connection.
    staged.clear();
    theirs.clear();
    const int processDescriptor = openProcessDescriptor(pid);
    std::vector<std::unique_ptr<Connection>> connections;
    // release() passes each descriptor to its Connection, which closes it from then on.
    for (auto& end : ours) connections.push_back(std::make_unique<Connection>(end.release(), launch.maxIncomingBytes));
    return std::unique_ptr<ServiceProcess>(new ServiceProcess(pid, processDescriptor, std::move(connections)));
}

ServiceProcess::~ServiceProcess() {
    // No grace here: a child that has not been reaped is killed and collected before the process
    // descriptor is closed.
    end(Seconds(0));
    if (processDescriptor_ >= 0) ::close(processDescriptor_);
}

bool ServiceProcess::waitForExit(Seconds timeout) {
    if (reaped_) return true;  // the number may name another process by now
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::milliseconds>(timeout);
    while (true) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        // ECHILD means there is no such child left to collect, for instance because it was reaped
        // elsewhere. That counts as ended, with status_ 0. Otherwise status_ is the raw wait
        // status, not the exit code: on Linux exit(3) gives 768, and death by SIGKILL gives 9.
        if (done == pid_ || (done < 0 && errno == ECHILD)) {
            reaped_ = true;
            status_ = status;
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Checked after waitpid, so even a zero timeout notices a child that has already ended.
        if (left.count() <= 0) return false;
        // A process descriptor becomes readable when the process ends, so the poll returns at once
        // then. An early return for another reason only leads to one more waitpid.
        if (processDescriptor_ >= 0) {
            pollfd descriptor{processDescriptor_, POLLIN, 0};
            ::poll(&descriptor, 1, static_cast<int>(left.count()));
        } else {
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(5)));
        }
    }
}

int ServiceProcess::end(Seconds grace) {
    if (reaped_) return status_;
    // Shutting the sockets first lets the service see the end of its connection and exit by itself
    // within the grace period.
    for (auto& connection : connections_) connection->invalidate();
    if (grace.count() > 0 && waitForExit(grace)) return status_;
    // Not reaped yet, so the number still names our child.
    ::kill(pid_, SIGKILL);
    while (!reaped_) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, 0);
        // Only EINTR is tried again; another error ends the loop, which would otherwise not finish
        // when there is no child to collect.
        if (done == pid_ || (done < 0 && errno != EINTR)) {
            reaped_ = true;
            status_ = status;
        }
    }
    return status_;
}

}  // namespace platform::xpc
