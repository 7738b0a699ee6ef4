/*
 * Checks how a search location answers for paths and indexes: whether a path lies inside it, which
 * searched folder holds it, and which content indexes belong to it. The tests mostly build real
 * folders and symbolic links in a temporary directory, make a SearchLocation from URLs, targets or
 * a preset, and compare its answers with tables of cases. Listed indexes go into the shared
 * ContentIndexManager, process-wide state that the fixture empties after each test. The last test
 * calls the path functions directly, without the fixture.
 */
#include "Corvix/search/SearchLocation.h"

#include "Corvix/contentindex/ContentIndexManager.h"
#include "Corvix/core/FSUtilities.h"
#include "Corvix/search/RealPath.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

using namespace corvix;
using platform::URL;
using platform::UUID;

namespace {

class SearchLocationTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Removes whatever the shared manager lists; an index left behind could turn up in
        // cachesForLocations() of a later test.
        for (const auto& index : ContentIndexManager::shared().indexes()) ContentIndexManager::shared().remove(index->id());
    }
    // Creates the folder on disk as well as naming it, so some callers drop the returned URL and
    // want just the folder. at() below only spells a path and creates nothing.
    URL folderURL(const std::string& name) const { return URL::fileURL(folder.makeFolder(name).string(), true); }
    std::string at(const std::string& relative) const { return (folder.path() / relative).string(); }
    // With listed false the index stays out of the shared manager, so a location can know it only
    // through a target that holds it.
    static std::shared_ptr<ContentIndex> makeIndex(const std::string& name, std::vector<URL> targets, bool listed = true) {
        auto index = std::make_shared<ContentIndex>(UUID(), name, std::move(targets), "disk");
        if (listed) ContentIndexManager::shared().add(index);
        return index;
    }
    // Keeps the order of the caches, so comparing the names checks their order as well as which
    // ones are there.
    static std::vector<std::string> names(const std::vector<std::shared_ptr<CacheVC_IndexInterface>>& caches) {
        std::vector<std::string> texts;
        for (const auto& cache : caches) texts.push_back(cache->displayName());
        return texts;
    }

    quorvel::testing::TemporaryDirectory folder;
};

}  // namespace

TEST_F(SearchLocationTest, HomePresetHoldsWhatLiesInTheHomeFolder) {
    const SearchLocation home(SearchLocationURLSet::home);
    const auto homePath = FSUtilities::userHomeDirectory();
    EXPECT_EQ(home.locationName(), "home");
    EXPECT_EQ(home.locationSet(), SearchLocationURLSet::home);
    ASSERT_EQ(home.allTargets().size(), 1u);
    EXPECT_EQ(home.locationURLs().front().path(), homePath);
    EXPECT_TRUE(home.pathIsInLocation(homePath + "/Documents/a.txt"));
    EXPECT_TRUE(home.pathIsInLocation(homePath));
    // With "/" as home, every absolute path would lie inside it and the two refusals below could
    // not hold.
    if (homePath != "/") {
        // Shares the home path as text but names a sibling: for /home/me this asks about
        // /home/mex/a.txt.
        EXPECT_FALSE(home.pathIsInLocation(homePath + "x/a.txt"));
        EXPECT_FALSE(home.pathIsInLocation("/usr/share/doc"));
    }
    EXPECT_EQ(SearchLocation(SearchLocationURLSet::home, "Mine").locationName(), "Mine");
}

