// A search over a folder with a content index takes the index's records for
// the folders that did not change since the last build instead of listing
// them, and answers exactly as the same search without the index: files added,
// changed and removed since, new folders, folders the records do not hold
// whole, hidden and ignored folders included.

#include "Corvix/Language/QueryContainer.h"
#include "Corvix/commands/IndexedContentVerdicts.h"
#include "Corvix/contentindex/ContentIndexSearch.h"
#include "Corvix/search/FileSystemSearch.h"
#include "Corvix/search/IgnoreItems.h"
#include "Corvix/search/SearchLocation.h"
#include "Corvix/search/SearchManager.h"
#include "Corvix/search/SearchResult.h"
#include "platform/foundation/MainRunLoop.h"
#include "tests/contentindex/IndexBuildSupport.h"
#include "tests/support/MountNamespace.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

namespace corvix {
namespace {

namespace fs = std::filesystem;

// One delivered item as the user sees it: path, kind, size and dates.
using Item = std::tuple<std::string, bool, std::uint64_t, std::int64_t, std::int64_t>;

struct Answer {
    std::set<Item> items;
    std::size_t deliveries = 0;  // items handed over, counted twice when delivered twice
    std::int64_t filesNotRead = 0;
    std::int64_t foldersSearched = 0;
    bool operator==(const Answer&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Answer& answer) {
    out << answer.items.size() << " items (" << answer.deliveries << " delivered), " << answer.filesNotRead
        << " not read, " << answer.foldersSearched << " folders searched:";
    for (const auto& item : answer.items) out << "\n  " << std::get<0>(item) << (std::get<1>(item) ? "/" : "");
    return out;
}

class Collected final : public SearchManagerDelegate {
public:
    void searchManagerIsBeginingSearches(const QueryContainer&) override {}
    void searchManagerFoundItems(std::vector<SearchResult> found, const QueryContainer&) override {
        for (const auto& item : found) {
            answer.items.emplace(item.path(), item.isDirectory, item.size, item.modDate, item.creationDate);
            ++answer.deliveries;
        }
    }
    void searchManagerHasFinishedAllSearches(const QueryContainer&) override { finished = true; }
    void searchManagerProgress(const SearchManagerProgress&) override {}
    void searchingInsideFile(const std::string&, bool, float) override {}
    void searchInvalidQuery() override {}

    Answer answer;
    bool finished = false;
};

class IndexedWalkTest : public IndexBuildTest {
protected:
    void SetUp() override {
        IndexBuildTest::SetUp();
        tree.write("report top.txt", "kalolox at the top");
        tree.write("a/report a.txt", "kalolox in a");
        tree.write("a/b/report b.txt", "nothing much");
        tree.write("a/b/other.txt", "kalolox other");
        tree.write("a/b/c/report gone.txt", "kalolox gone soon");
        tree.write("a/b/c/report stays.txt", "stays");
        tree.write("d/report changed.txt", "nothing yet");
        tree.write("d/report same.txt", "kalolox same");
        tree.write("d/deeper/report deep.txt", "deep kalolox");
        // A name the index does not keep: its folder is listed.
        tree.write("e/x:report.txt", "kalolox colon");
        tree.write("e/report e.txt", "plain");
        tree.write("f/.hidden/report hidden.txt", "kalolox hidden");
        tree.write("f/report f.txt", "kalolox f");
        tree.write("skipme/report skipped.txt", "kalolox skipped");
        tree.write("g/report locked.txt", "kalolox locked");
        tree.makeFolder("report folder/inner");
        // Everything older than the build, as a folder not changed for a while is.
        ageTree(100);
    }
    void TearDown() override {
        ::chmod((tree.path() / "g").c_str(), 0755);
        platform::UserDefaults::standard().removeObject(IgnoreItems::kFoldersKey);
        IndexBuildTest::TearDown();
    }

