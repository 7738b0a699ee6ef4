/*
 * Runs queries over a small tree on disk and checks which paths arrive, how often, and in what
 * order batches and the finish call come. Each test builds a query, starts it with its handlers
 * and waits for it. The handlers run on the query's threads and write under a mutex; the tests
 * read the results without the lock only after waitUntilDone has returned. The last tests cover
 * stopping from a handler, stopping before the start, and a handler that releases the query it
 * belongs to.
 */
#include "platform/metadata/MetadataQuery.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

using platform::MetadataItem;
using platform::MetadataPredicate;
using platform::MetadataQuery;

namespace {

// What a query delivered, collected from its threads.
struct Collected {
    std::mutex mutex;
    // A multiset keeps a path that arrives twice, so a duplicate delivery fails the comparison
    // instead of vanishing.
    std::multiset<std::string> paths;
    int batches = 0;
    int finishes = 0;
    // Noted under the same mutex as the finish count, so a late batch is seen whichever thread
    // brings it.
    bool batchAfterFinish = false;

    // The handler captures this, so the Collected object must outlive every delivery. The tests
    // declare it before the query for that reason.
    MetadataQuery::BatchHandler batchHandler() {
        return [this](std::vector<MetadataItem>&& items) {
            const std::lock_guard guard(mutex);
            ++batches;
            if (finishes) batchAfterFinish = true;
            for (auto& item : items) {
                EXPECT_TRUE(item.status()) << item.path();
                paths.insert(item.path());
            }
        };
    }
    MetadataQuery::FinishHandler finishHandler() {
        return [this] {
            const std::lock_guard guard(mutex);
            ++finishes;
        };
    }
};

MetadataPredicate predicate(const std::string& text) {
    auto parsed = MetadataPredicate::parse(text);
    EXPECT_TRUE(parsed) << text;
    return std::move(*parsed);
}

class MetadataQueryTest : public ::testing::Test {
protected:
    // The files are written without content, and two tests rely on their size being 0. The link
    // points back at "a", so a walk that followed it would deliver the same invoices again under
    // "link".
    void SetUp() override {
        folder_.write("a/invoice-1.txt");
        folder_.write("a/b/Invoice-2.txt");
        folder_.write(".hidden/invoice-3.txt");
        folder_.write(".invoice-4.txt");
        folder_.write("c/other.txt");
        folder_.makeFolder("invoice-folder");
        std::filesystem::create_directory_symlink(folder_.path() / "a", folder_.path() / "link");
    }
    std::string root() const { return folder_.path().string(); }
    std::string at(const std::string& relative) const { return (folder_.path() / relative).string(); }

