#include "platform/fsevents/FileSystemEventStream.h"

#include "platform/catalog/DirectoryReader.h"
#include "platform/catalog/MountBoundary.h"
#include "platform/foundation/MountTable.h"
#include "platform/foundation/Timers.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace platform {
namespace {
constexpr std::uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE |
                                        IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
// Past this many distinct changed paths in one latency period the details stop
// mattering: the period is handed over as "look at everything again".
constexpr std::size_t kMaximumPendingPaths = 10'000;

std::string childPath(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (path.empty() || path.back() != '/') path.push_back('/');
    path.append(name);
    return path;
}

std::uint32_t flagsOf(std::uint32_t mask) {
    std::uint32_t flags = 0;
    if (mask & IN_CREATE) flags |= FileSystemEvent::itemCreated;
    if (mask & IN_DELETE) flags |= FileSystemEvent::itemRemoved;
    if (mask & (IN_MOVED_FROM | IN_MOVED_TO)) flags |= FileSystemEvent::itemRenamed;
    if (mask & (IN_MODIFY | IN_CLOSE_WRITE)) flags |= FileSystemEvent::itemModified;
    if (mask & IN_ATTRIB) flags |= FileSystemEvent::itemAttributesChanged;
    if (mask & IN_ISDIR) flags |= FileSystemEvent::itemIsDirectory;
    return flags;
}
}  // namespace

// The descriptors the thread waits on. Shared with a pending latency timer, which
// may fire after the stream is gone and must still find a valid eventfd.
struct FileSystemEventStream::Worker {
    int inotifyFd = -1;
    int wakeFd = -1;
    std::atomic<bool> stopping{false};
    std::atomic<bool> flushDue{false};

    ~Worker() {
        if (inotifyFd >= 0) ::close(inotifyFd);
        if (wakeFd >= 0) ::close(wakeFd);
    }
    void wake() const {
        const std::uint64_t one = 1;
        // A full counter still wakes the reader; nothing else can fail here.
        [[maybe_unused]] const auto written = ::write(wakeFd, &one, sizeof one);
    }
};

// Everything the stream's thread owns.
class FileSystemEventStream::Loop {
public:
    Loop(FileSystemEventStream& stream, std::shared_ptr<Worker> worker)
        : stream_(stream), worker_(std::move(worker)), inotifyFd_(worker_->inotifyFd) {
        const auto table = MountTable::shared();
        for (const auto& entry : table->entries()) {
            if (MountBoundary::isVirtualFileSystem(entry.fileSystemType)) virtualMounts_.insert(entry.mountPoint);
        }
    }

    void run() {
        const int wakeFd = worker_->wakeFd;
        for (const auto& root : stream_.paths_) {
            if (worker_->stopping.load()) break;
            watchTree(root, true);
        }
        stream_.running_.store(true);
        pollfd fds[2] = {{inotifyFd_, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        while (!worker_->stopping.load()) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;  // never seen with valid descriptors
            }
            if (fds[1].revents & POLLIN) {
                std::uint64_t count = 0;
                [[maybe_unused]] const auto read = ::read(wakeFd, &count, sizeof count);
                if (worker_->stopping.load()) break;
                if (worker_->flushDue.exchange(false)) deliver();
            }
            if (fds[0].revents & POLLIN) readEvents();
        }
        if (timer_ != 0) Timers::shared().cancel(timer_);
        stream_.running_.store(false);
    }

private:
    // Watches `root` and every folder below it. The watch goes on before a folder
    // is listed, so an item made meanwhile is either listed or reported. Items found
    // in a folder that appeared while watching (`isRoot` false) were made before its
    // watch could see them, and are reported as made.
    void watchTree(const std::string& root, bool isRoot) {
        if (!stream_.options_.recursive) {
            // One level: the given folder's watch already reports its entries.
            if (isRoot) addWatch(root, true);
            return;
        }
        const bool reportItems = !isRoot;
        std::vector<std::string> folders{root};
        DirectoryReader reader;
        while (!folders.empty() && !worker_->stopping.load()) {
            std::string folder = std::move(folders.back());
            folders.pop_back();
            if (!addWatch(folder, isRoot)) {
                if (limitReached_) return;
                continue;
            }
            isRoot = false;
            if (reader.open(folder.c_str(), false) != 0) continue;  // a watched file, or gone meanwhile
            reader.forEach([&](const DirectoryEntry& entry) {
                EntryType type = entry.type;
                if (type == EntryType::unknown) {
                    EntryAttributes attributes;
                    if (statEntry(reader.fd(), entry.name.data(), kEntryTypeOnly, attributes) != 0) return;
                    type = attributes.type;
                }
                auto path = childPath(folder, entry.name);
                if (reportItems) {
                    record(path, FileSystemEvent::itemCreated |
                                     (type == EntryType::directory ? FileSystemEvent::itemIsDirectory : 0u));
                }
                if (type == EntryType::directory && !virtualMounts_.contains(path)) folders.push_back(std::move(path));
            });
            reader.close();
        }
    }

