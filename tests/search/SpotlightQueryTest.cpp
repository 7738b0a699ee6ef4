/*
 * Runs metadata predicates over temporary folders and checks the lists that a SpotlightQuery hands
 * to its handler. A test writes files, performs a predicate and gathers the lists in a Deliveries,
 * then reads them once perform has returned. The rule under test is that a first run delivers one
 * result per list and closes with a single empty list, whether it finishes, is refused or is
 * stopped. A runner that has stopped delivers nothing when performed again, so runs that expect
 * lists use a new runner.
 */
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/search/SearchDataSource.h"
#include "Corvix/search/SpotlightQuery.h"
#include "platform/foundation/ExtendedAttributes.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using corvix::SearchResult;
using corvix::SearchResultSupplier;
using corvix::SpotlightQuery;

namespace {

// Never asks the search to stop and drops all that it is handed, except that it counts the invalid
// query calls. The counter is atomic, so calls from another thread would be counted correctly too.
class InvalidQueryCounter final : public corvix::SearchDataSourceDelegate {
public:
    bool shouldStop() const override { return false; }
    bool showHiddenItems() const override { return false; }
    void supplySearchResults(std::vector<SearchResult>, const corvix::SearchDataSource&) override {}
    void supplyIncreaseNumberOfFilesContentSearched(int) override {}
    void supplySearchedDirectoriesProgress(int) override {}
    void supplyFileNotRead(const std::string&) override {}
    void searchingInsideFile(const std::string&, bool, float) override {}
    void searchInvalidQuery() override { ++invalidQueries; }
    std::atomic<int> invalidQueries = 0;
};

// Every list the runner hands over, in order.
struct Deliveries {
    // Guards lists inside the methods. The tests read lists directly, without it, only after
    // perform has returned.
    std::mutex mutex;
    std::vector<std::vector<SearchResult>> lists;

    // The returned closure holds this object's address, so the Deliveries must outlive the run
    // that calls it.
    SpotlightQuery::Handler handler() {
        return [this](std::vector<SearchResult> results) {
            const std::lock_guard guard(mutex);
            lists.push_back(std::move(results));
        };
    }
    std::vector<SearchResult> results() {
        const std::lock_guard guard(mutex);
        std::vector<SearchResult> all;
        // Joins the lists in order of arrival; the closing empty list adds nothing.
        for (const auto& list : lists) all.insert(all.end(), list.begin(), list.end());
        return all;
    }
    // Every list held one result, but the last, which was empty.
    bool endsWithOneEmptyList() {
        const std::lock_guard guard(mutex);
        if (lists.empty() || !lists.back().empty()) return false;
        // Stops one short of the last list. Sizes 1, 1, 0 pass, while 1, 0, 0 fail at index 1. A
        // lone empty list passes as well, which is what a refused predicate delivers.
        for (std::size_t index = 0; index + 1 < lists.size(); ++index) {
            if (lists[index].size() != 1) return false;
        }
        return true;
    }
};

std::vector<platform::URL> scope(const std::filesystem::path& folder) {
    return {platform::URL::fileURL(folder.string(), true)};
}

TEST(SpotlightQuery, DeliversEachFoundFileThenOneEmptyList) {
    quorvel::testing::TemporaryDirectory folder;
    folder.write("a/invoice-2023.txt", "12345");
    folder.write("a/b/INVOICE.md", "1");
    folder.write("a/other.txt");
    folder.makeFolder("a/invoices");  // a folder: never a result
    Deliveries deliveries;
    SpotlightQuery runner;
    runner.perform(R"(kMDItemFSName like[cd] "*invoice*")", scope(folder.path()), SearchResultSupplier::spotlight,
                   nullptr, deliveries.handler());
    // A run that ends by itself also leaves its runner stopped.
    EXPECT_TRUE(runner.isStopped());
    EXPECT_TRUE(deliveries.endsWithOneEmptyList());
    auto results = deliveries.results();
    // The walk's order is not part of the check, so the results are sorted first: "a/b/INVOICE.md"
    // comes before "a/invoice-2023.txt" because "b" is less than "i".
    std::sort(results.begin(), results.end(), [](const auto& a, const auto& b) { return a.path() < b.path(); });
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].path(), (folder.path() / "a/b/INVOICE.md").string());
    EXPECT_EQ(results[1].path(), (folder.path() / "a/invoice-2023.txt").string());
    EXPECT_EQ(results[1].size, 5u);
    EXPECT_FALSE(results[1].isDirectory);
    EXPECT_EQ(results[1].searchResultSuppliedBy, SearchResultSupplier::spotlight);
    EXPECT_FALSE(results[1].tryCollectSummaryLines);
    EXPECT_FALSE(results[1].tags);
    EXPECT_GT(results[1].modDate, 1600000000);
    EXPECT_FALSE(results[1].checkToSeeIfItExists);
    EXPECT_FALSE(results[1].ignoreSearchLocation);
}