    void ageTree(double seconds) const {
        const auto past = platform::Date::now().addingTimeInterval(-seconds);
        setModificationDate(tree.path(), past);
        for (const auto& entry : fs::recursive_directory_iterator(tree.path())) setModificationDate(entry.path(), past);
    }

    std::shared_ptr<ContentIndex> builtIndex() {
        auto index = makeIndex(ContentIndexMode::textDocuments);
        build(index);
        ContentIndexManager::shared().add(index);
        return index;
    }

    // A whole search through the manager, with the program's engines as the
    // program makes them: the index engine leaves mounted targets to the walk.
    Answer searched(const std::string& text, bool showHidden = false,
                    const std::optional<platform::URL>& location = std::nullopt) const {
        const QueryContainer query(text, SearchLocation(std::vector<platform::URL>{location.value_or(targetURL())}), false);
        auto owner = std::make_shared<Collected>();
        SearchManager::Engines engines{
            {},
            {std::make_shared<ContentIndexSearch>(IndexedContentVerdicts::indexesServeTheLocation,
                                                  [](const QueryContainer&) { return true; }),
             std::make_shared<FileSystemSearch>()}};
        auto manager = SearchManager::make(query, showHidden, owner, std::move(engines));
        manager->search();
        EXPECT_TRUE(quorvel::testing::runMainUntil([&] { return owner->finished; })) << text;
        platform::MainRunLoop::shared().runPending();
        owner->answer.filesNotRead = manager->currentProgress().numberOfFilesNotRead;
        owner->answer.foldersSearched = manager->currentProgress().numberOfDirectoriesSearched;
        std::weak_ptr<SearchManager> weak = manager;
        manager.reset();
        EXPECT_TRUE(quorvel::testing::runMainUntil([&] { return weak.expired(); })) << text;
        return owner->answer;
    }

    // The names "report" finds with the indexes in use, once "report slipped
    // in.txt" is written into `relative` with the folder's date put back: only
    // a listing sees it, as the search without the indexes does.
    std::set<std::string> namesWithAFileSlippedInto(const char* relative) const {
        const fs::path folder = tree.path() / relative;
        const auto date = modificationDate(folder);
        tree.write(std::string(relative) + "/report slipped in.txt", "kalolox");
        setModificationDate(folder, date);
        defaults().set("diskCatalogCaching", false);
        EXPECT_TRUE(namesIn(searched("report")).contains("report slipped in.txt"));
        defaults().set("diskCatalogCaching", true);
        return namesIn(searched("report"));
    }

    // The same search with the indexes in use and not.
    void expectTheSameAnswers(const std::vector<const char*>& texts, bool showHidden = false,
                              const std::optional<platform::URL>& location = std::nullopt) const {
        for (const char* text : texts) {
            defaults().set("diskCatalogCaching", false);
            const Answer walked = searched(text, showHidden, location);
            defaults().set("diskCatalogCaching", true);
            EXPECT_EQ(searched(text, showHidden, location), walked) << text;
        }
    }

    std::set<std::string> namesIn(const Answer& answer) const {
        std::set<std::string> names;
        for (const auto& item : answer.items) names.insert(fs::path(std::get<0>(item)).filename().string());
        return names;
    }

