// The Cache Viewer over index files made by the real builder from a small
// folder: repeated names, names starting with a dot or a digit, and a document
// removed before the second build.

#include "Corvix/databaseviewer/CacheViewerWindow.h"
#include "Corvix/contentindex/WordContainer.h"
#include "tests/contentindex/IndexBuildSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTreeView>

#include <gtest/gtest.h>

#include <fstream>

namespace corvix {
namespace {

// Drives the Cache Viewer window over index files that the inherited IndexBuildTest helpers build
// from a small folder tree. A test first puts an index into ContentIndexManager::shared(), then
// opens the viewer, picks entries and compares the paths, the status line and the model's lists.
// Loading ends some time after the call that started it, so settle() has to run between such a
// call and the checks on its result. The window and the index manager are shared by the process,
// and TearDown closes the window before the base class tears down its own state.
class CacheViewerTest : public IndexBuildTest {
protected:
    void SetUp() override {
        quorvel::testing::uiApplication();
        IndexBuildTest::SetUp();
        // The contents carry the cases: report.txt exists in two folders, "apple" is in three
        // documents and once spelt "Apple", and "durian" is only in gone.txt, which builtIndex()
        // deletes between its two builds.
        tree.write("report.txt", "apple banana");
        tree.write("sub/report.txt", "Apple cherry");
        tree.write(".hidden", "cherry");
        tree.write("2024 notes.txt", "banana");
        tree.write("gone.txt", "apple durian");
    }
    void TearDown() override {
        // shared() may be null here, when a test failed before it opened the viewer. Settling
        // after the close lets pending loads end before the base class goes on.
        if (auto* window = CacheViewerWindow::shared()) window->close();
        settle();
        IndexBuildTest::TearDown();
    }

