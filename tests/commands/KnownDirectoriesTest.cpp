// The remembered-folders command: keys to folders, its texts, and the walk it
// supplies, alone and inside a real search.

#include "Corvix/Language/LanguageParse.h"
#include "Corvix/Language/QueryContainer.h"
#include "Corvix/commands/KnownDirectoriesCommand.h"
#include "Corvix/commands/KnownDirectoriesSearch.h"
#include "Corvix/search/SearchManager.h"
#include "platform/foundation/MainRunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/commands/CommandsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <set>

namespace corvix {
namespace {

using Strings = std::vector<std::string>;

// Follows a remembered folder from its key in the user defaults to the results of a search. The
// stored dictionary maps keys to paths, the parser turns a key into a KnownDirectoriesCommand, and
// KnownDirectoriesSearch lists that folder and hands its items in batches to a delegate.
// RecordingHandler is the delegate when the walk runs alone; the last test runs a whole
// SearchManager instead. Keys are looked up when a query is parsed, so the folders must be set
// before the query is built. Each call here replaces the whole dictionary.
void setFavorites(const std::map<std::string, std::string>& folders) {
    platform::PropertyValue::Dictionary dictionary;
    for (const auto& [key, path] : folders) dictionary.emplace(key, path);
    platform::UserDefaults::standard().set("RememberedFolders", dictionary);
}

// Every batch a source hands over, in order.
class RecordingHandler final : public SearchDataSourceDelegate {
public:
    // A negative limit never stops the walk, 0 stops it before the first batch, and 2 stops it
    // once two batches are in.
    bool shouldStop() const override { return stopAfterBatches >= 0 && static_cast<int>(batches.size()) >= stopAfterBatches; }
    // Answers yes, and the walk still leaves out names that begin with a period: the omission is
    // the walk's own rule and does not depend on this answer.
    bool showHiddenItems() const override { return true; }
    // Checks the flags of each result as it arrives and keeps only the paths. A batch is a set, so
    // neither the order within it nor a path given twice shows up in the tests.
    void supplySearchResults(std::vector<SearchResult> results, const SearchDataSource& source) override {
        EXPECT_EQ(source.type(), SearchResultSupplier::KnownDirectoriesSearch);
        std::set<std::string> names;
        for (const auto& result : results) {
            EXPECT_TRUE(result.ignoreSearchLocation);
            EXPECT_TRUE(result.strikeThroughDisplayNameIfMissing);
            EXPECT_FALSE(result.checkToSeeIfItExists);
            // Each item names the file system as its supplier, although the source that hands it
            // over has the type KnownDirectoriesSearch.
            EXPECT_EQ(result.searchResultSuppliedBy, SearchResultSupplier::fileSystem);
            // The URL must carry its directory mark exactly when the item is a folder.
            EXPECT_EQ(result.url.hasDirectoryPath(), result.isDirectory) << result.path();
            names.insert(result.path());
        }
        batches.push_back(std::move(names));
    }
    void supplyIncreaseNumberOfFilesContentSearched(int) override {}
    void supplySearchedDirectoriesProgress(int) override { ADD_FAILURE() << "the walk reports no progress"; }
    void supplyFileNotRead(const std::string&) override { ADD_FAILURE() << "the walk reads no file"; }
    void searchingInsideFile(const std::string&, bool, float) override {}
    void searchInvalidQuery() override {}

    // Merges the batches, which loses both their order and which folder an item came from; tests
    // that care about these read batches directly.
    std::set<std::string> all() const {
        std::set<std::string> paths;
        for (const auto& batch : batches) paths.insert(batch.begin(), batch.end());
        return paths;
    }

    int stopAfterBatches = -1;
    std::vector<std::set<std::string>> batches;
};

class KnownDirectoriesTest : public ::testing::Test {
protected:
    // The tree holds what the walk must leave out (a hidden file, a hidden folder, a link that
    // leads outside "work") beside what it must list, including an empty folder. The path stored
    // for "Docs" ends in a slash, and the command is expected to return it just so.
    void SetUp() override {
        folder.write("work/top.txt", "x");
        folder.write("work/report.txt", "x");
        folder.write("work/.hidden.txt", "x");
        folder.write("work/sub/report 2.txt", "x");
        folder.write("work/sub/deeper/notes.md", "x");
        folder.write("work/.git/config", "x");
        folder.makeFolder("work/empty");
        folder.write("elsewhere/secret.txt", "x");
        std::filesystem::create_directory_symlink(folder.path() / "elsewhere", folder.path() / "work/link");
        setFavorites({{"work", at("work")}, {"Docs", at("work/sub/")}});
    }
    // The standard defaults are shared by the whole process, so the keys must not stay behind for
    // other tests.
    void TearDown() override { platform::UserDefaults::standard().removeObject("RememberedFolders"); }

