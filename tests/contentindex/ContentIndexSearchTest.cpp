// Searching content indexes: the word search of one index, its name search,
// the engine over the indexes serving a location, the children of a stored
// folder, when an index refreshes itself, and adding indexes.

#include "Corvix/Language/QueryContainer.h"
#include "Corvix/commands/ContentSearchCommand.h"
#include "Corvix/contentindex/ContentIndexSearch.h"
#include "Corvix/search/CollectingSearchDataSourceDelegate.h"
#include "Corvix/search/SearchLocation.h"
#include "tests/contentindex/IndexBuildSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

namespace corvix {
namespace {

namespace fs = std::filesystem;
using Paths = std::set<std::string>;

class ContentIndexSearchTest : public IndexBuildTest {
protected:
    void SetUp() override {
        IndexBuildTest::SetUp();
        tree.write("report.txt", "The yearly total of invoices is here.");
        tree.write("report draft.txt", "Draft: the total is not final.");
        tree.write("notes/summary.txt", "Invoice invoice invoice and one invoices.");
        tree.write("notes/report folder/inner.txt", "nothing relevant");
        tree.write("other.txt", "alpha beta");
        tree.write("only alpha.txt", "alpha");
    }

    std::shared_ptr<ContentIndex> builtIndex(ContentIndexMode mode = ContentIndexMode::textDocuments) {
        auto index = makeIndex(mode);
        build(index);
        ContentIndexManager::shared().add(index);
        return index;
    }

    // The answer of the word search as paths below the tree, with scores.
    std::map<std::string, std::int64_t> wordSearch(ContentIndex& index, std::vector<std::string> words,
                                                   std::vector<std::string> excluded, bool wholeWords, bool allWords) {
        ContentIndex::Opened opened(index);
        std::map<std::string, std::int64_t> found;
        for (const auto& [path, score] : index.searchContent(words, excluded, wholeWords, allWords)) {
            found[fs::path(path).lexically_relative(tree.path()).string()] = score;
        }
        return found;
    }

    QueryContainer queryHere(const std::string& text) const {
        return QueryContainer(text, SearchLocation(std::vector<platform::URL>{targetURL()}), false);
    }

    // What the engine hands over for a query, by path below the tree.
    std::map<std::string, SearchResult> engineResults(const std::string& text) {
        CollectingSearchDataSourceDelegate collector(false, [] { return false; });
        ContentIndexSearch engine;
        engine.search(queryHere(text), collector);
        std::map<std::string, SearchResult> found;
        for (auto& result : collector.takeResults()) {
            found.emplace(fs::path(result.path()).lexically_relative(tree.path()).string(), std::move(result));
        }
        return found;
    }

