// A content search through the manager's whole pipeline over a folder of more
// files than one slice of a batch, so that the items are judged on several
// threads at once: exactly the files whose text holds the word come out, each
// once, with its ranges, whichever thread read it.

#include "Corvix/commands/ContentSearchCommand.h"
#include "Corvix/search/FileSystemSearch.h"
#include "Corvix/search/SearchManager.h"
#include "Corvix/textextraction/TypeIdentifier.h"
#include "Corvix/textextraction/WordsiftLocation.h"
#include "Corvix/textextraction/WordsiftXPCPool.h"
#include "platform/foundation/MainRunLoop.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <map>
#include <set>
#include <string>
#include <thread>

namespace corvix {
namespace {

class ContentOwner final : public SearchManagerDelegate {
public:
    void searchManagerIsBeginingSearches(const QueryContainer&) override {}
    void searchManagerFoundItems(std::vector<SearchResult> items, const QueryContainer&) override {
        for (const auto& item : items) {
            ++deliveries[item.url.lastPathComponent()];
            if (!item.isDirectory && (!item.contentSearchResults || item.contentSearchResults->empty())) ++withoutRanges;
        }
    }
    void searchManagerHasFinishedAllSearches(const QueryContainer&) override { ++finished; }
    void searchManagerProgress(const SearchManagerProgress&) override {}
    void searchingInsideFile(const std::string&, bool, float) override {}
    void searchInvalidQuery() override {}

    std::map<std::string, int> deliveries;
    int withoutRanges = 0;
    int finished = 0;
};

class ContentSearchManagerTest : public ::testing::Test {
protected:
    static constexpr int kFiles = 700;

    void SetUp() override {
        // Spread over folders as a walk delivers them, in batches of several slices.
        for (int i = 0; i < kFiles; ++i) {
            std::string text = "plain words of file " + std::to_string(i) + " and nothing else\n";
            if (i % 3 == 0) text += "a zebra here\n";
            if (i % 7 == 0) text += "ZEBRAS IN CAPITALS\n";
            if (i % 11 == 0) text += "Zebra at the start of a line\n";
            if (i % 13 == 0) text += "zeb ra split apart\n";
            folder_.write("f" + std::to_string(i % 9) + "/note" + std::to_string(i) + ".txt", text);
        }
        // Qt takes the first thread that makes one of its objects for its main
        // thread, and the per-thread data of any other thread alive at exit is
        // never freed: the test's thread types a file first, not a filter thread.
        (void)TypeIdentifier::forFile(platform::URL::fileURL((folder_.path() / "f0/note0.txt").string(), false));
    }

    std::map<std::string, int> search(const std::string& text, int& withoutRanges) {
        const QueryContainer query(text,
                                   SearchLocation(std::vector{platform::URL::fileURL(folder_.path().string(), true)}));
        auto owner = std::make_shared<ContentOwner>();
        SearchManager::Engines engines{{}, {std::make_shared<FileSystemSearch>()}};
        auto manager = SearchManager::make(query, false, owner, std::move(engines));
        std::weak_ptr<SearchManager> weak = manager;
        manager->search();
        manager.reset();
        EXPECT_TRUE(quorvel::testing::runMainUntil([&] { return owner->finished > 0 && weak.expired(); })) << text;
        platform::MainRunLoop::shared().runPending();
        withoutRanges = owner->withoutRanges;
        return owner->deliveries;
    }