TEST_F(SearchLocationTest, HomePresetFollowsTheHomeOfTheEnvironment) {
    const char* saved = std::getenv("HOME");
    // The text is copied because setenv may invalidate what getenv returned. After that, saved
    // only tells whether HOME was set at all.
    const std::string original = saved ? saved : "";
    ::setenv("HOME", folder.path().c_str(), 1);
    // Must be built after HOME is changed, since the test expects the preset to take its folder
    // from the environment.
    const SearchLocation home(SearchLocationURLSet::home);
    ASSERT_EQ(home.locationURLs().size(), 1u);
    EXPECT_EQ(home.locationURLs().front().path(), folder.path().string());
    EXPECT_TRUE(home.pathIsInLocation(at("Documents/a.txt")));
    if (saved) {
        ::setenv("HOME", original.c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
}

TEST_F(SearchLocationTest, FoldersHoldPathsByWholeRealComponents) {
    const auto work = folderURL("work");
    folderURL("work2");
    folderURL("outside");
    // The two links lead opposite ways: work/link goes out of the searched folder and alias goes
    // into it. Comparing paths as plain text would misjudge what lies below either one.
    std::filesystem::create_directory_symlink(at("outside"), at("work/link"));
    std::filesystem::create_directory_symlink(at("work"), at("alias"));
    const SearchLocation location(std::vector<URL>{work});

    struct Case {
        std::string path;
        bool inside;
    };
    const std::vector<Case> cases = {
        {at("work"), true},
        {at("work/a/b.txt"), true},
        {at("work/link"), true},              // the link itself lies in the folder
        {at("work2/x"), false},               // a longer name is another folder
        {at("wor"), false},
        {at("work/../outside/x"), false},     // ".." leaves the folder
        {at("work/link/secret"), false},      // through a link to outside
        {at("alias/report.pdf"), true},       // through a link into the folder
        {at("work/missing/deeper/file"), true},
        {"relative/work/a", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(location.pathIsInLocation(c.path), c.inside) << c.path;
    // A path its engine knows to be real is compared as it stands: no link in it is looked up.
    const std::string realWork = realFolderPath(at("work"));
    // The second argument says the path is already real. The next line shows the effect:
    // link/secret counts as inside although the link leads outside, because only the text is
    // compared.
    EXPECT_TRUE(location.pathIsInLocation(realWork + "/a/b.txt", true));
    EXPECT_TRUE(location.pathIsInLocation(realWork + "/link/secret", true));
    // Cuts the last component off the real path and puts the alias in its place: /tmp/t/work
    // becomes /tmp/t/alias/report.pdf.
    const std::string throughAlias = realWork.substr(0, realWork.rfind('/')) + "/alias/report.pdf";
    EXPECT_TRUE(location.pathIsInLocation(throughAlias));
    EXPECT_FALSE(location.pathIsInLocation(throughAlias, true));
    // A copy looks the disk up afresh: the link now leads into the folder.
    std::filesystem::remove(at("work/link"));
    folderURL("work/sub");
    std::filesystem::create_directory_symlink(at("work/sub"), at("work/link"));
    // The original was already asked about this path while the link led outside, so the new answer
    // is expected from a copy.
    const SearchLocation copy = location;
    EXPECT_TRUE(copy.pathIsInLocation(at("work/link/secret")));
    EXPECT_TRUE(SearchTarget::url(work).pathIsInLocation(at("alias/x")));
    EXPECT_FALSE(SearchTarget::url(work).pathIsInLocation(at("work2")));
}

TEST_F(SearchLocationTest, TheSearchedFolderOfAPathIsTheInnermostAsThePathSpellsIt) {
    const auto work = folderURL("work");
    const auto inner = folderURL("work/inner");
    const auto archive = folderURL("archive");
    std::filesystem::create_directory_symlink(at("archive"), at("alias"));
    const auto alias = URL::fileURL(at("alias"), true);
    // The outer folder comes before the inner one, so returning the first target that matches
    // would fail the work/inner case. The archive is searched only through its alias.
    const SearchLocation location(std::vector<SearchTarget>{SearchTarget::url(work), SearchTarget::url(inner),
                                                            SearchTarget::url(alias),
                                                            SearchTarget::offline(makeIndex("Index", {folderURL("indexed")}), false)});
    // No target spells this path, so finding it depends on resolving the alias. The expected
    // folder follows the spelling of the path asked about, not that of the target.
    const std::string realArchive = std::filesystem::canonical(at("archive")).string();
    struct Case {
        std::string path;
        std::optional<std::string> folder;
    };
    const std::vector<Case> cases = {
        {at("work/a.txt"), at("work")},
        {at("work"), at("work")},
        {at("work/inner/.git/x"), at("work/inner")},
        {at("alias/x"), at("alias")},          // as given
        {realArchive + "/x", realArchive},     // as its real path
        {at("indexed/y"), at("indexed")},      // an index's folder
        {at("work2/x"), std::nullopt},
        {"/elsewhere", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(location.searchedFolderHolding(c.path), c.folder) << c.path;
    // The root is the edge case for cutting a path into components: the folder returned must be
    // "/" and not an empty text.
    EXPECT_EQ(SearchLocation(std::vector<URL>{URL::fileURL("/", true)}).searchedFolderHolding("/usr/lib"), "/");
}

TEST_F(SearchLocationTest, IndexTargetsDecideOnlyWhenNothingElseDoes) {
    const auto work = folderURL("work");
    const auto archive = folderURL("archive");
    const auto archiveIndex = makeIndex("Archive", {archive});
    const auto emptyIndex = makeIndex("No folders", {});

    const SearchLocation mixed(std::vector<SearchTarget>{SearchTarget::offline(archiveIndex, false), SearchTarget::url(work)});
    // The name comes from the first target, even though that index does not decide which paths are
    // inside.
    EXPECT_EQ(mixed.locationName(), "Archive");
    EXPECT_TRUE(mixed.pathIsInLocation(at("work/x")));
    EXPECT_FALSE(mixed.pathIsInLocation(at("archive/x")));  // only the folder decides

    // With no folder among the targets, the indexes decide although none is marked as chosen.
    const SearchLocation indexesOnly(std::vector<SearchTarget>{SearchTarget::offline(archiveIndex, false),
                                                               SearchTarget::offline(emptyIndex, false)});
    EXPECT_TRUE(indexesOnly.pathIsInLocation(at("archive/x")));
    EXPECT_FALSE(indexesOnly.pathIsInLocation(at("work/x")));

    // The flag true marks the index as chosen, so its folder counts beside the searched one. With
    // false, as in the mixed location above, it did not.
    const SearchLocation chosen(std::vector<SearchTarget>{SearchTarget::offline(archiveIndex, true), SearchTarget::url(work)});
    EXPECT_TRUE(chosen.pathIsInLocation(at("archive/x")));

    // An index that records no folder holds nothing.
    const SearchLocation noFolders(std::vector<SearchTarget>{SearchTarget::offline(emptyIndex, true)});
    // A missing folder list must not be read as "no limit", or this location would hold every
    // path.
    EXPECT_FALSE(noFolders.pathIsInLocation(at("work/x")));
    EXPECT_FALSE(noFolders.pathIsInLocation("/"));
}

TEST_F(SearchLocationTest, CachesAreTheChosenIndexesAndThoseInsideTheFolders) {
    const auto work = folderURL("work");
    // Not listed, and its folder lies outside work, so it can be found only through its own
    // target.
    const auto chosen = makeIndex("Chosen", {folderURL("elsewhere")}, false);
    makeIndex("Inside", {folderURL("work/projects")});
    makeIndex("Work itself", {work});
    makeIndex("Neighbour", {folderURL("work2")});  // "work2" is not inside "work"
    makeIndex("Without folders", {});

    const SearchLocation location(std::vector<SearchTarget>{SearchTarget::offline(chosen, true), SearchTarget::url(work)});
    // The chosen index comes first, then the listed ones in the order they were added. An index of
    // the searched folder itself counts as inside.
    EXPECT_EQ(names(location.cachesForLocations()), (std::vector<std::string>{"Chosen", "Inside", "Work itself"}));

    const SearchLocation root(std::vector<URL>{URL::fileURL("/", true), work});
    EXPECT_EQ(root.disksForLocations(), (std::vector<URL>{URL::fileURL("/", true), work}));
    // Both targets cover "Inside" and "Work itself", yet each appears once. "Without folders"
    // stays out even under the root, as it has no folder that could lie there.
    EXPECT_EQ(names(root.cachesForLocations()), (std::vector<std::string>{"Inside", "Work itself", "Neighbour"}));
}

TEST_F(SearchLocationTest, EqualityNamesAndEmptyLocations) {
    const auto work = folderURL("work");
    const auto index = makeIndex("Index", {work});
    // Equality looks at the targets: neither the location's name nor, in the next line, the chosen
    // flag of an index makes a difference.
    EXPECT_EQ(SearchLocation(std::vector<URL>{work}, "one"), SearchLocation(std::vector<URL>{work}, "other"));
    EXPECT_EQ(SearchTarget::offline(index, true), SearchTarget::offline(index, false));
    // The index records this same folder, but an index target and a folder target are never equal
    // here.
    EXPECT_FALSE(SearchTarget::offline(index, true) == SearchTarget::url(work));
    EXPECT_FALSE(SearchLocation(std::vector<URL>{work}) == SearchLocation(std::vector<URL>{work, folderURL("b")}));
    EXPECT_EQ(SearchLocation(std::vector<URL>{work}).locationName(), "work");
    // The root has no last component to serve as a name, so the whole path is used.
    EXPECT_EQ(SearchLocation(std::vector<URL>{URL::fileURL("/", true)}).locationName(), "/");

    const auto location = SearchLocation(std::vector<URL>{work, folderURL("b")});
    EXPECT_TRUE(location.singleMatchFor(work));
    // Of the two folders in the location, the first matches and the second does not.
    EXPECT_FALSE(location.singleMatchFor(folderURL("b")));
    EXPECT_TRUE(location.arePhysicalLocations());
    EXPECT_FALSE(SearchLocation(std::vector<SearchTarget>{SearchTarget::offline(index, true)}).arePhysicalLocations());

    // A location without targets must answer each question with an empty or false value, and must
    // hold no path.
    const SearchLocation nowhere(std::vector<SearchTarget>{});
    EXPECT_EQ(nowhere.locationName(), "");
    EXPECT_FALSE(nowhere.locationSet());
    EXPECT_TRUE(nowhere.locationURLs().empty());
    EXPECT_TRUE(nowhere.disksForLocations().empty());
    EXPECT_TRUE(nowhere.cachesForLocations().empty());
    EXPECT_FALSE(nowhere.arePhysicalLocations());
    EXPECT_FALSE(nowhere.singleMatchFor(work));
    EXPECT_FALSE(nowhere.pathIsInLocation(at("work")));
}

TEST_F(SearchLocationTest, PresetsFollowTheVolumeList) {
    const auto local = urls(SearchLocationURLSet::localDisks);
    auto all = local;
    // The order matters: the lists are compared element by element, with local disks first, then
    // network disks, then backups.
    for (auto set : {SearchLocationURLSet::networkDisks, SearchLocationURLSet::backups}) {
        const auto more = urls(set);
        all.insert(all.end(), more.begin(), more.end());
    }
    EXPECT_EQ(urls(SearchLocationURLSet::allDisks), all);
    EXPECT_FALSE(local.empty());  // the boot volume at least
    const SearchLocation location(SearchLocationURLSet::localDisks);
    EXPECT_EQ(location.locationName(), "local");
    EXPECT_EQ(location.locationURLs(), local);
    // Which volumes exist depends on the machine, so these presets are checked only for having a
    // name.
    for (auto set : {SearchLocationURLSet::allDisks, SearchLocationURLSet::macDisks, SearchLocationURLSet::networkDisks,
                     SearchLocationURLSet::backups, SearchLocationURLSet::external}) {
        EXPECT_FALSE(locationName(set).empty());
    }
}

TEST(RealPath, FoldsAndResolves) {
    struct Case {
        const char* path;
        const char* folded;
    };
    // In "/a/../../b" the second ".." is already at the root and stays there, giving "/b". A
    // relative path folds to an empty text.
    for (const auto& c : {Case{"/a/./b//c/", "/a/b/c"}, Case{"/a/../../b", "/b"}, Case{"/", "/"}, Case{"//", "/"},
                          Case{"a/b", ""}, Case{"/a/b/..", "/a"}}) {
        EXPECT_EQ(foldedPath(c.path), c.folded) << c.path;
    }
    quorvel::testing::TemporaryDirectory folder;
    folder.makeFolder("real");
    std::filesystem::create_directory_symlink(folder.path() / "real", folder.path() / "link");
    // Made canonical because the temporary folder's own path may contain a link.
    const auto real = std::filesystem::canonical(folder.path() / "real").string();
    EXPECT_EQ(realFolderPath((folder.path() / "link").string()), real);
    EXPECT_EQ(realItemPath((folder.path() / "link/x").string()), real + "/x");
    // Unlike realFolderPath, this resolves only the parent and keeps the last component, so a link
    // is placed where it lies and not where it leads. With "/x" after it, as above, the link is
    // part of the parent and is followed.
    EXPECT_EQ(realItemPath((folder.path() / "link").string()), std::filesystem::canonical(folder.path()).string() + "/link");
    EXPECT_EQ(realItemPath("/"), "/");
}
