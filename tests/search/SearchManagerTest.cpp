#include "Corvix/search/SearchManager.h"

#include "Corvix/Language/BooleanExpr.h"
#include "Corvix/Language/QueryContainer.h"
#include "Corvix/search/IgnoreItems.h"
#include "Corvix/search/SearchLocation.h"
#include "platform/foundation/MainRunLoop.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <cstdlib>
#include <thread>

using namespace corvix;
using platform::URL;

namespace {

using Batch = std::vector<SearchResult>;

SearchResult resultAt(const std::string& path, SearchResultSupplier supplier = SearchResultSupplier::fileSystem,
                      bool exempt = false) {
    SearchResult result(supplier, std::string("disk"), path, false, 1, 0, 0, 0, false, true);
    result.ignoreSearchLocation = exempt;
    return result;
}

// An engine that hands over fixed batches and, when told to, keeps running
// until it is asked to stop.
class ListSource : public SearchDataSource {
public:
    ListSource(SearchResultSupplier type, std::vector<Batch> batches) : type_(type), batches_(std::move(batches)) {}

    SearchResultSupplier type() const override { return type_; }
    std::vector<URL> dataSourceLocations(const QueryContainer&) override { return locations; }
    void search(const QueryContainer&, SearchDataSourceDelegate& handler) override {
        ++searches;
        struct Returned {
            std::atomic<int>& count;
            ~Returned() { ++count; }
        } returnedOnLeaving{returned};
        sawShowHidden = handler.showHiddenItems();
        for (const auto& batch : batches_) {
            if (handler.shouldStop()) return;
            handler.supplySearchResults(batch, *this);
            ++batchesHandedOver;
            if (pacedByFilters) {
                // With other engines still adding, the count may pass zero unseen;
                // it stays there once theirs are all through, which ends the wait.
                const auto* manager = dynamic_cast<SearchManager*>(&handler);
                while (manager && manager->currentProgress().numberOfItemsInQueue != 0 && !handler.shouldStop()) {
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                }
            }
        }
        for (int i = 0; i < directoriesReported; ++i) handler.supplySearchedDirectoriesProgress(1);
        if (runUntilStopped) {
            std::unique_lock lock(mutex_);
            while (stopRequests.load() == 0 && !handler.shouldStop()) stopped_.wait_for(lock, std::chrono::milliseconds(1));
        }
    }
    void searchShouldStop() override {
        ++stopRequests;
        stopped_.notify_all();
    }
    std::string debugDescription() const override { return "ListSource"; }

    std::vector<URL> locations;
    bool runUntilStopped = false;
    // Each batch after the filters have taken in every item of the one before.
    bool pacedByFilters = false;
    int directoriesReported = 0;
    std::atomic<int> searches{0};
    std::atomic<int> batchesHandedOver{0};
    std::atomic<int> returned{0};  // searches that have ended
    std::atomic<int> stopRequests{0};
    std::atomic<bool> sawShowHidden{false};

private:
    SearchResultSupplier type_;
    std::vector<Batch> batches_;
    std::mutex mutex_;
    std::condition_variable stopped_;
};

// A command that brings its own sources; it rejects the items whose names it
// is told to, and can hold the filter that applies it until released.
class SourceCommand : public Command {
public:
    struct Shared {
        SearchManager::DataSources sources;
        bool stopsWordBasedSearches = false;
        std::set<std::string> excludedNames;
        std::atomic<int> applied{0};
        std::atomic<int> started{0};
        std::atomic<int> begun{0};  // searchBegins() with the query that holds the command
        bool holdFirstApply = false;
        // Copies judge items side by side, each waiting a moment that varies
        // with the name (as for the text service: the judging queue runs more
        // judges meanwhile), so that later items are often judged before
        // earlier ones.
        bool slowAndConcurrent = false;
        // Times a copy was entered while another judge was inside it.
        std::atomic<int> copiesShared{0};
        // A slow command judges the items whose names hold this at once
        // (Command::judgesAtOnce()), without the wait; they are counted by
        // whether a filter queue's own thread judged them.
        std::string judgedAtOnceMark;
        std::atomic<int> judgedAtOnceOnTheQueue{0};
        std::atomic<int> judgedAtOnceElsewhere{0};
        // Called at the first question whether an item is judged at once (a
        // search stopped there); the questions asked after it are counted.
        std::function<void()> atFirstQuestion;
        std::atomic<int> questions{0};
        // Copies may judge items side by side, quickly.
        bool allowsConcurrent = false;
        std::mutex mutex;
        std::condition_variable released;
        bool isReleased = false;
        void release() {
            {
                std::lock_guard lock(mutex);
                isReleased = true;
            }
            released.notify_all();
        }
    };
    explicit SourceCommand(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    SourceCommand(const SourceCommand&) = default;

    std::string commandToString() const override { return "source"; }
    std::string commandExample() const override { return "source"; }
    CommandApplyResult commandImpApply(SearchResult& result, SearchDataSourceDelegate*, const QueryContainer&) override {
        if (++shared_->applied == 1 && shared_->holdFirstApply) {
            std::unique_lock lock(shared_->mutex);
            shared_->released.wait(lock, [this] { return shared_->isReleased; });
        }
        if (++*inUse_ > 1) ++shared_->copiesShared;
        const auto name = std::filesystem::path(result.path()).filename().string();
        if (judgedAtOnce(name)) {
            const auto* queue = platform::OperationQueue::current();
            const bool onTheQueue = queue && (queue->name() == "SearchManager.filterQueue" ||
                                              queue->name() == "SearchManager.fastQueue");
            ++(onTheQueue ? shared_->judgedAtOnceOnTheQueue : shared_->judgedAtOnceElsewhere);
        } else if (shared_->slowAndConcurrent) {
            const platform::OperationQueue::WaitingScope waiting;
            std::this_thread::sleep_for(std::chrono::microseconds(std::hash<std::string>{}(name) % 400));
        }
        --*inUse_;
        return shared_->excludedNames.count(name) != 0 ? CommandApplyResult::exclude : CommandApplyResult::accept;
    }
    void commandsStarting() override { ++shared_->started; }
    void searchBegins(const QueryContainer& query) override {
        if (query.findCommand<SourceCommand>()) ++shared_->begun;
    }
    ConcurrentJudging concurrentJudging() const override {
        if (shared_->slowAndConcurrent) return ConcurrentJudging::wanted;
        return shared_->allowsConcurrent ? ConcurrentJudging::allowed : ConcurrentJudging::no;
    }
    bool judgesAtOnce(const SearchResult& result, const QueryContainer& query) override {
        if (shared_->atFirstQuestion && shared_->questions++ == 0) shared_->atFirstQuestion();
        return judgedAtOnce(std::filesystem::path(result.path()).filename().string()) ||
               Command::judgesAtOnce(result, query);
    }
    bool commandStopsWordBasedSearches() const override { return shared_->stopsWordBasedSearches; }
    bool commandSupportsBooleanCombination() const override { return true; }
    std::vector<std::shared_ptr<SearchDataSource>> suppliedDataSources() const override { return shared_->sources; }
    bool isReplaceableWith(const Command&) const override { return false; }
    std::shared_ptr<Command> copy() const override {
        auto copied = std::make_shared<SourceCommand>(*this);
        copied->inUse_ = std::make_shared<std::atomic<int>>(0);
        return copied;
    }
    std::optional<AvailableHelpFileNames> helpFileName() const override { return std::nullopt; }
    std::string debugDescription() const override { return "source"; }

private:
    bool judgedAtOnce(const std::string& name) const {
        return shared_->slowAndConcurrent && !shared_->judgedAtOnceMark.empty() &&
               name.find(shared_->judgedAtOnceMark) != std::string::npos;
    }

    std::shared_ptr<Shared> shared_;
    std::shared_ptr<std::atomic<int>> inUse_ = std::make_shared<std::atomic<int>>(0);  // judges inside this copy
};

// What the owner of a search heard, all of it on the main thread.
class Owner : public SearchManagerDelegate {
public:
    void searchManagerIsBeginingSearches(const QueryContainer&) override { ++begun; }
    void searchManagerFoundItems(std::vector<SearchResult> items, const QueryContainer&) override {
        checkMainThread();
        std::vector<std::string> paths;
        for (const auto& item : items) paths.push_back(item.path());
        batches.push_back(paths);
        for (auto& item : items) delivered.push_back(std::move(item));
    }
    void searchManagerHasFinishedAllSearches(const QueryContainer&) override {
        checkMainThread();
        ++finished;
    }
    void searchManagerProgress(const SearchManagerProgress& progress) override {
        checkMainThread();
        reports.push_back(progress);
    }
    void searchingInsideFile(const std::string& name, bool inProgress, float) override {
        checkMainThread();
        insideFile.emplace_back(name, inProgress);
    }
    void searchInvalidQuery() override { checkMainThread(); }

