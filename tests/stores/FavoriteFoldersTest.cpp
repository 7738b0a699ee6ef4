/*
 * Checks how the list of favourite folders makes its keys, orders and edits its entries, finds
 * Downloads and is filled at startup. Edits save at once, and many checks read the result through
 * a newly made FavoriteFolders, so they pass only if the change reached the settings. An object
 * built from a map works on that map instead of the stored list. The desktop's user-dirs.dirs file
 * can rename the Downloads folder, so the fixture removes it around each test.
 */
#include "Corvix/stores/FavoriteFolders.h"

#include "platform/foundation/NotificationCenter.h"
#include "tests/stores/StoreTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace corvix;
using Pairs = std::vector<std::pair<std::string, std::string>>;

namespace {

class FavoriteFoldersTest : public quorvel::testing::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        std::filesystem::remove(userDirs());
        // Settings reach their folder on a writer thread: the config folder
        // may not be there yet when a test writes the desktop's folder names.
        std::filesystem::create_directories(userDirs().parent_path());
    }
    void TearDown() override {
        std::filesystem::remove(userDirs());
        StoreTest::TearDown();
    }
    // XDG_CONFIG_HOME has to be set before this is called, since a path cannot be built from a
    // null pointer.
    static std::filesystem::path userDirs() { return std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "user-dirs.dirs"; }
    static std::string home() { return quorvel::testing::testHome().string(); }
};

}  // namespace

TEST_F(FavoriteFoldersTest, KeysComeFromFolderNames) {
    FavoriteFolders folders;
    EXPECT_EQ(folders.add("/Users/me/Work/"), "work");
    // The key is the folder name's first word in lower case. "Work Stuff" gives "work", which is
    // taken, so a number is added; "/srv/Work" below is the third and gets "work-2".
    EXPECT_EQ(folders.add("/Users/me/Work Stuff/"), "work-1");
    EXPECT_EQ(folders.add("/Volumes/x/Workshop Notes"), "workshop");
    EXPECT_EQ(folders.add("/Users/me/Working Copies/"), "working");
    EXPECT_EQ(folders.add("/srv/Work"), "work-2");
    EXPECT_EQ(folders.add("/a/photo-archive/"), "photo-archive");
    // A hyphen does not end the word, so the first archive keeps "photo-archive". On a clash the
    // number replaces the part after the hyphen.
    EXPECT_EQ(folders.add("/b/photo-archive/"), "photo-1");
    // Lower-casing also covers letters outside ASCII.
    EXPECT_EQ(folders.add("/c/Élan Vital"), "élan");
    EXPECT_EQ(FavoriteFolders().keyFolderPairs.at("work-1"), "/Users/me/Work Stuff/");  // the path as given
    EXPECT_TRUE(FavoriteFolders().contains("/srv/Work"));
}

TEST_F(FavoriteFoldersTest, DisplayOrderFollowsPathsAndEditsAddressIt) {
    FavoriteFolders folders({{"b", "/A"}, {"a", "/B"}, {"c", "/C"}});
    // Sorted by key, "a" would come first; sorted by path, "/A" puts "b" at index 0. Edits by
    // index count in this order.
    EXPECT_EQ(folders.displayItems(), (Pairs{{"b", "/A"}, {"a", "/B"}, {"c", "/C"}}));

    int announced = 0;
    auto& center = platform::NotificationCenter::defaultCenter();
    platform::ObserverRegistration observer(
        center, center.addObserver(FavoriteFolders::DidChange, nullptr, nullptr, [&](const auto&) { ++announced; }));

    folders.changeDisplayItem(0, "renamed", "/A2");
    EXPECT_EQ(FavoriteFolders().displayItems(), (Pairs{{"renamed", "/A2"}, {"a", "/B"}, {"c", "/C"}}));
    folders.deleteDisplayItem(1);
    folders.deleteDisplayItem(7);  // outside the list: nothing, not even a save
    EXPECT_EQ(FavoriteFolders().displayItems(), (Pairs{{"renamed", "/A2"}, {"c", "/C"}}));
    folders.deleteKey("no such key");
    // The change, the deletion at index 1 and deleteKey are announced, the last even though its
    // key does not exist. The deletion at index 7 is not.
    EXPECT_EQ(announced, 3);

    // A stored value of the wrong kind costs only that entry.
    defaults().set("RememberedFolders", platform::PropertyValue::Dictionary{{"good", "/g"}, {"bad", 4}});
    EXPECT_EQ(FavoriteFolders().displayItems(), (Pairs{{"good", "/g"}}));
    defaults().set("RememberedFolders", "not a dictionary");
    EXPECT_TRUE(FavoriteFolders().keyFolderPairs.empty());
}

