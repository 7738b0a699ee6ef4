/*
 * Tests the search source that lists installed applications from desktop entry files. One part
 * asks the search manager for its default engines and checks when this source is among them. The
 * rest builds a small tree of entries in a temporary directory, starts a listing on two of its
 * folders, waits for the startup gathering to end, and then checks which entries count as
 * applications.
 */
#include "Corvix/search/ShowAppsCommandDataSource.h"

#include "Corvix/Language/QueryContainer.h"
#include "Corvix/search/SearchManager.h"
#include "platform/metadata/DesktopEntry.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace corvix {
namespace {

// Makes a minimal application entry. The extra text goes after the last newline, so it must
// consist of whole lines, each with its own newline.
std::string entry(const std::string& name, const std::string& extra = {}) {
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + name + "\n" + extra;
}

class ShowAppsCommandDataSourceTest : public ::testing::Test {
protected:
    // Lays out one entry per rule: plain ones in each folder, one in a subfolder, and others that
    // are hidden, of another type, with an upper-case extension, in a dot folder or outside both
    // listed folders.
    void SetUp() override {
        user_ = folder_.makeFolder("home/applications").string();
        system_ = folder_.makeFolder("usr/applications").string();
        folder_.write("home/applications/editor.desktop", entry("Editor", "Categories=Utility;\n"));
        folder_.write("usr/applications/tetris.desktop", entry("Tetris", "Categories=Game;ArcadeGame;\n"));
        folder_.write("usr/applications/kde/okular.desktop", entry("Okular"));
        folder_.write("usr/applications/handler.desktop", entry("Handler", "NoDisplay=true\n"));
        folder_.write("usr/applications/link.desktop", "[Desktop Entry]\nType=Link\nURL=https://example.org\n");
        folder_.write("usr/applications/Tool.DESKTOP", entry("Tool"));
        folder_.write("usr/applications/.old/stale.desktop", entry("Stale"));
        folder_.write("elsewhere/stray.desktop", entry("Stray"));
    }

    std::vector<std::string> paths(const std::vector<SearchResult>& results) const {
        std::vector<std::string> found;
        for (const auto& result : results) found.push_back(result.path());
        // Directory order is not specified, so paths are sorted before comparing.
        std::sort(found.begin(), found.end());
        return found;
    }

    quorvel::testing::TemporaryDirectory folder_;
    std::string user_;
    std::string system_;
};

// The program's listing joins a search only where the location lies inside or
// around an applications folder, by real path: elsewhere the search would keep
// none of its entries, and its gathering is not started.
TEST(ShowAppsCommandDataSourceEngines, TheListingJoinsOnlySearchesWhoseLocationMeetsAnApplicationsFolder) {
    const quorvel::testing::TemporaryDirectory folder;
    const std::filesystem::path applications = platform::xdgApplicationFolders().front();
    // Creating the subfolder also creates the applications folder itself if needed, so the link
    // below has a real target. This folder comes from the platform's list, not from the temporary
    // directory.
    std::filesystem::create_directories(applications / "kde");
    std::filesystem::create_directory_symlink(applications, folder.path() / "linked-applications");
    const auto unrelated = folder.makeFolder("documents");
    const struct {
        std::string what;
        std::vector<std::filesystem::path> folders;
        bool listed;
    } cases[] = {
        {"a folder away from them", {unrelated}, false},
        {"an applications folder", {applications}, true},
        {"the folder holding one", {applications.parent_path()}, true},
        {"a folder inside one", {applications / "kde"}, true},
        {"a link to one", {folder.path() / "linked-applications"}, true},
        {"one of several folders", {unrelated, applications}, true},
    };
    for (const auto& c : cases) {
        std::vector<platform::URL> urls;
        for (const auto& path : c.folders) urls.push_back(platform::URL::fileURL(path.string(), true));
        const QueryContainer query("report", SearchLocation(urls));
        const auto engines = SearchManager::defaultEngines(query).commandBasedDataSources;
        // The engine is looked up by type, so other engines in the list do not affect the check.
        const bool listed = std::any_of(engines.begin(), engines.end(), [](const auto& engine) {
            return engine->type() == SearchResultSupplier::showAppsCmd;
        });
        EXPECT_EQ(listed, c.listed) << c.what;
    }
    // With no query there is no location to rule the listing out, so it is included.
    const auto all = SearchManager::defaultEngines().commandBasedDataSources;
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const auto& engine) {
        return engine->type() == SearchResultSupplier::showAppsCmd;
    })) << "without a query";
}

TEST_F(ShowAppsCommandDataSourceTest, ListsVisibleApplicationEntriesOfTheFolder) {
    ShowAppsCommandDataSource listing({user_, system_});
    // Gathering begins with the listing, so the test waits for it to finish before asking
    // anything.
    listing.waitForStartupGathering();
    const auto found = listing.searchFolderForApps(system_);
    // Only direct children are returned: okular sits in the kde subfolder and is left out here,
    // although isApplication accepts it below. The hidden entry, the link and Tool.DESKTOP drop
    // out too.
    EXPECT_EQ(paths(found), std::vector<std::string>{system_ + "/tetris.desktop"});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].searchResultSuppliedBy, SearchResultSupplier::showAppsCmd);
    EXPECT_FALSE(found[0].checkToSeeIfItExists);
    EXPECT_TRUE(found[0].strikeThroughDisplayNameIfMissing);
    EXPECT_FALSE(found[0].isDirectory);
    EXPECT_GT(found[0].size, 0u);
    EXPECT_TRUE(listing.searchFolderForApps(folder_.path() / "missing").empty());
    // The stray entry is valid in itself; it is refused because its folder lies outside the two
    // given to the listing. A missing folder likewise gives an empty list and no error.
    EXPECT_TRUE(listing.searchFolderForApps((folder_.path() / "elsewhere").string()).empty());
    EXPECT_FALSE(listing.isApplication((folder_.path() / "elsewhere/stray.desktop").string()));
    EXPECT_FALSE(listing.isApplication(system_ + "/.old/stale.desktop"));
    EXPECT_TRUE(listing.isApplication(system_ + "/kde/okular.desktop"));
}

TEST_F(ShowAppsCommandDataSourceTest, StartupGathersEntriesBelowTheFoldersAndNamesEachOnce) {
    ShowAppsCommandDataSource listing({user_, system_});
    listing.waitForStartupGathering();
    // The folder of okular (found below a listed folder) is listed too; tetris and
    // editor are listed twice (once for the entry found, once as listed folders).
    EXPECT_EQ(listing.namesOfAllApps(),
              (std::vector<std::string>{"editor.desktop", "okular.desktop", "tetris.desktop"}));
}

}  // namespace
}  // namespace corvix
