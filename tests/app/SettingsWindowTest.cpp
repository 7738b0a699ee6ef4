// The settings window and its Ignore Items and Utilities panes, on the offscreen
// platform with settings of the test's own.

#include "Corvix/app/FavoriteFoldersVC.h"
#include "Corvix/app/GeneralVC.h"
#include "Corvix/app/IgnoreItemsVC.h"
#include "Corvix/app/SettingsWindowController.h"
#include "Corvix/app/SidebarPreferencesVC.h"
#include "Corvix/app/UtilitiesSettingsVC.h"
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/results/views/ColumnsVC.h"
#include "Corvix/search/IgnoreItems.h"
#include "Corvix/stores/LabelTagManager.h"
#include "platform/foundation/ExtendedAttributes.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/DraggedURLs.h"
#include "tests/app/ShellTestFixture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QTableWidget>
#include <QUrl>

#include <gtest/gtest.h>

using corvix::IgnoreItems;
using corvix::IgnoreItemsVC;
using corvix::SettingsPane;
using corvix::SettingsPaneMaker;
using corvix::SettingsWindowController;
using quorvel::testing::TemporaryDirectory;

namespace {

class SettingsWindowTest : public quorvel::testing::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // The remembered row is static, so it is put back for the tests that expect the first
        // opening to show General.
        SettingsWindowController::lastSelectedSettingsRow = 0;
        // A copy of the shared list, so that panes a test adds can be taken off again in TearDown.
        savedMakers_ = SettingsWindowController::paneMakers();
        // Counts the preference notices of the whole test, whoever posts them. The callback holds
        // `this`, so TearDown has to remove it before the fixture goes.
        noticeObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
            corvix::Preferences::DidChangeNotification, nullptr, nullptr,
            [this](const platform::Notification&) { ++notices; });
    }
    void TearDown() override {
        // A test that stopped at a failed assertion can leave the window open. It is closed, and
        // its events are run, while the observer and the pane makers are still in place.
        if (auto* window = SettingsWindowController::shared()) window->close();
        quorvel::testing::processUiEvents();
        platform::NotificationCenter::defaultCenter().removeObserver(noticeObserver_);
        SettingsWindowController::paneMakers() = savedMakers_;
        IgnoreItemsVC::chooser() = nullptr;
        ShellTest::TearDown();
    }
    static void closeSettings() {
        // Closing takes effect fully only once events have run; after that shared() gives null. A
        // window must be open when this is called.
        SettingsWindowController::shared()->close();
        quorvel::testing::processUiEvents();
    }

    int notices = 0;

private:
    std::vector<SettingsPaneMaker> savedMakers_;
    platform::NotificationCenter::ObserverId noticeObserver_ = 0;
};

std::vector<std::string> titlesOf(const SettingsWindowController& window) {
    std::vector<std::string> titles;
    for (int row = 0; row < window.outlineView()->count(); ++row) {
        titles.push_back(window.outlineView()->item(row)->text().toStdString());
    }
    return titles;
}

// A pane that notes each call it gets, with whether it was on screen then.
SettingsPaneMaker probePane(const std::string& name, std::vector<std::string>& calls) {
    // The maker keeps its own copy of the name but only a reference to `calls`, so that list has
    // to outlive the window showing the pane.
    return {name, "folder", [name, &calls] {
                // The view is made when the maker runs, so each opening of the window gets a new
                // one.
                auto* view = new QWidget;
                // Builds one callback for each of the four calls. `what` is kept as a bare
                // pointer, which is sound only because the arguments are string literals.
                auto note = [name, view, &calls](const char* what) {
                    return [name, view, &calls, what] {
                        // Visibility is read at the moment of the call, so an entry such as "A
                        // willAppear hidden" shows both the order of the calls and on which side
                        // of the switch each came.
                        calls.push_back(name + " " + what + (view->isVisible() ? " shown" : " hidden"));
                    };
                };
                return SettingsPane{view, note("willAppear"), note("didAppear"), note("willDisappear"),
                                    note("didDisappear")};
            }};
}

}  // namespace

