/*
 * Walks a directory tree with a pool of threads and hands the matching entries to one caller in
 * bounded batches. Each start builds a fresh Scan, whose begin() checks the root and launches the
 * workers. A worker loops through take(), readDirectory() and push(), gathering matches in a local
 * batch that flush() moves into the shared one, and deliver() swaps that batch with the caller's.
 * Two groups of shared state keep this in step: the work counters with idleMutex, and the shared
 * batch with batchMutex. When the shared batch is full the workers block, so the caller's pace
 * limits the scan.
 */
#include "platform/catalog/CatalogSearch.h"

#include "platform/catalog/MountBoundary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {

// Sets only the attribute and the word; comparison and the two match flags keep their defaults, so
// the caller can still change them on the result.
CatalogCriterion CatalogCriterion::nameContaining(std::string word) {
    CatalogCriterion criterion;
    criterion.attribute = Attribute::name;
    criterion.name = std::move(word);
    return criterion;
}

CatalogCriterion CatalogCriterion::modifiedBetween(std::int64_t lower, std::int64_t upper) {
    CatalogCriterion criterion;
    criterion.attribute = Attribute::modificationDate;
    criterion.lower = lower;
    criterion.upper = upper;
    return criterion;
}

// Borrows the bounds from modifiedBetween() and then replaces the attribute, which decides the
// timestamp judge() compares.
CatalogCriterion CatalogCriterion::createdBetween(std::int64_t lower, std::int64_t upper) {
    CatalogCriterion criterion = modifiedBetween(lower, upper);
    criterion.attribute = Attribute::creationDate;
    return criterion;
}

CatalogCriterion CatalogCriterion::sizeBetween(std::int64_t lower, std::int64_t upper) {
    CatalogCriterion criterion = modifiedBetween(lower, upper);
    criterion.attribute = Attribute::size;
    // judge() tests this flag before anything else, so directories are turned away without a
    // status call.
    criterion.matchDirectories = false;
    return criterion;
}

namespace {
// Matches gathered by a worker are handed to the shared batch at the end of each
// directory, or when this many have piled up in a large one.
constexpr std::size_t kLocalMatchLimit = 256;

bool secondsInRange(const std::timespec& time, std::int64_t lower, std::int64_t upper) {
    const auto seconds = static_cast<std::int64_t>(time.tv_sec);
    return seconds >= lower && seconds <= upper;
}

}  // namespace

// One run of the search, from begin() until its threads are joined. The root, boundary and
// rootDevice are settled before the first thread starts and are read without a lock afterwards. A
// Scan is not restarted: starting again replaces it with a new one.
struct CatalogSearch::Scan {
    struct Worker {
        std::mutex mutex;
        std::deque<std::string> directories;  // the owner works at the back, thieves take the front
    };

    explicit Scan(const CatalogSearchParameters& parameters)
        : root(parameters.root),
          criterion(parameters.criterion),
          maxMatches(parameters.maxMatches),
          returnAttributes(parameters.returnAttributes),
          matcher(parameters.criterion.attribute == CatalogCriterion::Attribute::name ? parameters.criterion.name : std::string(),
                  parameters.criterion.comparison) {
        // hardware_concurrency() may return 0 when the count is unknown, hence the floor of one
        // worker.
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        workerCount = parameters.workerCount == 0 ? cores : parameters.workerCount;
    }

    // The threads use this object's members through a plain pointer, so they must be joined before
    // any member goes away. Cancelling first wakes workers asleep for work or for room in the
    // batch; without it join() could wait forever.
    ~Scan() {
        cancel();
        for (auto& thread : threads) {
            if (thread.joinable()) thread.join();
        }
    }

