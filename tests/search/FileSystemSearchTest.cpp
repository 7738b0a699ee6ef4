// The file-system engine over real folders: the walk of a folder location with
// its name test, skip rules and depth limit, the catalogue search of a folder,
// the choice of the catalogue's criterion, stopping, and a name search through
// the search manager with the program's engines.

#include "Corvix/search/FileSystemSearch.h"

#include "Corvix/Language/QueryContainer.h"
#include "Corvix/commands/MaxDepthCommand.h"
#include "Corvix/core/ActivityController.h"
#include "Corvix/search/SearchLocation.h"
#include "Corvix/search/SearchManager.h"
#include "platform/foundation/MainRunLoop.h"
#include "tests/support/MountNamespace.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include <fcntl.h>
#include <unistd.h>

namespace corvix {
namespace {

namespace fs = std::filesystem;
using quorvel::testing::TemporaryDirectory;

class Receiver final : public SearchDataSourceDelegate {
public:
    explicit Receiver(bool showHidden = false) : showHidden_(showHidden) {}

    bool shouldStop() const override { return stop.load(); }
    bool showHiddenItems() const override { return showHidden_; }
    void supplySearchResults(std::vector<SearchResult> results, const SearchDataSource& source) override {
        found.access([&](auto& all) {
            for (auto& result : results) {
                EXPECT_EQ(result.searchResultSuppliedBy, SearchResultSupplier::fileSystem);
                EXPECT_EQ(source.type(), SearchResultSupplier::fileSystem);
                all.emplace(result.path(), std::move(result));
            }
        });
        if (stopAfterFirstBatch) stop.store(true);
    }
    void supplyIncreaseNumberOfFilesContentSearched(int) override {}
    void supplySearchedDirectoriesProgress(int numberOfDirectories) override { directories += numberOfDirectories; }
    void supplyFileNotRead(const std::string& reason) override {
        notRead.access([&](auto& reasons) { reasons.push_back(reason); });
    }
    bool ignoresFolder(const std::string& path) const override {
        return !ignoredFolder.empty() && (path == ignoredFolder || path.starts_with(ignoredFolder + "/"));
    }
    void searchingInsideFile(const std::string&, bool, float) override {}
    void searchInvalidQuery() override {}

    std::set<std::string> paths() const {
        std::set<std::string> paths;
        found.access([&](const auto& all) {
            for (const auto& [path, result] : all) paths.insert(path);
        });
        return paths;
    }
    SearchResult at(const std::string& path) const {
        return found.access([&](const auto& all) { return all.at(path); });
    }

    std::atomic<bool> stop{false};
    bool stopAfterFirstBatch = false;
    std::atomic<int> directories{0};
    Locked<std::map<std::string, SearchResult>> found;
    Locked<std::vector<std::string>> notRead;  // the reasons, one per item
    std::string ignoredFolder;                 // what the ignore list covers; "" for nothing

private:
    bool showHidden_;
};

class FileSystemSearchTest : public ::testing::Test {
protected:
    // In the system's temporary folder, a system location: a folder the user
    // chose is walked wherever it lies.
    FileSystemSearchTest() = default;

    void SetUp() override {
        root_ = dir_.path().string();
        dir_.write("Invoices/summary.txt");  // under a folder whose name holds the word
        dir_.write("Invoices/invoice-2023.pdf", "12345");
        dir_.write("notes/Old Invoice.odt");
        dir_.write("notes/deep/deeper/invoice-deep.txt");
        dir_.write(".hidden/invoice-hidden.txt");
        dir_.write("other.txt");
        fs::create_directory_symlink(dir_.path() / "notes", dir_.path() / "invoice-link");
        fs::create_directory_symlink(dir_.path() / "notes", dir_.path() / "linked");
    }

    QueryContainer query(const std::string& text) const {
        return QueryContainer(text, SearchLocation(std::vector{platform::URL::fileURL(root_, true)}));
    }
    std::string at(const std::string& relative) const { return root_ + "/" + relative; }