    static const std::vector<const char*>& queries() {
        static const std::vector<const char*> texts = {
            "report", "REPORT", "rep", ": content kalolox", "report : content kalolox",
            "report OR : content kalolox", ": content kalolox whole words", "inner", "deeper"};
        return texts;
    }
};

TEST_F(IndexedWalkTest, ChangesSinceTheBuildAreFoundAsWithoutTheIndex) {
    platform::UserDefaults::standard().set(IgnoreItems::kFoldersKey, platform::PropertyValue::Array{"skipme"});
    const auto index = builtIndex();
    {
        // The records vouch for the folders that were old at the build, and not
        // for the one whose listing left a name out.
        ContentIndex::Opened opened(*index);
        const auto listings = index->storedListings([](std::string_view) { return true; });
        ASSERT_TRUE(listings.contains((tree.path() / "d").string()));
        EXPECT_EQ(listings.at((tree.path() / "d").string()).entries.size(), 3U);
        EXPECT_FALSE(listings.contains((tree.path() / "e").string()));
    }
    expectTheSameAnswers({"report", ": content kalolox"});

    // Added, rewritten in place (its folder keeps its date), removed, a new folder.
    tree.write("a/report new.txt", "kalolox new");
    tree.write("d/report changed.txt", "now kalolox too, and longer");
    touch(tree.path() / "d/report changed.txt", 5);
    fs::remove(tree.path() / "a/b/c/report gone.txt");
    tree.write("d/deeper/newsub/report in new folder.txt", "kalolox in a new folder");
    ::chmod((tree.path() / "g").c_str(), 0);

    expectTheSameAnswers(queries());
    expectTheSameAnswers({"report", ": content kalolox"}, true);
    defaults().set("diskCatalogCaching", true);
    const auto found = namesIn(searched("report : content kalolox"));
    for (const char* name : {"report new.txt", "report changed.txt", "report in new folder.txt", "x:report.txt",
                             "report same.txt", "report deep.txt"}) {
        EXPECT_TRUE(found.contains(name)) << name;
    }
    for (const char* name : {"report gone.txt", "report b.txt", "report hidden.txt", "report skipped.txt"}) {
        EXPECT_FALSE(found.contains(name)) << name;
    }
}

// Current folders answer from their records and the walk covers the rest:
// each shape of current and changed folders, hidden, excluded or beyond a
// depth limit, gives the answer of the walk without the index, each item
// once, however the current folders lie among the others.
TEST_F(IndexedWalkTest, CurrentAndChangedFoldersMixedGiveTheAnswerWithoutTheIndex) {
    platform::UserDefaults::standard().set(IgnoreItems::kFoldersKey, platform::PropertyValue::Array{"skipme"});
    tree.write("f/.hidden/below/report hidden deeper.txt", "kalolox");
    tree.write(".top hidden/report in hidden top.txt", "kalolox");
    ageTree(100);
    builtIndex();
    const auto keepDate = [this](const char* relative, const std::function<void()>& change) {
        const auto date = modificationDate(tree.path() / relative);
        change();
        setModificationDate(tree.path() / relative, date);
    };
    const struct {
        const char* shape;
        std::function<void()> change;
    } shapes[] = {
        {"every folder current", [] {}},
        {"a changed folder below a current one, with a current one below it",
         [this] { tree.write("a/b/report added in b.txt", "new"); }},
        {"a current folder below a changed one at the top", [this] { tree.write("report added at the top.txt", "new"); }},
        {"a changed hidden folder below a current one", [this] { tree.write("f/.hidden/report added hidden.txt", "new"); }},
        {"an excluded folder changed", [this] { tree.write("skipme/report added skipped.txt", "new"); }},
        {"a folder renamed", [this] { fs::rename(tree.path() / "d/deeper", tree.path() / "d/report renamed"); }},
        {"a current folder replaced by a link", [this] {
             fs::rename(tree.path() / "a/b/c", tree.path() / "c moved");
             fs::create_directory_symlink(tree.path() / "c moved", tree.path() / "a/b/c");
         }},
    };
    const std::vector<const char*> texts = {"report", "rep", "inner", "deeper", "report max depth 1",
                                            "report max depth 3", "report : content kalolox"};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.shape);
        shape.change();
        for (const bool hidden : {false, true}) expectTheSameAnswers(texts, hidden);
        // Below the top of the index too.
        expectTheSameAnswers({"report", "report max depth 1"}, true, platform::URL::fileURL((tree.path() / "f").string(), true));
    }
    const auto names = namesIn(searched("report"));
    for (const char* name : {"report hidden.txt", "report skipped.txt"}) {
        EXPECT_FALSE(names.contains(name)) << name;
    }
    EXPECT_TRUE(names.contains("report renamed"));
    EXPECT_TRUE(namesIn(searched("report", true)).contains("report hidden deeper.txt"));