    int begin();
    void run(unsigned index);
    bool take(unsigned index, std::string& directory);
    void push(Worker& self, std::vector<std::string>& children);
    void readDirectory(std::string& path, bool isRoot, DirectoryReader& reader, CatalogBatch& local,
                       std::vector<std::string>& children);
    bool judge(const DirectoryEntry& entry, int directoryFd, EntryType type, EntryAttributes& attributes, bool& haveAttributes);
    void flush(CatalogBatch& local);
    int deliver(CatalogBatch& batch, Seconds timeLimit);
    void cancel();

    const std::string root;
    const CatalogCriterion criterion;
    const std::size_t maxMatches;
    const bool returnAttributes;
    const NameMatcher matcher;
    unsigned workerCount = 1;
    // One status call reads every attribute at the same price, so a call made for
    // the criterion or the type also gives what a match is reported with.
    static constexpr unsigned statMask = kEntryAllAttributes;
    MountBoundary boundary;
    dev_t rootDevice = 0;

    // Held by pointer because a mutex cannot be moved when the vector grows. The vector is filled
    // before the first thread starts and keeps its size from then on, so workers index it without
    // a lock.
    std::vector<std::unique_ptr<Worker>> workers;
    std::vector<std::thread> threads;
    // Reaches 0 only when no directory is queued and none is being read that could still add
    // children; that is the end of the scan, which an empty queue alone would not prove.
    std::atomic<std::int64_t> outstanding{0};  // directories queued or being read
    std::atomic<std::int64_t> queued{0};       // directories waiting on some worker's stack
    // Number of workers in the waiting part of take(); lets push() skip the lock and the wake-up
    // when nobody sleeps.
    std::atomic<int> idle{0};
    std::atomic<bool> cancelled{false};
    std::mutex idleMutex;
    std::condition_variable idleWake;

    std::mutex batchMutex;
    std::condition_variable batchReady;  // the caller waits for a full batch or the end
    std::condition_variable batchTaken;  // workers wait for room in the batch
    // Guarded by batchMutex, as is runningWorkers. It holds at most maxMatches matches.
    CatalogBatch filling;
    unsigned runningWorkers = 0;

    std::atomic<std::uint64_t> directoriesScanned{0};
    std::atomic<std::uint64_t> entriesScanned{0};
    std::atomic<std::uint64_t> directoriesUnreadable{0};
    std::mutex unreadableMutex;
    std::vector<UnreadableDirectory> unreadable;  // guarded by unreadableMutex

    void noteUnreadable(std::string_view path, int error) {
        directoriesUnreadable.fetch_add(1, std::memory_order_relaxed);
        std::lock_guard lock(unreadableMutex);
        unreadable.push_back({std::string(path), error});
    }
};

// Returns 0 once at least one worker runs, otherwise an errno value. The checks come before any
// thread is created, so a refused root leaves nothing to stop.
int CatalogSearch::Scan::begin() {
    if (root.empty() || root.front() != '/' || maxMatches == 0) return EINVAL;
    char resolved[PATH_MAX];
    // The resolved path serves the mount lookups, while reported paths keep the root as the caller
    // wrote it.
    if (::realpath(root.c_str(), resolved) == nullptr) return errno;
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat status {};
    const int statResult = ::fstat(fd, &status);
    // Saved before close(), which may overwrite errno.
    const int statError = errno;
    ::close(fd);
    if (statResult != 0) return statError;
    rootDevice = status.st_dev;

    const auto table = MountTable::shared();
    if (const MountEntry* mount = table->mountFor(resolved); mount && MountBoundary::isVirtualFileSystem(mount->fileSystemType)) {
        return ENOTSUP;
    }
    boundary = MountBoundary(root, resolved, *table);

    for (unsigned i = 0; i < workerCount; ++i) workers.push_back(std::make_unique<Worker>());
    workers[0]->directories.push_back(root);
    // The root counts as both outstanding and queued before any worker runs; a worker that found 0
    // outstanding would take the scan for finished and leave.
    outstanding = 1;
    queued = 1;
    // Held while the threads are created, so a worker that finishes at once cannot lower
    // runningWorkers before it has been raised for it. Without this the count could touch 0 while
    // later workers are still to be started.
    std::lock_guard lock(batchMutex);
    try {
        for (unsigned i = 0; i < workerCount; ++i) {
            threads.emplace_back([this, i] { run(i); });
            ++runningWorkers;
        }
    } catch (const std::system_error&) {
        // Fewer threads than cores still finish the scan; none cannot start it.
        if (threads.empty()) return ENOMEM;
    }
    return 0;
}

