/*
 * Runs one event stream over the current paths and turns each batch of its events into calls on
 * the delegate. The stream's thread boils a batch down to two flags, and a closure on the main
 * queue carries them to the delegate. Both closures hold the shared state weakly, so neither keeps
 * it alive once the watcher is gone. Stopping is final: nothing clears the flag, and setPaths()
 * then returns before touching the paths or the stream.
 */
#include "Corvix/search/FSEventsWatcher.h"

#include "Corvix/core/Logger.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/SystemLog.h"
#include "platform/fsevents/FileSystemEventStream.h"

#include <system_error>

namespace corvix {

FSEventsWatcher::FSEventsWatcher(double latency, bool recursive) : latency_(latency), recursive_(recursive) {}

FSEventsWatcher::~FSEventsWatcher() { stop(); }

void FSEventsWatcher::setDelegate(std::weak_ptr<FSEventsWatcherProtocol> delegate) {
    shared_->delegate.access([&](auto& current) { current = std::move(delegate); });
}

void FSEventsWatcher::setPaths(std::vector<std::string> paths) {
    if (shared_->stopped.load()) return;
    paths_ = std::move(paths);
    stream_.reset();  // stops the stream of the earlier paths
    platform::FileSystemEventStream::Options options;
    options.latency = platform::Seconds(latency_);
    options.recursive = recursive_;
    std::weak_ptr<Shared> weakShared = shared_;
    stream_ = std::make_unique<platform::FileSystemEventStream>(
        paths_, options, [weakShared](std::vector<platform::FileSystemEvent>&& events) {
            // The stream's thread: the delegate hears of it on the main thread only.
            bool incomplete = false;
            bool changed = false;
            for (const auto& event : events) {
                // Compares the whole value, not one bit: an event that carries only the limit flag
                // is no change, while one that carries it with other flags still counts as one.
                if (event.flags != platform::FileSystemEvent::watchLimitReached) changed = true;
                if (event.flags & platform::FileSystemEvent::mustScanSubDirs) {
                    LogFunc("events were lost below " + event.path + "; reporting a change of everything");
                }
                if (event.flags & platform::FileSystemEvent::watchLimitReached) incomplete = true;
            }
            if (incomplete) {
                platform::systemLog("The limit of watched folders (fs.inotify.max_user_watches) was reached; "
                                    "changes in some folders are not seen");
            }
            platform::OperationQueue::main().addOperation([weakShared, incomplete, changed] {
                auto shared = weakShared.lock();
                if (!shared || shared->stopped.load()) return;
                // Looked up at delivery, so a delegate set after the batch was queued gets the
                // call; the strong pointer keeps it alive through both calls.
                auto delegate = shared->delegate.value().lock();
                if (!delegate) return;
                if (incomplete) delegate->watchIsIncomplete();
                if (changed) delegate->didChange();
            });
        });
    if (const int error = stream_->start(); error != 0) {
        // Too many inotify instances: the watcher stays silent, but says why.
        platform::systemLog("Cannot watch folders for changes: " + std::error_code(error, std::generic_category()).message());
    }
}

bool FSEventsWatcher::isWatching() const { return stream_ && stream_->isRunning(); }

std::size_t FSEventsWatcher::pendingEventCount() const { return stream_ ? stream_->pendingEventCount() : 0; }

void FSEventsWatcher::stop() {
    // Set before the stream is dropped: a call already on the main queue outlives the stream, and
    // only this flag turns it back.
    shared_->stopped.store(true);
    stream_.reset();
}

}  // namespace corvix