    std::set<std::string> paths() const {
        std::set<std::string> all;
        for (const auto& item : delivered) all.insert(item.path());
        return all;
    }

    int begun = 0;
    int finished = 0;
    bool offMainThread = false;
    std::vector<std::vector<std::string>> batches;
    std::vector<SearchResult> delivered;
    std::vector<SearchManagerProgress> reports;
    std::vector<std::pair<std::string, bool>> insideFile;  // the name, and whether the file is still being read

private:
    void checkMainThread() {
        if (!platform::MainRunLoop::isMainThread()) offMainThread = true;
    }
};

class SearchManagerTest : public ::testing::Test {
protected:
    // Fixtures live in the system's temporary folder, a system location, which a
    // search of a folder chosen there searches all the same.
    void SetUp() override {
        platform::UserDefaults::standard().removeObject(IgnoreItems::kFoldersKey);
        platform::UserDefaults::standard().removeObject(IgnoreItems::kExtensionsKey);
    }
    void TearDown() override { SetUp(); }

    std::string at(const std::string& relative) const { return (folder.path() / relative).string(); }
    SearchLocation location() const { return SearchLocation(std::vector<URL>{URL::fileURL(folder.path().string(), true)}); }
    QueryContainer query(const std::string& text) const { return QueryContainer(text, location(), false); }

    // Runs the search to its end and until the manager is gone, so that nothing
    // more can arrive.
    void run(std::shared_ptr<SearchManager> manager) {
        std::weak_ptr<SearchManager> weak = manager;
        manager->search();
        manager.reset();
        ASSERT_TRUE(quorvel::testing::runMainUntil([&] { return owner->finished > 0 && weak.expired(); }));
        platform::MainRunLoop::shared().runPending();
        EXPECT_EQ(owner->begun, 1);
        EXPECT_EQ(owner->finished, 1);
        EXPECT_FALSE(owner->offMainThread);
    }

    // The query's words with one SourceCommand, joined to them by and (or by
    // or): "invoice : source".
    QueryContainer queryWithCommand(const std::string& word, const std::shared_ptr<SourceCommand::Shared>& shared,
                                    bool underOr = false) const {
        auto q = query(word);
        q.commandsFoundInQuery = {std::make_shared<SourceCommand>(shared)};
        auto words = BooleanExpr::makeWord(BooleanWord(word, SentenceComponent::Wildcard::none));
        q.booleanExpr = underOr ? BooleanExpr::makeOr(words, BooleanExpr::makeCommand(0))
                                : BooleanExpr::makeAnd(words, BooleanExpr::makeCommand(0));
        q.matchExpr = q.booleanExpr;
        return q;
    }

    std::shared_ptr<SearchManager> make(const QueryContainer& q, SearchManager::Engines engines, bool hidden = false) {
        return SearchManager::make(q, hidden, owner, std::move(engines));
    }