    quorvel::testing::TemporaryDirectory folder_;
};

// What is done to a content search before it begins.
enum class Before { nothing, stop, startAhead };

// A content search over `folder`, in a process of its own, with the text
// service at `service` when given: ends it with the number of starts of the
// text service that the application's pool tried (at most 9).
[[noreturn]] void searchAndExitWithTheStarts(const std::filesystem::path& folder, Before before,
                                             const char* service = nullptr) {
    if (service) ::setenv(WordsiftLocation::kOverrideVariable, service, 1);
    const QueryContainer query(": content zebra",
                               SearchLocation(std::vector{platform::URL::fileURL(folder.string(), true)}));
    if (before == Before::startAhead) {
        query.findCommand<ContentSearchCommand>()->startServiceAhead(query);
        // As in the program, whose manager takes longer to make than a start
        // takes to fail: the start has ended (or is well on) before the search
        // begins. Waiting too little could only hide a fault, never make one.
        while (WordsiftXPCPool::shared().startsAttempted() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    auto owner = std::make_shared<ContentOwner>();
    SearchManager::Engines engines{{}, {std::make_shared<FileSystemSearch>()}};
    auto manager = SearchManager::make(query, false, owner, std::move(engines));
    if (before == Before::stop) manager->stop();
    manager->search();
    quorvel::testing::runMainUntil([&] { return owner->finished > 0; });
    // The client's queue, where a start runs, is done once this returns.
    auto waited = std::async(std::launch::async, [] { WordsiftXPCPool::shared().first().shutdown(); });
    quorvel::testing::runMainUntil([&] { return waited.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    std::_Exit(static_cast<int>(std::min<std::uint64_t>(WordsiftXPCPool::shared().startsAttempted(), 9)));
}

// A search stopped before its body runs starts no text service for its
// content command; the same search not stopped does. The child is the test
// binary run again for this test alone: its application pool has started
// nothing before.
TEST_F(ContentSearchManagerTest, ASearchStoppedBeforeItBeginsStartsNoTextService) {
    folder_.write("pages/page.html", "<p>a zebra</p>");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(searchAndExitWithTheStarts(folder_.path(), Before::stop), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(searchAndExitWithTheStarts(folder_.path(), Before::nothing), ::testing::ExitedWithCode(1), "");
}

// A start made ahead of the search is the search's own: one start, whether the
// service runs or cannot be started, as for a search without one.
TEST_F(ContentSearchManagerTest, AStartMadeAheadIsTheSearchsOwn) {
    folder_.write("pages/page.html", "<p>a zebra</p>");
    const std::string missing = (folder_.path() / "missing" / "wordsift").string();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(searchAndExitWithTheStarts(folder_.path(), Before::startAhead), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(searchAndExitWithTheStarts(folder_.path(), Before::startAhead, missing.c_str()),
                ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(searchAndExitWithTheStarts(folder_.path(), Before::nothing, missing.c_str()),
                ::testing::ExitedWithCode(1), "");
}

TEST_F(ContentSearchManagerTest, FindsExactlyTheFilesHoldingTheWordOnceEach) {
    struct Case {
        const char* query;
        bool (*holds)(int file);
    };
    const Case cases[] = {
        {": content zebra", [](int i) { return i % 3 == 0 || i % 7 == 0 || i % 11 == 0; }},
        {": content Zebra case sensitive", [](int i) { return i % 11 == 0; }},
        {": content zebra whole words", [](int i) { return i % 3 == 0 || i % 11 == 0; }},
        {": content zebra without capitals", [](int i) { return (i % 3 == 0 || i % 11 == 0) && i % 7 != 0; }},
    };
    for (const auto& c : cases) {
        std::set<std::string> expected;
        for (int i = 0; i < kFiles; ++i) {
            if (c.holds(i)) expected.insert("note" + std::to_string(i) + ".txt");
        }
        int withoutRanges = 0;
        const auto found = search(c.query, withoutRanges);
        std::set<std::string> names;
        for (const auto& [name, times] : found) {
            names.insert(name);
            EXPECT_EQ(times, 1) << c.query << ": " << name;
        }
        EXPECT_EQ(names, expected) << c.query;
        EXPECT_EQ(withoutRanges, 0) << c.query;
    }
}

// Small documents go to the text service several to a request, and each is
// found as when it goes alone; none is sent when a quick test turns them all
// away first.
TEST_F(ContentSearchManagerTest, SmallDocumentsGoSeveralToARequestAndEachIsFound) {
    constexpr int kPages = 40;
    for (int i = 0; i < kPages; ++i) {
        const std::string word = i % 2 == 0 ? "zebra" : "horse";
        folder_.write("pages/page" + std::to_string(i) + ".html", "<p>a " + word + " on page " + std::to_string(i) + "</p>");
    }
    struct Case {
        const char* query;
        bool sent;
    };
    for (const auto& c : {Case{": content zebra", true}, Case{": size over 1 mb content zebra", false}}) {
        const auto sentBefore = WordsiftXPCPool::shared().requestsSent();
        int withoutRanges = 0;
        const auto found = search(c.query, withoutRanges);
        const auto sent = WordsiftXPCPool::shared().requestsSent() - sentBefore;
        std::set<std::string> pages, expected;
        for (const auto& [name, times] : found) {
            if (name.starts_with("page")) pages.insert(name);
        }
        for (int i = 0; c.sent && i < kPages; i += 2) expected.insert("page" + std::to_string(i) + ".html");
        EXPECT_EQ(pages, expected) << c.query;
        EXPECT_EQ(withoutRanges, 0) << c.query;
        if (c.sent) {
            EXPECT_GT(sent, 0u) << c.query;
            EXPECT_LT(sent, std::uint64_t(kPages / 4)) << c.query << ": the pages went one to a request";
        } else {
            EXPECT_EQ(sent, 0u) << c.query;
        }
    }
}

}  // namespace
}  // namespace corvix