    static Paths keysOf(const auto& map) {
        Paths keys;
        for (const auto& [key, value] : map) keys.insert(key);
        return keys;
    }
};

TEST_F(ContentIndexSearchTest, WordSearchKeepsScoresAndExcludes) {
    auto index = builtIndex();
    // Any stored word holding the search word counts; the last of them in key
    // order gives the count ("invoices" after "invoice").
    const auto prefix = wordSearch(*index, {"invoic"}, {}, false, false);
    const auto whole = wordSearch(*index, {"invoice"}, {}, true, false);
    EXPECT_EQ(keysOf(prefix), (Paths{"report.txt", "notes/summary.txt"}));
    EXPECT_EQ(keysOf(whole), Paths{"notes/summary.txt"});
    EXPECT_LT(prefix.at("notes/summary.txt"), whole.at("notes/summary.txt"));
    // Index words are lower-cased: so is the query word.
    EXPECT_EQ(keysOf(wordSearch(*index, {"Invoice"}, {}, true, false)), Paths{"notes/summary.txt"});
    EXPECT_EQ(keysOf(wordSearch(*index, {"alpha", "beta"}, {}, false, true)), Paths{"other.txt"});
    EXPECT_EQ(keysOf(wordSearch(*index, {"alpha", "beta"}, {}, false, false)), (Paths{"other.txt", "only alpha.txt"}));
    EXPECT_EQ(keysOf(wordSearch(*index, {"alpha"}, {"beta"}, false, false)), Paths{"only alpha.txt"});
    EXPECT_EQ(keysOf(wordSearch(*index, {"total"}, {"draft"}, true, false)), Paths{"report.txt"});
    EXPECT_TRUE(wordSearch(*index, {}, {}, false, false).empty());
    EXPECT_TRUE(wordSearch(*index, {""}, {}, false, false).empty());

    // A removed document is no hit, not even as the indexed folder itself.
    fs::remove(tree.path() / "other.txt");
    build(index);
    EXPECT_EQ(keysOf(wordSearch(*index, {"beta"}, {}, false, false)), Paths{});
}

TEST_F(ContentIndexSearchTest, AWordInStoredWordsOfManyFirstLettersCountsTheLastInKeyOrder) {
    // Stored words that hold "oid", beginning with letters read in different
    // parts of the word search: each document's score is its count under the
    // greatest of them, as one pass in key order leaves it.
    tree.write("scores/down.txt", "coid coid coid doid");
    tree.write("scores/up.txt", "boid eoid eoid eoid");
    tree.write("scores/one.txt", "zoid aoid aoid");
    tree.write("scores/digits.txt", "9oid 9oid 0oid");
    auto index = builtIndex();
    const auto found = wordSearch(*index, {"oid"}, {}, false, false);
    EXPECT_EQ(found, (std::map<std::string, std::int64_t>{
                         {"scores/down.txt", 1}, {"scores/up.txt", 3}, {"scores/one.txt", 1}, {"scores/digits.txt", 2}}));
    // Every part takes part in an excluded word and in all words.
    EXPECT_EQ(keysOf(wordSearch(*index, {"oid"}, {"zoid"}, false, false)),
              (Paths{"scores/down.txt", "scores/up.txt", "scores/digits.txt"}));
    EXPECT_EQ(keysOf(wordSearch(*index, {"eoid", "boid"}, {}, true, true)), Paths{"scores/up.txt"});
    // A document's score adds the counts of its words, a word asked twice once.
    using Scores = std::map<std::string, std::int64_t>;
    EXPECT_EQ(wordSearch(*index, {"eoid", "boid"}, {}, true, false), (Scores{{"scores/up.txt", 4}}));
    EXPECT_EQ(wordSearch(*index, {"eoid", "eoid"}, {}, true, true), (Scores{{"scores/up.txt", 3}}));
    EXPECT_EQ(wordSearch(*index, {"9oid", "coid"}, {}, true, false),
              (Scores{{"scores/digits.txt", 2}, {"scores/down.txt", 3}}));
}

TEST_F(ContentIndexSearchTest, NameSearchBatchesMatchesAndEndsWithOneCall) {
    auto index = builtIndex(ContentIndexMode::off);
    ContentIndex::Opened opened(*index);
    auto names = [&](const std::string& text) {
        Paths found;
        int calls = 0;
        index->searchForFSItemNames(queryHere(text), [&](std::vector<SearchResult> batch) {
            ++calls;
            for (const auto& result : batch) {
                EXPECT_EQ(result.searchResultSuppliedBy, SearchResultSupplier::CompactContentIndex);
                EXPECT_TRUE(result.strikeThroughDisplayNameIfMissing);
                found.insert(fs::path(result.path()).lexically_relative(tree.path()).string());
            }
        });
        EXPECT_GE(calls, 1);
        return found;
    };
    EXPECT_EQ(names("report"), (Paths{"report.txt", "report draft.txt", "notes/report folder"}));
    EXPECT_EQ(names(""), Paths{});
    // A command under an or lets every stored item through the name stage.
    const auto everything = names("report OR : content x");
    EXPECT_EQ(everything.size(), 8u);  // six files and two folders, never the id counter
    const auto results = [&] {
        std::vector<SearchResult> all;
        index->searchForFSItemNames(queryHere("inner"), [&](std::vector<SearchResult> batch) {
            for (auto& result : batch) all.push_back(std::move(result));
        });
        return all;
    }();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].size, 16u);
    EXPECT_GT(results[0].modDate, 0);
    EXPECT_FALSE(results[0].isDirectory);
}