    std::string at(const std::string& relative) const { return (folder.path() / relative).string(); }

    // The batches are read as soon as search() returns, so the walk has to be finished by then.
    // The handler is returned by value and keeps its batches after the walk.
    RecordingHandler walk(const QueryContainer& query, int stopAfterBatches = -1) {
        RecordingHandler handler;
        handler.stopAfterBatches = stopAfterBatches;
        KnownDirectoriesSearch().search(query, handler);
        return handler;
    }

    quorvel::testing::TemporaryDirectory folder;
};

TEST_F(KnownDirectoriesTest, KeysNameFoldersWithoutRegardToCase) {
    const auto work = testing::onlyCommand<KnownDirectoriesCommand>("work");
    ASSERT_TRUE(work);
    EXPECT_EQ(work->directory(), at("work"));
    EXPECT_FALSE(work->shallow());
    EXPECT_EQ(work->key(), "work");
    EXPECT_EQ(work->commandToString(), "remembered work");

    // Whatever case is typed, the canonical text takes the stored spelling: "DOCS" reads back as
    // "remembered Docs".
    for (const char* phrase : {"docs", "DOCS", "remembered docs", "in Docs"}) {
        const auto docs = testing::onlyCommand<KnownDirectoriesCommand>(phrase);
        ASSERT_TRUE(docs) << phrase;
        EXPECT_EQ(docs->directory(), at("work/sub/")) << phrase;
        EXPECT_EQ(docs->commandToString(), "remembered Docs") << phrase;
    }
    // The word "shallow" may stand before or after the key, and "only in" means the same.
    for (const char* phrase : {"shallow work", "work shallow", "only in work", "remembered shallow WORK"}) {
        const auto shallow = testing::onlyCommand<KnownDirectoriesCommand>(phrase);
        ASSERT_TRUE(shallow) << phrase;
        EXPECT_TRUE(shallow->shallow()) << phrase;
        EXPECT_EQ(shallow->commandToString(), "remembered shallow work") << phrase;
    }
    // The beginning of a key is not enough; only the whole key names its folder.
    EXPECT_TRUE(testing::commandsFor("wor").empty());
    // The canonical texts read back as equal commands.
    for (const KnownDirectoriesCommand& command :
         {KnownDirectoriesCommand(at("work"), false, "work"), KnownDirectoriesCommand(at("work/sub/"), true, "Docs")}) {
        // The text holds only the key, so the path has to come back through the stored dictionary
        // for the two commands to be equal.
        const auto reread = testing::commandsFor(command.commandToString());
        ASSERT_EQ(reread.size(), 1u) << command.commandToString();
        // A bare pointer into an element that reread owns, valid only as long as that vector is.
        const auto* same = dynamic_cast<const KnownDirectoriesCommand*>(reread.front().get());
        ASSERT_TRUE(same);
        EXPECT_TRUE(*same == command) << command.commandToString();
    }
    // A key with a blank is written in quotes.
    setFavorites({{"my work", at("work")}});
    const auto quoted = testing::onlyCommand<KnownDirectoriesCommand>("remembered \"my work\"");
    ASSERT_TRUE(quoted);
    EXPECT_EQ(quoted->commandToString(), "remembered \"my work\"");
    // Read afresh: a removed key names nothing.
    platform::UserDefaults::standard().removeObject("RememberedFolders");
    EXPECT_TRUE(testing::commandsFor("work").empty());
}

TEST_F(KnownDirectoriesTest, FactoryEditsCopiesAndCompletion) {
    const KnownDirectoriesFactory factory;
    // The factory wants a string argument and a phrase name it knows. No argument, a number, or
    // the name "inside" each give null.
    EXPECT_FALSE(factory.create("remembered", {}, {}));
    EXPECT_FALSE(factory.create("remembered", {std::int64_t{1}}, {}));
    EXPECT_FALSE(factory.create("inside", {std::string("/x")}, {}));
    // Built from a path, the command has a folder but no key, and its canonical text stays empty.
    const auto byPath = std::dynamic_pointer_cast<KnownDirectoriesCommand>(factory.create("rememberedShallow", {std::string("/x")}, {}));
    ASSERT_TRUE(byPath);
    EXPECT_TRUE(byPath->shallow());
    EXPECT_EQ(byPath->directory(), "/x");
    EXPECT_EQ(byPath->commandToString(), "") << "no phrase names a folder by its path";

    KnownDirectoriesCommand command(at("work"), false, "work");
    EXPECT_TRUE(command.commandStopsWordBasedSearches());
    // The command brings items of its own through its data source, so it is more than a filter
    // over what others find.
    EXPECT_FALSE(command.commandIsOnlyAFilter());
    EXPECT_FALSE(command.commandSupportsBooleanCombination());
    EXPECT_TRUE(command.isReplaceableWith(KnownDirectoriesCommand("/y", true)));
    QuerySearchArguments arguments;
    command.commandImpQuerySearchArguments(arguments);
    // Remembered folders may lie outside the search location, so results are not to be held
    // against its path.
    EXPECT_FALSE(arguments.checkPathForResults);
    ASSERT_EQ(command.suppliedDataSources().size(), 1u);
    // A command hands out one data source object however often it is asked, while a copy, though
    // equal, has a source of its own.
    EXPECT_EQ(command.suppliedDataSources().front(), command.suppliedDataSources().front()) << "the same object";
    const auto copy = std::dynamic_pointer_cast<KnownDirectoriesCommand>(command.copy());
    ASSERT_TRUE(copy);
    EXPECT_TRUE(*copy == command);
    EXPECT_NE(copy->suppliedDataSources().front(), command.suppliedDataSources().front());

    // Editing the folder takes the key of that folder, if any.
    command.setDirectory(at("work/sub/"));
    EXPECT_EQ(command.commandToString(), "remembered Docs");
    command.setDirectory("/nowhere");
    EXPECT_EQ(command.commandToString(), "");
    // A command may be left without a folder, and copying it must keep that state.
    command.setDirectory(std::nullopt);
    const auto copyWithoutFolder = std::dynamic_pointer_cast<KnownDirectoriesCommand>(command.copy());
    ASSERT_TRUE(copyWithoutFolder);
    EXPECT_FALSE(copyWithoutFolder->directory());

    // Completes the beginning of "shallow" or of a stored key, whatever the case typed, and
    // answers with the whole word in its stored spelling: "do" gives "Docs", "W" gives "work". No
    // match and no words both give nothing.
    const auto complete = [](const char* typed) { return KnownDirectoriesFactory::autoCompletor(SentenceWords(typed)); };
    EXPECT_EQ(complete("sha"), "shallow");
    EXPECT_EQ(complete("do"), "Docs");
    EXPECT_EQ(complete("W"), "work");
    EXPECT_FALSE(complete("x"));
    EXPECT_FALSE(KnownDirectoriesFactory::autoCompletor({}));
}

TEST_F(KnownDirectoriesTest, TheWalkListsTheFolderAndDescendsOnlyWhenAskedTo) {
    // Only the command: the folder's own items, one batch; no names with ".", no link followed.
    const auto look = walk(QueryContainer(": work"));
    ASSERT_EQ(look.batches.size(), 1u);
    // The two files and two folders directly in "work"; the folder itself is not listed. Left out
    // are .hidden.txt, .git and link.
    EXPECT_EQ(look.all(), (std::set<std::string>{at("work/top.txt"), at("work/report.txt"), at("work/sub"), at("work/empty")}));

    // A word, or a second command, searches the tree, breadth-first, one batch per folder.
    for (const char* text : {"report : work", ": work max depth 30"}) {
        const auto tree = walk(QueryContainer(text));
        ASSERT_EQ(tree.batches.size(), 4u) << text;  // work, sub, empty, deeper
        EXPECT_EQ(tree.batches[0], look.batches[0]) << text;
        // sub and empty in the file system's order, then deeper.
        EXPECT_TRUE(tree.batches[1].empty() != tree.batches[2].empty()) << "an empty folder gives an empty batch";
        // Breadth-first order puts "deeper" last, because it is found only while "sub" is being
        // read.
        EXPECT_EQ(tree.batches[3], (std::set<std::string>{at("work/sub/deeper/notes.md")})) << text;
        EXPECT_FALSE(tree.all().count(at("work/.git/config"))) << text;
        EXPECT_FALSE(tree.all().count(at("work/link/secret.txt"))) << text;
    }
    // "shallow" keeps the walk to one folder even though the query has a word to search for.
    EXPECT_EQ(walk(QueryContainer("report : shallow work")).batches.size(), 1u);

    // Stopping is checked before each folder.
    EXPECT_EQ(walk(QueryContainer("report : work"), 2).batches.size(), 2u);
    EXPECT_TRUE(walk(QueryContainer("report : work"), 0).batches.empty());

    // The remembered folder may itself be reached through a link.
    setFavorites({{"linked", at("work/link")}});
    // Links are skipped below the starting folder but not at the start itself. The result keeps
    // the path as it was reached, through work/link and not through elsewhere.
    EXPECT_EQ(walk(QueryContainer(": linked")).all(), (std::set<std::string>{at("work/link/secret.txt")}));

    // A folder that cannot be read gives one empty batch.
    setFavorites({{"gone", at("gone")}});
    const auto gone = walk(QueryContainer(": gone"));
    // The failed folder still counts as one that was handled, so the batch is there but empty.
    ASSERT_EQ(gone.batches.size(), 1u);
    EXPECT_TRUE(gone.batches[0].empty());
}

TEST_F(KnownDirectoriesTest, NothingOutsideTheAllowedRoots) {
    QueryContainer::Settings peer;
    peer.allowedRoots = Strings{at("elsewhere")};
    const QueryContainer refused(": work", std::nullopt, false, peer);
    // The command is still recognised in the query; the limit takes effect in the data source,
    // which then has no location to offer and lists nothing.
    ASSERT_TRUE(refused.findCommand<KnownDirectoriesCommand>());
    EXPECT_TRUE(KnownDirectoriesSearch().dataSourceLocations(refused).empty());
    EXPECT_TRUE(walk(refused).batches.empty());

    // An allowed root covers what lies beneath it, so allowing the parent folder admits "work".
    peer.allowedRoots = Strings{folder.path().string()};
    const QueryContainer allowed(": work", std::nullopt, false, peer);
    const auto locations = KnownDirectoriesSearch().dataSourceLocations(allowed);
    ASSERT_EQ(locations.size(), 1u);
    EXPECT_EQ(locations.front().path(), at("work"));
    EXPECT_EQ(walk(allowed).batches.size(), 1u);
    // Without the colon "work" is an ordinary search word here, although it is also a stored key.
    EXPECT_TRUE(KnownDirectoriesSearch().dataSourceLocations(QueryContainer("work")).empty()) << "no command";
}

using Owner = testing::PathsOwner;

TEST_F(KnownDirectoriesTest, ASearchFiltersWhatTheWalkListsByTheQuerysWords) {
    // The search location is elsewhere: listed items need not lie in it.
    const SearchLocation location(std::vector<platform::URL>{platform::URL::fileURL(at("elsewhere"), true)});
    const auto owner = std::make_shared<Owner>();
    auto manager = SearchManager::make(QueryContainer("report : work", location), false, owner, SearchManager::Engines{});
    // Watches for the end of the manager without keeping it alive.
    std::weak_ptr<SearchManager> weak = manager;
    manager->search();
    // Drops the test's own reference while the search may still be running, so the manager has to
    // stay alive by other means until it is done.
    manager.reset();
    // Waits for both signs: the owner has been told of the end, and the manager is gone.
    ASSERT_TRUE(quorvel::testing::runMainUntil([&] { return owner->finished && weak.expired(); }));
    // Lets work still queued for the main loop run before the owner's paths are read.
    platform::MainRunLoop::shared().runPending();
    // The walk lists the other items too, such as top.txt and notes.md, but their names lack
    // "report". The match in "sub" shows that the word made the walk go below the first level.
    EXPECT_EQ(owner->paths, (std::set<std::string>{at("work/report.txt"), at("work/sub/report 2.txt")}));
}

}  // namespace
}  // namespace corvix