TEST_F(SettingsWindowTest, PanesComeInOrderWithTheirCallsAndTheWindowPostsOnceOnOpeningAndOnClosing) {
    std::vector<std::string> calls;
    auto& makers = SettingsWindowController::paneMakers();
    // Added before the window opens, since it is built from this list. They land behind the panes
    // already there.
    makers.push_back(probePane("A", calls));
    makers.push_back(probePane("B", calls));
    SettingsWindowController::show();
    auto* window = SettingsWindowController::shared();
    ASSERT_TRUE(window);
    EXPECT_EQ(titlesOf(*window), (std::vector<std::string>{"General", "Disk Caching", "Sidebar", "Columns",
                                                           "Favorite Folders", "Ignore Items", "Utilities", "A", "B"}));
    for (const auto& item : window->displayItems()) {
        EXPECT_EQ(item.pane.view->toolTip(), item.title) << "a pane's tool tip is its title";
    }
    EXPECT_TRUE(dynamic_cast<corvix::GeneralVC*>(window->selectedPane())) << "the first opening shows General";
    // The opening posts one notice, and the counter is compared again after each later step.
    EXPECT_EQ(notices, 1);
    SettingsWindowController::show();
    EXPECT_EQ(notices, 1) << "bringing the open window forward posts nothing";

    // Seven panes stand before the two probes, so A is row 7 and B is row 8.
    window->selectRow(7);
    EXPECT_EQ(calls, (std::vector<std::string>{"A willAppear hidden", "A didAppear shown"}));
    calls.clear();
    window->selectRow(8);
    // The pane that leaves is told while it is still on screen, and the new one before it is
    // shown. After the switch the old pane gets its second call ahead of the new one.
    EXPECT_EQ(calls, (std::vector<std::string>{"A willDisappear shown", "B willAppear hidden", "A didDisappear hidden",
                                               "B didAppear shown"}));
    calls.clear();
    window->selectRow(8);
    EXPECT_TRUE(calls.empty()) << "the row already shown";
    window->selectPane<corvix::ColumnsVC>();
    EXPECT_TRUE(dynamic_cast<corvix::ColumnsVC*>(window->selectedPane()));
    // Only B's calls appear here, since the Columns pane writes nothing to the list.
    EXPECT_EQ(calls, (std::vector<std::string>{"B willDisappear shown", "B didDisappear hidden"}));

    window->selectRow(7);
    // Cleared after the selection, so that the list holds only what the closing causes.
    calls.clear();
    closeSettings();
    // On closing, the view still counts as visible at didDisappear, unlike at a change of rows,
    // where the old pane is hidden by then.
    EXPECT_EQ(calls, (std::vector<std::string>{"A willDisappear shown", "A didDisappear shown"}))
        << "the pane on screen goes with the window";
    EXPECT_FALSE(SettingsWindowController::shared());
    // The opening made it 1 and the closing makes it 2, so the changes of row in between posted
    // nothing. The second opening below makes it 3.
    EXPECT_EQ(notices, 2);
    SettingsWindowController::show();
    EXPECT_EQ(notices, 3);
    // Row 7 was on screen when the window closed. The view is compared with that of the new
    // window, since the old one belonged to the earlier opening.
    EXPECT_EQ(SettingsWindowController::shared()->selectedPane(),
              SettingsWindowController::shared()->displayItems()[7].pane.view)
        << "the pane shown last in this run";
    closeSettings();  // while the calls it notes can still be written
}

TEST_F(SettingsWindowTest, OpeningTheSettingsLeavesTheMediaServerSettingAlone) {
    // Both values are tried, so that a pane writing a fixed default on opening would be caught
    // with one of them.
    for (const bool enabled : {true, false}) {
        defaults().set("MediaServer:enabled", enabled);
        SettingsWindowController::show();
        closeSettings();
        EXPECT_EQ(defaults().boolForKey("MediaServer:enabled"), enabled);
    }
    defaults().removeObject("MediaServer:enabled");
    SettingsWindowController::show();
    closeSettings();
    // The stored object is asked for because a plain boolean read could not tell a missing setting
    // from a stored false.
    EXPECT_FALSE(defaults().storedObject("MediaServer:enabled")) << "never written";
}