TEST_F(ContentIndexSearchTest, TheEngineMarksWordHitsAndAppliesTheNameRule) {
    auto index = builtIndex();
    // Off by default: nothing at all.
    EXPECT_TRUE(engineResults("report : content total").empty());
    defaults().set("diskCatalogCaching", true);

    auto found = engineResults("report : content total");
    // Name hits of "report", and the word hit of "total" whose name holds "report"
    // (the word hit and the name hit of one file arrive apart: the manager keeps one).
    EXPECT_EQ(keysOf(found), (Paths{"report.txt", "report draft.txt", "notes/report folder"}));
    std::size_t wordHits = 0;
    for (const auto& text : {"report : content total", ": content total"}) {
        CollectingSearchDataSourceDelegate collector(false, [] { return false; });
        ContentIndexSearch().search(queryHere(text), collector);
        for (const auto& result : collector.takeResults()) {
            if (!result.matchedByIndexedWords) continue;
            ++wordHits;
            EXPECT_TRUE(result.tryCollectSummaryLines);
            EXPECT_GT(result.contentSearchResultsRank, 0);
        }
    }
    // Two files hold "total": with the name word, their name hits are marked as
    // well (the index holds their words), then come their word hits.
    EXPECT_EQ(wordHits, 6u);

    // Only a content command: no name search, every word hit whose path passes.
    EXPECT_EQ(keysOf(engineResults(": content total")), (Paths{"report.txt", "report draft.txt"}));
    // A name word no hit's path holds drops them, unless an or joins the parts.
    EXPECT_EQ(keysOf(engineResults("summary : content total")), Paths{"notes/summary.txt"});
    const auto joined = engineResults("summary OR : content total");
    EXPECT_TRUE(joined.contains("report.txt"));

    // An index that keeps no words serves names only.
    index->changeMode(ContentIndexMode::off);
    for (const auto& [path, result] : engineResults("report : content total")) EXPECT_FALSE(result.matchedByIndexedWords) << path;
}

TEST_F(ContentIndexSearchTest, AnUnreadableIndexLeavesTheOthersToBeSearched) {
    auto index = builtIndex();
    defaults().set("diskCatalogCaching", true);
    // An index of the same folder whose file is not an index file comes first.
    const auto broken = support / "Broken.qvcache";
    {
        std::ofstream garbage(broken);
        garbage << "not an LMDB file";
    }
    auto unreadable = std::make_shared<ContentIndex>(broken, targetURL(), "Broken");
    auto& manager = ContentIndexManager::shared();
    manager.remove(index);
    manager.add(unreadable);
    auto fresh = makeIndex(ContentIndexMode::textDocuments, "Again.qvcache");
    build(fresh);
    manager.add(fresh);
    const auto found = engineResults("report : content total");
    EXPECT_TRUE(found.contains("report.txt"));
}

TEST_F(ContentIndexSearchTest, StoredFoldersListTheirChildren) {
    auto index = builtIndex(ContentIndexMode::off);
    Paths children;
    for (const auto& url : index->loadChildren(platform::URL::fileURL((tree.path() / "notes").string(), true))) {
        children.insert(fs::path(url.path()).lexically_relative(tree.path()).string());
    }
    EXPECT_EQ(children, (Paths{"notes/summary.txt", "notes/report folder"}));
    EXPECT_TRUE(index->loadChildren(platform::URL::fileURL((tree.path() / "absent").string(), true)).empty());
    EXPECT_EQ(index->openCount(), 0);
}

TEST_F(ContentIndexSearchTest, RefreshesFollowThePeriod) {
    using Tag = Preferences::CachingUpdatesTag;
    auto index = builtIndex(ContentIndexMode::off);
    const double day = 86400;
    struct Case {
        Tag period;
        double daysAgo;
        bool due;
    };
    const std::vector<Case> cases = {
        {Tag::week, 8, true},   {Tag::week, 6, false},  {Tag::day, 1.3, true}, {Tag::day, 0, false},
        {Tag::never, 400, false}, {Tag::month, 32, true}, {Tag::twoDays, 1, false},
    };
    auto dueAfter = [&](Tag period, double daysAgo) {
        ContentIndex::indexBuildQueue().addOperation([] {})->waitUntilFinished();
        pumpMainQueue();
        index->setUpdatesEvery(period);
        auto info = index->documentInfo();
        info.lastUpdated = platform::Date::now().addingTimeInterval(-daysAgo * day);
        index->setDocumentInfo(info);
        return index->scheduleRefreshIfNeeded();
    };
    EXPECT_FALSE(dueAfter(Tag::week, 30));  // "diskCatalogCaching" off
    defaults().set("diskCatalogCaching", true);
    for (const auto& c : cases) EXPECT_EQ(dueAfter(c.period, c.daysAgo), c.due) << static_cast<int>(c.period) << " " << c.daysAgo;
    // Once per run for appRestart; never while a build waits.
    EXPECT_TRUE(dueAfter(Tag::appRestart, 0));
    EXPECT_FALSE(dueAfter(Tag::appRestart, 0));
    ContentIndex::indexBuildQueue().addOperation([] {})->waitUntilFinished();
    ContentIndexTesting::setState(*index, ContentIndexLMDBState::waitingToBuild);
    index->setUpdatesEvery(Tag::week);
    EXPECT_FALSE(index->scheduleRefreshIfNeeded());
    ContentIndexTesting::setState(*index, ContentIndexLMDBState::none);
    ContentIndex::indexBuildQueue().addOperation([] {})->waitUntilFinished();
}

