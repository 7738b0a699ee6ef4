// The metadata content search: its predicate text, and what it finds in a folder.

#include "Corvix/Language/QueryContainer.h"
#include "Corvix/search/CollectingSearchDataSourceDelegate.h"
#include "Corvix/search/SearchLocation.h"
#include "Corvix/search/SearchManager.h"
#include "Corvix/search/SpotlightContentSearch.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <set>

namespace corvix {
namespace {

TEST(SpotlightContentSearchTest, PredicateQuotesEachWordAndJoinsByTheAllWordsOption) {
    using Search = SpotlightContentSearch;
    EXPECT_EQ(Search::contentPredicate({"invoice", "total"}, true),
              "kMDItemTextContent like[cd] \"*invoice*\" && kMDItemTextContent like[cd] \"*total*\"");
    EXPECT_EQ(Search::contentPredicate({"invoice", "total"}, false),
              "kMDItemTextContent like[cd] \"*invoice*\" || kMDItemTextContent like[cd] \"*total*\"");
    // Quotes and backslashes stay inside the literal.
    EXPECT_EQ(Search::contentPredicate({"say \"hi\" \\ ok"}, true), "kMDItemTextContent like[cd] \"*say \\\"hi\\\" \\\\ ok*\"");
    EXPECT_FALSE(Search::contentPredicate({}, true));
    EXPECT_FALSE(Search::contentPredicate({""}, false));
}

TEST(SpotlightContentSearchTest, FindsTheFilesOfTheLocationHoldingTheWords) {
    const quorvel::testing::TemporaryDirectory folder(quorvel::testing::buildDirectory());
    folder.write("a.txt", "Le café est prêt");
    folder.write("b.txt", "nothing here");
    folder.write("c.txt", "a CAFE and a \"quote\"");
    const SearchLocation here(std::vector<platform::URL>{platform::URL::fileURL(folder.path().string(), true)});
    auto found = [&](const std::string& text) {
        CollectingSearchDataSourceDelegate collector(false, [] { return false; });
        SpotlightContentSearch engine;
        engine.search(QueryContainer(text, here, false), collector);
        std::set<std::string> names;
        for (const auto& result : collector.takeResults()) {
            EXPECT_EQ(result.searchResultSuppliedBy, SearchResultSupplier::spotlightContent);
            names.insert(std::filesystem::path(result.path()).filename().string());
        }
        return names;
    };
    EXPECT_EQ(found(": content cafe"), (std::set<std::string>{"a.txt", "c.txt"}));
    EXPECT_EQ(found(": content \"\\\"quote\\\"\""), (std::set<std::string>{"c.txt"}));
    EXPECT_EQ(found("cafe"), std::set<std::string>{});  // no content command: nothing asked
}

// Beside the walk, which hands every file to the content command, the search's
// own metadata content engine would read every file a second time; only where
// name words narrow what the walk hands over does it look for itself.
TEST(SpotlightContentSearchTest, BesideTheWalkSearchesOnlyWhereNameWordsNarrowIt) {
    const quorvel::testing::TemporaryDirectory folder(quorvel::testing::buildDirectory());
    folder.write("a.txt", "Le café est prêt");
    folder.write("b.txt", "nothing here");
    const SearchLocation here(std::vector<platform::URL>{platform::URL::fileURL(folder.path().string(), true)});
    std::shared_ptr<SearchDataSource> engine;
    for (const auto& each : SearchManager::defaultEngines().commandBasedDataSources) {
        if (std::dynamic_pointer_cast<SpotlightContentSearch>(each)) engine = each;
    }
    ASSERT_TRUE(engine);
    auto count = [&](const std::string& text) {
        CollectingSearchDataSourceDelegate collector(false, [] { return false; });
        engine->search(QueryContainer(text, here, false), collector);
        return collector.takeResults().size();
    };
    EXPECT_EQ(count(": content cafe"), 0u);
    EXPECT_EQ(count("txt : content cafe"), 1u);
}

}  // namespace
}  // namespace corvix
