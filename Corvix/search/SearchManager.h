#pragma once
// One running query. Its owner (a search window, the remote search server)
// makes one per search with the parsed query, calls search(), and later stop()
// or userCancel(). The manager runs the engines the query needs on its own
// operation queue, de-duplicates what they find by path, filters it (ignore
// list, system and invisible items, the location, every command and the
// and/or/not expression) on two serial filter queues (each judging items on
// helper threads where the query's commands allow it, in the items' order all
// the same), and reports to its owner
// on the main thread: batches of accepted items, throttled progress, and the
// end of the search exactly once.
//
// An item is its path: results are keyed by the CRC-64 of the path and the path
// confirms the key, so each path is delivered once and a collision loses
// nothing. A path the location test turned away is judged again when an engine
// delivers it marked exempt from that test; a peer's limit on the folders a
// query may reach (QueryContainer::Settings::allowedRoots) holds for exempt
// items too. Content-index and content-search results are filtered on a queue
// of their own, beside the one for all others, each with its own copies of the
// query's commands.
//
// Threads: make(), search(), stop() and userCancel() from any thread; the
// SearchDataSourceDelegate side from any engine thread. The manager keeps
// itself alive until its search body and every report it queued have run.

#include "Corvix/Language/Command.h"
#include "Corvix/Language/QueryContainer.h"
#include "Corvix/core/ActivityItem.h"
#include "Corvix/core/FSUtilities.h"
#include "Corvix/core/Locks.h"
#include "Corvix/search/IgnoreItems.h"
#include "Corvix/search/PathHashSet.h"
#include "Corvix/search/SearchDataSource.h"
#include "Corvix/search/SearchManagerDelegate.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/OperationQueue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvix {

class SearchManager final : public SearchDataSourceDelegate,
                            public ActivityItemCancelProtocol,
                            public std::enable_shared_from_this<SearchManager> {
    struct PassKey {};

public:
    using Progress = SearchManagerProgress;
    using Commands = std::vector<std::shared_ptr<Command>>;
    using DataSources = std::vector<std::shared_ptr<SearchDataSource>>;

    // The engines a manager may start besides those the query's commands bring.
    struct Engines {
        // Run by every search that does not combine command sources under an or.
        DataSources commandBasedDataSources;
        // The default, word-based engines: run for word-based queries whose sources
        // search no folders of their own, and beside an or of command sources
        // when the expression needs them.
        DataSources fileSystemSearchDataSources;
    };
    // The program's engines, new for each manager (DefaultSearchEngines.cpp),
    // with the added ones after them.
    static Engines defaultEngines();
    // The same for one query, without the engines that cannot find anything in
    // its location (the applications listing outside the applications folders),
    // so that they are not started for it.
    static Engines defaultEngines(const QueryContainer& query);

    // An engine added to the program's word-based engines (tests bring their
    // own engines to real windows this way): every manager made from then on
    // with the program's engines runs one from `makeEngine`, after the
    // program's own, until the registration is destroyed. Any thread.
    class EngineRegistration {
    public:
        explicit EngineRegistration(std::uint64_t id) : id_(id) {}
        ~EngineRegistration();
        EngineRegistration(const EngineRegistration&) = delete;
        EngineRegistration& operator=(const EngineRegistration&) = delete;

    private:
        std::uint64_t id_;
    };
    [[nodiscard]] static std::unique_ptr<EngineRegistration> addFileSystemSearchEngine(
        std::function<std::shared_ptr<SearchDataSource>()> makeEngine);

    // A manager for one search with the program's engines. `delegate` is held
    // weakly. With `searchInsideSystemAndApps`, system, invisible and package
    // items are searched and reported too (as with the query's show-invisible command).
    static std::shared_ptr<SearchManager> make(QueryContainer query, bool searchInsideSystemAndApps,
                                               std::weak_ptr<SearchManagerDelegate> delegate);
    // The same with the given engines.
    static std::shared_ptr<SearchManager> make(QueryContainer query, bool searchInsideSystemAndApps,
                                               std::weak_ptr<SearchManagerDelegate> delegate, Engines engines);

    SearchManager(PassKey, QueryContainer query, bool searchInsideSystemAndApps,
                  std::weak_ptr<SearchManagerDelegate> delegate, Engines engines);
    ~SearchManager() override;
    SearchManager(const SearchManager&) = delete;
    SearchManager& operator=(const SearchManager&) = delete;

    // Hands the owner each hand-over's items as one batch, not one batch per
    // engine result: for an owner that buffers them anyway (a window), so that
    // a million results reach its main thread in a few large batches. Call
    // before search().
    void setDeliversLargeBatches(bool large) { deliversLargeBatches_ = large; }

    // Tells the owner the search begins (synchronously, on this thread) and
    // starts the search body on a thread of its own; returns at once. Call once.
    void search();
    // Stops the search: engines are asked to stop, waiting filter work is
    // dropped and nothing more is delivered. The search body still runs to its
    // end. Any thread, any number of times.
    void stop();
    // stop(), then tells the owner at once that the search has finished; the
    // owner hears no more of this search.
    void userCancel();
    // As the cancel target of a search's activity: userCancel().
    void cancel(ActivityItem& item) override;

    // A copy of the counters. Any thread.
    Progress currentProgress() const { return progress_->value(); }
    // Whether some live manager is between the start of its search body and its
    // end or stop. Any thread.
    static bool anySearchesInProgress();
    // The run ends: every live manager is stopped, and a search asked for from
    // now on ends at once without starting its engines. Waits until the body of
    // every search started so far has ended (its engines and filters with it),
    // for at most `bound`, without running main-thread work; answers whether
    // they all ended, so that the caller knows whether the program's statics
    // may be taken down. Any thread but an engine's.
    static bool stopAllSearches(platform::Seconds bound);

    // How many helper threads judge items beside each filter queue in managers
    // made from now on: by default (nullopt) one less than the processor's cores;
    // 0 judges every item on the queue's own thread. The answer is the same
    // whatever the number (tests compare them). Any thread.
    static void setJudgingHelpers(std::optional<std::size_t> helpers);

    // Told on the main queue each time one engine of any search finishes: when
    // its manager was made, the query's raw text, the engine, and the whole
    // seconds from the manager's making to that end (truncated). Null: nobody
    // is told. Any thread.
    using EngineFinishedObserver = std::function<void(platform::Date started, const std::string& rawQuery,
                                                      SearchResultSupplier supplier, std::int64_t seconds)>;
    static void setEngineFinishedObserver(EngineFinishedObserver observer);

    const QueryContainer& query() const { return query_; }
    platform::Date created() const { return created_; }

    // For every occurrence of every word (case-insensitively) in `path`, the path
    // of the folder that holds the occurrence (the text up to the next "/" after
    // its first character); in word order, repeats kept. Empty words are skipped.
    static std::vector<std::string> splitPath(std::string_view path, const std::vector<std::string>& usingWords);
    // The same folders as their lengths (each is that long a prefix of `path`).
    static std::vector<std::size_t> matchedFolderEnds(std::string_view path, const std::vector<std::string>& usingWords);

    // ---- SearchDataSourceDelegate (any thread)
    bool shouldStop() const override { return shouldStop_.load(); }
    bool showHiddenItems() const override { return showHiddenItems_; }
    // Counts the batch and queues it for filtering; never waits for the filters.
    void supplySearchResults(std::vector<SearchResult> results, const SearchDataSource& fromDataSource) override;
    void supplyIncreaseNumberOfFilesContentSearched(int increaseNumberOfFiles) override;
    void supplySearchedDirectoriesProgress(int numberOfDirectories) override;
    // Counts the file and keeps the first reason.
    void supplyFileNotRead(const std::string& reason) override;
    bool ignoresFolder(const std::string& path) const override;
    // Counts the item and keeps the first reason.
    void supplyItemNotDecided(const std::string& reason) override;
    void searchingInsideFile(const std::string& name, bool inProgress, float percentageProgress) override;
    void searchInvalidQuery() override;

private:
    class PendingCount;

    void runSearchBody(std::shared_ptr<SearchManager> self);
    void startAll(platform::OperationQueue& queue, const DataSources& sources);
    void runDataSource(const std::shared_ptr<SearchDataSource>& source, SearchDataSourceDelegate& handler);
    void runDataSourceOrSearch(platform::OperationQueue& queue, const std::set<int>& leaves);
    void searchDataSourceFinishedSearch(const std::shared_ptr<SearchDataSource>& source);
    void cancelSpotlight();
    // One of the default engines that is not a metadata source (the content
    // index, the file-system search): its finds cover the location's names.
    bool isNameEngine(const std::shared_ptr<SearchDataSource>& source) const;

    // Which of the two queues were given items.
    struct Queued {
        bool fast = false;
        bool filter = false;
    };
    Queued queueForFiltering(std::vector<SearchResult> results);
    // A batch queued for a filter queue and not yet taken by one of its operations.
    struct WaitingBatch {
        std::vector<SearchResult> results;
        std::shared_ptr<PendingCount> pending;
    };
    // The results of a run, each where its batch holds it: a run's batches are
    // not moved into one list (a result is large), only pointed at.
    using Items = std::vector<SearchResult*>;
    // One result or a folder made for it, on its way through the filters. A
    // result stays in its batch and is judged and delivered from there.
    struct Candidate {
        std::unique_ptr<SearchResult> folder;  // made when judged
        std::string folderPath;                // a folder's path; an item's is in its Prepared
        PathHashSet::StoredPath stored;        // the path as the filtered paths hold it
        std::int64_t hash = 0;                 // CRC-64 of the path
        std::size_t item = 0;                  // the index in its run of the result it came from
        bool isFolder = false;                 // made for the result at `item`, which lies in it
        bool exempt = false;                   // admitted among the paths exempt from the location test
        bool judged = false;                   // judged already, before its admission
        bool passed = false;                   // the commands and the expression let it through
        // What a folder takes from the result it was made for.
        SearchResultSupplier supplier = SearchResultSupplier::none;
        bool checkToSeeIfItExists = false;
        bool pathIsReal = false;
    };
    // What admission needs of one result, worked out beside the other results of its slice.
    struct Prepared {
        std::string path;
        std::int64_t hash = 0;
        // The folders above it that hold a search word, deepest first, each once:
        // their lengths as prefixes of `path`.
        std::vector<std::size_t> folders;
        std::int64_t deepestFolderHash = 0;  // when there are folders
        // What admission reads of the result, copied here so that it reads no result.
        bool exempt = false;  // ignoreSearchLocation
        bool checkToSeeIfItExists = false;
        bool pathIsReal = false;
        SearchResultSupplier supplier = SearchResultSupplier::none;
        // The result's own verdict, when it is worked out ahead of admission
        // (judgesAhead_); used only if admission lets the result in.
        bool judged = false;
        bool passed = false;
    };
    // The largest slice of a search whose commands judge one item at a time.
    static constexpr std::size_t kLargestSerialSlice = 256;
    // The largest slice of a search whose items are cheap to judge.
    static constexpr std::size_t kLargestSlice = 4096;
    // A slice of a search with a slow command: judged by the helpers beside the
    // others of the window, delivered once it and every slice before it are judged.
    static constexpr std::size_t kWindowSlice = 32;
    // Files of at most kSmallItemBytes are judged in runs of up to kSmallRun
    // by one judge (Command::willJudge).
    static constexpr std::uint64_t kSmallItemBytes = 64 * 1024;
    static constexpr std::size_t kSmallRun = 32;
    static bool isSmallCandidate(const Candidate& candidate, const Items& items);
    // Handing work to a helper pays off for this many quick items.
    static constexpr std::size_t kPerHelper = 128;

    // The candidate filter in steps: preparation (paths, keys, the folders above;
    // each item alone), admission (in the items' order: the first delivery of a
    // path decides), visibility, location, the commands and the expression (each
    // a test of the candidate alone), delivery (in the items' order). The steps
    // of single items run on several threads when the commands allow it.
    // `state` holds the queue's slice size, kept from one run to the next. When
    // some command is slow per item, the helpers judge the slices of a window
    // side by side instead (admission and delivery still in the items' order),
    // and `takeMore` brings in the batches that have come since, so that the
    // helpers never wait for one slice's slowest item while work waits.
    // The batches are filtered in the order they came, as one run of items.
    using Batches = std::vector<std::vector<SearchResult>>;
    // What a filter queue keeps from one run to the next, used only by its operations.
    struct QueueState {
        std::size_t slice = 1;  // the slice size
        // Room reused by every run, so that a run of one small batch allocates little.
        Items items;
        std::vector<Prepared> prepared[2];  // the slice admitted now, the next one being prepared
        std::vector<Candidate> candidates;
        std::vector<std::size_t> unjudged;
    };
    class HelperRun;
    void filterResults(Batches batches, Commands& commands, std::vector<Commands>& workerCommands,
                       QueueState& state, PendingCount& pending, const std::function<Batches()>& takeMore);
    // The slices of a search with a slow command, through a window judged by the
    // helpers; `deliver` hands on the judged candidates of a slice's items.
    // `commands`: the queue's own copies, which judge on its thread what every
    // command judges at once.
    void filterInWindow(std::vector<SearchResult> results, Commands& commands, std::vector<Commands>& workerCommands,
                        const std::function<std::vector<SearchResult>()>& takeMore,
                        const std::function<void(Items&, std::size_t, std::size_t, std::vector<Candidate>&,
                                                 std::chrono::steady_clock::time_point)>& deliver);
    // Overwrites `into` with what admission needs of `result`.
    void prepare(const SearchResult& result, Prepared& into) const;
    // The result and the folders above it that are new to the filters, appended
    // in order; `prepared` holds the items from `first` on.
    void admitCandidates(std::vector<Prepared>& prepared, std::size_t first, std::vector<Candidate>& candidates);
    bool candidateIsVisibleAndLocated(const SearchResult& candidate, const std::string& path);
    // The candidate's result: its folder, or the result in the run.
    static SearchResult& resultOf(Candidate& candidate, const Items& items);
    // A folder candidate's result, made once (a candidate whose folder cannot
    // be made is judged: it does not pass).
    void makeFolderResult(Candidate& candidate);
    // Whether every command judges the candidate at once (Command::judgesAtOnce()).
    bool judgedAtOnce(Candidate& candidate, const Items& items, Commands& with);
    // Judges the candidate unless it was judged already; `prepared` holds the
    // items of its run from `first` on.
    void judgeCandidate(Candidate& candidate, const Items& items, const std::vector<Prepared>& prepared,
                        std::size_t first, Commands& with);
    // Whether the result passes the visibility and location tests, the commands
    // and the expression (which may change it); false when a command fails.
    bool passesFilters(SearchResult& result, const std::string& path, std::int64_t hash, Commands& with);
    // Runs `work(index, commands)` for every index below `count`, on the calling
    // thread and, when the commands allow and there is enough work, on helpers
    // with copies of the commands of their own (kPerHelper items a helper at least).
    void forEachConcurrently(std::size_t count, Commands& commands, std::vector<Commands>& workerCommands,
                             const std::function<void(std::size_t, Commands&)>& work);
    // Whether the visibility rules leave the path out of this search.
    bool isLeftOutAsHidden(const std::string& path);
    // `path` and `hash` are the result's path and its CRC-64.
    bool searchResultPassesFiltering(SearchResult& result, const std::string& path, std::int64_t hash,
                                     SearchDataSourceDelegate* feedback, Commands& commands);

    void reportProgressIfDue();
    // Runs `report` on the main thread with the owner, unless the owner has gone,
    // the search was stopped or its end has already been reported.
    void postToOwner(std::function<void(SearchManagerDelegate&)> report);
    void postFinished();
    // Queues accepted batches for the owner. The hand-overs that come while
    // one is waiting for the main thread go with it: one turn of the main
    // thread takes all that are due, and reads the clock once.
    void handOver(std::vector<std::vector<SearchResult>> batches, std::shared_ptr<void> accounting);

    bool deliversLargeBatches_ = false;
    struct HandedOver {
        std::vector<std::vector<SearchResult>> batches;
        // Count the items out once they are delivered or dropped.
        std::vector<std::shared_ptr<void>> accounting;
        bool posted = false;
    };
    Locked<HandedOver> handedOver_;

    std::weak_ptr<SearchManagerDelegate> delegate_;
    const QueryContainer query_;
    Commands queryCommands_;
    Commands fastQueueCommands_;    // used only on fastQueue_
    Commands filterQueueCommands_;  // used only on filterQueue_
    // Copies for the helpers that judge beside each filter queue's own thread,
    // one set for each that may run at once (twice the helpers where they
    // judge a window: the judging queue runs more while helpers wait for the
    // text service); used only by the operations of that queue.
    std::vector<Commands> fastQueueWorkerCommands_;
    std::vector<Commands> filterQueueWorkerCommands_;
    // Each queue's state, used only by that queue's operations.
    QueueState fastQueueState_;
    QueueState filterQueueState_;
    const platform::Date created_;
    std::unique_ptr<platform::OperationQueue> filterQueue_;
    std::unique_ptr<platform::OperationQueue> fastQueue_;
    // The batches waiting for one filter queue, and whether an operation is
    // queued that will take them: one is enough, however many batches come
    // while it waits (a walk hands over one small batch per folder; with an
    // operation for each, tens of thousands piled up behind a long run).
    struct Waiting {
        std::vector<WaitingBatch> batches;
        bool operationQueued = false;
    };
    Locked<Waiting> waitingForFilterQueue_;
    Locked<Waiting> waitingForFastQueue_;
    // The items waiting for one filter queue. An engine that hands over more
    // while this many wait is held until the queue has taken them, so that a walk
    // finding many items cannot run far ahead of the filters with its finds in
    // memory. Held only on an engine's own thread, never on the main thread or a
    // filter queue's, and never once the search stops.
    struct Backlog {
        std::mutex mutex;
        std::condition_variable taken;
        std::size_t items = 0;
    };
    static constexpr std::size_t kMaxBacklog = 8192;
    void waitForBacklog(Backlog& backlog);
    Backlog filterQueueBacklog_;
    Backlog fastQueueBacklog_;
    // Accepted items posted to the main thread and not yet reported there. A
    // filter queue that runs ahead of the owner (one printing every item) waits
    // before judging more, so that they do not pile up in the main queue; it
    // waits a moment at most, and not once the search stops, so that an owner
    // that blocks its main thread costs time, never the search. Shared with the
    // reports, which count themselves out wherever they end.
    static constexpr std::size_t kMaxUnreported = 32768;
    void waitForOwner();
    const std::shared_ptr<Backlog> unreported_ = std::make_shared<Backlog>();
    const DataSources commandBasedDataSources_;
    const DataSources fileSystemSearchDataSources_;
    FSUtilities fsUtilities_;
    const IgnoreItems ignoreList_;
    Locked<DataSources> allDataSources_;
    Locked<DataSources> finishedDataSources_;
    std::shared_ptr<Locked<Progress>> progress_;
    DelayTimer progressUpdateTimer_;
    // The paths that entered the filters, apart for items exempt from the
    // location test, so that an exempt delivery of a path rejected by location
    // is still judged. A path delivered to the owner is marked where it was
    // admitted: as each set admits a path once, it was delivered exactly when
    // one of the two holds it marked.
    struct FilteredPaths {
        PathHashSet located;
        PathHashSet exempt;
    };
    Locked<FilteredPaths> alreadyFiltered_;
    // For each command leaf answered by the or run, the paths its sources found.
    Locked<std::map<int, PathHashSet>> materializedDataSourceSets_;
    const bool showHiddenItems_;
    // Content matches under an or are not known when an item is delivered; the
    // result model collects its summary lines later.
    const bool collectsSummaryLines_;
    // Some command is slow per item and all let their copies judge items side by side.
    const bool judgesConcurrently_;
    // Every command lets its copies judge items side by side (a name search has none).
    const bool mayJudgeConcurrently_;
    // Judging a result has no effect but its verdict (the query has no commands,
    // which could change a result or report on it), so a result is judged
    // together with its preparation, before it is admitted, and a verdict that
    // admission then finds not needed (a path seen before) is simply dropped.
    const bool judgesAhead_;
    std::unique_ptr<platform::OperationQueue> judgingQueue_;  // the helpers, when mayJudgeConcurrently_
    std::atomic<bool> shouldStop_{false};
    std::atomic<bool> searchInProgress_{false};
    std::atomic<bool> searchStarted_{false};
    // Set on the main thread when the owner has heard that the search ended.
    std::atomic<bool> finishReported_{false};
    // The owner was last told of a file being read, not yet of its end. A file's
    // end is worth a report only then: most files are read with no report of
    // progress, and one post a file to the main thread held up every judge.
    // The mutex keeps the posts in the order of the flag's changes.
    std::mutex insideFileMutex_;
    std::atomic<bool> insideFileShown_{false};
    // Runs the search body; its one operation never holds the last reference.
    std::unique_ptr<platform::OperationQueue> bodyQueue_;
};

}  // namespace corvix