// The reader, the local batch and the child list live as long as the worker, so their storage is
// reused from one directory to the next.
void CatalogSearch::Scan::run(unsigned index) {
    Worker& self = *workers[index];
    DirectoryReader reader;
    CatalogBatch local;
    std::vector<std::string> children;
    std::string directory;
    while (take(index, directory)) {
        // Every path below the root is longer than the root, so equal length identifies the root
        // itself: with "/data" the root has 5 characters and its child "/data/a" has 7.
        readDirectory(directory, directory.size() == root.size(), reader, local, children);
        // Children are counted in outstanding before their parent is taken off below. In the other
        // order the count could drop to 0 with work left, and sleeping workers would quit early. A
        // parent with 3 children takes it from 1 to 4, then to 3.
        push(self, children);
        if (!local.empty()) flush(local);
        directoriesScanned.fetch_add(1, std::memory_order_relaxed);
        // fetch_sub() returns the old value, so 1 means this was the last directory. The sleepers
        // are then woken to see that the scan is over.
        if (outstanding.fetch_sub(1) == 1) {
            { std::lock_guard lock(idleMutex); }
            idleWake.notify_all();
        }
    }
    // By now this worker has flushed its matches, so when runningWorkers reaches 0 the shared
    // batch holds everything not yet delivered.
    std::lock_guard lock(batchMutex);
    if (--runningWorkers == 0) batchReady.notify_all();
}

// Gives the worker its next directory, or returns false when the scan is finished or cancelled. It
// tries its own stack, then the other workers', then sleeps and starts over; waking up is no
// promise of work, since another worker may get there first.
bool CatalogSearch::Scan::take(unsigned index, std::string& directory) {
    for (;;) {
        if (cancelled.load()) return false;
        {
            Worker& self = *workers[index];
            std::lock_guard lock(self.mutex);
            if (!self.directories.empty()) {
                // Taking the newest directory keeps the walk depth first, which limits how many
                // paths wait on the stack.
                directory = std::move(self.directories.back());
                self.directories.pop_back();
                queued.fetch_sub(1);
                return true;
            }
        }
        if (queued.load() > 0) {
            // Visits every other worker once, beginning with the next one: index 2 of 4 tries 3, 0
            // and 1. Starting points differ, so thieves do not all crowd the same victim.
            for (unsigned step = 1; step < workerCount; ++step) {
                Worker& victim = *workers[(index + step) % workerCount];
                std::lock_guard lock(victim.mutex);
                if (victim.directories.empty()) continue;
                directory = std::move(victim.directories.front());
                victim.directories.pop_front();
                queued.fetch_sub(1);
                return true;
            }
        }
        if (outstanding.load() == 0) return false;
        std::unique_lock lock(idleMutex);
        // Raised before the predicate is tested, while push() raises queued before it reads idle.
        // Whichever comes second sees the other's change, so new work cannot slip past a worker
        // going to sleep.
        idle.fetch_add(1);
        idleWake.wait(lock, [this] { return queued.load() > 0 || outstanding.load() == 0 || cancelled.load(); });
        idle.fetch_sub(1);
    }
}

