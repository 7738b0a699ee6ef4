/*
 * Walks folder trees with several threads that share one stack of pending folders, tests entries
 * against the predicate and passes matches to the caller's handler in batches. The constructor
 * cleans the scopes and stacks them; start() launches the threads, which pop a folder, list it and
 * push its subfolders back until the stack is empty and no thread is busy. `mutex` guards the
 * stack and the thread counts, while `deliveryMutex` lets one handler run at a time. Shared
 * pointers hold the state, so it outlives the query while a thread runs.
 */
#include "platform/metadata/MetadataQuery.h"

#include "platform/foundation/MountTable.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <unordered_set>

namespace platform {

namespace {

constexpr std::size_t kSubfolderHandOver = 32;  // subfolders kept by a thread before it shares them

// The folders above a folder of the walk, by file-system identity: a bind mount
// that shows a folder inside itself would otherwise be walked round and round.
struct Ancestry {
    dev_t device = 0;
    ino_t inode = 0;
    std::shared_ptr<const Ancestry> parent;

    static bool contains(const Ancestry* node, dev_t device, ino_t inode) {
        for (; node; node = node->parent.get()) {
            if (node->device == device && node->inode == inode) return true;
        }
        return false;
    }
};

struct PendingFolder {
    std::string path;
    bool isScope = false;  // a scope may be a link the user chose; below it links are never followed
    bool isFile = false;   // a scope that is a file: tested itself
    std::shared_ptr<const Ancestry> ancestors;
};

std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string childPath(const std::string& folder, std::string_view name) {
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path.append(folder);
    // The root scope "/" already ends in a slash: "/" and "proc" must give "/proc", not "//proc",
    // or the lookup in skippedFolders would miss it. The folder must not be empty, as back() is
    // called on it.
    if (path.back() != '/') path.push_back('/');
    path.append(name);
    return path;
}

}  // namespace

struct MetadataQuery::State {
    State(MetadataPredicate predicateIn, MetadataQueryOptions optionsIn)
        : predicate(std::move(predicateIn)), options(optionsIn) {}

    const MetadataPredicate predicate;
    const MetadataQueryOptions options;
    std::unordered_set<std::string> skippedFolders;

    std::mutex mutex;
    std::condition_variable wake;
    std::vector<PendingFolder> pending;  // a stack: depth first keeps it short
    // Threads now inside walkFolder(). They may still push subfolders, so an empty stack ends the
    // walk only when this is 0.
    std::size_t busyThreads = 0;
    std::size_t runningThreads = 0;
    bool started = false;
    bool walkEnded = false;
    std::condition_variable doneSignal;

    std::atomic<bool> stopped{false};
    std::atomic<std::uint64_t> examined{0};
    // Held while a handler runs, so that stop() can wait for it; the thread that
    // holds it is recorded so that a handler may call stop() itself.
    std::mutex deliveryMutex;
    std::atomic<std::thread::id> deliveringThread{};
    BatchHandler onBatch;
    FinishHandler onFinished;

    // Leaves the batch empty whether it was handed over or dropped after a stop. The flag is read
    // with deliveryMutex held, which is what lets stop() promise that no handler begins once it
    // has passed that mutex.
    void deliver(std::vector<MetadataItem>& batch) {
        if (batch.empty()) return;
        const std::lock_guard guard(deliveryMutex);
        if (!stopped.load()) {
            deliveringThread = std::this_thread::get_id();
            onBatch(std::move(batch));
            deliveringThread = std::thread::id();
        }
        batch.clear();
    }

    void finish() {
        const std::lock_guard guard(deliveryMutex);
        if (stopped.load() || !onFinished) return;
        deliveringThread = std::this_thread::get_id();
        onFinished();
        deliveringThread = std::thread::id();
    }

    void share(std::vector<PendingFolder>& folders) {
        if (folders.empty()) return;
        {
            const std::lock_guard guard(mutex);
            for (auto& folder : folders) pending.push_back(std::move(folder));
        }
        folders.clear();
        wake.notify_all();
    }