TEST(SpotlightQuery, ContentResultsAskForSummaryLinesAndTagsFollowThePreference) {
    quorvel::testing::TemporaryDirectory folder(quorvel::testing::buildDirectory());
    const auto tagged = folder.write("tagged.txt", "x").string();
    folder.write("plain.txt", "x");
    // Writing tags can fail, for instance on a file system without extended attributes. The test
    // then expects an empty tag list for this file instead of failing.
    const bool tagsWork = platform::writeTagNames(tagged, {"Red"}) == 0;
    platform::UserDefaults::standard().set("tagsIsVisible", true);
    Deliveries deliveries;
    SpotlightQuery runner;
    runner.perform(R"(kMDItemFSName like "*.txt")", scope(folder.path()), SearchResultSupplier::spotlightContent,
                   nullptr, deliveries.handler());
    // The preference sits in the shared defaults, so it is removed before the first ASSERT, which
    // could leave the test early and let it reach other tests.
    platform::UserDefaults::standard().removeObject("tagsIsVisible");
    const auto results = deliveries.results();
    ASSERT_EQ(results.size(), 2u);
    for (const auto& result : results) {
        EXPECT_TRUE(result.tryCollectSummaryLines);
        EXPECT_EQ(result.searchResultSuppliedBy, SearchResultSupplier::spotlightContent);
        // With the preference on, an untagged file has an empty tag list, not an absent one.
        ASSERT_TRUE(result.tags);
        const bool isTagged = result.path() == tagged;
        EXPECT_EQ(*result.tags, isTagged && tagsWork ? std::vector<std::string>{"Red"} : std::vector<std::string>{});
    }
}

TEST(SpotlightQuery, ARefusedPredicateIsAnInvalidQueryAndEndsAtOnce) {
    quorvel::testing::TemporaryDirectory folder;
    for (const char* text : {"", "title == 'x'", "kMDItemFSName == $x", "kMDItemFSName like[cd] \"*a"}) {
        InvalidQueryCounter delegate;
        Deliveries deliveries;
        SpotlightQuery runner;
        runner.perform(text, scope(folder.path()), SearchResultSupplier::spotlight, &delegate, deliveries.handler());
        EXPECT_EQ(delegate.invalidQueries.load(), 1) << text;
        EXPECT_TRUE(deliveries.endsWithOneEmptyList()) << text;
        EXPECT_EQ(deliveries.lists.size(), 1u) << text;
    }
    // Without a delegate there is nobody to tell of the refusal, but the closing empty list still
    // comes.
    Deliveries quiet;
    SpotlightQuery runner;
    runner.perform("", scope(folder.path()), SearchResultSupplier::spotlight, nullptr, quiet.handler());
    EXPECT_EQ(quiet.lists.size(), 1u);
}

TEST(SpotlightQuery, StopFromAnotherThreadEndsPerformWithOneEmptyListLast) {
    quorvel::testing::TemporaryDirectory folder;
    // Spreads 400 files over 40 folders, ten in each; file 45 becomes "d5/f45".
    for (int file = 0; file < 400; ++file) folder.write("d" + std::to_string(file % 40) + "/f" + std::to_string(file));
    Deliveries deliveries;
    SpotlightQuery runner;
    std::atomic<int> seen = 0;
    std::thread stopper;
    platform::MetadataQueryOptions options;
    options.batchSize = 1;
    runner.perform(
        "kMDItemFSSize == 0", scope(folder.path()), SearchResultSupplier::spotlight, nullptr,
        [&](std::vector<SearchResult> results) {
            deliveries.handler()(std::move(results));
            // Only the third list starts the thread. Later lists, the closing empty one included,
            // return here, so the joinable stopper is never assigned over, which would end the
            // program.
            if (++seen != 3) return;
            stopper = std::thread([&] {
                runner.stop();
                // A second stop must not add a second empty list.
                runner.stop();
            });
            // Holds the walk here until the stop has begun, so the stop comes mid-walk.
            while (!runner.isStopped()) std::this_thread::yield();
        },
        options);
    // Waits until both stops have returned before the lists are judged. A std::thread destroyed
    // while still joinable would also end the program.
    stopper.join();
    EXPECT_TRUE(deliveries.endsWithOneEmptyList());
    EXPECT_LT(deliveries.results().size(), 400u);

    // A stopped runner delivers nothing when performed again.
    Deliveries again;
    runner.perform("kMDItemFSSize == 0", scope(folder.path()), SearchResultSupplier::spotlight, nullptr, again.handler());
    EXPECT_TRUE(again.lists.empty());
}

}  // namespace