TEST_F(ContentIndexSearchTest, AddingAFolderAsksWhereAndStartsItsBuild) {
    auto& manager = ContentIndexManager::shared();
    const auto folder = platform::URL::fileURL(tree.path().string(), true);
    // "Choose Location..." and then a cancelled save panel: nothing is made.
    prompts->alertAnswer = 1;
    ContentIndexManager::userDropped({folder});
    EXPECT_TRUE(manager.indexes().empty());
    ASSERT_EQ(prompts->alerts.size(), 1u);
    EXPECT_EQ(prompts->alerts[0].messageText, "Where would you like to save the cache?");
    // "Home Folder": a new index without a remote copy, built at once; a text
    // file and a missing item are passed over.
    prompts->alertAnswer = 0;
    ContentIndexManager::userDropped({platform::URL::fileURL((tree.path() / "report.txt").string(), false),
                                      platform::URL::fileURL((tree.path() / "gone").string(), true), folder});
    ASSERT_EQ(manager.indexes().size(), 1u);
    const auto made = manager.indexes().front();
    EXPECT_FALSE(made->remoteDBFile());
    ContentIndex::indexBuildQueue().addOperation([] {})->waitUntilFinished();
    pumpMainQueue();
    EXPECT_GT(made->documentInfo().numberOfFSItems.value_or(0), 0);
}

TEST_F(ContentIndexSearchTest, AChosenLocationIsToldOnceToBeReadableByOthers) {
    quorvel::testing::TemporaryDirectory sharedPlace;
    prompts->alertAnswer = 1;  // "Choose Location..."
    const auto local = platform::URL::fileURL((support / "Docs.qvcache").string(), false);
    for (const char* name : {"first.qvcache", "second.qvcache"}) {
        prompts->saveAnswer = platform::URL::fileURL((sharedPlace.path() / name).string(), false);
        EXPECT_EQ(ContentIndexManager::pickDBLocation(local), prompts->saveAnswer) << name;
    }
    ASSERT_EQ(prompts->saveChoices.size(), 2u);
    EXPECT_EQ(prompts->saveChoices[0].suggestedName, "Docs");
    ASSERT_EQ(prompts->alerts.size(), 1u) << "the notice comes once";
    EXPECT_EQ(prompts->alerts[0].messageText, "Others may be able to read this cache.");
    // A cancelled panel tells nothing.
    prompts->saveAnswer.reset();
    EXPECT_FALSE(ContentIndexManager::pickDBLocation(local));
    EXPECT_EQ(prompts->alerts.size(), 1u);
}

TEST_F(ContentIndexSearchTest, AnAdoptedIndexFileIsCheckedAndCopied) {
    auto index = makeIndex(ContentIndexMode::off, "Team Index.qvcache");
    build(index);
    quorvel::testing::TemporaryDirectory shared;
    const auto sharedFile = shared.path() / "Team Index.qvcache";
    fs::copy_file(index->localDBFile(), sharedFile);
    fs::remove(index->localDBFile());
    auto& manager = ContentIndexManager::shared();
    const auto adopted = manager.openExistingIndexFile(platform::URL::fileURL(sharedFile.string(), false));
    EXPECT_EQ(adopted->localDBFile(), support / "Team Index.qvcache");
    EXPECT_EQ(adopted->updatesEvery(), Preferences::CachingUpdatesTag::never);
    EXPECT_EQ(adopted->displayName(), "Team Index");
    EXPECT_FALSE(adopted->targetURL());
    // A file that is no index file is refused and leaves nothing behind.
    const auto bogus = shared.write("Bogus.qvcache", "not an index");
    EXPECT_ANY_THROW(manager.openExistingIndexFile(platform::URL::fileURL(bogus.string(), false)));
    EXPECT_FALSE(fs::exists(support / "Bogus.qvcache"));
    (void)shownErrors();
}

}  // namespace
}  // namespace corvix