// Moves the children onto the worker's own stack and leaves the list empty for the next directory.
// The caller's current directory is still counted as outstanding during this call.
void CatalogSearch::Scan::push(Worker& self, std::vector<std::string>& children) {
    if (children.empty()) return;
    outstanding.fetch_add(static_cast<std::int64_t>(children.size()));
    {
        std::lock_guard lock(self.mutex);
        for (auto& child : children) self.directories.push_back(std::move(child));
        // Raised under the same mutex that guards the stack, so no thief can take a child and
        // lower queued before it has been counted.
        queued.fetch_add(static_cast<std::int64_t>(children.size()));
    }
    children.clear();
    // A waiting worker either sees `queued` grown before it sleeps or is woken here:
    // it checks under idleMutex, which this takes before notifying.
    if (idle.load() > 0) {
        { std::lock_guard lock(idleMutex); }
        idleWake.notify_all();
    }
}

// Decides whether an entry is reported; whether a directory is entered has been settled before
// this call. Attributes read here are passed back through the last two parameters, so that
// readDirectory() need not read them again.
bool CatalogSearch::Scan::judge(const DirectoryEntry& entry, int directoryFd, EntryType type, EntryAttributes& attributes,
                                bool& haveAttributes) {
    const bool isDirectory = type == EntryType::directory;
    if (isDirectory ? !criterion.matchDirectories : !criterion.matchFiles) return false;
    auto needAttributes = [&] {
        // Does nothing if the attributes are already there, as for an entry whose type had to be
        // looked up. A failed read leaves the flag false, and the date and size criteria then
        // reject the entry.
        if (!haveAttributes) haveAttributes = statEntry(directoryFd, entry.name.data(), statMask, attributes) == 0;
        return haveAttributes;
    };
    switch (criterion.attribute) {
    case CatalogCriterion::Attribute::none: return true;
    case CatalogCriterion::Attribute::name: return matcher.matches(entry.name);
    case CatalogCriterion::Attribute::modificationDate:
        return needAttributes() && secondsInRange(attributes.modifyTime, criterion.lower, criterion.upper);
    case CatalogCriterion::Attribute::creationDate:
        // Where no birth time is kept, the entry is rejected instead of being compared with a time
        // that was not read.
        return needAttributes() && attributes.hasCreateTime &&
               secondsInRange(attributes.createTime, criterion.lower, criterion.upper);
    case CatalogCriterion::Attribute::size:
        if (isDirectory || !needAttributes()) return false;
        return static_cast<std::int64_t>(attributes.size) >= criterion.lower &&
               static_cast<std::int64_t>(attributes.size) <= criterion.upper;
    }
    return false;
}