    // Gone from a folder whose date was put back: the records stand for the
    // listing, but what is no longer there is not found, and nothing twice.
    keepDate("report folder", [this] { fs::remove_all(tree.path() / "report folder/inner"); });
    keepDate("d", [this] { fs::remove(tree.path() / "d/report same.txt"); });
    for (const bool hidden : {false, true}) {
        const auto answer = searched("report", hidden);
        EXPECT_EQ(answer.deliveries, answer.items.size());
        EXPECT_FALSE(namesIn(answer).contains("report same.txt"));
        EXPECT_TRUE(namesIn(answer).contains("report folder"));
        EXPECT_FALSE(namesIn(searched("inner", hidden)).contains("inner"));
    }
}

TEST_F(IndexedWalkTest, AWideTreeIsWalkedWholeWithChangesDeepInside) {
    // Enough folders that the walk's workers hand folders to each other, with
    // folders changed below ones the records vouch for.
    for (int top = 0; top < 8; ++top) {
        for (int middle = 0; middle < 6; ++middle) {
            for (int bottom = 0; bottom < 4; ++bottom) {
                const auto folder = "w" + std::to_string(top) + "/m" + std::to_string(middle) + "/b" + std::to_string(bottom);
                tree.write(folder + "/report " + std::to_string(top * 100 + middle * 10 + bottom) + ".txt", "kalolox");
                tree.makeFolder(folder + "/report empty");
            }
        }
    }
    ageTree(100);
    builtIndex();
    expectTheSameAnswers({"report", "m3"});

    tree.write("w2/m4/b1/report added.txt", "new");
    tree.write("w5/m0/b3/new folder/report added too.txt", "new");
    fs::remove_all(tree.path() / "w6/m2");
    fs::remove_all(tree.path() / "w7/m1/b0/report empty");
    // The walk and the looks at the folders on disk run side by side, and
    // which comes to a folder first differs from run to run: each run gives
    // the answer of the walk without the index.
    for (int run = 0; run < 5; ++run) expectTheSameAnswers({"report", "m3", "added"});
    const auto names = namesIn(searched("report"));
    EXPECT_TRUE(names.contains("report added.txt"));
    EXPECT_TRUE(names.contains("report added too.txt"));
    EXPECT_FALSE(names.contains("report 620.txt"));
}

// Folders renamed, locked, swapped for a link or a file and removed while
// searches run (the walk and the looks at the folders on disk coming to them
// in any order) cost only the answers inside them; searches stopped at any
// point, the looks still running, end and leave nothing behind.
TEST_F(IndexedWalkTest, FoldersChangedOrAStopWhileTheLooksRunLeaveTheRestWhole) {
    for (int top = 0; top < 10; ++top) {
        for (int middle = 0; middle < 10; ++middle) {
            for (int bottom = 0; bottom < 10; ++bottom) {
                const auto folder = "w" + std::to_string(top) + "/m" + std::to_string(middle) + "/b" + std::to_string(bottom);
                tree.write(folder + "/report " + std::to_string(top * 100 + middle * 10 + bottom) + ".txt", "kalolox");
            }
        }
    }
    ageTree(100);
    builtIndex();
    defaults().set("diskCatalogCaching", true);
    // w0 is never changed: all of its files are found every time.
    const auto foundInW0 = [this](const Answer& answer) {
        const auto inside = (tree.path() / "w0").string() + "/";
        return std::count_if(answer.items.begin(), answer.items.end(),
                             [&inside](const Item& item) { return std::get<0>(item).starts_with(inside); });
    };
    EXPECT_EQ(foundInW0(searched("report")), 100);
    for (int round = 0; round < 12; ++round) {
        std::atomic<bool> done{false};
        std::jthread changing([&] {
            std::error_code ignored;
            for (int step = 0; !done.load(); ++step) {
                const auto middle = tree.path() / ("w" + std::to_string(1 + step % 9)) / ("m" + std::to_string(step / 9 % 10));
                switch (step % 5) {
                    case 0:
                        fs::rename(middle / "b1", middle / "b1 moved", ignored);
                        fs::rename(middle / "b1 moved", middle / "b1", ignored);
                        break;
                    case 1:
                        ::chmod((middle / "b2").c_str(), 0);
                        ::chmod((middle / "b2").c_str(), 0755);
                        break;
                    case 2:
                        fs::rename(middle / "b3", middle / "b3 real", ignored);
                        fs::create_directory_symlink(middle / "b3 real", middle / "b3", ignored);
                        fs::remove(middle / "b3", ignored);
                        fs::rename(middle / "b3 real", middle / "b3", ignored);
                        break;
                    case 3:
                        fs::rename(middle / "b4", middle / "b4 away", ignored);
                        std::ofstream(middle / "b4") << "a file";
                        fs::remove(middle / "b4", ignored);
                        fs::rename(middle / "b4 away", middle / "b4", ignored);
                        break;
                    default: fs::remove_all(middle / "b5", ignored); break;
                }
            }
        });
        const auto answer = searched(round % 2 == 0 ? "report" : "rep");
        done = true;
        EXPECT_EQ(foundInW0(answer), 100) << round;
    }
    for (int round = 0; round < 10; ++round) {
        const QueryContainer query("report", SearchLocation(std::vector<platform::URL>{targetURL()}), false);
        auto owner = std::make_shared<Collected>();
        auto manager = SearchManager::make(query, false, owner, SearchManager::Engines{{}, {std::make_shared<FileSystemSearch>()}});
        manager->search();
        std::this_thread::sleep_for(std::chrono::microseconds(200 * round));
        manager->stop();
        EXPECT_TRUE(quorvel::testing::runMainUntil([&] { return owner->finished; })) << round;
        std::weak_ptr<SearchManager> weak = manager;
        manager.reset();
        EXPECT_TRUE(quorvel::testing::runMainUntil([&] { return weak.expired(); })) << round;
    }
}

TEST_F(IndexedWalkTest, AWalkBelowOrAboveAnIndexedFolderTakesItsRecords) {
    // The walk finds the records of its folders from where it starts: below the
    // index's top, or at a top it reaches on its way.
    const auto folder = [&](const char* relative) { return platform::URL::fileURL((tree.path() / relative).string(), true); };
    const auto index = builtIndex();
    auto inner = ContentIndex::newIndex(folder("d"), support / "Inner.qvcache", std::nullopt);
    inner->changeMode(ContentIndexMode::textDocuments);
    build(inner);
    tree.write("a/b/c/report added.txt", "kalolox");
    tree.write("d/deeper/report added too.txt", "kalolox");
    {
        ContentIndex::Opened opened(*index);
        const auto listings = index->storedListings([](std::string_view) { return true; });
        EXPECT_TRUE(listings.contains((tree.path() / "a/b").string()));
        EXPECT_FALSE(listings.contains((tree.path() / "a/b/report b.txt").string()));
        EXPECT_EQ(listings.positionOf(tree.path().string()), listings.topPosition());
        EXPECT_EQ(listings.positionOf((tree.path() / "nowhere").string()), ContentIndex::StoredListings::kNoFolder);
    }
    for (const char* start : {"a", "a/b", "a/b/c", "d/deeper"}) {
        expectTheSameAnswers({"report", ": content kalolox"}, false, folder(start));
        EXPECT_TRUE(namesIn(searched("report", false, folder(start))).contains(start[0] == 'a' ? "report added.txt" : "report added too.txt"))
            << start;
    }
    // With only the index of d, whose top the walk of the tree reaches.
    ContentIndexManager::shared().remove(index);
    ContentIndexManager::shared().add(inner);
    expectTheSameAnswers({"report", ": content kalolox"});
    EXPECT_TRUE(namesIn(searched("report")).contains("report added too.txt"));
}

TEST_F(IndexedWalkTest, AFolderAddedSinceOneIndexIsTakenFromTheIndexAtItsTop) {
    // The tree's index was built before n was made, the index of n after: the
    // walk of the tree comes from the tree's records to n, which they lack,
    // and takes n's own.
    builtIndex();
    tree.write("n/deeper/report n.txt", "kalolox");
    ageTree(50);
    auto inner = ContentIndex::newIndex(platform::URL::fileURL((tree.path() / "n").string(), true),
                                        support / "Inner.qvcache", std::nullopt);
    inner->changeMode(ContentIndexMode::textDocuments);
    build(inner);
    ContentIndexManager::shared().add(inner);
    const auto names = namesWithAFileSlippedInto("n/deeper");
    EXPECT_FALSE(names.contains("report slipped in.txt"));
    EXPECT_TRUE(names.contains("report n.txt"));
    EXPECT_TRUE(names.contains("report deep.txt"));
}

TEST_F(IndexedWalkTest, AFolderWhoseDateIsTheRecordedOneIsTakenFromTheRecords) {
    const auto index = builtIndex();
    const auto names = namesWithAFileSlippedInto("d/deeper");
    EXPECT_FALSE(names.contains("report slipped in.txt"));
    EXPECT_TRUE(names.contains("report deep.txt"));

    // A folder dated after the build began is not vouched for, whatever its date.
    setModificationDate(tree.path() / "a", platform::Date::now().addingTimeInterval(100));
    build(index);
    ContentIndex::Opened opened(*index);
    const auto listings = index->storedListings([](std::string_view) { return true; });
    EXPECT_FALSE(listings.contains((tree.path() / "a").string()));
    EXPECT_TRUE(listings.contains((tree.path() / "a/b").string()));

    // A record of a great id (a damaged file) is looked up by hashing rather
    // than in a table as long as the ids.
    index->write(ContentIndex::FSItem{ContentIndex::FSItem::kIDLimit - 1, 0, ContentIndex::FSItem::types::directory,
                                      "far", 0, 1, 1, 0});
    const auto withFar = index->storedListings([](std::string_view) { return true; });
    EXPECT_TRUE(withFar.contains((tree.path() / "a/b").string()));
    EXPECT_TRUE(withFar.contains((tree.path() / "far").string()));
    EXPECT_EQ(withFar.size(), listings.size() + 1);

    // A build that began and did not end (here or in another program) leaves
    // records of both states: none is vouched for until one completes.
    auto info = index->documentInfo();
    info.lastUpdateStarted.reset();
    index->setDocumentInfo(info);
    index->saveDocumentInfo();
    EXPECT_TRUE(index->storedListings([](std::string_view) { return true; }).empty());
    defaults().set("diskCatalogCaching", true);
    EXPECT_TRUE(namesIn(searched("report")).contains("report slipped in.txt"));
}

TEST_F(IndexedWalkTest, FoldersAreLookedAtOnDiskWhileTheListingsArePutTogether) {
    const auto index = builtIndex();
    // Changed since the build in every way a folder's records stop standing for it.
    tree.write("d/report new.txt", "added");
    tree.write("d/deeper/slipped.txt", "a name no entry of its folder's records passes");
    setModificationDate(tree.path() / "d", platform::Date::now().addingTimeInterval(-50));
    setModificationDate(tree.path() / "d/deeper", platform::Date::now().addingTimeInterval(-50));
    ASSERT_EQ(::chmod((tree.path() / "g").c_str(), 0), 0);
    // The walk goes by what was seen: the changed folders are listed, as
    // without the index.
    expectTheSameAnswers({"report", "slipped", "rep : content kalolox"}, true);
    defaults().set("diskCatalogCaching", true);
    EXPECT_TRUE(namesIn(searched("slipped", true)).contains("slipped.txt"));
    // A folder swapped for a link to it (its folder's date put back by hand).
    const auto bDate = modificationDate(tree.path() / "a/b");
    fs::rename(tree.path() / "a/b/c", tree.path() / "a/b/c moved");
    fs::create_directory_symlink(tree.path() / "a/b/c moved", tree.path() / "a/b/c");
    setModificationDate(tree.path() / "a/b", bDate);

    std::mutex asking;
    std::set<std::string> asked;
    ContentIndex::Opened opened(*index);
    const auto listings = index->storedListings([](std::string_view) { return true; }, [&](std::string_view path) {
        std::lock_guard hold(asking);
        asked.emplace(path);
        return !path.ends_with("/f");
    });
    // The looks go on after the listings are returned; here they are waited for.
    listings.awaitLooks();
    struct stat status {};
    ASSERT_EQ(::stat((tree.path() / "a/b").c_str(), &status), 0);
    FileSystemID treeFileSystem;
    treeFileSystem.val[0] = static_cast<std::int32_t>(major(status.st_dev));
    treeFileSystem.val[1] = static_cast<std::int32_t>(minor(status.st_dev));

    using Freshness = DirectoryIterator::Freshness;
    const std::vector<std::pair<const char*, Freshness>> cases = {
        {"a", Freshness::current},        {"a/b", Freshness::current}, {"a/b/c", Freshness::stale},
        {"d/deeper", Freshness::stale},   {"d", Freshness::stale},     {"g", Freshness::stale},
        {"f", Freshness::unchecked},      {"f/.hidden", Freshness::current},
    };
    for (const auto& [relative, expected] : cases) {
        const std::string path = (tree.path() / relative).string();
        const auto position = listings.positionOf(path);
        ASSERT_NE(position, ContentIndex::StoredListings::kNoFolder) << relative;
        const auto& known = listings.at(position);
        EXPECT_NE(known.modificationSeconds, 0) << relative;
        FileSystemID seenFileSystem;
        EXPECT_EQ(static_cast<int>(known.seen(seenFileSystem)), static_cast<int>(expected)) << relative;
        EXPECT_TRUE(asked.contains(path)) << relative;
        if (expected == Freshness::current) {
            EXPECT_EQ(seenFileSystem, treeFileSystem) << relative;
        }
    }
    // The top is always listed, and is not looked at; a folder never indexed is not either.
    EXPECT_FALSE(asked.contains(tree.path().string()));
    EXPECT_FALSE(asked.contains((tree.path() / "a/b/c moved").string()));
    // Without a look, nothing is looked at: the walk looks as it goes.
    const auto unlooked = index->storedListings([](std::string_view) { return true; });
    FileSystemID unlookedFileSystem;
    EXPECT_EQ(static_cast<int>(unlooked.at(unlooked.positionOf((tree.path() / "a/b").string())).seen(unlookedFileSystem)),
              static_cast<int>(Freshness::unchecked));
}

TEST_F(IndexedWalkTest, AFolderWithADamagedRecordIsListed) {
    // A record whose name no listing shows (damage) stands for an entry its
    // folder has: a file, or a folder with all below it.
    const auto index = builtIndex();
    {
        ContentIndex::Opened opened(*index);
        for (const char* damaged : {"d/report same.txt", "d/deeper"}) {
            auto record = index->findItem(platform::URL::fileURL((tree.path() / damaged).string(), false));
            ASSERT_TRUE(record) << damaged;
            record->name = "re/port";
            index->write(*record);
        }
        EXPECT_FALSE(index->storedListings([](std::string_view) { return true; }).contains((tree.path() / "d").string()));
    }
    expectTheSameAnswers({"report", ": content kalolox"});

    // Two records of one folder's name in a folder: neither stands for the
    // folder on disk, which is listed.
    {
        ContentIndex::Opened opened(*index);
        auto folder = index->findItem(platform::URL::fileURL((tree.path() / "a/b").string(), true));
        ASSERT_TRUE(folder);
        auto twin = *folder;
        twin.fsid += 100000;
        index->write(twin);
        const auto listings = index->storedListings([](std::string_view) { return true; });
        EXPECT_FALSE(listings.contains((tree.path() / "a").string()));
        EXPECT_FALSE(listings.contains((tree.path() / "a/b").string()));
        EXPECT_EQ(listings.positionOf((tree.path() / "a/b/c").string()), ContentIndex::StoredListings::kNoFolder);
        EXPECT_TRUE(listings.contains((tree.path() / "f").string()));
    }
    // The same at the top, whose listing is read whatever its records say:
    // the folder is walked once, and taken from neither record.
    {
        ContentIndex::Opened opened(*index);
        auto folder = index->findItem(platform::URL::fileURL((tree.path() / "f").string(), true));
        ASSERT_TRUE(folder);
        auto twin = *folder;
        twin.fsid += 200000;
        index->write(twin);
    }
    expectTheSameAnswers({"report"}, true);
    // A file slipped in with its folder's date put back: only a listing sees it.
    const auto date = modificationDate(tree.path() / "a/b/c");
    tree.write("a/b/c/report added.txt", "kalolox");
    setModificationDate(tree.path() / "a/b/c", date);
    expectTheSameAnswers({"report", ": content kalolox"});
    EXPECT_TRUE(namesIn(searched("report")).contains("report added.txt"));

    // A record that does not decode, or holds another id than its key's: whose
    // entry it was is not known.
    const auto other = [&] {
        ContentIndex::Opened opened(*index);
        return index->findItem(platform::URL::fileURL((tree.path() / "a/report a.txt").string(), false));
    }();
    ASSERT_TRUE(other);
    auto moved = *other;
    moved.fsid += 100000;
    for (const auto& bytes : {platform::dataFromString("damaged"), moved.asData()}) {
        {
            ContentIndex::Opened opened(*index);
            ContentIndexTesting::store(*index)->put(
                std::vector<lmdb::ValueGroupKey>{{bytes, ContentIndex::kItemGroup, std::to_string(other->fsid)}});
            EXPECT_TRUE(index->storedListings([](std::string_view) { return true; }).empty());
        }
        expectTheSameAnswers({"report"});
    }
}

// The folder holding the mount point of the mounted volume in the child of
// AnIndexOfAVolumeMountedBelowTheFolderAnswersForIt.
constexpr char kMountedVolumeParent[] = "QUORVEL_INDEXED_WALK_MOUNT";

class IndexedWalkMountChild : public IndexedWalkTest {};

TEST_F(IndexedWalkMountChild, TheIndexFindsWhatTheWalkDoesNotEnter) {
    const char* parent = std::getenv(kMountedVolumeParent);
    if (!parent) GTEST_SKIP() << "run in a mount namespace by AnIndexOfAVolumeMountedBelowTheFolderAnswersForIt";
    const fs::path volume = fs::path(parent) / "disk";
    auto index = ContentIndex::newIndex(platform::URL::fileURL(volume.string(), true), support / "Disk.qvcache", std::nullopt);
    index->changeMode(ContentIndexMode::textDocuments);
    build(index);
    ContentIndexManager::shared().add(index);
    defaults().set("diskCatalogCaching", true);
    EXPECT_TRUE(namesIn(searched("report", false, platform::URL::fileURL(parent, true))).contains("report inside.txt"));
}

TEST(IndexedWalkMount, AnIndexOfAVolumeMountedBelowTheFolderAnswersForIt) {
    quorvel::testing::TemporaryDirectory dir;
    const auto mountPoint = dir.makeFolder("disk");
    const int status = quorvel::testing::runTestsWithMount(mountPoint, "report inside.txt", kMountedVolumeParent,
                                                           dir.path().string(), "IndexedWalkMountChild.*");
    if (status == quorvel::testing::kNoMountNamespace) GTEST_SKIP() << "no mount namespace can be made here";
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace corvix