    quorvel::testing::TemporaryDirectory folder_;
};

// The three scopes overlap, yet each match must arrive once. The slash at the end of the root must
// not appear doubled in the paths, and a folder whose own name matches is a result too.
TEST_F(MetadataQueryTest, WalksEachScopeOnceWithoutLinksOrHiddenItems) {
    Collected collected;
    MetadataQuery query(predicate(R"(kMDItemFSName like[cd] "*invoice*")"), {root() + "/", at("a"), at("a/b")});
    query.start(collected.batchHandler(), collected.finishHandler());
    query.waitUntilDone();
    EXPECT_EQ(collected.paths, (std::multiset<std::string>{at("a/invoice-1.txt"), at("a/b/Invoice-2.txt"),
                                                           at("invoice-folder")}));
    EXPECT_EQ(collected.finishes, 1);
    EXPECT_FALSE(collected.batchAfterFinish);
    EXPECT_TRUE(query.isDone());
}

// A scope may be a single file, which is then tested against the predicate like any other item:
// "c/other.txt" fails on its name. The missing scope is passed over, and the query still finishes
// once.
TEST_F(MetadataQueryTest, HiddenItemsAndFileScopesWhenAsked) {
    Collected collected;
    platform::MetadataQueryOptions options;
    options.includesHiddenItems = true;
    MetadataQuery query(predicate(R"(kMDItemFSName like[cd] "*invoice*" && kMDItemFSSize == 0)"),
                        {at(".hidden"), at(".invoice-4.txt"), at("c/other.txt"), at("missing")}, options);
    query.start(collected.batchHandler(), collected.finishHandler());
    query.waitUntilDone();
    EXPECT_EQ(collected.paths, (std::multiset<std::string>{at(".hidden/invoice-3.txt"), at(".invoice-4.txt")}));
    EXPECT_EQ(collected.finishes, 1);
}

TEST_F(MetadataQueryTest, ManyThreadsDeliverEveryMatchOnceThenFinish) {
    // Writes 40 * 30 = 1200 files. Numbers divisible by three get ".md", which is 0, 3, up to 27,
    // so ten in each folder and 400 matches in all.
    for (int folder = 0; folder < 40; ++folder) {
        for (int file = 0; file < 30; ++file)
            folder_.write("many/f" + std::to_string(folder) + "/sub/x" + std::to_string(file) + (file % 3 ? ".txt" : ".md"));
    }
    Collected collected;
    platform::MetadataQueryOptions options;
    options.threadCount = 4;
    options.batchSize = 7;
    MetadataQuery query(predicate(R"(kMDItemFSName like "*.md")"), {at("many")}, options);
    query.start(collected.batchHandler(), collected.finishHandler());
    query.waitUntilDone();
    EXPECT_EQ(collected.paths.size(), 40u * 10u);
    // As a set the paths would shrink if one had been delivered twice, so equal sizes prove that
    // there are no duplicates.
    EXPECT_EQ(std::set<std::string>(collected.paths.begin(), collected.paths.end()).size(), collected.paths.size());
    EXPECT_GE(collected.batches, 40);
    EXPECT_EQ(collected.finishes, 1);
    EXPECT_FALSE(collected.batchAfterFinish);
}

// One match per batch gives 200 possible deliveries, so a count of 1 shows that stop also holds
// back the other threads. A stopped query does not report a finish.
TEST_F(MetadataQueryTest, StopFromAHandlerEndsDeliveriesAtOnce) {
    for (int file = 0; file < 200; ++file) folder_.write("stop/d" + std::to_string(file % 20) + "/" + std::to_string(file));
    Collected collected;
    platform::MetadataQueryOptions options;
    options.batchSize = 1;
    auto query = std::make_unique<MetadataQuery>(predicate("kMDItemFSSize == 0"), std::vector{at("stop")}, options);
    std::atomic<int> calls = 0;
    query->start(
        [&](std::vector<MetadataItem>&&) {
            ++calls;
            // Called on the thread that is running this handler, so stop has to return without
            // waiting for the handler to end, or it would wait for itself.
            query->stop();
        },
        collected.finishHandler());
    query->waitUntilDone();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(collected.finishes, 0);
    EXPECT_TRUE(query->isStopped());
    // Destroys the query while the counter its handler refers to is still alive; the counter was
    // declared later and would otherwise go first.
    query.reset();
}

// Either side may release last. If the handler does, the query is destroyed on its own thread, so
// its destructor must not wait for that thread.
TEST_F(MetadataQueryTest, AHandlerMayDropTheLastReferenceToItsQuery) {
    auto query = std::make_shared<MetadataQuery>(predicate(R"(kMDItemFSName like "*invoice*")"), std::vector{root()});
    std::shared_ptr<MetadataQuery> holder = query;
    std::atomic<bool> dropped = false;
    std::mutex holderLock;
    query->start(
        [&](std::vector<MetadataItem>&&) {
            // The lock is needed because several batches may come from different threads and would
            // reset the same pointer at once.
            const std::lock_guard guard(holderLock);
            holder.reset();
            dropped = true;
        },
        [] {});
    query.reset();
    // There is no query left to wait on, so the flag is polled instead. It is set after the reset,
    // so true means that the release has returned.
    EXPECT_TRUE(quorvel::testing::runMainUntil([&] { return dropped.load(); }));
}

// A stop before the start must last: start then calls neither handler, and waitUntilDone still
// returns. The pattern fits every name, so the empty result can only come from the stop.
TEST_F(MetadataQueryTest, StopBeforeTheWalkDeliversNothing) {
    Collected collected;
    MetadataQuery query(predicate(R"(kMDItemFSName like "*")"), {root()});
    query.stop();
    query.start(collected.batchHandler(), collected.finishHandler());
    query.waitUntilDone();
    EXPECT_TRUE(collected.paths.empty());
    EXPECT_EQ(collected.finishes, 0);
}

}  // namespace