    // Until the window's models have nothing left to do.
    static void settle() {
        // The assertion returns from settle() alone: after a timeout the failure is recorded but
        // the calling test runs on.
        ASSERT_TRUE(quorvel::testing::runMainUntil(
            [] {
                // Events are handled inside the condition because a load that hands its result
                // over through the Qt event queue could not finish otherwise.
                quorvel::testing::processUiEvents();
                // A window that is gone counts as settled, which is what TearDown needs after
                // close().
                auto* window = CacheViewerWindow::shared();
                return !window || !window->isLoading();
            },
            platform::Seconds(60)));
        // One more pass delivers what the last load queued just before isLoading() turned false,
        // so the views agree with the model.
        quorvel::testing::processUiEvents();
    }
    // The index of the tree, built twice: the second build after one document went.
    std::shared_ptr<ContentIndex> builtIndex(const std::string& fileName = "Tree.qvcache") {
        auto index = makeIndex(ContentIndexMode::textDocuments, fileName);
        build(index);
        // When a test calls this helper twice the file is already gone the second time. remove()
        // then returns false without throwing, and both builds of that later index never see the
        // document.
        std::filesystem::remove(tree.path() / "gone.txt");
        build(index);
        // The index is registered only after both builds, so the viewer never lists one that is
        // half built.
        ContentIndexManager::shared().add(index);
        return index;
    }
    static CacheViewerWindow& openViewer() {
        CacheViewerWindow::show();
        settle();
        return *CacheViewerWindow::shared();
    }
    // Reads the text of the list's rows rather than the model's paths(), so a comparison covers
    // what the user sees and its order.
    static std::vector<std::string> shownPaths(CacheViewerWindow& window) {
        std::vector<std::string> paths;
        auto* model = window.pathList()->model();
        for (int row = 0; row < model->rowCount(); ++row) paths.push_back(model->index(row, 0).data().toString().toStdString());
        return paths;
    }
    static void select(CacheViewerWindow& window, const std::string& entry) {
        // The cast to a reference throws std::bad_cast if the view ever gets another kind of
        // model, instead of going on with a null pointer.
        auto& list = dynamic_cast<EntryListModel&>(*window.entryList()->model());
        const auto row = list.indexOf(entry);
        ASSERT_TRUE(row.isValid()) << entry;
        // Making the row current is what starts the load of its paths; settle() waits for them, so
        // callers can read shownPaths() at once.
        window.entryList()->setCurrentIndex(row);
        settle();
    }
    std::string path(const std::string& relative) const { return (tree.path() / relative).string(); }
};

TEST_F(CacheViewerTest, NamesAndWordsOfARealIndexWithTheirPaths) {
    builtIndex();
    auto& window = openViewer();
    EXPECT_EQ(window.windowTitle().toStdString(), "Cache Viewer");
    EXPECT_EQ(window.kindMenu()->currentText().toStdString(), "Show File/Folders");
    EXPECT_EQ(window.modeMenu()->currentText().toStdString(), "Starts With");

    const auto& names = window.shownModel().entries();
    EXPECT_EQ(std::count(names.begin(), names.end(), "report.txt"), 1) << "a repeated name is listed once";
    EXPECT_EQ(std::count(names.begin(), names.end(), ".hidden"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "2024 notes.txt"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "gone.txt"), 0) << "the removed document";
    // One entry stands for both files of that name, and selecting it lists the two paths, the one
    // in the top folder first.
    select(window, "report.txt");
    EXPECT_EQ(shownPaths(window), (std::vector<std::string>{path("report.txt"), path("sub/report.txt")}));
    EXPECT_NE(window.statusText().find("Paths: 2"), std::string::npos) << window.statusText();
    // Folders are entries as well as files, and a folder's path is flagged as a directory.
    select(window, "sub");
    ASSERT_EQ(window.shownModel().paths().size(), 1u);
    EXPECT_TRUE(window.shownModel().paths()[0].isDirectory);

    // Changing the kind loads a new set of entries and drops the selected name together with its
    // paths.
    window.setDisplayKind(CacheViewerWindow::DisplayKind::words);
    settle();
    EXPECT_TRUE(window.shownModel().paths().empty()) << "no word is selected yet";
    const auto& words = window.shownModel().entries();
    EXPECT_NE(std::find(words.begin(), words.end(), "apple"), words.end());
    // select() fails when an entry is not listed, so this also shows that the word is still in the
    // index after its only document went; just its paths are gone.
    select(window, "durian");
    EXPECT_TRUE(shownPaths(window).empty()) << "only the removed document held it";
    select(window, "apple");
    // The second document has "Apple", so words are gathered under one entry whatever their case.
    EXPECT_EQ(shownPaths(window), (std::vector<std::string>{path("report.txt"), path("sub/report.txt")}));
    // Without a filter both counts are the number of words.
    EXPECT_EQ(window.statusText(), "Shown: " + std::to_string(words.size()) + " of " + std::to_string(words.size()) +
                                       " \u2022 Paths: 2");

    // A filter applies on Return; one that leaves the selected word out deselects it.
    window.filterField()->setText("AN");
    EXPECT_EQ(window.shownModel().filteredEntries().size(), words.size()) << "typing alone changes nothing";
    // The mode takes effect at once, but on the committed text, which is still empty and therefore
    // matches every word.
    window.setSearchMode(CacheViewerSearchMode::includes);
    settle();
    EXPECT_EQ(window.shownModel().filteredEntries().size(), words.size()) << "the mode applies the committed text";
    window.commitSearchText();
    settle();
    // The query is compared in lower case: "an" is inside "banana" and "durian" but not in "apple"
    // or "cherry".
    EXPECT_EQ(window.shownModel().filteredEntries(), (std::vector<std::string>{"banana", "durian"}));
    // "apple" was selected and is filtered out, so the selection and its two paths go with it.
    EXPECT_FALSE(window.shownModel().selectedEntry());
    EXPECT_TRUE(shownPaths(window).empty());
    // The first number follows the filter, while the total stays that of the whole index.
    EXPECT_EQ(window.statusText(), "Shown: 2 of " + std::to_string(words.size()) + " \u2022 Paths: 0");
}

TEST_F(CacheViewerTest, MenuActionsTakeTheSelectionOrTheClickedRow) {
    builtIndex();
    auto& window = openViewer();
    select(window, "report.txt");
    ASSERT_EQ(shownPaths(window).size(), 2u);
    auto* list = window.pathList();
    // Only the second row is selected, and the menu is then asked for on the first one.
    list->selectionModel()->select(list->model()->index(1, 0), QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(window.menuTargets(0).size(), 1u);
    EXPECT_EQ(window.menuTargets(0)[0].url.string(), path("report.txt")) << "an unselected row acts alone";
    list->selectionModel()->select(list->model()->index(0, 0), QItemSelectionModel::Select);
    // The clicked row is now part of the selection, so the menu acts on both rows. They come in
    // list order although the second was selected first.
    const auto both = window.menuTargets(1);
    window.copyPaths(both);
    // The paths are joined by a line feed with none after the last.
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), path("report.txt") + "\n" + path("sub/report.txt"));