    void testFile(const std::string& path) {
        MetadataItem item(path);
        if (!predicate.evaluate(item)) return;
        item.detachFromWalk();
        std::vector<MetadataItem> batch;
        batch.push_back(std::move(item));
        deliver(batch);
    }

    void walkFolder(const PendingFolder& folder) {
        if (folder.isFile) {
            testFile(folder.path);
            return;
        }
        // O_NOFOLLOW makes the open fail if the folder was replaced by a link after its parent was
        // listed; O_DIRECTORY does so for anything that is no longer a folder.
        const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (folder.isScope ? 0 : O_NOFOLLOW);
        examined.fetch_add(1, std::memory_order_relaxed);
        const int descriptor = ::open(folder.path.c_str(), flags);
        if (descriptor < 0) return;
        struct stat identity {};
        // The identity comes from the open descriptor, so it belongs to the very folder listed
        // below. If /a is device 1, inode 10, and /a/b/a shows the same pair again, the chain
        // already holds it and the walk turns back there.
        if (::fstat(descriptor, &identity) != 0 ||
            Ancestry::contains(folder.ancestors.get(), identity.st_dev, identity.st_ino)) {
            ::close(descriptor);
            return;
        }
        auto self = std::make_shared<const Ancestry>(Ancestry{identity.st_dev, identity.st_ino, folder.ancestors});
        DIR* listing = ::fdopendir(descriptor);
        if (!listing) {
            ::close(descriptor);
            return;
        }
        std::vector<MetadataItem> batch;
        std::vector<PendingFolder> subfolders;
        while (!stopped.load(std::memory_order_relaxed)) {
            const dirent* entry = ::readdir(listing);
            if (!entry) break;
            const std::string_view name(entry->d_name);
            if (name == "." || name == "..") continue;
            examined.fetch_add(1, std::memory_order_relaxed);
            if (!options.includesHiddenItems && name.front() == '.') continue;
            MetadataItem item(folder.path, name, descriptor, entry->d_type);
            // Asked before the item may be moved into the batch. Descending does not depend on
            // matching: a folder that fails the predicate is still walked.
            const bool descend = item.isDirectory();
            if (predicate.evaluate(item)) {
                item.detachFromWalk();
                batch.push_back(std::move(item));
                if (batch.size() >= options.batchSize) deliver(batch);
            }
            if (descend) {
                std::string path = childPath(folder.path, name);
                // A skipped mount point has been tested as an item by now; only its contents are
                // left out. The path must match as text.
                if (!skippedFolders.contains(path)) subfolders.push_back({std::move(path), false, false, self});
                // Lets idle threads start on a wide folder while it is still being read: with 70
                // subfolders, 32 are shared, then 32 more, and the last 6 after the loop.
                if (subfolders.size() >= kSubfolderHandOver) share(subfolders);
            }
        }
        ::closedir(listing);
        deliver(batch);
        share(subfolders);
    }