TEST_F(FavoriteFoldersTest, FindsTheDownloadsEntry) {
    struct Case {
        std::map<std::string, std::string> folders;
        std::optional<std::string> storedName;
        std::optional<std::string> expected;
    };
    // The key "downloads" is enough by itself, and so is a path ending in "downloads", though not
    // "Downloads" outside the user's home. In the fourth case the stored name "mine" wins over a
    // path that would match.
    const Case cases[] = {
        {{{"downloads", "/srv/x/"}}, std::nullopt, "downloads"},
        {{{"dl", "/Volumes/x/downloads/"}}, std::nullopt, "dl"},
        {{{"dl", "/Volumes/x/Downloads/"}}, std::nullopt, std::nullopt},
        {{{"mine", "/srv/x/"}, {"dl", "/srv/downloads"}}, "mine", "mine"},
        {{{"renamed", home() + "/Downloads"}}, std::nullopt, "renamed"},  // the user's own folder, any key
    };
    for (const auto& [folders, storedName, expected] : cases) {
        // The stored name outlives a case, so a case without one has to remove what the case
        // before it set.
        if (storedName) defaults().set("RememberedFoldersDownloadsFolderName", *storedName);
        else defaults().removeObject("RememberedFoldersDownloadsFolderName");
        EXPECT_EQ(FavoriteFolders(folders).downloadsName(), expected) << folders.begin()->second;
    }
}

TEST_F(FavoriteFoldersTest, StartupSeedsDesktopAndDownloadsOnce) {
    FavoriteFolders::startup();
    const std::map<std::string, std::string> seeded{{"desktop", home() + "/Desktop/"}, {"downloads", home() + "/Downloads/"}};
    EXPECT_EQ(FavoriteFolders().keyFolderPairs, seeded);
    // A second launch finds both entries and changes nothing.
    FavoriteFolders::startup();
    EXPECT_EQ(FavoriteFolders().keyFolderPairs, seeded);

    // A deleted Downloads entry comes back at the next launch; the Desktop does not.
    FavoriteFolders().deleteKey("downloads");
    FavoriteFolders().deleteKey("desktop");
    FavoriteFolders::startup();
    EXPECT_EQ(FavoriteFolders().keyFolderPairs, (std::map<std::string, std::string>{{"downloads", home() + "/Downloads/"}}));
}

TEST_F(FavoriteFoldersTest, ALocalisedDownloadsFolderIsAddedOnlyOnce) {
    // Names the user's Downloads folder in another language. The temporary stream closes at the
    // end of the statement, so the file is complete before startup runs.
    std::ofstream(userDirs()) << "XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n";
    FavoriteFolders::startup();
    FavoriteFolders::startup();
    FavoriteFolders::startup();
    const auto pairs = FavoriteFolders().keyFolderPairs;
    // Desktop and the renamed Downloads. If startup looked only for the key "downloads", each of
    // the three launches would find it missing and could add the folder again.
    EXPECT_EQ(pairs.size(), 2u);
    ASSERT_TRUE(pairs.count("téléchargements"));
    EXPECT_EQ(pairs.at("téléchargements"), home() + "/Téléchargements/");
    EXPECT_EQ(FavoriteFolders().downloadsName(), "téléchargements");
}
