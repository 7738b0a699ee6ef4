// Searches with the metadata commands through the search manager's whole
// pipeline: only what a command's own source found comes out.

#include "Corvix/search/SearchManager.h"
#include "Corvix/search/ShowAppsCommandDataSource.h"
#include "Corvix/search/SpotlightContentSearch.h"
#include "Corvix/search/SpotlightFileSearch.h"
#include "platform/foundation/MainRunLoop.h"
#include "tests/support/MetadataFixtures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <set>

namespace corvix {
namespace {

// Collects what the manager reports. A file delivered twice appears once in names but raises
// delivered twice, so tests compare both to notice repeats.
class PathsOwner final : public SearchManagerDelegate {
public:
    void searchManagerIsBeginingSearches(const QueryContainer&) override {}
    void searchManagerFoundItems(std::vector<SearchResult> items, const QueryContainer&) override {
        for (const auto& item : items) names.insert(item.url.lastPathComponent());
        delivered += static_cast<int>(items.size());
    }
    void searchManagerHasFinishedAllSearches(const QueryContainer&) override { ++finished; }
    void searchManagerProgress(const SearchManagerProgress&) override {}
    void searchingInsideFile(const std::string&, bool, float) override {}
    void searchInvalidQuery() override { ++invalidQueries; }

    std::set<std::string> names;
    int delivered = 0;
    int finished = 0;
    int invalidQueries = 0;
};

class MetadataSearchManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // "quell" is the author of this PDF and also part of a text file's name below, so a search
        // by author and a search by name must give different answers.
        quorvel::testing::writePdf(folder_.path() / "budget.pdf",
                                   {"Quarterly Budget", "Mara Quell", "Finance", "budget", "figures"});
        folder_.write("quell notes.txt", "x");
        folder_.write("applications/editor.desktop", "[Desktop Entry]\nType=Application\nName=Editor\n");
        listing_ = std::make_shared<ShowAppsCommandDataSource>(std::vector{(folder_.path() / "applications").string()});
        // Word searches are answered from the listing's memory, so the gathering has to be
        // complete before a test searches.
        listing_->waitForStartupGathering();
    }

    // With the program's command-based engines (the applications listing and the
    // metadata content search) and the metadata name search as the engines.
    std::set<std::string> search(const std::string& text) {
        const QueryContainer query(text, SearchLocation(std::vector{platform::URL::fileURL(folder_.path().string(), true)}));
        // A new owner for each search starts the counters at zero. It is a member so that tests
        // can still read it after this method returns.
        owner_ = std::make_shared<PathsOwner>();
        SearchManager::Engines engines{{listing_, std::make_shared<SpotlightContentSearch>()},
                                       {std::make_shared<SpotlightFileSearch>()}};
        auto manager = SearchManager::make(query, false, owner_, std::move(engines));
        // The test gives up its own reference and waits until the search has finished and the
        // manager is gone. Otherwise work of one search could run on into the next.
        std::weak_ptr<SearchManager> weak = manager;
        manager->search();
        manager.reset();
        EXPECT_TRUE(quorvel::testing::runMainUntil([&] { return owner_->finished > 0 && weak.expired(); })) << text;
        // Runs what is still queued on the main loop, so late deliveries are counted before the
        // names are returned.
        platform::MainRunLoop::shared().runPending();
        return owner_->names;
    }

    quorvel::testing::TemporaryDirectory folder_;
    std::shared_ptr<ShowAppsCommandDataSource> listing_;
    std::shared_ptr<PathsOwner> owner_;
};

TEST_F(MetadataSearchManagerTest, ACommandWithItsOwnSourceListsOnlyWhatItFound) {
    EXPECT_EQ(search(": author quell"), std::set<std::string>{"budget.pdf"});
    EXPECT_EQ(search(": metadata quarterly"), std::set<std::string>{"budget.pdf"});
    // The c after the literal ignores letter case, so 'quarterly*' matches the title "Quarterly
    // Budget".
    EXPECT_EQ(search(": spotlight \"title == 'quarterly*'c\""), std::set<std::string>{"budget.pdf"});
    EXPECT_EQ(search(": apps"), std::set<std::string>{"editor.desktop"});
    // Plain words: the name search and the listing's memory, once each.
    EXPECT_EQ(search("edit"), std::set<std::string>{"editor.desktop"});
    // Both the name search and the listing can find editor.desktop. The count shows that the
    // second find is dropped, which the set of names would hide.
    EXPECT_EQ(owner_->delivered, 1);
    // Without a command the author of budget.pdf does not count, though it contains the same word.
    EXPECT_EQ(search("quell"), std::set<std::string>{"quell notes.txt"});
}

TEST_F(MetadataSearchManagerTest, AQueryOnlyTheNameSearchAnswersGetsAllItsHits) {
    // Enough folders that the walk outlasts the listing, which ends at once.
    std::set<std::string> expected;
    // 40 folders with 5 files each give 200 distinct names.
    for (int folder = 0; folder < 40; ++folder) {
        for (int file = 0; file < 5; ++file) {
            const auto name = "ledger-" + std::to_string(folder) + "-" + std::to_string(file) + ".txt";
            folder_.write("books/" + std::to_string(folder) + "/" + name, "x");
            expected.insert(name);
        }
    }
    // Whether the listing or the walk ends first is a matter of timing, so the search is repeated.
    // A listing that ends early must not end the walk.
    for (int run = 0; run < 5; ++run) {
        EXPECT_EQ(search("ledger"), expected) << "run " << run;
        // Exactly 200 means that no hit was lost and none came twice.
        EXPECT_EQ(owner_->delivered, 200) << "run " << run;
    }
}

TEST_F(MetadataSearchManagerTest, ARefusedUserQueryReachesTheOwner) {
    // The attribute is unknown to the grammar, so the query is refused. The search must still
    // finish, since the helper waits for that, and the owner hears of the refusal once.
    EXPECT_TRUE(search(": spotlight \"nosuch == 1\"").empty());
    EXPECT_EQ(owner_->invalidQueries, 1);
}

}  // namespace
}  // namespace corvix