// Lists one directory, adding its matches to local and its subdirectories to children. The path
// doubles as a scratch buffer for the entries' full paths, so its content is changed on return.
void CatalogSearch::Scan::readDirectory(std::string& path, bool isRoot, DirectoryReader& reader, CatalogBatch& local,
                                        std::vector<std::string>& children) {
    // The root may be reached through a link the caller chose; nothing below it is.
    if (const int error = reader.open(path.c_str(), isRoot); error != 0) {
        noteUnreadable(path, error);
        return;
    }
    struct stat status {};
    if (::fstat(reader.fd(), &status) != 0 || status.st_dev != rootDevice) {
        // Mounted after the mount table was read: another file system.
        reader.close();
        return;
    }
    // Two lengths are kept because the buffer grows: the first restores the folder's own path for
    // an error report, the second is where each name goes. "/data" gives 5 and 6; "/" already ends
    // in a slash and gives 1 and 1.
    const std::size_t folderLength = path.size();
    if (path.back() != '/') path.push_back('/');
    const std::size_t prefixLength = path.size();
    const int directoryFd = reader.fd();
    std::uint64_t entries = 0;
    const int error = reader.forEach([&](const DirectoryEntry& entry) {
        if (cancelled.load(std::memory_order_relaxed)) return false;
        ++entries;
        EntryAttributes attributes;
        bool haveAttributes = false;
        EntryType type = entry.type;
        if (type == EntryType::unknown) {
            if (statEntry(directoryFd, entry.name.data(), statMask, attributes) != 0) return true;  // gone meanwhile
            haveAttributes = true;
            type = attributes.type;
        }
        // Cuts off the previous entry's name but keeps the slash and the capacity.
        path.resize(prefixLength);
        path.append(entry.name);
        // Done before judge(), so a directory that does not match is still searched. A mount point
        // is not entered, yet it goes on to judge() and can be reported itself.
        if (type == EntryType::directory && !boundary.isMountPoint(path)) children.push_back(path);
        if (!judge(entry, directoryFd, type, attributes, haveAttributes)) return true;
        if (returnAttributes && !haveAttributes) {
            const int statError = statEntry(directoryFd, entry.name.data(), statMask, attributes);
            if (statError == ENOENT) return true;  // gone meanwhile
            // Refused (a folder readable but not searchable): reported without attributes.
            haveAttributes = statError == 0;
        }
        CatalogMatch match;
        match.type = type;
        match.fileId = entry.inode;
        match.deviceMajor = major(rootDevice);
        match.deviceMinor = minor(rootDevice);
        if (haveAttributes) {
            match.hasAttributes = true;
            // Replaces the inode from the listing, which for a mount point can be that of the
            // covered directory.
            match.fileId = attributes.inode;
            match.size = attributes.size;
            match.modifyTime = attributes.modifyTime;
            match.accessTime = attributes.accessTime;
            match.createTime = attributes.createTime;
            match.hasCreateTime = attributes.hasCreateTime;
        }
        local.append(match, path);
        // Keeps the local batch small in a huge directory and lets the caller see matches before
        // the listing ends.
        if (local.size() >= kLocalMatchLimit) flush(local);
        return true;
    });
    reader.close();
    if (error != 0) noteUnreadable(std::string_view(path).substr(0, folderLength), error);
    entriesScanned.fetch_add(entries, std::memory_order_relaxed);
}

// Moves the local matches into the shared batch, sleeping whenever it is full. With maxMatches 100
// and 256 local matches, it fills 100, waits, fills 100, waits, and leaves 56 in the third batch
// if no other worker adds any.
void CatalogSearch::Scan::flush(CatalogBatch& local) {
    std::unique_lock lock(batchMutex);
    for (std::size_t i = 0; i < local.size(); ++i) {
        while (filling.size() >= maxMatches) {
            if (cancelled.load()) {
                // Once cancelled, nobody may come to empty the batch, so the remaining matches are
                // dropped instead of waiting for room.
                local.clear();
                return;
            }
            batchReady.notify_all();
            // Releases batchMutex while asleep. Another worker may refill the batch first, so the
            // loop tests the size and the cancellation again after each wake-up.
            batchTaken.wait(lock);
        }
        filling.appendFrom(local, i);
    }
    if (filling.size() >= maxMatches) batchReady.notify_all();
    local.clear();
}

// Waits for a full batch, the end of the scan, cancellation or the deadline, then hands over
// whatever has been gathered, which may be nothing.
int CatalogSearch::Scan::deliver(CatalogBatch& batch, Seconds timeLimit) {
    batch.clear();
    // Capped at a day so that a huge limit cannot overflow when converted to clock ticks and added
    // to the present time.
    const auto limit = std::min(timeLimit, Seconds(24 * 3600));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(limit);
    std::unique_lock lock(batchMutex);
    batchReady.wait_until(lock, deadline, [this] { return filling.size() >= maxMatches || runningWorkers == 0 || cancelled.load(); });
    // The caller's batch was emptied above, so the workers get an empty one back together with its
    // storage.
    batch.swap(filling);
    // Read under the same lock as the swap. A worker blocked on a full batch still counts as
    // running, so 0 here means that no match is left behind.
    const bool complete = runningWorkers == 0;
    lock.unlock();
    batchTaken.notify_all();
    // Tested before complete, because cancelled workers also bring runningWorkers to 0 without
    // having finished the tree.
    if (cancelled.load()) return ECANCELED;
    return complete ? 0 : EAGAIN;
}