    static std::set<std::string> run(const QueryContainer& query, Receiver& receiver) {
        auto engine = std::make_shared<FileSystemSearch>();
        engine->search(query, receiver);
        return receiver.paths();
    }

    TemporaryDirectory dir_;
    std::string root_;
};

TEST_F(FileSystemSearchTest, AWalkReportsTheItemsWhoseOwnNameHoldsTheWord) {
    Receiver receiver;
    const auto found = run(query("invoice"), receiver);
    // Not "Invoices/summary.txt", which only lies below a matching folder; not the
    // hidden folder's item; the link to a folder is neither reported nor followed.
    EXPECT_EQ(found, (std::set<std::string>{at("Invoices"), at("Invoices/invoice-2023.pdf"), at("notes/Old Invoice.odt"),
                                            at("notes/deep/deeper/invoice-deep.txt")}));

    const SearchResult file = receiver.at(at("Invoices/invoice-2023.pdf"));
    EXPECT_FALSE(file.isDirectory);
    EXPECT_EQ(file.size, 5u);
    EXPECT_GT(file.modDate, 0);
    EXPECT_FALSE(file.checkToSeeIfItExists);
    EXPECT_FALSE(file.ignoreSearchLocation);
    EXPECT_FALSE(file.strikeThroughDisplayNameIfMissing);
    EXPECT_EQ(file.diskKey, FSUtilities::keyForDisk(platform::URL::fileURL(root_, true)));
    const SearchResult folder = receiver.at(at("Invoices"));
    EXPECT_TRUE(folder.isDirectory);
    EXPECT_EQ(folder.size, 0u);
    // Every folder found was counted: Invoices, notes, .hidden (found, not entered), deep, deeper.
    EXPECT_EQ(receiver.directories.load(), 5);
}

TEST_F(FileSystemSearchTest, HiddenFoldersAreEnteredOnlyWhenHiddenItemsAreShown) {
    dir_.write(".hidden/invoice-folder/x.txt");
    Receiver hidden(true);
    const auto found = run(query("invoice"), hidden);
    EXPECT_TRUE(found.contains(at(".hidden/invoice-hidden.txt")));
    EXPECT_TRUE(found.contains(at(".hidden/invoice-folder")));

    Receiver plain;
    EXPECT_FALSE(run(query("hidden"), plain).contains(at(".hidden/invoice-hidden.txt")));
    // A hidden folder whose name passes is reported, though not entered.
    EXPECT_TRUE(plain.paths().contains(at(".hidden")));

    // Chosen as the location, it is walked like any other folder; its hidden items are not.
    Receiver chosen;
    const QueryContainer inside("invoice", SearchLocation(std::vector{platform::URL::fileURL(at(".hidden"), true)}));
    EXPECT_EQ(run(inside, chosen), (std::set<std::string>{at(".hidden/invoice-hidden.txt"), at(".hidden/invoice-folder")}));
}

TEST_F(FileSystemSearchTest, WordsAreMatchedAsTheQueryMatchesNames) {
    const std::vector<std::pair<std::string, std::set<std::string>>> cases = {
        {"INVOICE deep", {at("notes/deep/deeper/invoice-deep.txt")}},
        {"invoice -deep", {at("Invoices"), at("Invoices/invoice-2023.pdf"), at("notes/Old Invoice.odt")}},
        {"summary OR other", {at("Invoices/summary.txt"), at("other.txt")}},
        {"deeper", {at("notes/deep/deeper")}},
        // The quick test on raw names must keep what a wildcard word accepts.
        {"invoi*", {at("Invoices"), at("Invoices/invoice-2023.pdf"), at("notes/Old Invoice.odt"),
                    at("notes/deep/deeper/invoice-deep.txt")}},
    };
    for (const auto& [text, expected] : cases) {
        Receiver receiver;
        EXPECT_EQ(run(query(text), receiver), expected) << text;
    }
}

TEST_F(FileSystemSearchTest, AQueryWithoutWordsOrCommandsReportsNothingButListsEveryFolder) {
    Receiver receiver;
    EXPECT_TRUE(run(query(""), receiver).empty());
    EXPECT_EQ(receiver.directories.load(), 5);
}

TEST_F(FileSystemSearchTest, TheDepthLimitCountsFromTheVolumeRoot) {
    // The folder's own items lie at this depth; one level more reaches notes/deep.
    const auto base = MaxDepth::calcPathDepth(root_, false);
    Receiver shallow;
    EXPECT_EQ(run(query("invoice : max depth " + std::to_string(base + 1)), shallow),
              (std::set<std::string>{at("Invoices"), at("Invoices/invoice-2023.pdf"), at("notes/Old Invoice.odt")}));
    // Found: Invoices, notes, .hidden and notes/deep, which lies too deep to be listed.
    EXPECT_EQ(shallow.directories.load(), 4);

    Receiver deep;
    EXPECT_TRUE(run(query("invoice : max depth " + std::to_string(base + 3)), deep).contains(at("notes/deep/deeper/invoice-deep.txt")));
}

TEST_F(FileSystemSearchTest, AStopRequestEndsTheWalk) {
    Receiver before;
    auto engine = std::make_shared<FileSystemSearch>();
    engine->searchShouldStop();
    engine->search(query("invoice"), before);
    EXPECT_TRUE(before.paths().empty());
    EXPECT_TRUE(engine->userCanceled());

    Receiver during;
    during.stopAfterFirstBatch = true;
    const auto found = run(query("invoice"), during);
    EXPECT_EQ(found.size(), 1u);
}

// Both ways of searching a folder, the walk and the catalogue, count a folder
// they could not open among the items not read, once, unless the ignore list
// covers it.
TEST_F(FileSystemSearchTest, AFolderThatCannotBeOpenedContributesNothingAndTheWalkGoesOn) {
    dir_.write("locked/invoice-locked.txt");
    dir_.write("node_modules/locked/invoice-ignored.txt");
    // Everything readable by others, so that an unprivileged walk reaches the tree at all.
    fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
        if (entry.is_directory() && !entry.is_symlink()) fs::permissions(entry.path(), fs::perms::all);
    }
    for (const auto* locked : {"locked", "node_modules/locked"}) fs::permissions(dir_.path() / locked, fs::perms::none);
    Receiver walked;
    Receiver catalogued;
    for (auto* receiver : {&walked, &catalogued}) receiver->ignoredFolder = at("node_modules");
    {
        quorvel::testing::UnprivilegedScope unprivileged;
        if (!unprivileged.isEnforcing()) GTEST_SKIP() << "permissions are not enforced for this process";
        // The system's temporary folder is open to everybody; one set elsewhere may not be.
        if (::faccessat(AT_FDCWD, root_.c_str(), R_OK | X_OK, AT_EACCESS) != 0) GTEST_SKIP() << "an unprivileged user cannot reach " << root_;
        run(query("invoice"), walked);
        FileSystemSearch engine;
        EXPECT_EQ(engine.searchfs(root_, FSUtilities::keyForDisk(platform::URL::fileURL(root_, true)), query("invoice"), catalogued), 0);
    }
    for (const auto* locked : {"locked", "node_modules/locked"}) fs::permissions(dir_.path() / locked, fs::perms::owner_all);
    EXPECT_EQ(walked.paths(), (std::set<std::string>{at("Invoices"), at("Invoices/invoice-2023.pdf"), at("notes/Old Invoice.odt"),
                                                     at("notes/deep/deeper/invoice-deep.txt")}));
    for (const auto* receiver : {&walked, &catalogued}) {
        SCOPED_TRACE(receiver == &walked ? "the walk" : "the catalogue");
        EXPECT_EQ(receiver->notRead.access([](const auto& reasons) { return reasons; }), std::vector<std::string>{"Permission denied"});
    }
}

TEST_F(FileSystemSearchTest, TheSkipListsLeaveOutOnlyTheKernelTreesOfTheRoot) {
    FileSystemSearch engine;
    engine.makeSkipPaths("/");
    for (const std::string folder : {"/proc", "/sys", "/dev", "/run"}) {
        EXPECT_TRUE(FileSystemSearch::shouldSkip(folder, engine.skipPaths())) << folder;
    }
    EXPECT_FALSE(FileSystemSearch::shouldSkip("/home", engine.skipPaths()));
    EXPECT_FALSE(FileSystemSearch::shouldSkip("/proc/1", engine.skipPaths()));  // never reached: /proc is not entered
    engine.makeSkipPaths(root_);
    EXPECT_TRUE(engine.skipPaths().empty());
}

TEST_F(FileSystemSearchTest, TheCatalogueOfAFolderReportsByNameAndRefusesTheBootVolume) {
    FileSystemSearch engine;
    Receiver receiver;
    const std::string key = FSUtilities::keyForDisk(platform::URL::fileURL(root_, true));
    EXPECT_EQ(engine.searchfs(root_, key, query("invoice"), receiver), 0);
    // The catalogue does not tell hidden items apart (the search manager does),
    // and does not follow the links.
    EXPECT_EQ(receiver.paths(), (std::set<std::string>{at("Invoices"), at("Invoices/invoice-2023.pdf"), at("notes/Old Invoice.odt"),
                                                       at("notes/deep/deeper/invoice-deep.txt"), at(".hidden/invoice-hidden.txt"),
                                                       at("invoice-link")}));
    EXPECT_EQ(receiver.at(at("Invoices/invoice-2023.pdf")).size, 5u);
    EXPECT_EQ(receiver.at(at("Invoices")).size, 0u);

    FileSystemSearch stoppedEngine;
    stoppedEngine.searchShouldStop();
    Receiver stopped;
    EXPECT_EQ(stoppedEngine.searchfs(root_, key, query("invoice"), stopped), FileSystemSearch::kStoppedByRequest);
    EXPECT_TRUE(stopped.paths().empty());

    Receiver boot;
    EXPECT_EQ(engine.searchfs("/", key, query("invoice"), boot), ENOTSUP);
    EXPECT_TRUE(boot.paths().empty());
}

TEST_F(FileSystemSearchTest, TheCatalogueIsAskedForOneCriterion) {
    using Attribute = platform::CatalogCriterion::Attribute;
    struct Case {
        std::string text;
        bool soundex;
        Attribute attribute;
        bool matchDirectories;
    };
    const std::vector<Case> cases = {
        {"Invoice", false, Attribute::name, true},
        {"invoice OR receipt", false, Attribute::none, true},
        {"invoice : modified today", true, Attribute::modificationDate, true},
        {"invoice : size over 1 mb", true, Attribute::size, false},
        {": size over 1 mb", false, Attribute::size, false},
        {"invoice", true, Attribute::none, true},
    };
    for (const auto& c : cases) {
        const QueryContainer parsed(c.text, SearchLocation(std::vector{platform::URL::fileURL(root_, true)}), c.soundex);
        bool matchDirectories = true;
        const auto criterion = FileSystemSearch::prepareSearchArguments(parsed, matchDirectories);
        EXPECT_EQ(criterion.attribute, c.attribute) << c.text;
        EXPECT_EQ(matchDirectories, c.matchDirectories) << c.text;
        EXPECT_EQ(criterion.matchDirectories, c.matchDirectories) << c.text;
        if (c.attribute == Attribute::name) {
            EXPECT_EQ(criterion.name, "invoice");
        }
        if (c.attribute == Attribute::modificationDate) {
            EXPECT_LT(criterion.lower, criterion.upper) << c.text;
        }
    }
}

class NamesOwner final : public SearchManagerDelegate {
public:
    void searchManagerIsBeginingSearches(const QueryContainer&) override {}
    void searchManagerFoundItems(std::vector<SearchResult> items, const QueryContainer&) override {
        for (const auto& item : items) paths.insert(item.path());
        if (stopOnFinding && paths.contains(*stopOnFinding)) {
            if (auto running = manager.lock()) running->stop();
        }
    }
    void searchManagerHasFinishedAllSearches(const QueryContainer&) override { ++finished; }
    void searchManagerProgress(const SearchManagerProgress&) override {}
    void searchingInsideFile(const std::string&, bool, float) override {}
    void searchInvalidQuery() override {}