    void run() {
        bool finishes = false;
        std::unique_lock lock(mutex);
        while (true) {
            wake.wait(lock, [&] { return stopped.load() || !pending.empty() || busyThreads == 0 || walkEnded; });
            if (stopped.load() || walkEnded) break;
            if (pending.empty()) {
                // No folder waits and no thread can add one: the walk is over.
                walkEnded = true;
                finishes = true;
                wake.notify_all();
                break;
            }
            PendingFolder folder = std::move(pending.back());
            pending.pop_back();
            // Counted under the same lock as the pop; otherwise another thread could see an empty
            // stack with nobody busy and end the walk while this folder is still in hand.
            ++busyThreads;
            lock.unlock();
            walkFolder(folder);
            lock.lock();
            --busyThreads;
            if (busyThreads == 0) wake.notify_all();
        }
        lock.unlock();
        // Only the thread that ended the walk gets here with `finishes` set. The lock is released
        // because the handler may call stop() or isDone(), which take it, and runningThreads drops
        // afterwards, so waitUntilDone() returns after onFinished has.
        if (finishes) finish();
        lock.lock();
        if (--runningThreads == 0) {
            walkEnded = true;
            doneSignal.notify_all();
        }
    }
};

MetadataQuery::MetadataQuery(MetadataPredicate predicate, std::vector<std::string> scopes, MetadataQueryOptions options)
    : state_(std::make_shared<State>(std::move(predicate), options)) {
    for (auto& scope : scopes) scope = withoutTrailingSlash(std::move(scope));
    // Relative and empty scopes are dropped without an error. If none remains, the walk ends as
    // soon as it starts and onFinished still runs.
    std::erase_if(scopes, [](const std::string& scope) { return scope.empty() || scope.front() != '/'; });
    std::sort(scopes.begin(), scopes.end());
    scopes.erase(std::unique(scopes.begin(), scopes.end()), scopes.end());
    std::vector<std::string> kept;
    for (auto& scope : scopes) {
        // Sorted, so an enclosing scope comes before the scopes inside it.
        const bool inside = std::any_of(kept.begin(), kept.end(),
                                        [&](const std::string& outer) { return pathIsInside(scope, outer); });
        if (!inside) kept.push_back(std::move(scope));
    }
    for (auto& scope : kept) {
        std::error_code error;
        const bool isFolder = std::filesystem::is_directory(scope, error);
        if (isFolder) {
            state_->pending.push_back({std::move(scope), true, false, nullptr});
        } else if (!error) {
            state_->pending.push_back({std::move(scope), true, true, nullptr});
        }
    }
    for (const char* system : {"/proc", "/sys", "/dev", "/run"}) state_->skippedFolders.insert(system);
    const MountTable mounts = MountTable::current();
    for (const auto& mount : mounts.entries()) {
        if (MountTable::isPseudoFileSystem(mount.fileSystemType) || MountTable::isNetworkFileSystem(mount.fileSystemType))
            state_->skippedFolders.insert(mount.mountPoint);
    }
}

MetadataQuery::~MetadataQuery() {
    stop();
    const auto self = std::this_thread::get_id();
    const bool onOwnThread =
        std::any_of(threads_.begin(), threads_.end(), [&](const std::thread& thread) { return thread.get_id() == self; });
    for (auto& thread : threads_) {
        // A handler that drops the last reference to its query runs on a walk
        // thread, which cannot join itself; the threads keep the state alive.
        if (onOwnThread) {
            thread.detach();
        } else if (thread.joinable()) {
            thread.join();
        }
    }
}

void MetadataQuery::start(BatchHandler onBatch, FinishHandler onFinished) {
    if (!threads_.empty()) return;
    unsigned count = state_->options.threadCount;
    if (count == 0) count = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    {
        const std::lock_guard guard(state_->mutex);
        state_->onBatch = std::move(onBatch);
        state_->onFinished = std::move(onFinished);
        // Set to the full count before any thread exists, so an early finisher cannot bring it to
        // 0 while others are still being launched.
        state_->runningThreads = count;
        state_->started = true;
    }
    for (unsigned index = 0; index < count; ++index) {
        threads_.emplace_back([state = state_] { state->run(); });
    }
}

void MetadataQuery::stop() {
    auto& state = *state_;
    state.stopped = true;
    {
        // Taking the mutex, even for nothing, closes a gap: a thread that has just found no reason
        // to wake holds it until it sleeps, so the notification cannot arrive in between and be
        // lost.
        const std::lock_guard guard(state.mutex);
    }
    state.wake.notify_all();
    // A thread inside a handler already holds deliveryMutex, and locking it twice would hang.
    if (state.deliveringThread.load() != std::this_thread::get_id()) {
        // Waits for a handler that is running now; none starts after this.
        const std::lock_guard guard(state.deliveryMutex);
    }
}

bool MetadataQuery::isStopped() const { return state_->stopped.load(); }

std::uint64_t MetadataQuery::itemsExamined() const { return state_->examined.load(std::memory_order_relaxed); }

bool MetadataQuery::isDone() const {
    const std::lock_guard guard(state_->mutex);
    return state_->started && state_->runningThreads == 0;
}

void MetadataQuery::waitUntilDone() {
    std::unique_lock lock(state_->mutex);
    // A query that was never started returns at once here, though isDone() is false for it.
    state_->doneSignal.wait(lock, [&] { return !state_->started || state_->runningThreads == 0; });
}

}  // namespace platform
