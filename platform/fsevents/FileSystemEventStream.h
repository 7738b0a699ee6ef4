#pragma once
// A stream of file-system events below a list of folders, on inotify: every
// folder below the given paths gets a watch of its own (inotify watches one
// folder, not a tree), folders made or moved in later are watched as they
// appear (or, in the one-level mode, only the given folders are watched), and the events are coalesced (one per path, flags merged) over the
// stream's latency before they are handed over together, on the stream's thread.
//
// What inotify cannot give is reported rather than lost: when the kernel's event
// queue overflows, the handler gets a mustScanSubDirs event for every watched
// path (the watches are renewed, events in between are gone); when the system's
// limit of watches is reached (fs.inotify.max_user_watches), it gets one
// watchLimitReached event, and the folders left without a watch stay unseen.
// inotify does not say which process made a change, so changes of this process
// are reported too.

#include "platform/foundation/Clock.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace platform {

struct FileSystemEvent {
    enum Flag : std::uint32_t {
        itemCreated = 1u << 0,
        itemRemoved = 1u << 1,
        itemModified = 1u << 2,           // contents written
        itemAttributesChanged = 1u << 3,  // permissions, times, extended attributes
        itemRenamed = 1u << 4,            // moved away from or to this path
        itemIsDirectory = 1u << 5,
        rootChanged = 1u << 6,            // a watched path itself was removed or moved
        mustScanSubDirs = 1u << 7,        // events below this path were lost: look at all of it again
        watchLimitReached = 1u << 8,      // folders below this path could not all be watched
    };

    std::string path;
    std::uint32_t flags = 0;
};

class FileSystemEventStream {
public:
    struct Options {
        Seconds latency = Seconds(1);  // how long events are gathered before they are handed over
        // At most this many watches for this stream (0: as many as the system allows);
        // reaching it counts as reaching the system's limit.
        std::size_t maximumWatchCount = 0;
        // False: each path alone is watched (one watch per path), not the folders
        // below it; changes of its own entries are reported, those inside its
        // subfolders are not.
        bool recursive = true;
    };
    // Called on the stream's thread with the coalesced events of one latency
    // period, in the order their paths first changed. It must return soon: no
    // events are read while it runs.
    using Handler = std::function<void(std::vector<FileSystemEvent>&& events)>;

    FileSystemEventStream(std::vector<std::string> paths, Options options, Handler handler);
    // Stops the stream and waits for its thread.
    ~FileSystemEventStream();
    FileSystemEventStream(const FileSystemEventStream&) = delete;
    FileSystemEventStream& operator=(const FileSystemEventStream&) = delete;

    // Starts the thread, which first sets up the watches. Answers 0, or the errno
    // of a stream that cannot be made (EMFILE when the user's inotify instances are
    // used up); EALREADY when started before. A path that does not exist is left
    // out. Call from one thread at a time, never from the handler.
    int start();
    // The system call that made start() fail ("inotify_init1", "eventfd"); empty
    // when it did not fail. For messages that say what went wrong.
    const char* failedCall() const { return failedCall_; }
    // Ends the stream promptly (the thread waits on an eventfd besides inotify) and
    // waits for its thread; no handler call begins after it returns. Any thread but
    // the handler's; a stream is not started again.
    void stop();

    // The watches in place now and the events read but not yet handed over; any
    // thread. For progress reports and tests.
    std::size_t watchCount() const { return watchCount_.load(); }
    std::size_t pendingEventCount() const { return pendingEventCount_.load(); }
    // True once the first watches are in place (or failed) and events are read.
    bool isRunning() const { return running_.load(); }

private:
    struct Worker;
    class Loop;

    std::vector<std::string> paths_;
    Options options_;
    Handler handler_;
    std::shared_ptr<Worker> worker_;
    std::thread thread_;
    std::atomic<std::size_t> watchCount_{0};
    std::atomic<std::size_t> pendingEventCount_{0};
    std::atomic<bool> running_{false};
    bool started_ = false;
    const char* failedCall_ = "";
};

}  // namespace platform