    std::set<std::string> paths;
    int finished = 0;
    // A search of a large tree (the home folder) ends once this path is delivered.
    std::optional<std::string> stopOnFinding;
    std::weak_ptr<SearchManager> manager;
};

// What the program's engines deliver for the query, to the end of the search.
std::set<std::string> searchWithTheProgramsEngines(const QueryContainer& query, bool hidden = false,
                                                   std::optional<std::string> stopOnFinding = std::nullopt) {
    auto owner = std::make_shared<NamesOwner>();
    owner->stopOnFinding = std::move(stopOnFinding);
    auto manager = SearchManager::make(query, hidden, owner);
    owner->manager = manager;
    std::weak_ptr<SearchManager> weak = manager;
    manager->search();
    manager.reset();
    EXPECT_TRUE(quorvel::testing::runMainUntil([&] { return owner->finished > 0 && weak.expired(); }, platform::Seconds(120)));
    platform::MainRunLoop::shared().runPending();
    return owner->paths;
}

TEST_F(FileSystemSearchTest, ANameSearchWithTheProgramsEnginesFindsFilesAndEndsItsActivity) {
    EXPECT_EQ(searchWithTheProgramsEngines(query("invoice 2023")), std::set<std::string>{at("Invoices/invoice-2023.pdf")});
    for (const auto& item : ActivityController::shared().activityItems()) {
        EXPECT_EQ(item->displayTitle().find("Searching File System"), std::string::npos) << item->displayTitle();
    }
}

TEST_F(FileSystemSearchTest, TheProgramsEnginesSearchAChosenFolderWhereverItLies) {
    const auto in = [](const std::string& folder) { return SearchLocation(std::vector{platform::URL::fileURL(folder, true)}); };
    // The fixture lies under the system's temporary folder; a hidden folder chosen there.
    EXPECT_EQ(searchWithTheProgramsEngines(QueryContainer("invoice", in(at(".hidden")))),
              std::set<std::string>{at(".hidden/invoice-hidden.txt")});

    // In the home folder: searched as a chosen folder, and as the home preset,
    // which leaves out what lies in hidden folders.
    std::optional<TemporaryDirectory> home;
    try {
        home.emplace(FSUtilities::userHomeDirectory());
    } catch (const std::exception& error) {
        GTEST_SKIP() << "no folder can be made in the home folder: " << error.what();
    }
    const auto homeFile = home->write("Invoices/invoice-2023-home.pdf").string();
    home->write(".config/invoice-2023-config.txt");
    EXPECT_EQ(searchWithTheProgramsEngines(QueryContainer("invoice 2023", in(home->path().string()))),
              std::set<std::string>{homeFile});
    const auto byPreset =
        searchWithTheProgramsEngines(QueryContainer("invoice-2023-home", SearchLocation(SearchLocationURLSet::home)), false, homeFile);
    EXPECT_TRUE(byPreset.contains(homeFile));
    EXPECT_EQ(searchWithTheProgramsEngines(QueryContainer("invoice-2023-config", in((home->path() / ".config").string()))),
              std::set<std::string>{(home->path() / ".config/invoice-2023-config.txt").string()});
}

// A chain of `depth` folders all called "d" below `root`, with a file at the
// bottom, made for a search for "d" to find every one of them: their paths.
std::set<std::string> makeChain(const fs::path& root, int depth) {
    const std::string deepest = quorvel::testing::makeFolderChain(root, "d", depth, "bottom-d.txt");
    std::set<std::string> paths{deepest + "/bottom-d.txt"};
    std::string path = root.string();
    for (int level = 0; level < depth; ++level) paths.insert(path += "/d");
    return paths;
}

QueryContainer queryIn(const std::string& text, const fs::path& folder) {
    return QueryContainer(text, SearchLocation(std::vector{platform::URL::fileURL(folder.string(), true)}));
}

TEST(DeepTree, TheWalkGoesOnPastPathMaxAndMarksWhatItFindsReal) {
    TemporaryDirectory dir;
    const auto expected = makeChain(dir.path(), 3000);  // about 6,000 bytes at the bottom
    ASSERT_GT(expected.rbegin()->size(), static_cast<std::size_t>(PATH_MAX));
    Receiver receiver(true);
    std::make_shared<FileSystemSearch>()->search(queryIn("d", dir.path()), receiver);
    EXPECT_EQ(receiver.paths(), expected);
    EXPECT_TRUE(receiver.at(*expected.rbegin()).pathIsReal);

    // A folder reached through a link gives paths spelt through it: not real.
    const auto file = dir.write("real/bottom.txt");
    fs::create_directory_symlink(dir.path() / "real", dir.path() / "alias");
    Receiver throughLink(true);
    std::make_shared<FileSystemSearch>()->search(queryIn("bottom", dir.path() / "alias"), throughLink);
    EXPECT_EQ(throughLink.paths(), std::set<std::string>{(dir.path() / "alias/bottom.txt").string()});
    EXPECT_FALSE(throughLink.at((dir.path() / "alias/bottom.txt").string()).pathIsReal);
    Receiver direct(true);
    std::make_shared<FileSystemSearch>()->search(queryIn("bottom", dir.path() / "real"), direct);
    EXPECT_TRUE(direct.at(file.string()).pathIsReal);
}

TEST(DeepTree, TheProgramsEnginesDeliverEveryFolderOfDeepTrees) {
    // 2,000 levels stay just below PATH_MAX; 3,000 go past it. Each item's path
    // holds the word in every folder above it, and the manager offers those too.
    for (const int depth : {2000, 3000}) {
        TemporaryDirectory dir;
        const auto expected = makeChain(dir.path(), depth);
        std::set<std::string> found;
        for (const auto& item : searchWithTheProgramsEngines(queryIn("d", dir.path()), true)) {
            // The fixture's own folders may hold a "d" as well.
            if (platform::pathIsInside(item, dir.path().string()) && item != dir.path().string()) found.insert(item);
        }
        EXPECT_EQ(found.size(), expected.size()) << depth;
        EXPECT_EQ(found, expected) << depth;
    }
}

// The walk must not enter a file system mounted below the walked folder. A child
// process mounts one inside a tree in a mount namespace of its own, then runs the
// FileSystemSearchMountChild test of this binary, which walks the tree.
constexpr const char* kMountRootVariable = "QUORVEL_WALK_MOUNT_ROOT";

TEST(FileSystemSearchMountChild, TheWalkDoesNotEnterTheMountedFileSystem) {
    const char* root = std::getenv(kMountRootVariable);
    if (root == nullptr) GTEST_SKIP() << "runs only in the child of FileSystemSearchMount";
    Receiver receiver;
    auto engine = std::make_shared<FileSystemSearch>();
    engine->search(QueryContainer("invoice", SearchLocation(std::vector{platform::URL::fileURL(root, true)})), receiver);
    const std::string base(root);
    // The mount point is an entry of the walked file system; nothing inside it is.
    EXPECT_EQ(receiver.paths(), (std::set<std::string>{base + "/invoice-top.txt", base + "/invoice-mount",
                                                       base + "/sub/invoice-below.txt"}));
}

TEST(FileSystemSearchMount, TheWalkStaysOnTheWalkedFileSystem) {
    const int status = quorvel::testing::runTestsWithMountedTree(kMountRootVariable, "FileSystemSearchMountChild.*");
    if (status == quorvel::testing::kNoMountNamespace) GTEST_SKIP() << "no mount namespace could be made here";
    EXPECT_EQ(status, 0) << "the walk in the child failed (see its output above)";
}

}  // namespace
}  // namespace corvix