namespace {

std::vector<std::string> rowsOf(const IgnoreItemsVC& pane) {
    std::vector<std::string> rows;
    // The section headings are rows of the table too, so they appear in the list and count in the
    // row numbers used below.
    for (int row = 0; row < pane.ignoreTable()->rowCount(); ++row) {
        rows.push_back(pane.ignoreTable()->item(row, 0)->text().toStdString());
    }
    return rows;
}

// The caller owns the result; the test puts it into a unique_ptr.
QMimeData* dragOf(const std::vector<QUrl>& urls) {
    auto* data = new QMimeData;
    data->setUrls(QList<QUrl>(urls.begin(), urls.end()));
    return data;
}

}  // namespace

TEST_F(SettingsWindowTest, IgnorePaneDropsOfRealFilesAndFolders) {
    TemporaryDirectory home;
    const auto root = home.path().string();
    // The items are really made on disk, because a folder and a file of the same name are judged
    // differently: a folder is ignored by its path, a file by its extension.
    home.makeFolder("proj/node_modules/pkg");
    home.makeFolder("Tool.app/Contents");
    home.makeFolder("Ignored/Deep");
    home.makeFolder("Plain");
    home.makeFolder("Other");
    home.write("notes.txt");
    home.write("Report.PDF");
    home.write(".hidden");
    home.write("Makefile");
    {
        IgnoreItems items;
        // Filled before the pane is built, so that it starts with these two paths and three
        // extensions. "node_modules" is a bare name that matches at any depth, while the other is
        // one whole path.
        items.addPath("node_modules");
        items.addPath(root + "/Ignored");
        items.addFileExtension("txt");
        items.addFileExtension("app");
        items.addFileExtension("pdf");
    }
    IgnoreItemsVC pane;
    const struct {
        std::string relative;
        bool taken;
    } validations[] = {
        {"proj/node_modules/pkg", false},  // below an ignored folder name
        {"Tool.app/Contents", false},      // below a folder with an ignored extension
        {"Ignored/Deep", false},           // inside an ignored path
        {"Plain", true},
        {"notes.txt", false},
        {"Report.PDF", true},  // extensions are compared with their letter case
        {".hidden", true},
        {"Makefile", true},
        {"gone.txt", false},  // an item that is not there counts as a file
    };
    for (const auto& [relative, taken] : validations) {
        EXPECT_EQ(pane.validateDrop(root + "/" + relative), taken) << relative;
    }
    EXPECT_FALSE(pane.validateDrop(std::nullopt));

    // Only local file URLs count, cleaned of "." and ".."; only the first is taken.
    std::unique_ptr<QMimeData> web(dragOf({QUrl("https://example.com/Plain")}));
    // A web address has no path on this machine, so the drag gives nothing.
    EXPECT_FALSE(platform::draggedFilePath(web.get()));
    std::unique_ptr<QMimeData> drag(
        dragOf({QUrl("https://example.com/x"), QUrl::fromLocalFile(QString::fromStdString(root + "/Other/../Plain/.")),
                QUrl::fromLocalFile(QString::fromStdString(root + "/Other"))}));
    const auto dropped = platform::draggedFilePath(drag.get());
    // The web address in front is passed over, and "Other/../Plain/." comes down to "Plain". The
    // third URL, though local, is left out.
    ASSERT_EQ(dropped, root + "/Plain");
    EXPECT_TRUE(pane.acceptDrop(dropped));
    EXPECT_TRUE(pane.acceptDrop(root + "/Report.PDF"));
    EXPECT_TRUE(pane.acceptDrop(root + "/.hidden"));
    // A file without an extension gives nothing to ignore: the drop is accepted, yet the list
    // stays as it was.
    EXPECT_TRUE(pane.acceptDrop(root + "/Makefile"));
    EXPECT_FALSE(pane.acceptDrop(std::nullopt));
    // Capitals sort before small letters, so ".PDF" comes first and stays beside ".pdf". ".hidden"
    // has no extension, as its dot begins the name, so it is listed by its path. "/" sorts before
    // "n", which puts the bare name last.
    EXPECT_EQ(rowsOf(pane), (std::vector<std::string>{"Extensions", ".PDF", ".app", ".pdf", ".txt", "Files & Folders",
                                                      root + "/.hidden", root + "/Ignored", root + "/Plain",
                                                      "node_modules"}));
    // The four are ".hidden", "Ignored", "Plain" and "node_modules", read through a new object to
    // show that they were saved.
    EXPECT_EQ(IgnoreItems().pathComponents().size(), 4u) << "saved, and the Makefile added nothing";
}

