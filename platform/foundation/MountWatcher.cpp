/*
 * Runs a thread that sleeps in poll() on two descriptors: the mount table, which the kernel flags
 * on a change, and an eventfd that the destructor writes to end the loop. After each change the
 * thread reads the whole table again, and difference() compares it with the previous one by
 * visible mount. The handler therefore sees the net result of what happened between two reads, not
 * single mount calls.
 */
#include "platform/foundation/MountWatcher.h"

#include "platform/foundation/SystemLog.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

namespace platform {
namespace {
// Keys and values point into `table`, which must outlive the map. Later entries overwrite earlier
// ones, leaving the visible mount for each point.
std::unordered_map<std::string_view, const MountEntry*> visibleByMountPoint(const MountTable& table) {
    std::unordered_map<std::string_view, const MountEntry*> visible;
    for (const auto& entry : table.entries()) visible[entry.mountPoint] = &entry;
    return visible;
}
}  // namespace

MountWatcher::MountWatcher(Handler handler) : handler_(std::move(handler)) {
    // Open before reading: a change made between the read and the first poll is
    // then still flagged on this file.
    tableFd_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (tableFd_ < 0) {
        systemLog(std::string("MountWatcher: cannot open the mount table: ") + std::strerror(errno));
        initial_ = MountTable::current();
        return;
    }
    initial_ = MountTable::readFrom(tableFd_);
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd_ < 0) {
        systemLog(std::string("MountWatcher: cannot create its stop event: ") + std::strerror(errno));
        return;
    }
    // Started last, once both descriptors and initial_ are set; initial_ is not written after
    // this, so the thread and callers can read it without a lock.
    thread_ = std::thread([this] { run(); });
}

MountWatcher::~MountWatcher() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        // An eventfd write of 8 bytes cannot be short; its failure would leave the
        // thread waiting, which only happens when the counter is full.
        [[maybe_unused]] const ssize_t written = ::write(stopFd_, &one, sizeof(one));
        // The join must come before the closes: run() still polls both descriptors until it
        // returns.
        thread_.join();
    }
    if (stopFd_ >= 0) ::close(stopFd_);
    if (tableFd_ >= 0) ::close(tableFd_);
}

void MountWatcher::run() {
    MountTable previous = initial_;
    for (;;) {
        pollfd requests[2] = {{tableFd_, POLLPRI, 0}, {stopFd_, POLLIN, 0}};
        const int ready = ::poll(requests, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            systemLog(std::string("MountWatcher: poll failed: ") + std::strerror(errno));
            return;
        }
        // Stopping is tested first, so a change flagged at the same moment is no longer reported.
        if (requests[1].revents != 0) return;
        if ((requests[0].revents & (POLLPRI | POLLERR)) == 0) continue;
        MountTable current = MountTable::readFrom(tableFd_);
        const Changes changes = difference(previous, current);
        previous = std::move(current);
        // A mount made and undone between two reads leaves no difference, and the handler is not
        // called.
        if (!changes.empty() && handler_) handler_(changes);
    }
}

MountWatcher::Changes MountWatcher::difference(const MountTable& before, const MountTable& after) {
    const auto beforeVisible = visibleByMountPoint(before);
    const auto afterVisible = visibleByMountPoint(after);
    Changes changes;
    for (const auto& entry : after.entries()) {
        const auto* visible = afterVisible.at(entry.mountPoint);
        if (visible != &entry) continue;  // hidden by a later mount on the same point
        const auto old = beforeVisible.find(entry.mountPoint);
        // With mount 40 on /mnt, stacking mount 57 there reports 57 as mounted; removing 57 later
        // reports 40 as mounted, since it shows again. Neither counts as unmounted, because /mnt
        // still has a mount. New options under the same mountId are not reported.
        if (old == beforeVisible.end() || old->second->mountId != entry.mountId) changes.mounted.push_back(entry);
    }
    for (const auto& entry : before.entries()) {
        if (beforeVisible.at(entry.mountPoint) != &entry) continue;
        if (!afterVisible.contains(entry.mountPoint)) changes.unmounted.push_back(entry);
    }
    return changes;
}

}  // namespace platform