// May be called repeatedly and from any thread. Taking each mutex after setting the flag waits out
// a thread that has tested its condition but is not yet asleep; otherwise it could miss the
// notification.
void CatalogSearch::Scan::cancel() {
    cancelled.store(true);
    { std::lock_guard lock(idleMutex); }
    idleWake.notify_all();
    { std::lock_guard lock(batchMutex); }
    batchTaken.notify_all();
    batchReady.notify_all();
}

// "/data//" becomes "/data", while "/" stays as it is. run() relies on this form when it
// recognises the root by its length.
CatalogSearch::CatalogSearch(CatalogSearchParameters parameters) : parameters_(std::move(parameters)) {
    auto& root = parameters_.root;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
}

CatalogSearch::~CatalogSearch() {
    stop();
    // Declared outside the locked block, so the workers are joined after scanMutex_ has been
    // released.
    std::shared_ptr<Scan> scan;
    {
        std::lock_guard lock(scanMutex_);
        scan = std::move(scan_);
    }
}

// The returned copy keeps the Scan alive after the lock is gone, even if a restart replaces it
// meanwhile. Whoever drops the last copy runs ~Scan() and waits for the workers.
std::shared_ptr<CatalogSearch::Scan> CatalogSearch::currentScan() const {
    std::lock_guard lock(scanMutex_);
    return scan_;
}

int CatalogSearch::search(CatalogBatch& batch, Mode mode) {
    if (stopped_.load()) {
        batch.clear();
        return ECANCELED;
    }
    if (mode == Mode::start) {
        std::shared_ptr<Scan> previous;
        {
            std::lock_guard lock(scanMutex_);
            // Moving leaves scan_ empty, so if begin() fails below, a later resume answers EINVAL.
            // The old scan is destroyed outside the lock, so that joining it does not hold up
            // stop() or progress().
            previous = std::move(scan_);
        }
        previous.reset();  // cancels and joins its workers
        auto scan = std::make_shared<Scan>(parameters_);
        const int error = scan->begin();
        if (error != 0) {
            batch.clear();
            return error;
        }
        std::lock_guard lock(scanMutex_);
        scan_ = std::move(scan);
        // stop() may have come while the new scan was starting and not have seen it.
        if (stopped_.load()) scan_->cancel();
    }
    auto scan = currentScan();
    if (!scan) {
        batch.clear();
        return EINVAL;
    }
    return scan->deliver(batch, parameters_.timeLimit);
}

void CatalogSearch::stop() {
    // Set before the scan is looked up: a start that installs its scan after the lookup then finds
    // the flag and cancels the scan itself.
    stopped_.store(true);
    if (auto scan = currentScan()) scan->cancel();
}

// The counters are read one by one while workers run, so they need not belong to the same instant.
// Entries are added once per directory, so that count advances in jumps. Without a scan all three
// are 0.
CatalogSearch::Progress CatalogSearch::progress() const {
    Progress progress;
    if (auto scan = currentScan()) {
        progress.directoriesScanned = scan->directoriesScanned.load(std::memory_order_relaxed);
        progress.entriesScanned = scan->entriesScanned.load(std::memory_order_relaxed);
        progress.directoriesUnreadable = scan->directoriesUnreadable.load(std::memory_order_relaxed);
    }
    return progress;
}

std::vector<CatalogSearch::UnreadableDirectory> CatalogSearch::unreadableDirectories() const {
    auto scan = currentScan();
    if (!scan) return {};
    // Declared after scan and therefore released before it, so the mutex still exists when it is
    // unlocked. The list is copied under the lock because workers may be appending to it.
    std::lock_guard lock(scan->unreadableMutex);
    return scan->unreadable;
}

}  // namespace platform
