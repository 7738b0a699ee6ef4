#pragma once
// Watches the calling process's mount table on a thread of its own and reports
// what was mounted and unmounted, mount point by mount point.

#include "platform/foundation/MountTable.h"

#include <functional>
#include <thread>
#include <vector>

namespace platform {

class MountWatcher {
public:
    struct Changes {
        std::vector<MountEntry> mounted;    // new mount points, and mount points now showing another mount
        std::vector<MountEntry> unmounted;  // mount points that are gone
        bool empty() const { return mounted.empty() && unmounted.empty(); }
    };
    using Handler = std::function<void(const Changes&)>;

    // Reads the table now (initialTable()) and starts watching: every later change
    // reaches `handler` on the watcher's thread, measured against the table the
    // watcher saw before, so nothing that happens after this read is missed.
    // When the table cannot be watched, isWatching() is false and no thread runs.
    explicit MountWatcher(Handler handler);
    // Stops the thread and waits for it; a handler call in progress finishes first.
    // Requires: not called from within the handler.
    ~MountWatcher();
    MountWatcher(const MountWatcher&) = delete;
    MountWatcher& operator=(const MountWatcher&) = delete;

    const MountTable& initialTable() const { return initial_; }
    bool isWatching() const { return thread_.joinable(); }

    // The mounts that differ between two tables, keyed by mount point (the mount
    // visible there, i.e. the last one mounted on it). Mounted entries come in the
    // order of `after`, unmounted ones in the order of `before`.
    static Changes difference(const MountTable& before, const MountTable& after);

private:
    void run();

    Handler handler_;
    MountTable initial_;
    int tableFd_ = -1;
    int stopFd_ = -1;
    std::thread thread_;
};

}  // namespace platform
