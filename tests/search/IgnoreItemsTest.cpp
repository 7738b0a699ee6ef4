/*
 * Checks how the ignore list loads from the user defaults, matches paths, becomes table rows,
 * takes edits and saves. The tests work from both ends: they store raw arrays under the list's
 * keys, construct an IgnoreItems, then read the keys again to see what it wrote. An instance goes
 * on with what it loaded, so stored lists must be in place before it is constructed. The defaults
 * are the process-wide standard ones, which is why the fixture clears the keys before and after
 * each test.
 */
#include "Corvix/search/IgnoreItems.h"

#include "platform/foundation/UserDefaults.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace corvix;
using platform::PropertyValue;

namespace {

class IgnoreItemsTest : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear() {
        for (const char* key : {IgnoreItems::kFoldersKey, IgnoreItems::kExtensionsKey, IgnoreItems::kFirstLoadKey}) {
            defaults().removeObject(key);
        }
    }
    static platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }
    static void storeStrings(const char* key, const std::vector<std::string>& texts) {
        PropertyValue::Array array;
        for (const auto& text : texts) array.emplace_back(text);
        defaults().set(key, std::move(array));
    }
    // A missing key or a value that is no array reads as an empty list. The elements must be
    // strings, since the result of get is dereferenced directly.
    static std::vector<std::string> storedStrings(const char* key) {
        std::vector<std::string> texts;
        for (const auto& value : defaults().arrayForKey(key).value_or(PropertyValue::Array{})) texts.push_back(*value.get<std::string>());
        return texts;
    }
    static std::vector<std::string> rowTexts(const IgnoreItems& items) {
        std::vector<std::string> texts;
        for (const auto& row : items.itemsForDisplay()) texts.push_back(row.text);
        return texts;
    }
};

}  // namespace

TEST_F(IgnoreItemsTest, FolderEntriesMatchWholeComponentsAndAbsoluteEntriesWhatLiesBelow) {
    // Four shapes of entry: a single name, an absolute path, a relative path of two components,
    // and an absolute path with a trailing slash, which must still match what lies below it.
    storeStrings(IgnoreItems::kFoldersKey, {"node_modules", "/Users/x/Build", "src/gen", "/Volumes/Disk/Projects/"});
    storeStrings(IgnoreItems::kExtensionsKey, {"app", "pdf"});
    const IgnoreItems items;
    struct Case {
        const char* path;
        bool ignored;
    };
    // A relative entry needs its components side by side and in order: "src/gen" matches
    // /repo/src/gen/a.c but not /repo/gen/src/a.c. Extensions are tested on parent folders too, so
    // Info.plist is ignored because Tool.app lies above it.
    const std::vector<Case> cases = {
        {"/a/node_modules/b", true},
        {"/a/node_modules", true},
        {"/a/node_modules2/b", false},
        {"/a/Node_Modules/b", false},         // letter case counts
        {"/Users/x/Build", true},
        {"/Users/x/Build/y", true},
        {"/Users/x/Builds/y", false},         // not a substring test
        {"/Backup/Users/x/Build/y", false},   // an absolute entry matches from the root only
        {"/repo/src/gen/a.c", true},
        {"/repo/src/generated/a.c", false},
        {"/repo/gen/src/a.c", false},
        {"/Volumes/Disk/Projects/plan.txt", true},
        {"/media/Disk/Projects/plan.txt", false},  // the stored path is not made a name
        {"/Applications/Tool.app/Contents/Info.plist", true},
        {"/x/Tool.app", true},
        {"/x/report.pdf", true},
        {"/x/report.PDF", false},
        {"/x/apps/readme", false},
        {"/x/y", false},
    };
    for (const auto& c : cases) EXPECT_EQ(items.includesFolder(c.path), c.ignored) << c.path;
    // Loading and saving leaves the stored texts as they were.
    items.save();
    EXPECT_EQ(storedStrings(IgnoreItems::kFoldersKey),
              (std::vector<std::string>{"node_modules", "/Users/x/Build", "src/gen", "/Volumes/Disk/Projects/"}));
}