    // Another entry's paths replace the list, and nothing of the old selection is left.
    select(window, ".hidden");
    ASSERT_EQ(shownPaths(window).size(), 1u);
    EXPECT_TRUE(list->selectionModel()->selectedRows().empty());
    EXPECT_EQ(window.menuTargets(0).size(), 1u);
}

TEST_F(CacheViewerTest, ChangingAndRemovingIndexesEmptiesWhatBelongsToTheOldOne) {
    auto first = builtIndex("First.qvcache");
    auto second = builtIndex("Second.qvcache");
    auto& window = openViewer();
    // On opening, the viewer selects the index that was added first.
    EXPECT_EQ(window.selectedCacheID(), first->id());
    window.setDisplayKind(CacheViewerWindow::DisplayKind::words);
    settle();
    select(window, "apple");
    EXPECT_FALSE(shownPaths(window).empty());

    // Switching away and straight back: only the last index asked for is applied.
    window.selectCache(second->id());
    window.selectCache(first->id());
    settle();
    EXPECT_EQ(window.shownModel().loadedCacheID(), first->id());
    EXPECT_FALSE(window.shownModel().selectedEntry()) << "a change of index clears the selection";

    // Removing the selected index makes the viewer move on to the one that is left.
    ContentIndexManager::shared().remove(first);
    settle();
    EXPECT_EQ(window.selectedCacheID(), second->id());
    ContentIndexManager::shared().remove(second);
    settle();
    // With no index left the selection is empty, and the menu shows a text in place of a name.
    EXPECT_FALSE(window.selectedCacheID());
    EXPECT_EQ(window.cacheMenu()->currentText().toStdString(), "No caches available");
    EXPECT_TRUE(window.shownModel().entries().empty());
    EXPECT_TRUE(window.shownModel().filteredEntries().empty()) << "no words of a removed index stay on screen";
    EXPECT_EQ(window.entryList()->model()->rowCount(), 0);
    EXPECT_EQ(window.statusText(), "Shown: 0 of 0 \u2022 Paths: 0");
}

TEST_F(CacheViewerTest, ADamagedIndexFileShowsEmptyLists) {
    const auto file = support / "Damaged.qvcache";
    {
        // The block closes the stream, so all bytes are in the file before the index is opened.
        std::ofstream out(file, std::ios::binary);
        out << std::string(8192, 'x');
    }
    auto damaged = std::make_shared<ContentIndex>(file, platform::URL::fileURL(tree.path().string(), true), "Damaged");
    ContentIndexManager::shared().add(damaged);
    auto& window = openViewer();
    EXPECT_TRUE(window.shownModel().entries().empty());
    window.setDisplayKind(CacheViewerWindow::DisplayKind::words);
    settle();
    EXPECT_TRUE(window.shownModel().entries().empty());
    // A load that fails has to end like any other; if the flag stayed set, settle() would run into
    // its 60 second limit.
    EXPECT_FALSE(window.isLoading());
}

}  // namespace
}  // namespace corvix

