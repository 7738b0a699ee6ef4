#pragma once
// Our catalogue search: the file system below one folder (normally a volume's
// mount point) searched for the items that meet one criterion, read back in
// batches, as a file system's own catalogue call would answer it.
//
// The scan runs on one worker thread per core. Each worker lists directories
// with getdents64 and goes depth first through its own stack of directories;
// a worker that runs dry takes the oldest directory of another one, which is the
// biggest piece of work left. Entries are judged on their name and type first; a
// status call is made only where the criterion needs a size or a date, where the
// file system does not tell the type, or for a match when attributes are asked
// for. Symbolic links are never followed, and the scan stays on the file system
// it starts on: it does not enter other mounts, pseudo file systems included.
//
// Memory grows with the depth of the tree (the directories waiting on each
// worker's stack) and with the batch size (workers wait while the batch is full),
// not with the number of entries.
//
// The calling pattern:
//     CatalogSearch search(parameters);
//     CatalogBatch batch;
//     int result = search.search(batch, CatalogSearch::Mode::start);
//     while (result == EAGAIN) { use(batch); result = search.search(batch, CatalogSearch::Mode::resume); }
//     if (result == 0) use(batch);   // the last matches
// Mode::start during a scan starts it again from the beginning. The search never
// answers EBUSY: a scan does not notice changes made while it runs; each item is
// reported as it was when its directory was read.

#include "platform/catalog/CatalogBatch.h"
#include "platform/catalog/NameMatcher.h"
#include "platform/foundation/Clock.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace platform {

struct CatalogCriterion {
    enum class Attribute { none, name, modificationDate, creationDate, size };

    Attribute attribute = Attribute::none;  // none: every item matches
    std::string name;                        // the substring sought in names (UTF-8)
    NameMatcher::Comparison comparison = NameMatcher::Comparison::caseInsensitive;
    // Inclusive bounds: whole seconds since 1970 for dates (an item's time is cut to
    // its whole second), bytes for sizes.
    std::int64_t lower = 0;
    std::int64_t upper = 0;
    bool matchFiles = true;        // every item but directories
    bool matchDirectories = true;  // a size criterion never matches directories

    static CatalogCriterion everything() { return {}; }
    static CatalogCriterion nameContaining(std::string word);
    static CatalogCriterion modifiedBetween(std::int64_t lower, std::int64_t upper);
    static CatalogCriterion createdBetween(std::int64_t lower, std::int64_t upper);
    static CatalogCriterion sizeBetween(std::int64_t lower, std::int64_t upper);
};

struct CatalogSearchParameters {
    std::string root;  // an absolute folder path; a trailing "/" is dropped
    CatalogCriterion criterion;
    std::size_t maxMatches = 10'000;  // per batch; at least 1
    // A call answers EAGAIN with what it has (perhaps nothing) once this has passed.
    Seconds timeLimit = Seconds(60);
    bool returnAttributes = true;  // read size and times of every match
    unsigned workerCount = 0;      // 0: one per core
};

class CatalogSearch {
public:
    enum class Mode { start, resume };

    struct Progress {
        std::uint64_t directoriesScanned = 0;
        std::uint64_t entriesScanned = 0;
        std::uint64_t directoriesUnreadable = 0;  // could not be opened or read to the end
    };

    // A directory below the root that could not be opened or read to its end, and why.
    struct UnreadableDirectory {
        std::string path;
        int error = 0;
    };

    explicit CatalogSearch(CatalogSearchParameters parameters);
    // Stops the scan and waits for its workers.
    ~CatalogSearch();
    CatalogSearch(const CatalogSearch&) = delete;
    CatalogSearch& operator=(const CatalogSearch&) = delete;

    // Fills `batch` (emptied first) with the next matches and answers:
    //   0          the scan is complete; `batch` holds its last matches (a later
    //              resume answers 0 with none);
    //   EAGAIN     more may follow: the batch is full, or the time limit passed;
    //   ECANCELED  stop() was called; `batch` holds what was gathered before;
    //   an errno when the scan cannot start (Mode::start only): ENOENT, ENOTDIR,
    //              EACCES ... of the root, ENOTSUP when the root lies on a pseudo
    //              file system, EINVAL for a relative root, a resume without a start
    //              or a batch size of 0.
    // Unreadable directories below the root do not fail the search; they are
    // counted in progress(). One caller at a time.
    int search(CatalogBatch& batch, Mode mode);

    // Ends the scan for good, from any thread: a call waiting in search() returns at
    // once, and every later call answers ECANCELED.
    void stop();

    // Counts of the running (or last) scan; any thread. The file-system search's
    // activity takes its progress from here.
    Progress progress() const;
    // The directories of the running (or last) scan that could not be read, in no
    // particular order; any thread. A scan started over (EBUSY) starts this afresh.
    std::vector<UnreadableDirectory> unreadableDirectories() const;

private:
    struct Scan;

    std::shared_ptr<Scan> currentScan() const;

    CatalogSearchParameters parameters_;
    mutable std::mutex scanMutex_;  // guards scan_, which stop() reads from any thread
    std::shared_ptr<Scan> scan_;
    std::atomic<bool> stopped_{false};
};

}  // namespace platform