    quorvel::testing::TemporaryDirectory folder;
    std::shared_ptr<Owner> owner = std::make_shared<Owner>();
};

}  // namespace

TEST_F(SearchManagerTest, SplitPathGivesTheFolderOfEveryOccurrence) {
    struct Case {
        const char* path;
        std::vector<std::string> words;
        std::vector<std::string> folders;
    };
    const std::vector<Case> cases = {
        {"/Users/me/Tax Invoices/2023/", {"invoice", "2023"}, {"/Users/me/Tax Invoices", "/Users/me/Tax Invoices/2023"}},
        {"/Users/me/", {"user"}, {"/Users"}},
        {"/a/aaa/", {"aa"}, {"/a/aaa", "/a/aaa"}},  // overlapping occurrences, repeats kept
        {"/x/INVOICE/", {"invoice"}, {"/x/INVOICE"}},
        {"/x/y/", {""}, {}},                           // an empty word matches nothing
        {"/x/ÉTÉ/", {"été"}, {"/x/ÉTÉ"}},
        {"/x/y/", {"zz"}, {}},
        {"/x/ab", {"b"}, {}},                          // no folder after the last occurrence
        {"/A/bA/", {"a"}, {"/A", "/A/bA"}},
        {"/é/Invoice/", {"INVOICE"}, {"/é/Invoice"}},  // a word in capitals, a path with other letters
        {"/x/\xE2\x84\xAA/", {"k"}, {"/x/\xE2\x84\xAA"}},  // the Kelvin sign folds to k
    };
    for (const auto& c : cases) EXPECT_EQ(SearchManager::splitPath(c.path, c.words), c.folders) << c.path;
}

TEST_F(SearchManagerTest, OnePathIsDeliveredOnceAcrossEnginesAndQueues) {
    std::vector<Batch> fileSystem, contentIndex;
    for (int i = 0; i < 200; ++i) {
        const auto path = at("invoice-" + std::to_string(i) + ".pdf");
        fileSystem.push_back({resultAt(path)});
        contentIndex.push_back({resultAt(path, SearchResultSupplier::CompactContentIndex)});
    }
    auto first = std::make_shared<ListSource>(SearchResultSupplier::fileSystem, fileSystem);
    auto second = std::make_shared<ListSource>(SearchResultSupplier::CompactContentIndex, contentIndex);
    auto third = std::make_shared<ListSource>(SearchResultSupplier::fileSystem, fileSystem);
    run(make(query("invoice"), {{}, {first, second, third}}));
    EXPECT_EQ(owner->delivered.size(), 200u);
    EXPECT_EQ(owner->paths().size(), 200u);
    EXPECT_EQ(owner->batches.size(), 200u);  // one batch per accepted engine result
    EXPECT_EQ(first->searches, 1);
}

// Engines on threads of their own hand over one-item batches at once, faster
// than one filter run takes them, and one engine a batch at a time after the
// filters are through the one before: a batch that comes while the queue's
// operation waits, while its run goes on or after it ended is taken by that
// operation or the next, never left waiting with no operation to take it.
TEST_F(SearchManagerTest, BatchesFromManyEnginesAtOnceAreEachTakenOnce) {
    constexpr int kEngines = 6;
    constexpr int kBatches = 2000;
    SearchManager::Engines engines;
    std::set<std::string> expected;
    {
        std::vector<Batch> batches;
        for (int i = 0; i < 100; ++i) {
            batches.push_back({resultAt(at("invoice-paced-" + std::to_string(i) + ".txt"))});
            expected.insert(batches.back().front().path());
        }
        auto paced = std::make_shared<ListSource>(SearchResultSupplier::fileSystem, batches);
        paced->pacedByFilters = true;
        engines.fileSystemSearchDataSources.push_back(paced);
    }
    for (int engine = 0; engine < kEngines; ++engine) {
        std::vector<Batch> batches;
        for (int i = 0; i < kBatches; ++i) {
            // Every other path is also another engine's.
            const auto name = i % 2 == 0 ? "invoice-" + std::to_string(i) : "invoice-" + std::to_string(engine) + "-" + std::to_string(i);
            expected.insert(at(name + ".txt"));
            batches.push_back({resultAt(at(name + ".txt"))});
        }
        engines.fileSystemSearchDataSources.push_back(std::make_shared<ListSource>(SearchResultSupplier::fileSystem, batches));
    }
    auto manager = make(query("invoice"), std::move(engines));
    const auto* counted = manager.get();
    std::weak_ptr<SearchManager> weak = manager;
    manager->search();
    ASSERT_TRUE(quorvel::testing::runMainUntil([&] { return owner->finished > 0; }));
    EXPECT_EQ(counted->currentProgress().numberOfItemsInQueue, 0);
    EXPECT_EQ(counted->currentProgress().numberOfResultsReturned, static_cast<std::int64_t>(expected.size()));
    manager.reset();
    ASSERT_TRUE(quorvel::testing::runMainUntil([&] { return weak.expired(); }));
    EXPECT_EQ(owner->delivered.size(), expected.size());
    EXPECT_EQ(owner->paths(), expected);
}

// A large batch is judged in slices: it must still come out in the items'
// order, each path once, with the folders an item brings just before it, and
// the counters must add up when the batch is done.
TEST_F(SearchManagerTest, ALargeBatchIsDeliveredInOrderOnceEachWithItsCounts) {
    Batch batch;
    std::vector<std::string> expected;
    for (int i = 0; i < 3000; ++i) {
        if (i == 1500) {
            // A folder holding the word, first named by the item below it.
            batch.push_back(resultAt(at("invoices/paid-" + std::to_string(i) + ".pdf")));
            expected.push_back(at("invoices"));
            continue;
        }
        const int name = i % 1000;  // names repeat from the 1,000th item on
        const auto path = at((name % 3 == 0 ? "notes-" : "invoice-") + std::to_string(name) + ".txt");
        batch.push_back(resultAt(path));
        if (i < 1000 && name % 3 != 0) expected.push_back(path);
    }
    auto source = std::make_shared<ListSource>(SearchResultSupplier::fileSystem, std::vector<Batch>{batch});
    run(make(query("invoice"), {{}, {source}}));
    std::vector<std::string> delivered;
    for (const auto& item : owner->delivered) delivered.push_back(item.path());
    ASSERT_EQ(delivered.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(delivered[i], expected[i]) << "item " << i;
}

TEST_F(SearchManagerTest, ALargeBatchCountsEveryItemOutOfTheQueue) {
    Batch batch;
    for (int i = 0; i < 3000; ++i) batch.push_back(resultAt(at("invoice-" + std::to_string(i % 2000) + ".txt")));
    auto source = std::make_shared<ListSource>(SearchResultSupplier::fileSystem, std::vector<Batch>{batch});
    auto manager = make(query("invoice"), {{}, {source}});
    manager->search();
    ASSERT_TRUE(quorvel::testing::runMainUntil([&] { return owner->finished == 1; }));
    const auto counters = manager->currentProgress();
    EXPECT_EQ(counters.numberOfResultsReturned, 2000);
    EXPECT_EQ(counters.numberOfItemsInQueue, 0);
    EXPECT_EQ(owner->delivered.size(), 2000u);
}

TEST_F(SearchManagerTest, AnOwnerThatDoesNotTakeItsResultsHoldsTheFiltersBack) {
    // Far more than the owner may leave untaken, in batches as an engine gives them.
    constexpr int kItems = 120000;
    std::vector<Batch> batches(kItems / 1000);
    for (int i = 0; i < kItems; ++i) batches[i / 1000].push_back(resultAt(at("invoice-" + std::to_string(i) + ".txt")));
    auto source = std::make_shared<ListSource>(SearchResultSupplier::fileSystem, std::move(batches));
    auto manager = make(query("invoice"), {{}, {source}});
    manager->search();
    // The main thread takes nothing meanwhile: the filters stop once the owner
    // has too much untaken, and the queue then stands still with items in it.
    // A filter that is never held drains it to nothing without a pause.
    auto queued = manager->currentProgress().numberOfItemsInQueue;
    auto still = std::chrono::steady_clock::now();
    const auto deadline = still + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const auto now = manager->currentProgress().numberOfItemsInQueue;
        if (now != queued || source->batchesHandedOver.load() == 0) {
            queued = now;
            still = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - still > std::chrono::milliseconds(100)) {
            break;
        }
    }
    EXPECT_GT(queued, 0) << "every item was filtered while the owner took none";
    // Once the owner takes its results, the rest follow.
    ASSERT_TRUE(quorvel::testing::runMainUntil([&] { return owner->finished == 1; }));
    EXPECT_EQ(owner->delivered.size(), static_cast<std::size_t>(kItems));
}

TEST_F(SearchManagerTest, TheFirstDeliveryOfAPathWins) {
    auto early = resultAt(at("invoice.pdf"));
    early.size = 10;
    auto late = resultAt(at("invoice.pdf"));
    late.size = 20;
    auto source = std::make_shared<ListSource>(SearchResultSupplier::fileSystem, std::vector<Batch>{{early}, {late}});
    run(make(query("invoice"), {{}, {source}}));
    ASSERT_EQ(owner->delivered.size(), 1u);
    EXPECT_EQ(owner->delivered[0].size, 10u);
    EXPECT_EQ(owner->delivered[0].uuid, early.uuid);
}

TEST_F(SearchManagerTest, FoldersWhoseNamesHoldAWordComeWithTheirItems) {
    folder.write("Tax Invoices/2023/report.pdf");
    folder.write("Tax Invoices/invoices.pdf");
    folder.write("invoice invoice/x invoice.txt");
    auto source = std::make_shared<ListSource>(
        SearchResultSupplier::fileSystem,
        std::vector<Batch>{{resultAt(at("Tax Invoices/2023/report.pdf"))},
                           {resultAt(at("Tax Invoices/invoices.pdf"))},
                           {resultAt(at("invoice invoice/x invoice.txt"))}});
    run(make(query("invoice"), {{}, {source}}));
    // The report's own name does not match: only its folder is delivered.
    EXPECT_EQ(owner->batches, (std::vector<std::vector<std::string>>{
                                  {at("Tax Invoices")},
                                  {at("Tax Invoices/invoices.pdf")},  // the folder was delivered before
                                  {at("invoice invoice/x invoice.txt"), at("invoice invoice")}}));
    ASSERT_FALSE(owner->delivered.empty());
    const auto& taxInvoices = owner->delivered.front();
    EXPECT_TRUE(taxInvoices.isDirectory);
    EXPECT_GT(taxInvoices.modDate, 0);
}

TEST_F(SearchManagerTest, LocationVisibilityAndIgnoreListDecideWhatIsDelivered) {
    platform::UserDefaults::standard().set(IgnoreItems::kExtensionsKey, platform::PropertyValue::Array{"tmp"});
    platform::UserDefaults::standard().set(IgnoreItems::kFoldersKey, platform::PropertyValue::Array{"node_modules"});
    const auto outside = std::filesystem::path(folder.path()).parent_path() / "elsewhere-invoice.pdf";
    auto source = std::make_shared<ListSource>(
        SearchResultSupplier::fileSystem,
        std::vector<Batch>{{resultAt(outside.string())},
                           {resultAt(outside.string(), SearchResultSupplier::fileSystem, true)},  // exempt: judged again
                           {resultAt(at(".hidden/invoice.pdf"))},
                           {resultAt(at(".cache/invoice.txt"), SearchResultSupplier::fileSystem, true)},
                           {resultAt(at("invoice.tmp"), SearchResultSupplier::fileSystem, true)},
                           {resultAt(at("node_modules/invoice.js"))},
                           {resultAt(at("invoice.pdf"))}});
    run(make(query("invoice"), {{}, {source}}));
    EXPECT_EQ(owner->paths(), (std::set<std::string>{outside.string(), at(".cache/invoice.txt"), at("invoice.pdf")}));
    EXPECT_FALSE(source->sawShowHidden);
}

TEST_F(SearchManagerTest, APeersFolderLimitHoldsForItemsExemptFromTheLocation) {
    folder.write("invoice.pdf");
    const auto outside = std::filesystem::path(folder.path()).parent_path() / "elsewhere-invoice.pdf";
    QueryContainer::Settings settings;
    settings.allowedRoots = std::vector<std::string>{folder.path().string()};
    const QueryContainer limited("invoice", location(), false, settings);
    auto source = std::make_shared<ListSource>(
        SearchResultSupplier::fileSystem,
        std::vector<Batch>{{resultAt(outside.string(), SearchResultSupplier::fileSystem, true)},
                           {resultAt(at("invoice.pdf"), SearchResultSupplier::fileSystem, true)}});
    run(make(limited, {{}, {source}}));
    EXPECT_EQ(owner->paths(), (std::set<std::string>{at("invoice.pdf")}));

    // A hidden folder is searched when the user chooses it, not when a peer names
    // it inside the folders it may reach.
    folder.write(".private/invoice.txt");
    const SearchLocation hiddenFolder(std::vector<URL>{URL::fileURL(at(".private"), true)});
    for (const bool fromPeer : {false, true}) {
        owner = std::make_shared<Owner>();
        const QueryContainer inHidden("invoice", hiddenFolder, false, fromPeer ? settings : QueryContainer::Settings{});
        auto found = std::make_shared<ListSource>(SearchResultSupplier::fileSystem, std::vector<Batch>{{resultAt(at(".private/invoice.txt"))}});
        run(make(inHidden, {{}, {found}}));
        EXPECT_EQ(owner->paths().size(), fromPeer ? 0u : 1u) << (fromPeer ? "peer" : "user");
    }
}

TEST_F(SearchManagerTest, HiddenItemsAreDeliveredWhenTheSearchIncludesThem) {
    auto source = std::make_shared<ListSource>(SearchResultSupplier::fileSystem,
                                               std::vector<Batch>{{resultAt(at(".hidden/invoice.pdf"))}});
    run(make(query("invoice"), {{}, {source}}, true));
    EXPECT_EQ(owner->paths(), (std::set<std::string>{at(".hidden/invoice.pdf")}));
    EXPECT_TRUE(source->sawShowHidden);
}

TEST_F(SearchManagerTest, StopIsFinalAndAsksEachSourceOnce) {
    auto slow = std::make_shared<ListSource>(SearchResultSupplier::fileSystem, std::vector<Batch>{});
    slow->runUntilStopped = true;
    auto commandBased = std::make_shared<ListSource>(SearchResultSupplier::showAppsCmd, std::vector<Batch>{});
    auto manager = make(query("invoice"), {{commandBased}, {slow}});
    std::weak_ptr<SearchManager> weak = manager;
    manager->search();
    ASSERT_TRUE(quorvel::testing::runMainUntil([&] { return slow->searches.load() == 1; }));
    EXPECT_TRUE(SearchManager::anySearchesInProgress());
    manager->stop();
    manager->stop();
    EXPECT_TRUE(manager->shouldStop());
    EXPECT_FALSE(SearchManager::anySearchesInProgress());
    manager.reset();
    ASSERT_TRUE(quorvel::testing::runMainUntil([&] { return weak.expired(); }));
    EXPECT_EQ(owner->finished, 1);  // a stopped search still ends once
    EXPECT_EQ(slow->stopRequests, 1);
    EXPECT_GE(commandBased->stopRequests, 1);
}

TEST_F(SearchManagerTest, UserCancelEndsTheSearchForTheOwnerOnce) {
    auto slow = std::make_shared<ListSource>(SearchResultSupplier::fileSystem, std::vector<Batch>{});
    slow->runUntilStopped = true;
    auto manager = make(query("invoice"), {{}, {slow}});
    std::weak_ptr<SearchManager> weak = manager;
    manager->search();
    ASSERT_TRUE(quorvel::testing::runMainUntil([&] { return slow->searches.load() == 1; }));
    manager->cancel(*ActivityItem::make(std::nullopt, "Search", "Search", "Searching", ActivityItem::Image::search, false));
    ASSERT_TRUE(quorvel::testing::runMainUntil([&] { return owner->finished == 1; }));
    manager.reset();
    ASSERT_TRUE(quorvel::testing::runMainUntil([&] { return weak.expired(); }));
    platform::MainRunLoop::shared().runPending();
    EXPECT_EQ(owner->finished, 1);
}

TEST_F(SearchManagerTest, DefaultEnginesRunOnlyForWordQueriesWhoseSourcesSearchNoFoldersOfTheirOwn) {
    struct Case {
        const char* what;
        bool stopsWordBasedSearches;
        bool sourceSearchesFolders;
        bool defaultsRun;
    };
    for (const auto& c : {Case{"plain", false, false, true}, Case{"own folders", false, true, false},
                          Case{"not word-based", true, false, false}}) {
        owner = std::make_shared<Owner>();
        auto shared = std::make_shared<SourceCommand::Shared>();
        auto supplied = std::make_shared<ListSource>(SearchResultSupplier::KnownDirectoriesSearch,
                                                     std::vector<Batch>{{resultAt(at("invoice-known.txt"))}});
        if (c.sourceSearchesFolders) supplied->locations = {URL::fileURL(folder.path().string(), true)};
        shared->sources = {supplied, supplied};  // one source object runs once
        shared->stopsWordBasedSearches = c.stopsWordBasedSearches;
        auto commandBased = std::make_shared<ListSource>(SearchResultSupplier::showAppsCmd, std::vector<Batch>{});
        auto fileSystem = std::make_shared<ListSource>(SearchResultSupplier::fileSystem,
                                                       std::vector<Batch>{{resultAt(at("invoice-fs.txt"))}});
        run(make(queryWithCommand("invoice", shared), {{commandBased}, {fileSystem}}));
        EXPECT_EQ(supplied->searches, 1) << c.what;
        EXPECT_EQ(commandBased->searches, 1) << c.what;
        EXPECT_EQ(fileSystem->searches, c.defaultsRun ? 1 : 0) << c.what;
        EXPECT_EQ(shared->started, 1) << c.what;  // once, on the manager's own copy
        EXPECT_EQ(shared->begun, 1) << c.what;
        EXPECT_EQ(owner->paths().count(at("invoice-known.txt")), 1u) << c.what;
    }
}

TEST_F(SearchManagerTest, AnAddedEngineJoinsTheProgramsWordEnginesUntilItsRegistrationEnds) {
    const auto programs = SearchManager::defaultEngines().fileSystemSearchDataSources.size();
    int made = 0;
    auto added = std::make_shared<ListSource>(SearchResultSupplier::fileSystem, std::vector<Batch>{});
    auto registration = SearchManager::addFileSystemSearchEngine([&] {
        ++made;
        return added;
    });
    const auto engines = SearchManager::defaultEngines().fileSystemSearchDataSources;
    ASSERT_EQ(engines.size(), programs + 1);
    EXPECT_EQ(engines.back(), added) << "after the program's own";
    EXPECT_EQ(made, 1) << "one per set of engines";
    registration.reset();
    EXPECT_EQ(SearchManager::defaultEngines().fileSystemSearchDataSources.size(), programs);
    EXPECT_EQ(made, 1);
}

TEST_F(SearchManagerTest, CommandsJudgeEveryCandidateWhenJoinedByAnd) {
    auto shared = std::make_shared<SourceCommand::Shared>();
    shared->excludedNames = {"invoice-draft.txt"};
    auto fileSystem = std::make_shared<ListSource>(
        SearchResultSupplier::fileSystem,
        std::vector<Batch>{{resultAt(at("invoice-draft.txt")), resultAt(at("invoice-final.txt")), resultAt(at("other.txt"))}});
    run(make(queryWithCommand("invoice", shared), {{}, {fileSystem}}));
    EXPECT_EQ(owner->paths(), (std::set<std::string>{at("invoice-final.txt")}));
}

TEST_F(SearchManagerTest, AnOrOfCommandSourcesMatchesWhatTheSourcesFound) {
    // "report OR : source": items the source found pass by membership, others by name.
    auto shared = std::make_shared<SourceCommand::Shared>();
    auto supplied = std::make_shared<ListSource>(SearchResultSupplier::spotlight,
                                                 std::vector<Batch>{{resultAt(at("alpha.txt"), SearchResultSupplier::spotlight)}});
    shared->sources = {supplied};
    auto commandBased = std::make_shared<ListSource>(SearchResultSupplier::showAppsCmd, std::vector<Batch>{});
    auto fileSystem = std::make_shared<ListSource>(
        SearchResultSupplier::fileSystem,
        std::vector<Batch>{{resultAt(at("report.txt"))}, {resultAt(at("other.txt"))}, {resultAt(at("alpha.txt"))}});
    run(make(queryWithCommand("report", shared, true), {{commandBased}, {fileSystem}}));
    EXPECT_EQ(owner->paths(), (std::set<std::string>{at("alpha.txt"), at("report.txt")}));
    EXPECT_EQ(supplied->searches, 1);
    EXPECT_FALSE(supplied->sawShowHidden);
    EXPECT_EQ(commandBased->searches, 0);  // the or run leaves the command-based sources out
    EXPECT_EQ(fileSystem->searches, 1);    // the word beside the or needs the open universe
    EXPECT_EQ(shared->applied, 0);         // the leaf is answered by membership, not by applying it
}

TEST_F(SearchManagerTest, SpotlightSourcesStopOnceOnlyTheyAreLeft) {
    auto quick = std::make_shared<ListSource>(SearchResultSupplier::fileSystem, std::vector<Batch>{});
    auto spotlight = std::make_shared<ListSource>(SearchResultSupplier::spotlight, std::vector<Batch>{});
    spotlight->runUntilStopped = true;
    run(make(query("invoice"), {{}, {quick, spotlight}}));  // would never end otherwise
    EXPECT_GE(spotlight->stopRequests, 1);

    owner = std::make_shared<Owner>();
    auto stillRunning = std::make_shared<ListSource>(SearchResultSupplier::fileSystem, std::vector<Batch>{});
    stillRunning->runUntilStopped = true;
    auto otherQuick = std::make_shared<ListSource>(SearchResultSupplier::fileSystem, std::vector<Batch>{});
    auto otherSpotlight = std::make_shared<ListSource>(SearchResultSupplier::spotlight, std::vector<Batch>{});
    otherSpotlight->runUntilStopped = true;
    auto manager = make(query("invoice"), {{}, {otherQuick, stillRunning, otherSpotlight}});
    std::weak_ptr<SearchManager> weak = manager;
    manager->search();
    // The quick engine's end is handled on its thread right after it is asked to stop.
    ASSERT_TRUE(quorvel::testing::runMainUntil([&] { return otherQuick->stopRequests.load() >= 1; }));
    EXPECT_EQ(otherSpotlight->stopRequests, 0);
    manager->stop();
    manager.reset();
    ASSERT_TRUE(quorvel::testing::runMainUntil([&] { return weak.expired(); }));
    EXPECT_EQ(owner->finished, 1);

    // Without a name engine beside them, the metadata sources are the search: the
    // end of the applications listing stops none of them.
    owner = std::make_shared<Owner>();
    auto listing = std::make_shared<ListSource>(SearchResultSupplier::showAppsCmd, std::vector<Batch>{});
    auto content = std::make_shared<ListSource>(SearchResultSupplier::spotlightContent, std::vector<Batch>{});
    auto nameSearch = std::make_shared<ListSource>(SearchResultSupplier::spotlight, std::vector<Batch>{});
    nameSearch->runUntilStopped = true;
    manager = make(query("invoice"), {{listing, content}, {nameSearch}});
    weak = manager;
    manager->search();
    ASSERT_TRUE(quorvel::testing::runMainUntil(
        [&] { return listing->stopRequests.load() >= 1 && content->stopRequests.load() >= 1 && nameSearch->searches.load() == 1; }));
    EXPECT_EQ(nameSearch->stopRequests, 0);
    manager->stop();
    manager.reset();
    ASSERT_TRUE(quorvel::testing::runMainUntil([&] { return weak.expired(); }));
    EXPECT_EQ(owner->finished, 1);
}

TEST_F(SearchManagerTest, ProgressReportsAreThrottled) {
    platform::ScopedManualClock clock;
    auto source = std::make_shared<ListSource>(SearchResultSupplier::fileSystem,
                                               std::vector<Batch>{{resultAt(at("invoice-1.txt"))}, {resultAt(at("invoice-2.txt"))}});
    source->directoriesReported = 5;
    auto manager = make(query("invoice"), {{}, {source}});
    manager->search();
    ASSERT_TRUE(quorvel::testing::runMainUntil([&] { return owner->finished == 1; }));
    // The clock stood still: only the first question to the throttle was answered.
    ASSERT_EQ(owner->reports.size(), 1u);
    const auto counters = manager->currentProgress();
    EXPECT_EQ(counters.numberOfDirectoriesSearched, 5);
    EXPECT_EQ(counters.numberOfResultsReturned, 2);
    EXPECT_EQ(counters.numberOfItemsInQueue, 0);
    EXPECT_EQ(owner->delivered.size(), 2u);
}

TEST_F(SearchManagerTest, AStopDropsTheRestOfABatchFromTheQueueCount) {
    auto shared = std::make_shared<SourceCommand::Shared>();
    shared->holdFirstApply = true;
    Batch batch;
    for (int i = 0; i < 50; ++i) batch.push_back(resultAt(at("invoice-" + std::to_string(i) + ".txt")));
    auto source = std::make_shared<ListSource>(SearchResultSupplier::fileSystem, std::vector<Batch>{batch, batch});
    auto manager = make(queryWithCommand("invoice", shared), {{}, {source}});
    manager->search();
    ASSERT_TRUE(quorvel::testing::runMainUntil([&] { return shared->applied.load() == 1; }));
    manager->stop();
    shared->release();
    ASSERT_TRUE(quorvel::testing::runMainUntil([&] { return owner->finished == 1; }));
    EXPECT_EQ(manager->currentProgress().numberOfItemsInQueue, 0);
    EXPECT_EQ(shared->applied, 1);
    EXPECT_TRUE(owner->delivered.empty());  // the held item was judged after the stop: not delivered
}

// Many batches from one engine, more than the filters let wait at once, judged
// on several threads: every visible path once, in the order the engine found
// them, a folder holding the word after the first item below it.
TEST_F(SearchManagerTest, ManyBatchesComeOutInOrderOnceEachWithoutHiddenItems) {
    std::vector<Batch> batches;
    std::vector<std::string> expected;
    std::set<std::string> folders;
    for (int b = 0; b < 60; ++b) {
        Batch batch;
        for (int i = 0; i < 500; ++i) {
            const int n = (b * 500 + i) % 20000;  // the last third repeats the first
            const bool fresh = b * 500 + i < 20000;
            std::string path;
            if (n % 7 == 0) {
                path = at(".cache/invoice-" + std::to_string(n));  // hidden below the searched folder
            } else if (n % 11 == 0) {
                // The item's name does not hold the word; its folder's does.
                const auto holder = at("invoices-" + std::to_string(n % 5));
                path = holder + "/paid-" + std::to_string(n) + ".pdf";
                if (folders.insert(holder).second) expected.push_back(holder);
            } else {
                path = at("invoice-" + std::to_string(n) + ".txt");
                if (fresh) expected.push_back(path);
            }
            batch.push_back(resultAt(path));
        }
        batches.push_back(std::move(batch));
    }
    auto source = std::make_shared<ListSource>(SearchResultSupplier::fileSystem, batches);
    run(make(query("invoice"), {{}, {source}}));
    std::vector<std::string> delivered;
    for (const auto& item : owner->delivered) delivered.push_back(item.path());
    ASSERT_EQ(delivered.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(delivered[i], expected[i]) << "item " << i;
}

// A slow command judged on many threads across the batches of two engines (one
// folder's batch at a time, as a walk hands them over, and a second engine with
// the same paths on the other queue): every path once, in the order each engine
// found them, what the command turns away left out, the counters adding up.
TEST_F(SearchManagerTest, ASlowCommandJudgedAcrossBatchesKeepsOrderAndDeliversEachPathOnce) {
    auto shared = std::make_shared<SourceCommand::Shared>();
    shared->slowAndConcurrent = true;
    std::vector<Batch> walk, index;
    std::vector<std::string> expected;
    std::set<std::string> seen;
    for (int b = 0; b < 40; ++b) {
        Batch batch;
        for (int i = 0; i < 1 + (b * 7) % 50; ++i) {
            const int n = (b * 50 + i) % 1500;  // the last batches repeat the first
            const auto name = "invoice-" + std::to_string(n) + ".txt";
            const auto path = n % 13 == 5 ? at("invoices-" + std::to_string(n % 3) + "/" + name) : at(name);
            if (n % 9 == 4) shared->excludedNames.insert(name);
            batch.push_back(resultAt(path));
            if (!seen.insert(path).second) continue;  // the first delivery decides
            const auto holder = at("invoices-" + std::to_string(n % 3));
            if (n % 9 != 4) expected.push_back(path);
            // The folder holding the word comes just after the first item in it.
            if (n % 13 == 5 && seen.insert(holder).second) expected.push_back(holder);
        }
        walk.push_back(batch);
        for (auto& result : batch) result.searchResultSuppliedBy = SearchResultSupplier::CompactContentIndex;
        index.push_back(std::move(batch));
    }
    auto fileSystem = std::make_shared<ListSource>(SearchResultSupplier::fileSystem, walk);
    auto contentIndex = std::make_shared<ListSource>(SearchResultSupplier::CompactContentIndex, index);
    for (const bool both : {false, true}) {
        owner = std::make_shared<Owner>();
        SearchManager::DataSources sources{fileSystem};
        if (both) sources.push_back(contentIndex);
        auto manager = make(queryWithCommand("invoice", shared), {{}, sources});
        manager->search();
        ASSERT_TRUE(quorvel::testing::runMainUntil([&] { return owner->finished == 1; }));
        std::vector<std::string> delivered;
        for (const auto& item : owner->delivered) delivered.push_back(item.path());
        const auto counters = manager->currentProgress();
        EXPECT_EQ(counters.numberOfItemsInQueue, 0) << both;
        EXPECT_EQ(counters.numberOfResultsReturned, static_cast<std::int64_t>(delivered.size())) << both;
        if (!both) {
            for (std::size_t i = 0; i < std::min(delivered.size(), expected.size()); ++i) {
                ASSERT_EQ(delivered[i], expected[i]) << "item " << i;
            }
            ASSERT_EQ(delivered.size(), expected.size());
            continue;
        }
        // Two queues: each path once, and the paths of either engine in its order.
        EXPECT_EQ(std::set<std::string>(delivered.begin(), delivered.end()).size(), delivered.size());
        EXPECT_EQ(std::set<std::string>(delivered.begin(), delivered.end()),
                  std::set<std::string>(expected.begin(), expected.end()));
        std::vector<std::string> fromIndex, fromWalk;
        for (const auto& item : owner->delivered) {
            (item.searchResultSuppliedBy == SearchResultSupplier::CompactContentIndex ? fromIndex : fromWalk).push_back(item.path());
        }
        for (const auto* part : {&fromIndex, &fromWalk}) {
            std::size_t from = 0;
            for (const auto& path : *part) {
                const auto found = std::find(expected.begin() + static_cast<std::ptrdiff_t>(from), expected.end(), path);
                ASSERT_NE(found, expected.end()) << path << " out of order";
                from = static_cast<std::size_t>(found - expected.begin()) + 1;
            }
        }
    }
}

// An engine that finds far more than the filters take is held until they take
// it; a stop lets it go at once, even while the filters are held.
// A search stopped while its slow command is asked about the items of a slice
// asks about none of the others: a stopped search judges nothing, and the
// question may cost a look-up in an index.
TEST_F(SearchManagerTest, AStoppedSearchAsksNoMoreWhetherItemsAreJudgedAtOnce) {
    SearchManager::setJudgingHelpers(4);
    auto shared = std::make_shared<SourceCommand::Shared>();
    shared->slowAndConcurrent = true;
    Batch batch;
    for (int i = 0; i < 200; ++i) batch.push_back(resultAt(at("invoice-" + std::to_string(i) + ".txt")));
    auto source = std::make_shared<ListSource>(SearchResultSupplier::fileSystem, std::vector<Batch>{batch});
    auto manager = make(queryWithCommand("invoice", shared), {{}, {source}});
    SearchManager* running = manager.get();
    shared->atFirstQuestion = [running] { running->stop(); };
    std::weak_ptr<SearchManager> weak = manager;
    manager->search();
    manager.reset();
    const bool ended = quorvel::testing::runMainUntil([&] { return weak.expired(); });
    SearchManager::setJudgingHelpers(std::nullopt);
    ASSERT_TRUE(ended);
    EXPECT_EQ(shared->questions.load(), 1);
    EXPECT_TRUE(owner->delivered.empty());
}

TEST_F(SearchManagerTest, AnEngineHeldByAFullBacklogIsLetGoByAStop) {
    auto shared = std::make_shared<SourceCommand::Shared>();
    shared->holdFirstApply = true;
    std::vector<Batch> batches;
    for (int b = 0; b < 100; ++b) {
        Batch batch;
        for (int i = 0; i < 1000; ++i) batch.push_back(resultAt(at("invoice-" + std::to_string(b * 1000 + i) + ".txt")));
        batches.push_back(std::move(batch));
    }
    auto source = std::make_shared<ListSource>(SearchResultSupplier::fileSystem, batches);
    auto manager = make(queryWithCommand("invoice", shared), {{}, {source}});
    manager->search();
    ASSERT_TRUE(quorvel::testing::runMainUntil([&] { return shared->applied.load() == 1; }));
    // The filter is held on its first item: what the engine hands over waits.
    ASSERT_TRUE(quorvel::testing::runMainUntil([&] { return manager->currentProgress().numberOfItemsInQueue > 8192; }));
    EXPECT_LT(source->batchesHandedOver.load(), 100);  // held, not through all it found
    // The engine ends while the filters are still held.
    manager->stop();
    ASSERT_TRUE(quorvel::testing::runMainUntil([&] { return source->returned.load() == 1; }));
    shared->release();
    ASSERT_TRUE(quorvel::testing::runMainUntil([&] { return owner->finished == 1; }));
    EXPECT_LT(source->batchesHandedOver.load(), 100);  // it saw the stop and handed over no more
    EXPECT_TRUE(owner->delivered.empty());
}

TEST_F(SearchManagerTest, TheEndOfTheRunStopsEverySearchAndWaitsForItsEngines) {
    // The end of the run is final for the process: it is played in a child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto scenario = [this] {
        // An engine that, once asked to stop, still finishes what it holds (as a
        // walk finishes a listing it has begun).
        class Lingering : public ListSource {
        public:
            Lingering() : ListSource(SearchResultSupplier::fileSystem, {}) { runUntilStopped = true; }
            void search(const QueryContainer& query, SearchDataSourceDelegate& handler) override {
                ListSource::search(query, handler);
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                ended = true;
            }
            std::atomic<bool> ended{false};
        };
        auto lingering = std::make_shared<Lingering>();
        auto running = make(query("invoice"), {{}, {lingering}});
        running->search();
        if (!quorvel::testing::runMainUntil([&] { return lingering->searches.load() == 1; })) return 1;
        running.reset();  // the window that owned it is gone
        if (!SearchManager::stopAllSearches(platform::Seconds(60))) return 2;
        if (!lingering->ended) return 3;  // returned while the engine still ran

        platform::MainRunLoop::shared().runPending();  // the stopped search's end

        // A search asked for afterwards ends at once, its engines unstarted.
        auto late = std::make_shared<ListSource>(SearchResultSupplier::fileSystem, std::vector<Batch>{});
        const int finishedBefore = owner->finished;
        make(query("invoice"), {{}, {late}})->search();
        if (!quorvel::testing::runMainUntil([&] { return owner->finished == finishedBefore + 1; })) return 4;
        if (late->searches.load() != 0) return 5;
        return SearchManager::stopAllSearches(platform::Seconds(60)) ? 0 : 6;
    };
    // The code names the step that failed.
    EXPECT_EXIT(std::_Exit(scenario()), ::testing::ExitedWithCode(0), "");
}

// The helpers change how fast the filters run, never what they deliver: the
// same batches, in the same order, with the same items, whether every item is
// judged on the filter queue's own thread, beside one helper or beside many;
// for a name search (each item judged while it is prepared), a command the
// helpers may apply (judged after admission), a slow one (judged in a
// window) and a slow one that judges some items at once (those on the filter
// queue's thread, the others in the window, often in one slice). The engine
// repeats paths within and across batches, hands over hidden items, items
// outside the location (and the same again exempt from the location test, and
// exempt ones already delivered), and items whose folders hold the word, in
// batches of very different sizes.
TEST_F(SearchManagerTest, TheAnswerIsTheSameWithOneOrManyHelpers) {
    const auto outside = std::filesystem::path(folder.path()).parent_path() / "elsewhere-invoice";
    auto makeBatches = [&](int items) {
        std::vector<Batch> batches;
        const std::vector<int> sizes = {1, 7, 500, 3000, 2, 1200};
        int n = 0;
        for (std::size_t b = 0; n < items; ++b) {
            Batch batch;
            for (int i = 0; i < sizes[b % sizes.size()] && n < items; ++i, ++n) {
                const int k = (n * 7919) % (items * 2 / 3 + 1);  // a third of the paths come twice
                if (k % 13 == 0) {
                    batch.push_back(resultAt(at(".cache/invoice-" + std::to_string(k))));
                } else if (k % 11 == 0) {
                    batch.push_back(resultAt(at("invoices-" + std::to_string(k % 7) + "/paid-" + std::to_string(k) + ".pdf")));
                } else if (k % 17 == 0) {
                    // Outside first; the same path exempt later (judged again), then again (delivered once).
                    const auto path = outside.string() + "-" + std::to_string(k) + ".pdf";
                    batch.push_back(resultAt(path, SearchResultSupplier::fileSystem, n % 2 == 0));
                } else if (k % 19 == 0) {
                    // Delivered first, then offered again exempt.
                    batch.push_back(resultAt(at("invoice-" + std::to_string(k) + ".txt"), SearchResultSupplier::fileSystem,
                                             n > items / 2));
                } else {
                    batch.push_back(resultAt(at((k % 5 == 0 ? "notes-" : "invoice-") + std::to_string(k) + ".txt")));
                }
            }
            batches.push_back(std::move(batch));
        }
        return batches;
    };
    struct Case {
        const char* name;
        bool command;
        bool slow;
        int items;
        const char* judgedAtOnce = "";
    };
    const std::vector<Case> cases = {
        {"name search", false, false, 12000},
        {"quick command", true, false, 12000},
        {"slow command", true, true, 600},
        {"slow command, some judged at once", true, true, 1200, "invoice-1"},
    };
    struct Answer {
        std::vector<std::vector<std::string>> batches;
        std::vector<platform::UUID> items;
        std::int64_t returned = 0;
        std::int64_t queued = 0;
    };
    for (const auto& c : cases) {
        const auto batches = makeBatches(c.items);
        std::optional<Answer> reference;
        for (const std::size_t helpers : {0, 1, 8}) {
            SCOPED_TRACE(std::string(c.name) + ", helpers: " + std::to_string(helpers));
            SearchManager::setJudgingHelpers(helpers);
            owner = std::make_shared<Owner>();
            auto shared = std::make_shared<SourceCommand::Shared>();
            shared->allowsConcurrent = !c.slow;
            shared->slowAndConcurrent = c.slow;
            shared->excludedNames = {"invoice-10.txt", "invoice-100.txt", "paid-22.pdf"};
            shared->judgedAtOnceMark = c.judgedAtOnce;
            auto source = std::make_shared<ListSource>(SearchResultSupplier::fileSystem, batches);
            auto manager = make(c.command ? queryWithCommand("invoice", shared) : query("invoice"), {{}, {source}});
            std::weak_ptr<SearchManager> weak = manager;
            manager->search();
            ASSERT_TRUE(quorvel::testing::runMainUntil([&] { return owner->finished > 0; }));
            Answer answer{owner->batches, {}, manager->currentProgress().numberOfResultsReturned,
                          manager->currentProgress().numberOfItemsInQueue};
            // The engine's own results, as it made them (a folder made for an item is new each time).
            for (const auto& item : owner->delivered) answer.items.push_back(item.isDirectory ? platform::UUID(std::array<std::uint8_t, 16>{}) : item.uuid);
            manager.reset();
            ASSERT_TRUE(quorvel::testing::runMainUntil([&] { return weak.expired(); }));
            EXPECT_EQ(answer.queued, 0);
            EXPECT_EQ(shared->copiesShared.load(), 0);  // every judge has a copy of its own
            EXPECT_EQ(shared->judgedAtOnceElsewhere.load(), 0);
            if (*c.judgedAtOnce != 0) {
                EXPECT_GT(shared->judgedAtOnceOnTheQueue.load(), 40);
            }
            EXPECT_EQ(answer.returned, static_cast<std::int64_t>(answer.items.size()));
            EXPECT_EQ(owner->paths().size(), owner->delivered.size());  // each path once
            if (!reference) {
                EXPECT_GT(answer.items.size(), static_cast<std::size_t>(c.items / 4));
                reference = std::move(answer);
                continue;
            }
            EXPECT_EQ(answer.batches, reference->batches);
            EXPECT_EQ(answer.items, reference->items);
        }
    }
    SearchManager::setJudgingHelpers(std::nullopt);
}

TEST_F(SearchManagerTest, TheOwnerHearsTheEndOfAFileOnlyAfterItsProgress) {
    // One after the other: a file read with no report of progress costs the
    // owner nothing; one with progress is shown until its end.
    {
        auto manager = make(query("invoice"), {});
        manager->searchingInsideFile("quick.txt", false, 100);
        manager->searchingInsideFile("long.pdf", true, 40);
        manager->searchingInsideFile("long.pdf", false, 100);
        manager->searchingInsideFile("next.txt", false, 100);
        platform::MainRunLoop::shared().runPending();
        const std::vector<std::pair<std::string, bool>> expected = {{"long.pdf", true}, {"long.pdf", false}};
        EXPECT_EQ(owner->insideFile, expected);
    }
    // Side by side: whatever the interleaving, the owner never keeps showing a
    // file once every file has ended.
    owner = std::make_shared<Owner>();
    auto manager = make(query("invoice"), {});
    std::vector<std::thread> readers;
    for (int reader = 0; reader < 8; ++reader) {
        readers.emplace_back([&manager, reader] {
            for (int file = 0; file < 2000; ++file) {
                const std::string name = std::to_string(reader) + "-" + std::to_string(file);
                if (file % 5 == 0) manager->searchingInsideFile(name, true, 50);
                manager->searchingInsideFile(name, false, 100);
            }
        });
    }
    for (auto& reader : readers) reader.join();
    platform::MainRunLoop::shared().runPending();
    ASSERT_FALSE(owner->insideFile.empty());
    EXPECT_FALSE(owner->insideFile.back().second);
    const auto progress = std::count_if(owner->insideFile.begin(), owner->insideFile.end(),
                                        [](const auto& report) { return report.second; });
    EXPECT_EQ(progress, 8 * 400);  // every report of progress reaches the owner
    EXPECT_FALSE(owner->offMainThread);
}