TEST_F(SettingsWindowTest, IgnorePaneEditsChoicesAndRemovals) {
    TemporaryDirectory home;
    IgnoreItemsVC pane;
    // With nothing to ignore, the two headings remain, so the first extension will be row 1.
    EXPECT_EQ(rowsOf(pane), (std::vector<std::string>{"Extensions", "Files & Folders"}));
    EXPECT_FALSE(pane.deleteButton()->isEnabled());
    // A heading that could be selected or edited could be deleted or renamed as if it were an
    // entry.
    EXPECT_FALSE(pane.ignoreTable()->item(0, 0)->flags() & Qt::ItemIsSelectable) << "a heading";
    EXPECT_FALSE(pane.ignoreTable()->item(0, 0)->flags() & Qt::ItemIsEditable);

    const auto c = home.makeFolder("c").string(), a = home.makeFolder("a").string(), b = home.makeFolder("b").string();
    const auto mail = home.makeFolder("Mail.app").string();
    // One chooser serves both buttons, and the choice tells it which was clicked. The list of
    // folders is out of order and names `a` twice on purpose.
    IgnoreItemsVC::chooser() = [&](QWidget*, IgnoreItemsVC::Choice choice) {
        return choice == IgnoreItemsVC::Choice::folders ? std::vector<std::string>{c, a, b, a}
                                                        : std::vector<std::string>{mail};
    };
    pane.addFolderButton()->click();
    pane.addExtensionButton()->click();
    // The folders come out sorted, with `a` once. The application gives only its extension,
    // ".app", and not its path.
    EXPECT_EQ(rowsOf(pane), (std::vector<std::string>{"Extensions", ".app", "Files & Folders", a, b, c}));
    IgnoreItemsVC::chooser() = [](QWidget*, IgnoreItemsVC::Choice) { return std::vector<std::string>{}; };
    pane.addFolderButton()->click();
    // Two headings, one extension and three folders make 6.
    EXPECT_EQ(rowsOf(pane).size(), 6u) << "a cancelled chooser changes nothing";

    // Edits in place: an extension keeps a compound one whole and loses the dot shown before it.
    pane.ignoreTable()->item(1, 0)->setText(".tar.gz");
    EXPECT_EQ(IgnoreItems().pathExtensions().at(0).text, "tar.gz");
    pane.ignoreTable()->item(1, 0)->setText(".docx");
    EXPECT_EQ(IgnoreItems().pathExtensions().at(0).text, "docx");
    // Row 3 is `a`, the first entry below the second heading. Its new text has no leading "/", so
    // it sorts behind the two paths and the row moves to the end.
    pane.ignoreTable()->item(3, 0)->setText("build");
    EXPECT_EQ(rowsOf(pane), (std::vector<std::string>{"Extensions", ".docx", "Files & Folders", b, c, "build"}));

    // After the edit, row 3 is `b`, row 4 is `c` and row 5 is "build", so this deletes `c`.
    pane.ignoreTable()->selectRow(4);
    EXPECT_TRUE(pane.deleteButton()->isEnabled());
    pane.deleteButton()->click();
    EXPECT_EQ(rowsOf(pane), (std::vector<std::string>{"Extensions", ".docx", "Files & Folders", b, "build"}));
    EXPECT_EQ(IgnoreItems().pathComponents().size(), 2u);
    EXPECT_FALSE(pane.deleteButton()->isEnabled()) << "the table was read again; nothing is selected";
}