namespace corvix {
namespace {

// Renders the viewer showing a word's paths; with QUORVEL_SHOTS_DIR set the
// picture is kept there.
TEST_F(CacheViewerTest, RendersAWordsPaths) {
    builtIndex();
    auto& window = openViewer();
    window.setDisplayKind(CacheViewerWindow::DisplayKind::words);
    settle();
    select(window, "apple");
    // Stops before the picture is taken if the paths are not there, so an empty list is never
    // saved as a result.
    ASSERT_EQ(shownPaths(window).size(), 2u);
    const QImage picture = window.grab().toImage();
    EXPECT_FALSE(picture.isNull());
    if (const char* folder = std::getenv("QUORVEL_SHOTS_DIR")) picture.save(QString::fromUtf8(folder) + "/cache-viewer.png");
}

}  // namespace
}  // namespace corvix

namespace corvix {
namespace {

// Beyond 10,000 words the list shows collapsed groups, and only the members of
// expanded groups count as shown.
TEST_F(CacheViewerTest, ManyWordsComeInCollapsedGroups) {
    auto index = makeIndex(ContentIndexMode::textDocuments, "Many.qvcache");
    {
        // The index is held open only for this block and is released before the viewer gets to it.
        ContentIndex::Opened opened(*index);
        std::vector<lmdb::ValueGroupKey> records;
        // 10,001 words are one more than the largest number still shown as a flat list.
        for (int i = 0; i < 10001; ++i) {
            // The letter runs through the alphabet and the number makes each word unique: 0 gives
            // "aw0", 27 gives "bw27". All 26 letters occur, hence 26 groups.
            const std::string word = std::string(1, static_cast<char>('a' + i % 26)) + "w" + std::to_string(i);
            records.push_back({WordContainer(word, 1, 1).dataToStore(), "W", word});
        }
        index->store()->put(records);
    }
    ContentIndexManager::shared().add(index);
    auto& window = openViewer();
    window.setDisplayKind(CacheViewerWindow::DisplayKind::words);
    settle();
    auto& list = dynamic_cast<EntryListModel&>(*window.entryList()->model());
    ASSERT_EQ(window.shownModel().entries().size(), 10001u);
    EXPECT_TRUE(list.isGrouped());
    EXPECT_EQ(list.rowCount(), 26) << "one header per first letter";
    // While all groups are collapsed no word counts as shown, and the total is written with a
    // thousands separator.
    EXPECT_EQ(window.statusText(), "Shown: 0 of 10,001 \u2022 Paths: 0");
    const auto group = list.groupIndex("A");
    ASSERT_TRUE(group.isValid());
    // "A" holds the words whose number divides by 26, from 0 to 9984, which makes 385.
    const int members = list.rowCount(group);
    window.entryList()->expand(group);
    // There is no settle() before this check: the count has to follow the expansion directly.
    EXPECT_EQ(window.statusText(), "Shown: " + std::to_string(members) + " of 10,001 \u2022 Paths: 0");

    // A filter that leaves fewer shows them flat; the expanded group stays so when it comes back.
    window.filterField()->setText("bw");
    window.commitSearchText();
    settle();
    EXPECT_FALSE(list.isGrouped());
    EXPECT_EQ(list.rowCount(), static_cast<int>(window.shownModel().filteredEntries().size()));
    window.filterField()->clear();
    window.commitSearchText();
    settle();
    EXPECT_TRUE(list.isGrouped());
    // The groups were taken away and built anew in between, so the expansion must be remembered
    // apart from the rows.
    EXPECT_TRUE(window.entryList()->isExpanded(list.groupIndex("A")));
    EXPECT_EQ(window.statusText(), "Shown: " + std::to_string(members) + " of 10,001 \u2022 Paths: 0");
}

}  // namespace
}  // namespace corvix
