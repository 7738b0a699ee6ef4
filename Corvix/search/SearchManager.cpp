#include "Corvix/search/SearchManager.h"

#include "Corvix/core/FSUtilities.h"
#include "Corvix/core/Hashes.h"
#include "Corvix/core/Logger.h"
#include "Corvix/search/CollectingSearchDataSourceDelegate.h"
#include "platform/foundation/MainRunLoop.h"
#include "platform/foundation/MountTable.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <iterator>
#include <latch>
#include <mutex>
#include <thread>

namespace corvix {
namespace {

Locked<std::vector<std::weak_ptr<SearchManager>>>& allInstances() {
    static Locked<std::vector<std::weak_ptr<SearchManager>>> instances;
    return instances;
}

// The search bodies queued and not yet ended, for the end of the run to wait
// on. Never destroyed: a body may end while the program's statics go.
struct RunningBodies {
    std::mutex mutex;
    std::condition_variable ended;
    int count = 0;
};
RunningBodies& runningBodies() {
    static auto* bodies = new RunningBodies;
    return *bodies;
}
void changeRunningBodies(int by) {
    auto& bodies = runningBodies();
    {
        std::lock_guard lock(bodies.mutex);
        bodies.count += by;
    }
    bodies.ended.notify_all();
}
// Set once the run ends: no search starts after that.
std::atomic<bool> gSearchesRefused{false};
// The helpers for managers made from now on; negative: one less than the cores.
std::atomic<long> gJudgingHelpers{-1};

bool isFastQueueSupplier(SearchResultSupplier supplier) {
    return supplier == SearchResultSupplier::CompactContentIndex || supplier == SearchResultSupplier::spotlightContent;
}

bool stopsWithSpotlight(SearchResultSupplier supplier) {
    return supplier == SearchResultSupplier::showAppsCmd || supplier == SearchResultSupplier::spotlight;
}

// The text folded for caseless comparison, one code point at a time, with the
// way back and forth between byte offsets of the folded and the original text.
// ASCII text, the usual case, folds in place without the offset tables.
class FoldedText {
public:
    explicit FoldedText(std::string_view source) {
        ascii_ = std::all_of(source.begin(), source.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (ascii_) {
            text_.resize(source.size());
            std::transform(source.begin(), source.end(), text_.begin(), [](char c) {
                return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            });
            return;
        }
        folded_.assign(source.size() + 1, 0);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(source.data());
        const auto length = static_cast<std::int32_t>(source.size());
        std::int32_t offset = 0;
        while (offset < length) {
            const auto start = offset;
            UChar32 scalar = 0;
            U8_NEXT(bytes, offset, length, scalar);
            folded_[static_cast<std::size_t>(start)] = text_.size();
            if (scalar < 0) {
                // Malformed bytes compare as themselves.
                for (auto i = start; i < offset; ++i) append(source[static_cast<std::size_t>(i)], start);
                continue;
            }
            char buffer[U8_MAX_LENGTH];
            std::int32_t written = 0;
            UBool failed = false;
            U8_APPEND(reinterpret_cast<std::uint8_t*>(buffer), written, U8_MAX_LENGTH, u_foldCase(scalar, U_FOLD_CASE_DEFAULT),
                      failed);
            if (failed) written = 0;  // cannot happen for a folded scalar; it would then compare as nothing
            for (std::int32_t i = 0; i < written; ++i) append(buffer[i], start);
        }
        folded_[source.size()] = text_.size();
    }

    const std::string& text() const { return text_; }
    // Where the code point that folded into byte `foldedOffset` starts in the original.
    std::size_t originalOffset(std::size_t foldedOffset) const { return ascii_ ? foldedOffset : original_[foldedOffset]; }
    // Where the folding of the code point starting at `originalOffset` starts.
    std::size_t foldedOffset(std::size_t originalOffset) const { return ascii_ ? originalOffset : folded_[originalOffset]; }

private:
    void append(char byte, std::int32_t originalStart) {
        text_.push_back(byte);
        original_.push_back(static_cast<std::size_t>(originalStart));
    }

    std::string text_;
    bool ascii_ = true;
    std::vector<std::size_t> original_;  // per byte of text_
    std::vector<std::size_t> folded_;    // per byte of the original, plus its end
};

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::size_t nextScalarStart(std::string_view text, std::size_t offset) {
    auto next = offset + 1;
    while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
    return next;
}

// Whether the query searches inside files.
bool holdsContentSearch(const QueryContainer& query) {
    const auto& classes = CommandClasses::program();
    return std::any_of(query.commandsFoundInQuery.begin(), query.commandsFoundInQuery.end(), [&classes](const auto& command) {
        return command && classes.isOfClass(*command, CommandClass::contentSearch);
    });
}

// Whether the items of a batch are worth judging on several threads at once:
// some command is slow per item (it reads the file), and every command's copies
// judge items independently of each other. Without such a command the threads
// would only queue for the locks of the shared caches.
bool judgesConcurrently(const SearchManager::Commands& commands) {
    bool wanted = false;
    for (const auto& command : commands) {
        if (!command) continue;
        switch (command->concurrentJudging()) {
            case Command::ConcurrentJudging::no: return false;
            case Command::ConcurrentJudging::allowed: break;
            case Command::ConcurrentJudging::wanted: wanted = true; break;
        }
    }
    return wanted;
}

// Whether every command lets its copies judge items side by side.
bool mayJudgeConcurrently(const SearchManager::Commands& commands) {
    return std::none_of(commands.begin(), commands.end(), [](const auto& command) {
        return command && command->concurrentJudging() == Command::ConcurrentJudging::no;
    });
}

}  // namespace

// The items of one queued batch not yet through the filters: they leave the
// queue count as they are filtered, and all at once when the batch is dropped
// (a stop, a cancelled operation).
class SearchManager::PendingCount {
public:
    PendingCount(std::shared_ptr<Locked<Progress>> progress, std::int64_t count)
        : progress_(std::move(progress)), remaining_(count) {}
    ~PendingCount() { done(remaining_); }
    PendingCount(const PendingCount&) = delete;
    PendingCount& operator=(const PendingCount&) = delete;