TEST_F(SettingsWindowTest, UtilitiesPaneCountsAndClearsTheTagCache) {
    // Tags are kept as extended attributes of the file, which the usual temporary folder's file
    // system may not hold, so the file is made in the build folder.
    TemporaryDirectory files(quorvel::testing::buildDirectory());
    const auto tagged = files.write("tagged.txt").string();
    std::vector<std::string> tags;
    for (int tag = 1; tag <= 12; ++tag) tags.push_back("Tag" + std::to_string(tag));
    if (platform::writeTagNames(tagged, tags) != 0) GTEST_SKIP() << "the build folder's file system keeps no tags";
    auto& manager = corvix::LabelTagManager::shared();
    // The manager is shared and may know tags from earlier tests, so it is emptied to make the
    // count exactly the 12 written here.
    manager.clearCache();
    // Called for its effect only: reading the file's tags puts them into the cache.
    manager.labels(tagged);

    corvix::UtilitiesSettingsVC pane;
    EXPECT_EQ(pane.numberOfTags(), 12);
    EXPECT_EQ(pane.descriptionLabel()->text(), "Clear the cache of known tags. There are 12 tag(s) in the cache.");
    pane.clearButton()->click();
    EXPECT_EQ(pane.numberOfTags(), 0);
    EXPECT_TRUE(pane.descriptionLabel()->text().contains("There are 0 tag(s)"));
    // The saved list is an empty array, so the clearing reached the stored settings and did not
    // only empty the cache.
    EXPECT_EQ(defaults().arrayForKey("tags"), platform::PropertyValue::Array{});
    pane.clearButton()->click();
    EXPECT_EQ(pane.numberOfTags(), 0) << "clearing an empty cache";

    // Tags seen while the pane is up show the next time it comes on screen.
    manager.labels(tagged);
    // The pane shows the count it last read. The cache holds 12 tags again, but the pane says 0
    // until it is refreshed.
    EXPECT_EQ(pane.numberOfTags(), 0);
    pane.refreshCount();
    EXPECT_EQ(pane.numberOfTags(), 12);
    // The manager outlives the test, so its tags are removed and the empty list is saved for the
    // tests that follow.
    manager.clearCache();
    manager.save();
}

TEST_F(SettingsWindowTest, SidebarPaneSwitchesStoreTheirSectionAndAnnounceTheChange) {
    corvix::SidebarPreferencesVC pane;
    std::vector<std::string> keys;
    // Each switch carries the key of its setting as its object name, so this list checks both the
    // order of the switches and which setting each one writes.
    for (auto* control : pane.switches()) keys.push_back(control->objectName().toStdString());
    EXPECT_EQ(keys, (std::vector<std::string>{"sidebarShouldShowSavedSearches", "sidebarShouldShowChanged",
                                              "sidebarShouldShowDownloads", "sidebarShouldShowQuickFolders",
                                              "sidebarShouldShowHistory", "sidebarShouldShowPopular"}));
    for (auto* control : pane.switches()) {
        const std::string key = control->objectName().toStdString();
        EXPECT_EQ(control->isChecked(), defaults().boolForKey(key)) << key;
        // Taken before the click, so that the check holds whether the section is on or off by
        // default.
        const bool before = defaults().boolForKey(key);
        const int noticesBefore = notices;
        control->click();
        EXPECT_EQ(defaults().boolForKey(key), !before) << key;
        // Counted from just before the click, so a switch that posts twice, or not at all, fails
        // under its own key.
        EXPECT_EQ(notices, noticesBefore + 1) << key;
    }
    // A change made elsewhere shows when the pane comes on screen again.
    defaults().set("sidebarShouldShowHistory", true);
    // The setting was written past the pane, so its switch is brought up to date only by this
    // call.
    pane.viewWillAppear();
    // Index 4 is the History switch, by the order checked above.
    EXPECT_TRUE(pane.switches()[4]->isChecked());
}