    bool addWatch(const std::string& folder, bool isRoot) {
        if (limitReached_) return false;
        if (stream_.options_.maximumWatchCount != 0 && watches_.size() >= stream_.options_.maximumWatchCount) {
            reachedLimit(folder);
            return false;
        }
        // A root may be a file; everything below it is a folder by the listing.
        const std::uint32_t mask = isRoot ? kFolderEvents : kFolderEvents | IN_ONLYDIR;
        const int wd = ::inotify_add_watch(inotifyFd_, folder.c_str(), mask);
        if (wd < 0) {
            if (errno == ENOSPC) reachedLimit(folder);
            return false;
        }
        watches_[wd] = folder;
        stream_.watchCount_.store(watches_.size());
        return true;
    }

    void reachedLimit(const std::string& folder) {
        limitReached_ = true;
        if (limitReported_) return;
        limitReported_ = true;
        record(rootOf(folder), FileSystemEvent::watchLimitReached);
    }

    const std::string& rootOf(const std::string& path) const {
        for (const auto& root : stream_.paths_) {
            if (pathIsInside(path, root)) return root;
        }
        return stream_.paths_.front();
    }

    bool isRoot(const std::string& path) const {
        for (const auto& root : stream_.paths_) {
            if (root == path) return true;
        }
        return false;
    }

    // A folder moved within the tree keeps its watches (events already queued on
    // them then name the new place); one moved out of the tree loses them.
    void renameWatchesBelow(const std::string& from, const std::string& to) {
        for (auto& [wd, folder] : watches_) {
            if (pathIsInside(folder, from)) folder = to + folder.substr(from.size());
        }
    }

    void forgetWatchesBelow(const std::string& folder) {
        for (auto it = watches_.begin(); it != watches_.end();) {
            if (pathIsInside(it->second, folder)) {
                ::inotify_rm_watch(inotifyFd_, it->first);
                it = watches_.erase(it);
            } else {
                ++it;
            }
        }
        stream_.watchCount_.store(watches_.size());
    }