    void done(std::int64_t count) {
        if (count <= 0) return;
        remaining_ -= count;
        progress_->access([count](Progress& progress) { progress.numberOfItemsInQueue -= count; });
    }
    std::int64_t remaining() const { return remaining_; }
    // Takes over items another count released.
    void add(std::int64_t count) { remaining_ += count; }
    // Hands the items still counted to another count, which takes them out later.
    std::int64_t release() { return std::exchange(remaining_, 0); }

private:
    std::shared_ptr<Locked<Progress>> progress_;
    std::int64_t remaining_;
};

std::shared_ptr<SearchManager> SearchManager::make(QueryContainer query, bool searchInsideSystemAndApps,
                                                   std::weak_ptr<SearchManagerDelegate> delegate) {
    auto engines = defaultEngines(query);
    return make(std::move(query), searchInsideSystemAndApps, std::move(delegate), std::move(engines));
}

std::shared_ptr<SearchManager> SearchManager::make(QueryContainer query, bool searchInsideSystemAndApps,
                                                   std::weak_ptr<SearchManagerDelegate> delegate, Engines engines) {
    auto manager = std::make_shared<SearchManager>(PassKey{}, std::move(query), searchInsideSystemAndApps,
                                                   std::move(delegate), std::move(engines));
    allInstances().access([&manager](auto& instances) {
        std::erase_if(instances, [](const auto& instance) { return instance.expired(); });
        instances.push_back(manager);
    });
    return manager;
}

SearchManager::SearchManager(PassKey, QueryContainer query, bool searchInsideSystemAndApps,
                             std::weak_ptr<SearchManagerDelegate> delegate, Engines engines)
    : delegate_(std::move(delegate)),
      query_(std::move(query)),
      queryCommands_(query_.copyCommandsFoundInQuery()),
      created_(platform::Date::now()),
      filterQueue_(std::make_unique<SerialQueue>("SearchManager.filterQueue")),
      fastQueue_(std::make_unique<SerialQueue>("SearchManager.fastQueue")),
      commandBasedDataSources_(std::move(engines.commandBasedDataSources)),
      fileSystemSearchDataSources_(std::move(engines.fileSystemSearchDataSources)),
      progress_(std::make_shared<Locked<Progress>>()),
      progressUpdateTimer_(0.25, true),
      showHiddenItems_(searchInsideSystemAndApps || query_.wantsInvisibleItems()),
      collectsSummaryLines_(query_.booleanExpr.hasCommandUnderOr() && holdsContentSearch(query_)),
      judgesConcurrently_(judgesConcurrently(queryCommands_)),
      mayJudgeConcurrently_(mayJudgeConcurrently(queryCommands_)),
      judgesAhead_(queryCommands_.empty()),
      bodyQueue_(std::make_unique<platform::OperationQueue>("SearchManager.search", 1)) {
    for (const auto& command : queryCommands_) {
        fastQueueCommands_.push_back(command->copy());
        filterQueueCommands_.push_back(command->copy());
    }
    const auto chosen = gJudgingHelpers.load();
    const auto helpers = chosen >= 0 ? static_cast<std::size_t>(chosen)
                                     : static_cast<std::size_t>(std::max(2u, std::thread::hardware_concurrency()) - 1);
    if (mayJudgeConcurrently_ && helpers > 0) {
        judgingQueue_ = std::make_unique<platform::OperationQueue>("SearchManager.judging", static_cast<int>(helpers));
        judgingQueue_->setQualityOfService(platform::QualityOfService::userInteractive);
        // Where the helpers judge a window of slices, one that waits for the
        // text service leaves its core to another (as many again at most), so
        // that the cores stay busy here while documents are read there. Each
        // judge that may run at once has its own copy of the commands.
        const std::size_t judges = judgesConcurrently_ ? 2 * helpers : helpers;
        judgingQueue_->setExtraWhileWaiting(static_cast<int>(judges - helpers));
        for (auto* workers : {&fastQueueWorkerCommands_, &filterQueueWorkerCommands_}) {
            workers->resize(judges);
            for (auto& copies : *workers) {
                for (const auto& command : queryCommands_) copies.push_back(command->copy());
            }
        }
    }
}

SearchManager::~SearchManager() { LogFunc("deinit"); }

void SearchManager::setJudgingHelpers(std::optional<std::size_t> helpers) {
    gJudgingHelpers.store(helpers ? static_cast<long>(*helpers) : -1);
}

namespace {
Locked<SearchManager::EngineFinishedObserver>& engineFinishedObserver() {
    // Never destroyed: engines may still end while the program exits.
    static auto* observer = new Locked<SearchManager::EngineFinishedObserver>();
    return *observer;
}
}  // namespace

void SearchManager::setEngineFinishedObserver(EngineFinishedObserver observer) {
    engineFinishedObserver().access([&observer](auto& held) { held = std::move(observer); });
}

bool SearchManager::anySearchesInProgress() {
    return allInstances().access([](const auto& instances) {
        return std::any_of(instances.begin(), instances.end(), [](const auto& instance) {
            const auto manager = instance.lock();
            return manager && manager->searchInProgress_.load();
        });
    });
}

// ---- Running

bool SearchManager::stopAllSearches(platform::Seconds bound) {
    gSearchesRefused.store(true);
    std::vector<std::shared_ptr<SearchManager>> live;
    allInstances().access([&live](const auto& instances) {
        for (const auto& instance : instances) {
            if (auto manager = instance.lock()) live.push_back(std::move(manager));
        }
    });
    for (const auto& manager : live) manager->stop();
    live.clear();
    // No main-thread work runs meanwhile: the bodies never wait for it.
    auto& bodies = runningBodies();
    std::unique_lock lock(bodies.mutex);
    return bodies.ended.wait_for(lock, std::chrono::duration_cast<std::chrono::nanoseconds>(bound),
                                 [&bodies] { return bodies.count == 0; });
}

void SearchManager::search() {
    if (searchStarted_.exchange(true)) return;  // one search per manager
    if (auto owner = delegate_.lock()) owner->searchManagerIsBeginingSearches(query_);
    if (!query_.unavailableCommandReasons().empty()) {
        // Without the command the answer would hold what it should leave out,
        // and with it every item would be judged by a test that cannot be made.
        searchInvalidQuery();
        platform::MainRunLoop::shared().post([self = shared_from_this()] { self->postFinished(); });
        return;
    }
    // Counted before the refusal is read: stopAllSearches() sets the refusal
    // before it reads the count, so either this search is refused or it is waited for.
    changeRunningBodies(1);
    if (gSearchesRefused.load()) {
        changeRunningBodies(-1);
        userCancel();
        return;
    }
    bodyQueue_->addOperation([self = shared_from_this()]() mutable {
        auto* manager = self.get();
        manager->runSearchBody(std::move(self));
    });
}

void SearchManager::runSearchBody(std::shared_ptr<SearchManager> self) {
    // Counted out last, once the engines' queue below is gone with its threads.
    struct CountedOut {
        ~CountedOut() { changeRunningBodies(-1); }
    } countedOut;
    platform::OperationQueue searchQueue("SearchManager.dataSources");
    searchQueue.setQualityOfService(platform::QualityOfService::userInteractive);

    for (const auto& command : queryCommands_) {
        command->commandsStarting();
        // What a command starts for the search (the text service, its
        // indexes held open) is for nothing once the search is stopped.
        if (!shouldStop_.load()) command->searchBegins(query_);
    }
    searchInProgress_.store(true);
    if (shouldStop_.load()) searchInProgress_.store(false);  // stopped before it began, or just now

    const auto leaves = query_.dataSourceLeafIndices();
    if (!leaves.empty() && query_.booleanExpr.hasCommandLeafUnderOr(leaves)) {
        runDataSourceOrSearch(searchQueue, leaves);
    } else {
        DataSources sources;
        for (const auto& list : {commandBasedDataSources_, query_.suppliedDataSources()}) {
            for (const auto& source : list) {
                if (source && std::find(sources.begin(), sources.end(), source) == sources.end()) sources.push_back(source);
            }
        }
        startAll(searchQueue, sources);
        bool sourcesSearchFolders = false;
        for (const auto& source : allDataSources_.value()) {
            if (!source->dataSourceLocations(query_).empty()) sourcesSearchFolders = true;
        }
        if (query_.isWordBasedSearch() && !sourcesSearchFolders) startAll(searchQueue, fileSystemSearchDataSources_);
    }

    // Engines first: only they add filter work.
    searchQueue.waitUntilAllOperationsAreFinished();
    filterQueue_->waitUntilAllOperationsAreFinished();
    fastQueue_->waitUntilAllOperationsAreFinished();

    // Nothing is filtered any more; the sets of a large search are freed here
    // rather than on the main thread with the manager.
    alreadyFiltered_.access([](FilteredPaths& filtered) { filtered = FilteredPaths(); });
    materializedDataSourceSets_.access([](auto& sets) { sets.clear(); });

    // The last reference this thread holds goes to the main queue, so the
    // manager is never freed by its own body's thread.
    const Commands commands = queryCommands_;
    platform::MainRunLoop::shared().post([self = std::move(self)] {
        LogFunc("allSearchesHaveCompleted()");
        self->searchInProgress_.store(false);
        self->postFinished();
    });
    // What the commands held for the search (content indexes: closing one
    // takes a millisecond or two) goes once the end is told; the body is
    // counted out after it.
    for (const auto& command : commands) command->searchEnded();
}

void SearchManager::startAll(platform::OperationQueue& queue, const DataSources& sources) {
    // All are listed before any starts: a source that ends at once must see the
    // others as still running.
    allDataSources_.access([&sources](auto& all) { all.insert(all.end(), sources.begin(), sources.end()); });
    for (const auto& source : sources) {
        queue.addOperation([this, source] {
            runDataSource(source, *this);
            searchDataSourceFinishedSearch(source);
        });
    }
}

void SearchManager::runDataSource(const std::shared_ptr<SearchDataSource>& source, SearchDataSourceDelegate& handler) {
    // An engine reports no errors; one that throws has simply finished.
    try {
        source->search(query_, handler);
    } catch (const std::exception& error) {
        LogFunc(source->debugDescription() + " failed: " + error.what());
    }
}

void SearchManager::runDataSourceOrSearch(platform::OperationQueue& queue, const std::set<int>& leaves) {
    std::map<SearchResultSupplier, std::vector<SearchResult>> found;
    const auto& commands = query_.commandsFoundInQuery;
    const std::weak_ptr<SearchManager> weakSelf = weak_from_this();
    for (const int index : leaves) {
        if (index < 0 || static_cast<std::size_t>(index) >= commands.size()) continue;
        PathHashSet paths;
        for (const auto& source : commands[static_cast<std::size_t>(index)]->suppliedDataSources()) {
            if (shouldStop_.load()) break;
            CollectingSearchDataSourceDelegate collector(showHiddenItems_, [weakSelf] {
                const auto manager = weakSelf.lock();
                return !manager || manager->shouldStop();
            });
            allDataSources_.access([&source](auto& all) { all.push_back(source); });
            runDataSource(source, collector);
            searchDataSourceFinishedSearch(source);
            for (auto& result : collector.takeResults()) {
                paths.insert(result.hashPath(), result.path());
                found[source->type()].push_back(std::move(result));
            }
        }
        materializedDataSourceSets_.access([&](auto& sets) { sets[index] = std::move(paths); });
    }
    for (auto& [supplier, results] : found) {
        if (results.empty()) continue;
        const auto count = static_cast<std::int64_t>(results.size());
        progress_->access([count](Progress& progress) { progress.numberOfItemsInQueue += count; });
        queueForFiltering(std::move(results));
    }
    if (query_.booleanExpr.needsOpenUniverse(leaves)) startAll(queue, fileSystemSearchDataSources_);
}

void SearchManager::searchDataSourceFinishedSearch(const std::shared_ptr<SearchDataSource>& source) {
    LogFunc(std::string(caseName(source->type())));
    if (auto observer = engineFinishedObserver().value()) {
        const auto seconds = static_cast<std::int64_t>(platform::Date::now().timeIntervalSince(created_));
        platform::MainRunLoop::shared().post([observer = std::move(observer), started = created_,
                                              rawQuery = query_.rawString(), supplier = source->type(), seconds] {
            observer(started, rawQuery, supplier, seconds);
        });
    }
    finishedDataSources_.access([&source](auto& finished) { finished.push_back(source); });
    if (shouldStop_.load()) return;
    source->searchShouldStop();
    if (!query_.isWordBasedSearch()) return;
    // The metadata sources are stopped once the name engines beside them (the
    // file-system search, the content index) have covered the location, and only
    // then: where no such engine runs, the metadata engines are the search, and the
    // end of a quick one (the applications listing) must not cut the others short.
    if (stopsWithSpotlight(source->type())) return;
    const auto finished = finishedDataSources_.value();
    bool nameEngineStarted = false;
    bool othersRunning = false;
    for (const auto& started : allDataSources_.value()) {
        if (stopsWithSpotlight(started->type())) continue;
        if (isNameEngine(started)) nameEngineStarted = true;
        if (std::find(finished.begin(), finished.end(), started) == finished.end()) othersRunning = true;
    }
    if (nameEngineStarted && !othersRunning) cancelSpotlight();
}

bool SearchManager::isNameEngine(const std::shared_ptr<SearchDataSource>& source) const {
    return !stopsWithSpotlight(source->type()) &&
           std::find(fileSystemSearchDataSources_.begin(), fileSystemSearchDataSources_.end(), source) !=
               fileSystemSearchDataSources_.end();
}

void SearchManager::cancelSpotlight() {
    for (const auto& source : allDataSources_.value()) {
        if (stopsWithSpotlight(source->type())) source->searchShouldStop();
    }
}

void SearchManager::stop() {
    searchInProgress_.store(false);
    if (shouldStop_.exchange(true)) return;
    LogFunc("stop()");
    for (const auto& source : fileSystemSearchDataSources_) source->searchShouldStop();
    for (const auto& source : commandBasedDataSources_) source->searchShouldStop();
    for (const auto& command : queryCommands_) command->searchStopped();
    filterQueue_->cancelAllOperations();
    // The batches of the operations just cancelled leave the queue count.
    waitingForFilterQueue_.access([](Waiting& waiting) {
        waiting.batches.clear();
        waiting.operationQueued = false;  // it was cancelled too
    });
    // Engines held by a backlog go on, and find the search stopped.
    for (auto* backlog : {&filterQueueBacklog_, &fastQueueBacklog_, unreported_.get()}) {
        { std::lock_guard lock(backlog->mutex); }
        backlog->taken.notify_all();
    }
}

void SearchManager::userCancel() {
    stop();
    platform::MainRunLoop::shared().post([self = shared_from_this()] { self->postFinished(); });
}

void SearchManager::cancel(ActivityItem&) { userCancel(); }

// ---- Reports

void SearchManager::postToOwner(std::function<void(SearchManagerDelegate&)> report) {
    platform::MainRunLoop::shared().post([self = shared_from_this(), report = std::move(report)] {
        // A stopped search delivers nothing more, so a window that stops its
        // search before starting the next never mixes the two.
        if (self->shouldStop_.load() || self->finishReported_.load()) return;
        if (auto owner = self->delegate_.lock()) report(*owner);
    });
}

void SearchManager::handOver(std::vector<std::vector<SearchResult>> batches, std::shared_ptr<void> accounting) {
    const bool post = handedOver_.access([&](HandedOver& waiting) {
        if (waiting.batches.empty()) {
            waiting.batches = std::move(batches);
        } else if (deliversLargeBatches_ && waiting.batches.back().size() < kLargestSlice * 16) {
            // Joined here, off the main thread, while the batch is still small.
            auto& batch = waiting.batches.back();
            for (auto& more : batches) {
                batch.insert(batch.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
            }
        } else {
            for (auto& batch : batches) waiting.batches.push_back(std::move(batch));
        }
        waiting.accounting.push_back(std::move(accounting));
        return !std::exchange(waiting.posted, true);
    });
    if (!post) return;
    platform::MainRunLoop::shared().post([self = shared_from_this()] {
        auto taken = self->handedOver_.access([](HandedOver& waiting) {
            waiting.posted = false;
            return std::exchange(waiting, {});
        });
        // Dropped (and counted out) when the search was stopped or has ended.
        if (self->shouldStop_.load() || self->finishReported_.load()) return;
        if (auto owner = self->delegate_.lock()) {
            for (auto& items : taken.batches) {
                // Each batch is a report of its own; a stop between two of them ends the delivery.
                if (self->shouldStop_.load()) return;
                owner->searchManagerFoundItems(std::move(items), self->query_);
            }
            if (self->progressUpdateTimer_.hasElapsed()) owner->searchManagerProgress(self->currentProgress());
        }
    });
}

void SearchManager::postFinished() {
    // Main thread: the body's end and a user's cancel both come here; the owner
    // hears of the end once.
    if (finishReported_.exchange(true)) return;
    if (auto owner = delegate_.lock()) owner->searchManagerHasFinishedAllSearches(query_);
}

void SearchManager::reportProgressIfDue() {
    if (!progressUpdateTimer_.hasElapsed()) return;
    postToOwner([this](SearchManagerDelegate& owner) { owner.searchManagerProgress(currentProgress()); });
}

void SearchManager::supplyIncreaseNumberOfFilesContentSearched(int increaseNumberOfFiles) {
    progress_->access([increaseNumberOfFiles](Progress& progress) { progress.numberOfFilesContentSearched += increaseNumberOfFiles; });
    reportProgressIfDue();
}

void SearchManager::supplySearchedDirectoriesProgress(int numberOfDirectories) {
    progress_->access([numberOfDirectories](Progress& progress) { progress.numberOfDirectoriesSearched += numberOfDirectories; });
    reportProgressIfDue();
}

void SearchManager::supplyFileNotRead(const std::string& reason) {
    progress_->access([&reason](Progress& progress) {
        if (progress.numberOfFilesNotRead++ == 0) progress.reasonFilesNotRead = reason;
    });
    reportProgressIfDue();
}

bool SearchManager::ignoresFolder(const std::string& path) const { return ignoreList_.includesFolder(path); }

void SearchManager::supplyItemNotDecided(const std::string& reason) {
    progress_->access([&reason](Progress& progress) {
        if (progress.numberOfItemsNotDecided++ == 0) progress.reasonItemsNotDecided = reason;
    });
    reportProgressIfDue();
}

void SearchManager::searchingInsideFile(const std::string& name, bool inProgress, float percentageProgress) {
    if (!inProgress && !insideFileShown_.load()) return;
    std::lock_guard lock(insideFileMutex_);
    if (!inProgress && !insideFileShown_.exchange(false)) return;
    if (inProgress) insideFileShown_.store(true);
    postToOwner([name, inProgress, percentageProgress](SearchManagerDelegate& owner) {
        owner.searchingInsideFile(name, inProgress, percentageProgress);
    });
}

void SearchManager::searchInvalidQuery() {
    postToOwner([](SearchManagerDelegate& owner) { owner.searchInvalidQuery(); });
}

// ---- Filtering

void SearchManager::supplySearchResults(std::vector<SearchResult> results, const SearchDataSource&) {
    if (results.empty()) return;
    const auto count = static_cast<std::int64_t>(results.size());
    progress_->access([count](Progress& progress) { progress.numberOfItemsInQueue += count; });
    const auto queued = queueForFiltering(std::move(results));
    // Only an engine's own thread waits: the main thread and the filter queues
    // are what empties the backlog. It waits for the queues it gave items to.
    const auto* current = platform::OperationQueue::current();
    if (platform::MainRunLoop::isMainThread() || current == filterQueue_.get() || current == fastQueue_.get() ||
        (judgingQueue_ && current == judgingQueue_.get())) {
        return;
    }
    if (queued.filter) waitForBacklog(filterQueueBacklog_);
    if (queued.fast) waitForBacklog(fastQueueBacklog_);
}

void SearchManager::waitForBacklog(Backlog& backlog) {
    std::unique_lock lock(backlog.mutex);
    backlog.taken.wait(lock, [&] { return backlog.items <= kMaxBacklog || shouldStop_.load(); });
}

void SearchManager::waitForOwner() {
    std::unique_lock lock(unreported_->mutex);
    unreported_->taken.wait_for(lock, std::chrono::milliseconds(250), [this] {
        return unreported_->items <= kMaxUnreported || shouldStop_.load() || finishReported_.load();
    });
}

SearchManager::Queued SearchManager::queueForFiltering(std::vector<SearchResult> results) {
    // Content-index and content-search results have their own queue, so that
    // slow file-system results never hold them up.
    std::vector<SearchResult> fast;
    if (std::any_of(results.begin(), results.end(), [](const auto& r) { return isFastQueueSupplier(r.searchResultSuppliedBy); })) {
        std::vector<SearchResult> rest;
        for (auto& result : results) {
            (isFastQueueSupplier(result.searchResultSuppliedBy) ? fast : rest).push_back(std::move(result));
        }
        results = std::move(rest);
    }
    // Each batch waits with its count, and queues an operation unless one is
    // queued already; the operation takes every batch that waits by then, and
    // its run takes in the ones that come while it goes on. While the filters
    // keep up, that is its own batch; while they are behind (a walk that finds
    // many items hands over one small batch per folder), one operation judges
    // many batches in one run of slices and one hand-over to the owner, in the
    // order they came. A batch that waits always has a queued operation that
    // has not taken yet: only that operation's first take clears the mark.
    auto queue = [this](platform::OperationQueue& target, Locked<Waiting>& waiting, Backlog& backlog,
                        Commands& commands, std::vector<Commands>& workers, QueueState& state,
                        std::vector<SearchResult> batch) {
        if (batch.empty()) return;
        const auto size = batch.size();
        auto pending = std::make_shared<PendingCount>(progress_, static_cast<std::int64_t>(size));
        {
            std::lock_guard lock(backlog.mutex);
            backlog.items += size;
        }
        const bool queueOperation = waiting.access([&](Waiting& queued) {
            queued.batches.push_back({std::move(batch), std::move(pending)});
            return !std::exchange(queued.operationQueued, true);
        });
        if (!queueOperation) return;
        target.addOperation([this, &waiting, &backlog, &commands, &workers, &state] {
            PendingCount counted(progress_, 0);
            // Every batch that waits by now, in the order they came. The first
            // take of an operation clears its mark: a batch that comes after it
            // queues the next operation, unless this run takes it first.
            bool first = true;
            auto take = [this, &waiting, &backlog, &counted, &first] {
                auto taken = waiting.access([&first](Waiting& queued) {
                    if (std::exchange(first, false)) queued.operationQueued = false;
                    return std::exchange(queued.batches, {});
                });
                std::size_t total = 0;
                Batches all;
                all.reserve(taken.size());
                for (auto& one : taken) {
                    total += one.results.size();
                    all.push_back(std::move(one.results));
                    counted.add(one.pending->release());
                }
                taken.clear();
                if (total > 0) {
                    {
                        std::lock_guard lock(backlog.mutex);
                        backlog.items -= std::min(backlog.items, total);
                    }
                    backlog.taken.notify_all();
                }
                return all;
            };
            auto all = take();
            if (all.empty()) return;  // an earlier operation took them
            filterResults(std::move(all), commands, workers, state, counted, take);
        });
    };
    const Queued queued{!fast.empty(), !results.empty()};
    queue(*fastQueue_, waitingForFastQueue_, fastQueueBacklog_, fastQueueCommands_, fastQueueWorkerCommands_,
          fastQueueState_, std::move(fast));
    queue(*filterQueue_, waitingForFilterQueue_, filterQueueBacklog_, filterQueueCommands_, filterQueueWorkerCommands_,
          filterQueueState_, std::move(results));
    return queued;
}

// Work on the items of a slice, handed to the helpers without waiting for it:
// the calling thread goes on with other work and joins them in finish(). With
// no helpers to hand it to (or too little work), start() does it all at once.
class SearchManager::HelperRun {
public:
    HelperRun(SearchManager& manager, Commands& commands, std::vector<Commands>& workerCommands)
        : manager_(manager), commands_(commands), workerCommands_(workerCommands) {}
    ~HelperRun() { wait(); }
    HelperRun(const HelperRun&) = delete;
    HelperRun& operator=(const HelperRun&) = delete;

    // Runs `work(index, commands)` for every index below `count`. Requires: the
    // run before has finished.
    void start(std::size_t count, std::function<void(std::size_t, Commands&)> work) {
        const std::size_t helpers = manager_.mayJudgeConcurrently_ && manager_.judgingQueue_
                                        ? std::min(static_cast<std::size_t>(
                                                       manager_.judgingQueue_->maxConcurrentOperationCount()),
                                                   count / kPerHelper)
                                        : 0;
        if (helpers == 0) {
            for (std::size_t index = 0; index < count; ++index) work(index, commands_);
            return;
        }
        // Held by the helpers too: the last one may still be inside count_down()
        // when the caller wakes and leaves.
        shared_ = std::make_shared<Shared>(count, std::move(work), helpers, *manager_.judgingQueue_, workerCommands_);
        // One helper is woken from here, and each brings in the next: waking
        // them all from here would have the woken ones take this thread's
        // processor while it still hands out the rest, on a busy machine.
        Shared::recruit(shared_, 0);
    }
    // Works on what is left of the run beside the helpers, then waits for them.
    void finish() {
        if (!shared_) return;
        shared_->run(commands_);
        wait();
    }

private:
    struct Shared {
        Shared(std::size_t items, std::function<void(std::size_t, Commands&)> task, std::size_t helperCount,
               platform::OperationQueue& helperQueue, std::vector<Commands>& helperCommands)
            : count(items),
              work(std::move(task)),
              helpers(helperCount),
              queue(helperQueue),
              workerCommands(helperCommands),
              helpersDone(static_cast<std::ptrdiff_t>(helperCount)) {}
        // Starts helper `index`, which starts the next while work is left; the
        // helpers never started are counted done by the last one started.
        static void recruit(const std::shared_ptr<Shared>& shared, std::size_t index) {
            shared->queue.addOperation([shared, index] {
                if (index + 1 < shared->helpers && shared->next.load() < shared->count) {
                    recruit(shared, index + 1);
                } else if (index + 1 < shared->helpers) {
                    shared->helpersDone.count_down(static_cast<std::ptrdiff_t>(shared->helpers - index - 1));
                }
                shared->run(shared->workerCommands[index]);
                shared->helpersDone.count_down();
            });
        }
        // Items are taken in small runs, so that threads rarely touch the same cache lines.
        void run(Commands& with) {
            constexpr std::size_t kRun = 16;
            for (std::size_t start = next.fetch_add(kRun); start < count; start = next.fetch_add(kRun)) {
                const std::size_t end = std::min(count, start + kRun);
                for (std::size_t index = start; index < end; ++index) work(index, with);
            }
        }
        const std::size_t count;
        const std::function<void(std::size_t, Commands&)> work;
        const std::size_t helpers;
        platform::OperationQueue& queue;
        std::vector<Commands>& workerCommands;  // one set for each helper
        std::atomic<std::size_t> next{0};
        std::latch helpersDone;
    };
    void wait() {
        if (!shared_) return;
        shared_->helpersDone.wait();
        shared_.reset();
    }

    SearchManager& manager_;
    Commands& commands_;
    std::vector<Commands>& workerCommands_;
    std::shared_ptr<Shared> shared_;
};

namespace {
// The results of the batches as one list, in order.
std::vector<SearchResult> joined(std::vector<std::vector<SearchResult>> batches) {
    if (batches.size() == 1) return std::move(batches.front());
    std::size_t total = 0;
    for (const auto& batch : batches) total += batch.size();
    std::vector<SearchResult> all;
    all.reserve(total);
    for (auto& batch : batches) all.insert(all.end(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
    return all;
}
}  // namespace

void SearchManager::filterResults(Batches batches, Commands& commands, std::vector<Commands>& workerCommands,
                                  QueueState& state, PendingCount& pending, const std::function<Batches()>& takeMore) {
    // Accepted batches go to the main queue together, at the end of the run or
    // when the oldest has waited a moment: one wake-up of the main thread per
    // round, not per item, while a slow command still cannot hold items back long.
    // The real clock, not the program's: a test's stopped clock must not hold
    // items until the end of a run, and the hold is no rule anybody tests.
    constexpr auto kMaxHold = std::chrono::milliseconds(50);
    std::vector<std::vector<SearchResult>> held;
    std::chrono::steady_clock::time_point heldSince{};
    std::chrono::steady_clock::time_point sliceStarted{};
    std::size_t heldItems = 0;
    auto deliverHeld = [&] {
        if (held.empty()) return;
        {
            std::lock_guard lock(unreported_->mutex);
            unreported_->items += heldItems;
        }
        // Counted out however the report ends: delivered, dropped after a stop, or never run.
        // Made in place and never copied: each one counts its items out once.
        struct Reported {
            Reported(std::shared_ptr<Backlog> backlog, std::size_t count)
                : unreported(std::move(backlog)), items(count) {}
            Reported(const Reported&) = delete;
            Reported& operator=(const Reported&) = delete;
            std::shared_ptr<Backlog> unreported;
            std::size_t items;
            ~Reported() {
                {
                    std::lock_guard lock(unreported->mutex);
                    unreported->items -= std::min(unreported->items, items);
                }
                unreported->taken.notify_all();
            }
        };
        handOver(std::exchange(held, {}), std::make_shared<Reported>(unreported_, heldItems));
        heldItems = 0;
    };
    // The judged candidates of the items `first` to `last` of `from`, in the
    // items' order: the first delivery of a path decides.
    auto deliverSlice = [&](Items& from, std::size_t first, std::size_t last, std::vector<Candidate>& judged,
                            std::chrono::steady_clock::time_point started) {
        std::int64_t returned = 0;
        alreadyFiltered_.access([&](FilteredPaths& filtered) {
            // Delivered before: marked in the set that admitted it the other time.
            auto deliveredBefore = [&filtered](const Candidate& candidate) {
                const auto& other = candidate.exempt ? filtered.located : filtered.exempt;
                return other.size() != 0 && other.containsMarked(candidate.hash, candidate.stored.text());
            };
            std::size_t next = 0;
            for (std::size_t index = first; index < last; ++index) {
                std::vector<SearchResult> accepted;
                for (; next < judged.size() && judged[next].item == index; ++next) {
                    auto& candidate = judged[next];
                    if (!candidate.passed || deliveredBefore(candidate) || !PathHashSet::mark(candidate.stored)) continue;
                    auto& result = resultOf(candidate, from);
                    if (collectsSummaryLines_) result.tryCollectSummaryLines = true;
                    accepted.push_back(std::move(result));
                }
                if (!accepted.empty()) {
                    returned += static_cast<std::int64_t>(accepted.size());
                    heldItems += accepted.size();
                    if (held.empty()) heldSince = started;
                    // An owner that takes large batches gets one per hand-over.
                    if (deliversLargeBatches_ && !held.empty()) {
                        auto& batch = held.back();
                        batch.insert(batch.end(), std::make_move_iterator(accepted.begin()),
                                     std::make_move_iterator(accepted.end()));
                    } else {
                        held.push_back(std::move(accepted));
                    }
                }
            }
        });
        if (returned > 0) progress_->access([returned](Progress& progress) { progress.numberOfResultsReturned += returned; });
        pending.done(static_cast<std::int64_t>(last - first));
        if (!held.empty() && std::chrono::steady_clock::now() - heldSince > kMaxHold) deliverHeld();
    };
    if (judgesConcurrently_ && judgingQueue_ && !workerCommands.empty()) {
        filterInWindow(joined(std::move(batches)), commands, workerCommands, [&takeMore] { return joined(takeMore()); },
                       deliverSlice);
        deliverHeld();
        return;
    }
    auto& items = state.items;
    items.clear();
    // The batches of the run not yet all through the filters; the first holds
    // the item at `liveStart`. A batch goes once all its items are through:
    // a run goes on while batches come, and must not hold them all.
    std::deque<std::vector<SearchResult>> live;
    std::size_t liveStart = 0;
    auto append = [&](Batches more) {
        for (auto& batch : more) {
            for (auto& result : batch) items.push_back(&result);
            live.push_back(std::move(batch));  // the results stay where they are
        }
    };
    append(std::move(batches));
    // Batches that are through go together on a helper: freeing thousands of
    // results would hold up this queue, which every item passes.
    struct Freed {
        SearchManager& manager;
        Batches batches;
        std::size_t items = 0;
        void add(std::vector<SearchResult> batch) {
            items += batch.size();
            batches.push_back(std::move(batch));
        }
        void free() {
            if (batches.empty()) return;
            if (manager.judgingQueue_) {
                auto done = std::make_shared<Batches>(std::exchange(batches, {}));
                manager.judgingQueue_->addOperation([done] { done->clear(); });
            }
            batches.clear();
            items = 0;
        }
    };
    // Declared after `live`: on leaving, the batches still there go with the others.
    struct FreedAtEnd {
        Freed freed;
        std::deque<std::vector<SearchResult>>& live;
        Items& items;
        ~FreedAtEnd() {
            items.clear();
            for (auto& batch : live) freed.add(std::move(batch));
            live.clear();
            freed.free();
        }
    } freedAtEnd{Freed{*this, {}}, live, items};
    auto& freed = freedAtEnd.freed;
    auto releaseThrough = [&](std::size_t through) {
        while (!live.empty() && liveStart + live.front().size() <= through) {
            liveStart += live.front().size();
            freed.add(std::move(live.front()));
            live.pop_front();
        }
        if (freed.items >= kLargestSlice) freed.free();
    };
    // The run goes through in slices: the first items are delivered while
    // later ones are still being judged. Unless a command is known to be slow,
    // a queue's first slice is one item, and slices double while they are judged
    // quickly and halve while slowly (the size carries over to the queue's next
    // run), so that a slow command still hands over its first items at once
    // while a name search of many items pays the slice's overhead (the locks,
    // the clock, the hand-over to the helpers) once per slice, not once per item.
    constexpr auto kQuickSlice = std::chrono::milliseconds(5);
    const std::size_t largest = mayJudgeConcurrently_ ? kLargestSlice : kLargestSerialSlice;
    auto& slice = state.slice;
    auto& candidates = state.candidates;
    auto& unjudged = state.unjudged;
    // The helpers prepare (and, judging ahead, judge) the next slice while this
    // thread admits and delivers the one before; this thread joins them when it
    // is done. Declared after everything the helpers use, so that leaving waits for them.
    HelperRun preparing(*this, commands, workerCommands);
    auto startPreparing = [&](std::size_t first, std::size_t last, std::vector<Prepared>& into) {
        // Each helper overwrites the entries it prepares, in the room they had.
        into.resize(last - first);
        preparing.start(last - first, [this, &items, &into, first](std::size_t index, Commands& with) {
            auto& item = into[index];
            auto& result = *items[first + index];
            prepare(result, item);
            if (judgesAhead_) {
                item.passed = passesFilters(result, item.path, item.hash, with);
                item.judged = true;
            }
        });
    };
    std::size_t first = 0;
    std::size_t last = std::min(items.size(), std::max<std::size_t>(slice, 1));
    std::size_t current = 0;  // which of the two prepared lists holds the slice from `first`
    sliceStarted = std::chrono::steady_clock::now();
    startPreparing(first, last, state.prepared[current]);
    while (first < items.size()) {
        preparing.finish();
        if (shouldStop_.load()) return;  // the rest leaves the count with `pending`
        if (last == items.size()) {
            // The batches that came meanwhile join the run, so that the helpers
            // go on with them while this slice is admitted; no helper works now.
            if (auto more = takeMore(); !more.empty()) {
                items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(liveStart));
                first -= liveStart;
                last -= liveStart;
                liveStart = 0;
                append(std::move(more));
            }
        }
        auto& prepared = state.prepared[current];
        const auto started = sliceStarted;
        waitForOwner();
        // The next slice is prepared meanwhile. Its size follows how long this one took.
        const auto took = std::chrono::steady_clock::now() - sliceStarted;
        if (took < kQuickSlice) slice = std::min(slice * 2, largest);
        else if (took > 4 * kQuickSlice) slice /= 2;
        slice = std::max<std::size_t>(slice, 1);
        const std::size_t nextLast = std::min(items.size(), last + slice);
        sliceStarted = std::chrono::steady_clock::now();
        if (nextLast > last) startPreparing(last, nextLast, state.prepared[1 - current]);
        // In the items' order: the first-delivery-decides test and the folders
        // offered above an item see every earlier candidate, as one item after
        // the other would.
        candidates.clear();
        admitCandidates(prepared, first, candidates);
        unjudged.clear();
        for (std::size_t index = 0; index < candidates.size(); ++index) {
            if (!candidates[index].judged) unjudged.push_back(index);
        }
        if (!unjudged.empty()) {
            // The helpers and their copies of the commands are free again first.
            preparing.finish();
            forEachConcurrently(unjudged.size(), commands, workerCommands, [&](std::size_t index, Commands& with) {
                judgeCandidate(candidates[unjudged[index]], items, prepared, first, with);
            });
        }
        deliverSlice(items, first, last, candidates, started);
        releaseThrough(last);
        first = last;
        last = nextLast;
        current = 1 - current;
    }
    deliverHeld();
}

void SearchManager::filterInWindow(
    std::vector<SearchResult> results, Commands& commands, std::vector<Commands>& workerCommands,
    const std::function<std::vector<SearchResult>()>& takeMore,
    const std::function<void(Items&, std::size_t, std::size_t, std::vector<Candidate>&,
                             std::chrono::steady_clock::time_point)>& deliver) {
    // One slice in the window: its own items (a candidate's `item` is an index
    // into them) and the candidates admitted for them, judged by any helper.
    struct InFlight {
        std::vector<SearchResult> results;
        Items items;  // the results
        std::vector<Prepared> prepared;  // of the results
        std::vector<Candidate> candidates;
        std::chrono::steady_clock::time_point started;
        std::atomic<std::size_t> next{0};      // the next candidate a helper takes
        std::atomic<std::size_t> unjudged{0};  // candidates not yet judged
    };
    // Held by the helpers' operations too; they are all done before this returns.
    struct Shared {
        std::mutex mutex;
        std::condition_variable judged;  // a slice's last candidate was judged
        std::vector<Commands*> freeCopies;  // command copies no helper is using
        // The slices of the window whose candidates a helper may still take,
        // oldest first: a helper done with its own slice goes on with these
        // rather than sleeping until the next operation wakes it.
        std::deque<std::shared_ptr<InFlight>> open;
    };
    auto shared = std::make_shared<Shared>();
    for (auto& copies : workerCommands) shared->freeCopies.push_back(&copies);
    // A window of a few slices per judge keeps every judge busy while a slow
    // file holds up only the delivery of what comes after it. The judges are
    // the helpers and those the queue adds while helpers wait, each with a copy.
    const std::size_t judges = workerCommands.size();
    const std::size_t windowLimit = std::max<std::size_t>(64, judges * 4 * kWindowSlice);
    std::deque<std::shared_ptr<InFlight>> window;
    std::size_t inWindow = 0;  // candidates of the slices in the window
    auto judge = [this](const std::shared_ptr<InFlight>& slice, const std::shared_ptr<Shared>& state) {
        Commands* with = nullptr;
        {
            std::lock_guard lock(state->mutex);
            // No more operations run at once than there are judges, each with one copy.
            with = state->freeCopies.back();
            state->freeCopies.pop_back();
        }
        std::shared_ptr<InFlight> current = slice;
        std::vector<SearchResult*> run;
        while (current) {
            bool last = false;
            const auto count = current->candidates.size();
            for (auto index = current->next.fetch_add(1); index < count; index = current->next.fetch_add(1)) {
                // Small files come in runs that no other judge has taken yet, so
                // that the commands may start the reading of a run's files at
                // once; a large one is judged alone, beside the others.
                auto end = index + 1;
                if (isSmallCandidate(current->candidates[index], current->items)) {
                    while (end < count && end - index < kSmallRun &&
                           isSmallCandidate(current->candidates[end], current->items)) {
                        auto expected = end;
                        if (!current->next.compare_exchange_strong(expected, end + 1)) break;
                        ++end;
                    }
                }
                if (end - index > 1 && !shouldStop_.load()) {
                    run.clear();
                    for (auto item = index; item < end; ++item) {
                        auto& candidate = current->candidates[item];
                        if (!candidate.judged) run.push_back(&resultOf(candidate, current->items));
                    }
                    for (auto& command : *with) command->willJudge(run, this, query_);
                }
                for (auto item = index; item < end; ++item) {
                    judgeCandidate(current->candidates[item], current->items, current->prepared, 0, *with);
                    if (current->unjudged.fetch_sub(1) == 1) last = true;
                }
            }
            std::lock_guard lock(state->mutex);
            if (last) state->judged.notify_all();
            current.reset();
            while (!state->open.empty() && state->open.front()->next.load() >= state->open.front()->candidates.size()) {
                state->open.pop_front();
            }
            if (!state->open.empty()) current = state->open.front();
        }
        std::lock_guard lock(state->mutex);
        state->freeCopies.push_back(with);
    };
    // Delivers the judged slices at the head of the window; with `wait`, waits for the first.
    auto deliverJudged = [&](bool wait) {
        while (!window.empty()) {
            auto& head = *window.front();
            if (head.unjudged.load() != 0) {
                if (!wait) return;
                std::unique_lock lock(shared->mutex);
                shared->judged.wait(lock, [&head] { return head.unjudged.load() == 0; });
            }
            wait = false;
            if (!shouldStop_.load()) deliver(head.items, 0, head.results.size(), head.candidates, head.started);
            inWindow -= head.candidates.size();
            window.pop_front();
        }
    };
    while (!results.empty()) {
        for (std::size_t first = 0; first < results.size() && !shouldStop_.load(); first += kWindowSlice) {
            waitForOwner();
            while (inWindow >= windowLimit) deliverJudged(true);
            auto slice = std::make_shared<InFlight>();
            slice->started = std::chrono::steady_clock::now();
            const std::size_t last = std::min(results.size(), first + kWindowSlice);
            slice->results.assign(std::make_move_iterator(results.begin() + static_cast<std::ptrdiff_t>(first)),
                                  std::make_move_iterator(results.begin() + static_cast<std::ptrdiff_t>(last)));
            for (auto& result : slice->results) {
                slice->items.push_back(&result);
                prepare(result, slice->prepared.emplace_back());
            }
            // In the items' order, as one item after the other would be admitted.
            admitCandidates(slice->prepared, 0, slice->candidates);
            // What the commands decide at once (in an indexed folder, nearly
            // every file) is judged here: a helper's wake-up costs more. The
            // helpers pass over these candidates, counting them as they do.
            std::size_t judgedHere = 0;
            for (auto& candidate : slice->candidates) {
                if (!judgedAtOnce(candidate, slice->items, commands)) continue;
                judgeCandidate(candidate, slice->items, slice->prepared, 0, commands);
                candidate.judged = true;
                ++judgedHere;
            }
            const auto count = slice->candidates.size();
            const auto left = count - judgedHere;
            slice->unjudged.store(left == 0 ? 0 : count);
            if (left > 0) {
                std::lock_guard lock(shared->mutex);
                shared->open.push_back(slice);
            }
            // A few candidates an operation: a wake-up per small file would cost more
            // than reading it, and the other slices keep the other judges busy.
            for (std::size_t added = 0; added < std::min(judges, (left + 3) / 4); ++added) {
                judgingQueue_->addOperation([judge, slice, shared] { judge(slice, shared); });
            }
            inWindow += count;
            window.push_back(std::move(slice));
            deliverJudged(false);
        }
        results.clear();
        if (shouldStop_.load()) break;
        // Whatever came while these were judged joins the window; once nothing
        // waits, the window drains, taking in what comes meanwhile.
        results = takeMore();
        while (results.empty() && !window.empty() && !shouldStop_.load()) {
            deliverJudged(true);
            results = takeMore();
        }
    }
    // Nothing is left to helpers that use this call's slices and copies.
    while (!window.empty()) deliverJudged(true);
}

bool SearchManager::isSmallCandidate(const Candidate& candidate, const Items& items) {
    return !candidate.isFolder && !candidate.judged && items[candidate.item]->size <= kSmallItemBytes;
}

void SearchManager::prepare(const SearchResult& result, Prepared& prepared) const {
    // The entry's text and list keep their room from the slice before, so that
    // a slice of thousands of items allocates nothing for them: the path is
    // copied from the URL's own text, without a temporary.
    std::string_view stored(result.url.rawPath());
    while (stored.size() > 1 && stored.back() == '/') stored.remove_suffix(1);
    prepared.path.assign(stored);
    prepared.hash = crc64(prepared.path);
    prepared.folders.clear();
    prepared.deepestFolderHash = 0;
    prepared.exempt = result.ignoreSearchLocation;
    prepared.checkToSeeIfItExists = result.checkToSeeIfItExists;
    prepared.pathIsReal = result.pathIsReal;
    prepared.supplier = result.searchResultSuppliedBy;
    prepared.judged = false;
    prepared.passed = false;
    // The folder holding the item, with a final "/", is a prefix of its path, and
    // so is every folder the words name in it: a length names each.
    const std::string_view path(prepared.path);
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return;
    auto ends = matchedFolderEnds(path.substr(0, slash + 1), query_.searchWords);
    if (ends.empty()) return;
    // Deepest first, each once (a word twice in one folder name gives the same length twice).
    std::sort(ends.begin(), ends.end(), std::greater<>());
    ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
    // Only the deepest folder's key is worked out here: the folders above it are
    // looked at only while the ones below them are new, and a key for each of
    // them would cost a deep tree the square of its depth per item.
    prepared.folders = std::move(ends);
    prepared.deepestFolderHash = crc64(path.substr(0, prepared.folders.front()));
}

void SearchManager::admitCandidates(std::vector<Prepared>& prepared, std::size_t first, std::vector<Candidate>& candidates) {
    alreadyFiltered_.access([&](FilteredPaths& filtered) {
        // The look-ups and paths a few items ahead are loaded early: each is
        // otherwise a miss in the processor's caches (the paths were made on
        // other threads, and the sets of a large search are large).
        constexpr std::size_t kAhead = 8;
        auto loadEarly = [&](const Prepared& item) {
            (item.exempt ? filtered.exempt : filtered.located).prefetch(item.hash);
            __builtin_prefetch(item.path.data());
        };
        for (std::size_t offset = 0; offset < std::min(kAhead, prepared.size()); ++offset) loadEarly(prepared[offset]);
        for (std::size_t offset = 0; offset < prepared.size(); ++offset) {
            if (shouldStop_.load()) return;
            if (offset + kAhead < prepared.size()) loadEarly(prepared[offset + kAhead]);
            auto& item = prepared[offset];
            const std::size_t index = first + offset;
            const auto [itemIsNew, itemStored] = (item.exempt ? filtered.exempt : filtered.located).insertKeeping(item.hash, item.path);
            // What a folder made for the item takes from it.
            const auto supplier = item.supplier;
            const bool checkToSeeIfItExists = item.checkToSeeIfItExists;
            const bool pathIsReal = item.pathIsReal;  // a folder of a real path is real
            if (itemIsNew) {
                auto& candidate = candidates.emplace_back();
                candidate.stored = itemStored;
                candidate.exempt = item.exempt;
                candidate.hash = item.hash;
                candidate.item = index;
                candidate.judged = item.judged;
                candidate.passed = item.passed;
            }
            // Deepest first, up to the first folder already judged: a folder is
            // judged only together with the matching folders above it (they are
            // offered with it), so those above are judged too. A deep tree so
            // costs one look-up per item, not one per folder above it, and a
            // folder already judged is not read from the disk again for every
            // item below it.
            const std::string_view path = itemStored.text();  // stays in place, unlike a moved short string
            const std::size_t firstFolder = candidates.size();
            for (std::size_t at = 0; at < item.folders.size(); ++at) {
                const auto folder = path.substr(0, item.folders[at]);
                const auto hash = at == 0 ? item.deepestFolderHash : crc64(folder);
                const auto [folderIsNew, folderStored] = filtered.located.insertKeeping(hash, folder);
                if (!folderIsNew) break;
                Candidate candidate;
                candidate.folderPath = std::string(folder);
                candidate.stored = folderStored;
                candidate.hash = hash;
                candidate.item = index;
                candidate.isFolder = true;
                candidate.supplier = supplier;
                candidate.checkToSeeIfItExists = checkToSeeIfItExists;
                candidate.pathIsReal = pathIsReal;
                candidates.push_back(std::move(candidate));
            }
            // In the order the path names them, after the item.
            std::reverse(candidates.begin() + static_cast<std::ptrdiff_t>(firstFolder), candidates.end());
        }
    });
}

bool SearchManager::candidateIsVisibleAndLocated(const SearchResult& candidate, const std::string& path) {
    if (!candidate.ignoreSearchLocation) {
        if (!showHiddenItems_ && isLeftOutAsHidden(path)) return false;
        if (!query_.pathIsInQueryLocation(path, candidate.pathIsReal)) return false;
    } else if (!query_.isInsideAllowedRoots(path, candidate.pathIsReal)) {
        // A peer's limit holds for items that skip the location test too.
        return false;
    }
    return true;
}

SearchResult& SearchManager::resultOf(Candidate& candidate, const Items& items) {
    return candidate.folder ? *candidate.folder : *items[candidate.item];
}

void SearchManager::makeFolderResult(Candidate& candidate) {
    if (!candidate.isFolder || candidate.folder || candidate.judged) return;
    try {
        candidate.folder = std::make_unique<SearchResult>(
            SearchResult::directory(candidate.supplier, candidate.folderPath, candidate.checkToSeeIfItExists));
    } catch (const std::exception& error) {
        LogFunc(std::string("filtering failed: ") + error.what());
        candidate.judged = true;
        candidate.passed = false;
        return;
    }
    candidate.folder->pathIsReal = candidate.pathIsReal;
}

bool SearchManager::judgedAtOnce(Candidate& candidate, const Items& items, Commands& with) {
    // A stopped search judges nothing (passesFilters() answers at once), and
    // asks no command: the question may be a look-up in an index.
    if (shouldStop_.load()) return true;
    makeFolderResult(candidate);
    if (candidate.judged) return true;
    const auto& result = resultOf(candidate, items);
    try {
        return std::all_of(with.begin(), with.end(),
                           [&](const auto& command) { return !command || command->judgesAtOnce(result, query_); });
    } catch (const std::exception& error) {
        // A helper judges it, and meets the failure there.
        LogFunc(std::string("filtering failed: ") + error.what());
        return false;
    }
}

void SearchManager::judgeCandidate(Candidate& candidate, const Items& items, const std::vector<Prepared>& prepared,
                                   std::size_t first, Commands& with) {
    makeFolderResult(candidate);
    if (candidate.judged) return;
    // A result in the run belongs to one candidate at most, so judging
    // candidates side by side changes each result from one thread only.
    auto& result = resultOf(candidate, items);
    const auto& path = candidate.isFolder ? candidate.folderPath : prepared[candidate.item - first].path;
    candidate.passed = passesFilters(result, path, candidate.hash, with);
}

bool SearchManager::passesFilters(SearchResult& result, const std::string& path, std::int64_t hash, Commands& with) {
    if (shouldStop_.load()) return false;
    try {
        return candidateIsVisibleAndLocated(result, path) && searchResultPassesFiltering(result, path, hash, this, with);
    } catch (const std::exception& error) {
        // A command that fails on one item loses that item, not the search.
        LogFunc(std::string("filtering failed: ") + error.what());
        return false;
    }
}

void SearchManager::forEachConcurrently(std::size_t count, Commands& commands, std::vector<Commands>& workerCommands,
                                        const std::function<void(std::size_t, Commands&)>& work) {
    HelperRun run(*this, commands, workerCommands);
    run.start(count, work);
    run.finish();
}

std::vector<std::string> SearchManager::splitPath(std::string_view path, const std::vector<std::string>& usingWords) {
    std::vector<std::string> folders;
    for (const auto end : matchedFolderEnds(path, usingWords)) folders.emplace_back(path.substr(0, end));
    return folders;
}

std::vector<std::size_t> SearchManager::matchedFolderEnds(std::string_view path, const std::vector<std::string>& usingWords) {
    std::vector<std::size_t> ends;
    std::optional<FoldedText> foldedPath;
    const bool asciiPath = isAscii(path);
    for (const auto& word : usingWords) {
        if (word.empty()) continue;  // it would match past the end
        if (asciiPath && isAscii(word)) {
            // Asked for every found item: ASCII text folds byte by byte, so it is
            // compared in place, at every position (as the search from one
            // character after each occurrence does), without folded copies.
            std::string lower(word);
            for (auto& c : lower) c = asciiLower(c);
            for (std::size_t at = 0; at + lower.size() <= path.size(); ++at) {
                if (asciiLower(path[at]) != lower[0]) continue;
                std::size_t i = 1;
                while (i < lower.size() && asciiLower(path[at + i]) == lower[i]) ++i;
                if (i < lower.size()) continue;
                if (const auto slash = path.find('/', at + 1); slash != std::string_view::npos) ends.push_back(slash);
            }
            continue;
        }
        if (!foldedPath) foldedPath.emplace(path);
        const FoldedText foldedWord(word);
        if (foldedWord.text().empty()) continue;
        std::size_t from = 0;
        while (true) {
            const auto found = foldedPath->text().find(foldedWord.text(), from);
            if (found == std::string::npos) break;
            const auto next = nextScalarStart(path, foldedPath->originalOffset(found));
            if (const auto slash = path.find('/', next); slash != std::string_view::npos) ends.push_back(slash);
            if (next >= path.size()) break;
            from = foldedPath->foldedOffset(next);
        }
    }
    return ends;
}

bool SearchManager::isLeftOutAsHidden(const std::string& path) {
    // Judged below the folder searched, so that a folder the user chose inside a
    // system or hidden folder is searched; a path outside every folder of the
    // location (or a query without one) is judged whole. A peer chooses none of
    // them: for its query only the folders the user let it reach count as chosen,
    // so that naming a hidden folder inside them opens nothing.
    std::optional<std::string> folder;
    if (const auto& roots = query_.allowedRoots()) {
        for (const auto& root : *roots) {
            if (platform::pathIsInside(path, root) && (!folder || root.size() > folder->size())) folder = root;
        }
    } else if (const auto& location = query_.whereLocation()) {
        folder = location->searchedFolderHolding(path);
    }
    return folder ? fsUtilities_.isHiddenInSearchOf(*folder, path) : fsUtilities_.isHidden(path);
}

bool SearchManager::searchResultPassesFiltering(SearchResult& result, const std::string& path, std::int64_t hash,
                                                SearchDataSourceDelegate* feedback, Commands& commands) {
    if (ignoreList_.includesFolder(path)) return false;
    if (const auto extension = pathExtension(path); !extension.empty() && ignoreList_.containsExtension(extension)) return false;
    const auto name = lastPathComponent(path);
    const bool diacriticInsensitive = result.searchResultSuppliedBy == SearchResultSupplier::spotlight;
    auto stopRequested = [feedback] { return feedback && feedback->shouldStop(); };

    if (query_.booleanExpr.hasCommandUnderOr()) {
        for (std::size_t i = 0; i < commands.size(); ++i) {
            if (query_.commandIsHandledByBooleanTree(*commands[i], static_cast<int>(i))) continue;
            if (stopRequested()) return false;
            if (commands[i]->commandImpApply(result, feedback, query_) == CommandApplyResult::exclude) return false;
        }
        const auto dataSourceLeaves = query_.dataSourceLeafIndices();
        const auto context = query_.makeEvalContext(diacriticInsensitive, [&](int index) {
            if (dataSourceLeaves.count(index) != 0) {
                return materializedDataSourceSets_.access([&](const auto& sets) {
                    const auto set = sets.find(index);
                    return set != sets.end() && set->second.contains(hash, path);
                });
            }
            if (index < 0 || static_cast<std::size_t>(index) >= commands.size()) return false;
            return commands[static_cast<std::size_t>(index)]->commandImpApply(result, feedback, query_) != CommandApplyResult::exclude;
        });
        return query_.booleanExpr.matches(name, context);
    }

    bool excluded = false;
    for (std::size_t i = 0; i < commands.size() && !excluded; ++i) {
        if (query_.commandIsHandledByBooleanTree(*commands[i], static_cast<int>(i))) continue;
        if (stopRequested()) excluded = true;
        else excluded = commands[i]->commandImpApply(result, feedback, query_) == CommandApplyResult::exclude;
    }
    if (query_.booleanExpr.isEmpty()) return !commands.empty() && !excluded;
    const bool nameMatches = query_.fsItemNameStringIncludesWordsFromQuery(name, diacriticInsensitive);
    if (commands.empty()) return nameMatches;
    if (query_.isORCommandSearch()) return nameMatches || !excluded;
    return nameMatches && !excluded;
}

}  // namespace corvix