TEST_F(IgnoreItemsTest, AbsoluteEntriesAlsoMatchWhereALinkedFolderReallyLies) {
    quorvel::testing::TemporaryDirectory folder;
    folder.makeFolder("real/Build");
    std::filesystem::create_directory_symlink(folder.path() / "real", folder.path() / "link");
    // The entry is stored in its linked spelling, yet has to match both that spelling and the
    // resolved path under "real".
    storeStrings(IgnoreItems::kFoldersKey, {(folder.path() / "link/Build").string()});
    const IgnoreItems items;
    EXPECT_TRUE(items.includesFolder((folder.path() / "link/Build/a.o").string()));
    // The temporary folder may itself lie behind a link, so it is made canonical before the real
    // subfolder is appended.
    EXPECT_TRUE(items.includesFolder((std::filesystem::canonical(folder.path()) / "real/Build/a.o").string()));
    EXPECT_FALSE(items.includesFolder((folder.path() / "real/Builds").string()));
}

TEST_F(IgnoreItemsTest, UnreadableStoredListsReadAsEmpty) {
    defaults().set(IgnoreItems::kFoldersKey, "node_modules");
    // One element that is no string discards the whole list, the valid "pdf" included.
    defaults().set(IgnoreItems::kExtensionsKey, PropertyValue::Array{PropertyValue("pdf"), PropertyValue(3)});
    const IgnoreItems items;
    EXPECT_TRUE(items.pathComponents().empty());
    EXPECT_TRUE(items.pathExtensions().empty());
    EXPECT_FALSE(items.includesFolder("/a/node_modules/x.pdf"));

    // An empty extension that got stored ignores nothing (it would match every folder).
    storeStrings(IgnoreItems::kExtensionsKey, {""});
    EXPECT_FALSE(IgnoreItems().includesFolder("/home/me/notes"));
}

TEST_F(IgnoreItemsTest, AddingStoresNewEntriesOnce) {
    IgnoreItems items;
    // A leading dot is dropped before storing. For "." and "" nothing remains, so they add no
    // entry.
    items.addFileExtension(".pdf");
    items.addFileExtension(".");
    items.addFileExtension("");
    items.addPath("/home/me/Build");
    items.addPath("/home/me/Build");
    EXPECT_EQ(storedStrings(IgnoreItems::kExtensionsKey), (std::vector<std::string>{"pdf"}));
    EXPECT_EQ(storedStrings(IgnoreItems::kFoldersKey), (std::vector<std::string>{"/home/me/Build"}));
    EXPECT_TRUE(items.containsExtension("pdf"));
    // The lookup compares the text as given and drops no dot, unlike adding.
    EXPECT_FALSE(items.containsExtension(".pdf"));
    EXPECT_TRUE(items.containsPath("/home/me/Build"));
    EXPECT_TRUE(items.includesFolder("/home/me/Build/x"));

    // An entry already listed saves nothing: what another instance stored stays.
    storeStrings(IgnoreItems::kExtensionsKey, {"other"});
    items.addFileExtension("pdf");
    EXPECT_EQ(storedStrings(IgnoreItems::kExtensionsKey), (std::vector<std::string>{"other"}));

    // This instance loads "other", while items still holds "pdf" in memory.
    const IgnoreItems reloaded;
    ASSERT_EQ(reloaded.pathExtensions().size(), 1u);
    EXPECT_EQ(reloaded.pathExtensions()[0].type, IgnoreItemType::pathExtension);
    EXPECT_NE(reloaded.pathExtensions()[0].id, items.pathExtensions()[0].id);  // ids are never stored
}

