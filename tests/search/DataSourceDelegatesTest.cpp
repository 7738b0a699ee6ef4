/*
 * Checks the small classes that stand at either end of a search's results: a delegate that gathers
 * supplied results, one that answers from set flags, and a source that just names its kind. Two
 * threads supply one collector, whose list is read only after both are joined. Stopping is asked
 * through a function given to the collector, but set directly on the other delegate.
 */
#include "Corvix/search/CollectingSearchDataSourceDelegate.h"
#include "Corvix/search/MaterializedResultsSource.h"
#include "Corvix/search/NullSearchDataSourceDelegate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <thread>

using namespace corvix;

namespace {
SearchResult resultAt(const std::string& path) {
    return SearchResult(SearchResultSupplier::fileSystem, {}, path, false, 0, 0, 0, 0, false, false);
}
}  // namespace

TEST(CollectingSearchDataSourceDelegate, KeepsConcurrentBatchesWhole) {
    CollectingSearchDataSourceDelegate collector(true, [] { return false; });
    const MaterializedResultsSource source(SearchResultSupplier::fileSystem);
    constexpr int kBatches = 50;
    auto supplier = [&](char name) {
        for (int batch = 0; batch < kBatches; ++batch) {
            std::vector<SearchResult> results;
            // The numbers run on across batches, so batch 2 of thread a holds /a/6, /a/7 and /a/8.
            for (int i = 0; i < 3; ++i) results.push_back(resultAt("/" + std::string(1, name) + "/" + std::to_string(batch * 3 + i)));
            collector.supplySearchResults(std::move(results), source);
        }
    };
    std::thread first(supplier, 'a');
    std::thread second(supplier, 'b');
    first.join();
    second.join();
    // An empty batch must add nothing: the count below stays at 2 * 50 * 3 = 300.
    collector.supplySearchResults({}, source);

    const auto results = collector.results();
    ASSERT_EQ(results.size(), 2u * kBatches * 3);
    // Each thread's items appear in its own order, and each batch of three together.
    std::map<char, int> next;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const auto path = results[i].path();
        const char name = path[1];
        EXPECT_EQ(path, "/" + std::string(1, name) + "/" + std::to_string(next[name]++));
        // Only the second and third places of a triple must match their predecessor; at i = 3, 6
        // and so on the other thread may take over.
        if (i % 3 != 0) {
            EXPECT_EQ(results[i - 1].path()[1], name);
        }
    }
    EXPECT_TRUE(collector.showHiddenItems());
    // Taking empties the collector, so the copy from results() had to be made first.
    EXPECT_EQ(collector.takeResults().size(), results.size());
    EXPECT_TRUE(collector.results().empty());
}

TEST(CollectingSearchDataSourceDelegate, StopsWhenTheOwnerOfItsStopFlagHasGone) {
    auto owner = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<std::atomic<bool>> weakOwner = owner;
    // The weak pointer lets the owner go while the collector still exists, and a failed lock
    // counts as a request to stop.
    CollectingSearchDataSourceDelegate collector(false, [weakOwner] {
        const auto alive = weakOwner.lock();
        return !alive || alive->load();
    });
    EXPECT_FALSE(collector.shouldStop());
    EXPECT_FALSE(collector.showHiddenItems());
    owner.reset();
    EXPECT_TRUE(collector.shouldStop());
}

TEST(SmallSearchDataSources, AnswerTheirFixedValues) {
    MaterializedResultsSource source(SearchResultSupplier::spotlightContent);
    EXPECT_EQ(source.type(), SearchResultSupplier::spotlightContent);
    EXPECT_EQ(source.debugDescription(), "MaterializedResultsSource(spotlightContent)");
    source.searchShouldStop();
    source.searchShouldStop();

    NullSearchDataSourceDelegate null(false, true);
    null.supplySearchResults({resultAt("/x")}, source);
    EXPECT_FALSE(null.shouldStop());
    EXPECT_TRUE(null.showHiddenItems());
    null.setShouldStop(true);
    EXPECT_TRUE(null.shouldStop());
}
