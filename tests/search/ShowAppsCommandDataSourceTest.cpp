#include "Corvix/search/ShowAppsCommandDataSource.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace corvix {
namespace {

std::string entry(const std::string& name, const std::string& extra = {}) {
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + name + "\n" + extra;
}

class ShowAppsCommandDataSourceTest : public ::testing::Test {
protected:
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
        std::sort(found.begin(), found.end());
        return found;
    }

    quorvel::testing::TemporaryDirectory folder_;
    std::string user_;
    std::string system_;
};

TEST_F(ShowAppsCommandDataSourceTest, ListsVisibleApplicationEntriesOfTheFolder) {
    ShowAppsCommandDataSource listing({user_, system_});
    listing.waitForStartupGathering();
    const auto found = listing.searchFolderForApps(system_);
    EXPECT_EQ(paths(found), std::vector<std::string>{system_ + "/tetris.desktop"});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].searchResultSuppliedBy, SearchResultSupplier::showAppsCmd);
    EXPECT_FALSE(found[0].checkToSeeIfItExists);
    EXPECT_TRUE(found[0].strikeThroughDisplayNameIfMissing);
    EXPECT_FALSE(found[0].isDirectory);
    EXPECT_GT(found[0].size, 0u);
    EXPECT_TRUE(listing.searchFolderForApps(folder_.path() / "missing").empty());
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