TEST_F(IgnoreItemsTest, DisplayRowsAreSortedUnderTheirHeadings) {
    storeStrings(IgnoreItems::kFoldersKey, {"b", "A", "e\u0301z", "\u00e9a"});
    storeStrings(IgnoreItems::kExtensionsKey, {"txt", "md"});
    const IgnoreItems items;
    EXPECT_EQ(rowTexts(items), (std::vector<std::string>{"Extensions", ".md", ".txt", "Files & Folders", "A", "b",
                                                         "\u00e9a", "e\u0301z"}));
    const auto rows = items.itemsForDisplay();
    EXPECT_EQ(rows[0].type, IgnoreItemType::displayGroup);
    EXPECT_NE(rows[0].id, items.itemsForDisplay()[0].id);  // headings are new every time
    // The ".md" row comes first on display but second in the stored list: sorting leaves the
    // list's own order alone, and a row keeps the id of its item.
    EXPECT_EQ(rows[1].id, items.pathExtensions()[1].id);
}

TEST_F(IgnoreItemsTest, EditingKeepsExtensionsWholeAndRefusesPaths) {
    storeStrings(IgnoreItems::kFoldersKey, {"Build"});
    storeStrings(IgnoreItems::kExtensionsKey, {"zip"});
    IgnoreItems items;
    // Rows: "Extensions", ".zip", "Files & Folders", "Build".
    struct Case {
        const char* typed;
        const char* stored;
    };
    // The cases run in turn on the same row. Blanks around the text and leading dots are removed,
    // inner dots stay: " .tar.gz \n" becomes "tar.gz". A slash, or nothing left after trimming, is
    // refused, so the last three still find "c++".
    for (const auto& c : {Case{" .tar.gz \n", "tar.gz"}, Case{"..c++", "c++"}, Case{"a/b", "c++"}, Case{" . ", "c++"},
                          Case{"", "c++"}}) {
        items.changeDisplayItemValue(1, c.typed, true);
        EXPECT_EQ(storedStrings(IgnoreItems::kExtensionsKey), (std::vector<std::string>{c.stored})) << c.typed;
    }
    EXPECT_TRUE(items.includesFolder("/x/lib.c++"));

    // Folder texts keep their blanks as typed. With false as the last argument the edit stays in
    // memory until something saves.
    items.changeDisplayItemValue(3, " Out/Debug ", false);
    EXPECT_EQ(items.pathComponents()[0].text, " Out/Debug ");
    EXPECT_EQ(storedStrings(IgnoreItems::kFoldersKey), (std::vector<std::string>{"Build"}));  // not saved yet
    items.changeDisplayItemValue(0, "heading", true);  // a heading changes nothing, but saves
    EXPECT_EQ(storedStrings(IgnoreItems::kFoldersKey), (std::vector<std::string>{" Out/Debug "}));
    items.changeDisplayItemValue(99, "x", true);  // outside the table: nothing happens

    // Deleted from the bottom up, because removing row 1 first would move "Files & Folders" and
    // the folder row up by one.
    items.deleteDisplayItem(3);
    items.deleteDisplayItem(1);
    EXPECT_TRUE(storedStrings(IgnoreItems::kFoldersKey).empty());
    EXPECT_TRUE(storedStrings(IgnoreItems::kExtensionsKey).empty());
    EXPECT_EQ(rowTexts(items), (std::vector<std::string>{"Extensions", "Files & Folders"}));
}

TEST_F(IgnoreItemsTest, StartupOnlyMarksTheFirstLoad) {
    EXPECT_FALSE(defaults().boolForKey(IgnoreItems::kFirstLoadKey));
    IgnoreItems::startup();
    EXPECT_TRUE(defaults().boolForKey(IgnoreItems::kFirstLoadKey));
    // Startup sets the flag but stores no entries of its own.
    const IgnoreItems fresh;
    EXPECT_TRUE(fresh.pathComponents().empty());
    EXPECT_TRUE(fresh.pathExtensions().empty());
}