    void readEvents() {
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t length = ::read(inotifyFd_, buffer, sizeof buffer);
            if (length <= 0) {
                // EAGAIN: all read (the descriptor does not block). Both halves of a
                // rename are queued by the one call, so a half without its partner
                // now was a move out of the tree.
                settleMoveAway();
                return;
            }
            for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(inotify_event)) <= length;) {
                inotify_event event;
                std::memcpy(&event, buffer + offset, sizeof event);
                const char* name = buffer + offset + sizeof(inotify_event);
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
                handle(event, event.len ? std::string_view(name, ::strnlen(name, event.len)) : std::string_view());
            }
        }
    }

    void handle(const inotify_event& event, std::string_view name) {
        if (event.mask & IN_Q_OVERFLOW) {
            lostEvents();
            return;
        }
        const auto watch = watches_.find(event.wd);
        if (watch == watches_.end()) return;  // a watch already forgotten
        if (event.mask & IN_IGNORED) {
            watches_.erase(watch);
            stream_.watchCount_.store(watches_.size());
            return;
        }
        const std::string path = name.empty() ? watch->second : childPath(watch->second, name);
        const bool isDirectory = (event.mask & IN_ISDIR) != 0;
        const bool movedHere = isDirectory && (event.mask & IN_MOVED_TO);
        if (movedHere && movingAway_ && movingAway_->cookie == event.cookie) {
            renameWatchesBelow(movingAway_->path, path);
            movingAway_.reset();
        } else {
            settleMoveAway();
            if (movedHere) watchTree(path, false);  // came from outside the tree
        }
        if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
            // A folder below a root is reported by its parent's watch.
            if (isRoot(path)) record(path, FileSystemEvent::rootChanged);
            return;
        }
        if (isDirectory && (event.mask & IN_MOVED_FROM)) movingAway_ = MoveAway{event.cookie, path};
        if (isDirectory && (event.mask & IN_CREATE)) watchTree(path, false);
        record(path, flagsOf(event.mask));
    }

    void settleMoveAway() {
        if (!movingAway_) return;
        forgetWatchesBelow(movingAway_->path);
        movingAway_.reset();
    }

    // The kernel dropped events: everything may have changed, folders made meanwhile
    // may have no watch yet.
    void lostEvents() {
        for (const auto& root : stream_.paths_) record(root, FileSystemEvent::mustScanSubDirs);
        limitReached_ = false;  // a folder may have gone since and freed a watch
        for (const auto& root : stream_.paths_) {
            if (worker_->stopping.load()) return;
            watchTree(root, true);
        }
    }

    void record(const std::string& path, std::uint32_t flags) {
        stream_.pendingEventCount_.fetch_add(1);
        if (pending_.empty()) {
            // The first change of a period starts its latency.
            timer_ = Timers::shared().scheduleAfter(stream_.options_.latency, [worker = worker_] {
                worker->flushDue.store(true);
                worker->wake();
            });
        }
        if (auto known = pendingIndex_.find(path); known != pendingIndex_.end()) {
            pending_[known->second].flags |= flags;
            return;
        }
        if (pending_.size() >= kMaximumPendingPaths) {
            collapsePending();
            return;
        }
        pendingIndex_.emplace(path, pending_.size());
        pending_.push_back({path, flags});
    }

    void collapsePending() {
        std::uint32_t limit = 0;
        for (const auto& event : pending_) limit |= event.flags & FileSystemEvent::watchLimitReached;
        pending_.clear();
        pendingIndex_.clear();
        for (const auto& root : stream_.paths_) {
            pendingIndex_.emplace(root, pending_.size());
            pending_.push_back({root, FileSystemEvent::mustScanSubDirs | limit});
        }
    }

    void deliver() {
        timer_ = 0;
        if (pending_.empty()) return;
        std::vector<FileSystemEvent> events;
        events.swap(pending_);
        pendingIndex_.clear();
        stream_.pendingEventCount_.store(0);
        stream_.handler_(std::move(events));
    }

    FileSystemEventStream& stream_;
    const std::shared_ptr<Worker> worker_;
    const int inotifyFd_;

    std::unordered_set<std::string> virtualMounts_;
    std::unordered_map<int, std::string> watches_;  // watch descriptor -> folder
    std::vector<FileSystemEvent> pending_;
    std::unordered_map<std::string, std::size_t> pendingIndex_;
    // A folder's move away, until its other half shows whether it stayed in the tree.
    struct MoveAway {
        std::uint32_t cookie;
        std::string path;
    };
    std::optional<MoveAway> movingAway_;
    Timers::TimerId timer_ = 0;
    bool limitReached_ = false;
    bool limitReported_ = false;
};

FileSystemEventStream::FileSystemEventStream(std::vector<std::string> paths, Options options, Handler handler)
    : options_(options), handler_(std::move(handler)) {
    for (auto& path : paths) {
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        if (!path.empty()) paths_.push_back(std::move(path));
    }
}

FileSystemEventStream::~FileSystemEventStream() { stop(); }

int FileSystemEventStream::start() {
    if (started_) return EALREADY;
    started_ = true;
    auto worker = std::make_shared<Worker>();
    worker->inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (worker->inotifyFd < 0) {
        failedCall_ = "inotify_init1";
        return errno;
    }
    worker->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (worker->wakeFd < 0) {
        failedCall_ = "eventfd";
        return errno;
    }
    if (paths_.empty()) return 0;  // nothing to watch: a silent stream
    worker_ = worker;
    thread_ = std::thread([this, worker] { Loop(*this, worker).run(); });
    return 0;
}

void FileSystemEventStream::stop() {
    if (worker_) {
        worker_->stopping.store(true);
        worker_->wake();
    }
    if (thread_.joinable()) thread_.join();
    worker_.reset();
}

}  // namespace platform
