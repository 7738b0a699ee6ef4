#pragma once
// Tells a delegate, on the main thread, that something below a list of folders
// changed. It carries no detail of what changed: the delegate looks again at
// what it shows. Changes within one latency period come as one call.

#include "Corvix/core/Locks.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class FileSystemEventStream;
}

namespace corvix {

class FSEventsWatcherProtocol {
public:
    virtual ~FSEventsWatcherProtocol() = default;
    // Main thread, after changes arrived (also after the system dropped events,
    // when anything may have changed).
    virtual void didChange() = 0;
    // Main thread, at most once per list of paths: the system's limit of watched folders
    // was reached, so changes in some folders below the paths go unseen. The
    // watcher has logged it; the default does nothing more.
    virtual void watchIsIncomplete() {}
};

class FSEventsWatcher {
public:
    // Nothing runs until paths are set. Without `recursive` only the paths
    // themselves are watched, not the folders below them.
    explicit FSEventsWatcher(double latency, bool recursive = true);
    // Stops the watcher.
    ~FSEventsWatcher();
    FSEventsWatcher(const FSEventsWatcher&) = delete;
    FSEventsWatcher& operator=(const FSEventsWatcher&) = delete;

    double latency() const { return latency_; }

    // Held weakly; a delegate that is gone is simply not called. Set it before the
    // paths. Owner's thread.
    std::shared_ptr<FSEventsWatcherProtocol> delegate() const { return shared_->delegate.value().lock(); }
    void setDelegate(std::weak_ptr<FSEventsWatcherProtocol> delegate);

    // Setting the paths starts watching them (on a thread of the watcher's own);
    // setting them again watches the new list instead. Ignored once stopped. Owner's
    // thread.
    const std::vector<std::string>& paths() const { return paths_; }
    void setPaths(std::vector<std::string> paths);

    // Stops for good, promptly, also while the watches are still being set up; no
    // didChange() is delivered after it returns, not even one already queued on the
    // main queue. Owner's thread.
    void stop();

    // True once the watches of the paths are in place; the changes seen and not yet
    // reported. Owner's thread; for tests and diagnostics.
    bool isWatching() const;
    std::size_t pendingEventCount() const;

private:
    // What the queued main-thread calls need, kept alive by them.
    struct Shared {
        Locked<std::weak_ptr<FSEventsWatcherProtocol>> delegate;
        std::atomic<bool> stopped{false};
    };

    const double latency_;
    const bool recursive_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::vector<std::string> paths_;
    std::unique_ptr<platform::FileSystemEventStream> stream_;
};

}  // namespace corvix
