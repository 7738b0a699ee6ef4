// The Groups window and its contents pane over a real group store, real
// content indexes and folders of a temporary folder; alerts and dialogs are
// answered as a user would.

#include "Corvix/contentindex/ContentIndexManager.h"
#include "Corvix/core/AppFolders.h"
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/results/views/GroupContentsView.h"
#include "Corvix/results/views/GroupsVC.h"
#include "Corvix/stores/GroupStore.h"
#include "tests/results/views/ViewsTestSupport.h"
#include "tests/support/AlertAnswerer.h"

#include <QDropEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>

#include <iostream>

using namespace quorvel::testing;
using corvix::GroupContentsView;
using corvix::GroupsSidebar;
using corvix::GroupsVC;
using corvix::GroupStore;
using platform::URL;
using platform::UUID;

namespace {

// Drives the contents pane alone over a local GroupStore, and the whole Groups window over the
// shared default store. A test changes groups through the widgets, then compares the rows with the
// group object, the preferences or a second store that reads back what was saved. Saving must be
// waited for before such a second store is made. Because the default store, the preferences and
// the index list are shared by the whole process, the fixture clears them around each test.
std::vector<std::string> rowTexts(const QListWidget& list) {
    std::vector<std::string> texts;
    for (int row = 0; row < list.count(); ++row) texts.push_back(list.item(row)->text().toStdString());
    return texts;
}

// Replaces the selection, whatever it was; row numbers must exist, since item() gives null beyond
// the end.
void selectRows(QListWidget& list, const std::vector<int>& rows) {
    list.clearSelection();
    for (int row : rows) list.item(row)->setSelected(true);
}

class GroupsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetListSettings();
        auto& defaults = corvix::Preferences::defaults();
        // The stored groups, the selected group and the closed help row would otherwise carry over
        // from one test to the next and change what a new window shows.
        for (const char* key : {GroupStore::kDefaultsKey, GroupsSidebar::kSelectedGroupKey, GroupContentsView::kShowHelpViewKey}) {
            defaults.removeObject(key);
        }
        support = corvix::FileManager::applicationSupportDirectory().path();
        std::filesystem::create_directories(support);
    }
    void TearDown() override {
        // The window is closed and its events run before the store is emptied, so it doesn't have
        // to react to its groups vanishing.
        if (auto* window = GroupsVC::windowController()) window->close();
        processUiEvents();
        GroupStore::defaultStore().setContent({});
        for (const auto& index : corvix::ContentIndexManager::shared().indexes()) {
            corvix::ContentIndexManager::shared().remove(index->id());
        }
        processUiEvents();
    }
    // Creates the folder as well as naming it, so a group holding this URL has an existing target.
    URL folderURL(const std::string& name) const { return URL::fileURL(folder.makeFolder(name).string(), true); }
    // A real index of a folder of the fixture, in the program's list.
    std::shared_ptr<corvix::ContentIndex> makeIndex(const std::string& name) {
        return corvix::ContentIndexManager::shared().newIndex(folderURL(name), support / (name + ".qvcache"), std::nullopt);
    }

    TemporaryDirectory folder;
    std::filesystem::path support;
};

TEST_F(GroupsWindowTest, ThePaneListsTheGroupAndEnablesItsBarBySelection) {
    GroupStore store;
    const auto docs = makeIndex("Docs");
    const auto mail = makeIndex("Mail");
    auto group = store.newGroup();
    const auto work = folderURL("Work");
    const auto gone = URL::fileURL("/nonexistent-disk/Backup", true);
    // Never created, this one plays the folder on a disk that is not there.
    group->add({work, gone});
    group->addCaches({docs->id(), UUID() /* names no index: no row */, mail->id()});

    GroupContentsView pane(store);
    std::vector<std::vector<URL>> revealed;
    // Replaces the pane's way of showing items, so the test records what would be revealed and no
    // file manager is started.
    pane.revealItems = [&](const std::vector<URL>& items) {
        revealed.push_back(items);
        return true;
    };
    pane.resize(600, 300);
    pane.show();
    EXPECT_TRUE(pane.list()->count() == 0 && !pane.showInFinderButton()->isEnabled() && !pane.removeButton()->isEnabled());
    EXPECT_FALSE(pane.addButton()->isEnabled()) << "no group, no adding";
    // Without a group a drop is refused even for a folder that exists.
    EXPECT_FALSE(pane.dropPaths({work.path()}));

    pane.setGroupId(group->id);
    // Folders come first, then indexes by name, each in the order added. Rows 0 and 1 are
    // therefore folders, 2 and 3 indexes, which the numbers below rely on.
    EXPECT_EQ(rowTexts(*pane.list()), (std::vector<std::string>{work.path(), gone.path(), "Docs", "Mail"}));
    EXPECT_TRUE(pane.addButton()->isEnabled());

    struct Case {
        std::vector<int> rows;
        bool showEnabled;
        bool caches;
    };
    // A single index is the one non-empty selection here that disables showing. Two indexes leave
    // the button enabled, and the alert then explains that nothing can be shown.
    for (const auto& test : std::vector<Case>{{{}, false, false}, {{2}, false, true}, {{0}, true, false},
                                              {{2, 3}, true, true}, {{0, 2}, true, true}}) {
        SCOPED_TRACE(::testing::PrintToString(test.rows));
        selectRows(*pane.list(), test.rows);
        EXPECT_EQ(pane.selectedIDs().size(), test.rows.size());
        EXPECT_EQ(pane.showInFinderButton()->isEnabled(), test.showEnabled);
        EXPECT_EQ(pane.removeButton()->isEnabled(), !test.rows.empty());
        EXPECT_EQ(pane.selectionContainsCaches(), test.caches);
    }

    // Two indexes and no folder: nothing to show, so the alert.
    {
        selectRows(*pane.list(), {2, 3});
        // Must exist before the call, because the alert is modal and showInFinder() returns only
        // after it is answered.
        AlertAnswerer answers({"OK"});
        pane.showInFinder();
        ASSERT_EQ(answers.seen.size(), 1u);
        EXPECT_EQ(answers.seen[0].text, GroupContentsView::kUnavailableMessage);
        EXPECT_EQ(answers.seen[0].informativeText, GroupContentsView::kUnavailableInformative);
        EXPECT_TRUE(revealed.empty());
    }
    // A missing folder alone: the alert again; beside an existing one: both shown.
    {
        selectRows(*pane.list(), {1});
        AlertAnswerer answers({"OK"});
        pane.showInFinder();
        EXPECT_EQ(answers.seen.size(), 1u);
        EXPECT_TRUE(revealed.empty());
    }
    // Selected in reverse on purpose, to show that the result follows the group and not the
    // selection.
    selectRows(*pane.list(), {1, 0});
    pane.showInFinder();
    ASSERT_EQ(revealed.size(), 1u);
    EXPECT_EQ(revealed[0], (std::vector<URL>{work, gone})) << "in the group's order, the missing one too";

    // Another group empties the selection.
    auto other = store.newGroup();
    // Lets the pane take in the store's change first, so the selection below is made on a settled
    // list.
    processUiEvents();
    selectRows(*pane.list(), {0});
    pane.setGroupId(other->id);
    EXPECT_TRUE(pane.selectedIDs().empty());
    EXPECT_EQ(pane.list()->count(), 0);

    // Removing a mix removes both kinds, and the store keeps it.
    pane.setGroupId(group->id);
    // Row 0 is the folder Work and row 2 the index Docs, one of each kind.
    selectRows(*pane.list(), {0, 2});
    pane.removeButton()->click();
    EXPECT_EQ(rowTexts(*pane.list()), (std::vector<std::string>{gone.path(), "Mail"}));
    EXPECT_TRUE(pane.selectedIDs().empty());
    // Without this wait the second store could read the file before the removal was written.
    store.waitForPendingSaves();
    GroupStore reread;
    ASSERT_TRUE(reread.load(group->id));
    // The missing folder and Mail remain; the id that names no index is not among the display
    // items.
    EXPECT_EQ(reread.load(group->id)->displayItems().size(), 2u);
}

TEST_F(GroupsWindowTest, IndexesAreAddedFromTheMenuAndFoldersByDropOnly) {
    GroupStore store;
    auto group = store.newGroup();
    GroupContentsView empty(store);
    // Here the menu is really opened, and must show a disabled placeholder when there are no
    // indexes at all.
    empty.addCacheMenu()->popup({0, 0});
    processUiEvents();
    ASSERT_EQ(empty.addCacheMenu()->actions().size(), 1);
    EXPECT_EQ(empty.addCacheMenu()->actions()[0]->text(), "none");
    EXPECT_FALSE(empty.addCacheMenu()->actions()[0]->isEnabled());
    empty.addCacheMenu()->close();

    const auto docs = makeIndex("Docs");
    // A name with a tag in it must appear as typed in both the menu and the list.
    const auto markup = makeIndex("<br>Notes");
    group->addCaches({docs->id()});
    GroupContentsView pane(store);
    pane.setGroupId(group->id);
    pane.show();
    // Sending the signal fills the menu as opening it would, without a popup that has to be closed
    // again.
    emit pane.addCacheMenu()->aboutToShow();
    const auto items = pane.addCacheMenu()->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), "Docs");
    EXPECT_FALSE(items[0]->isEnabled()) << "already in the group";
    EXPECT_EQ(items[1]->text(), "<br>Notes");
    ASSERT_TRUE(items[1]->isEnabled());
    items[1]->trigger();
    EXPECT_EQ(rowTexts(*pane.list()), (std::vector<std::string>{"Docs", "<br>Notes"}));

    // A drop: local folders only, cleaned; files and other schemes left out.
    const auto photos = folder.makeFolder("Photos");
    const auto file = folder.write("notes.txt", "x");
    // Shared by all the drag events below, which keep only a pointer to it, so it must outlive
    // them.
    QMimeData data;
    // The path is deliberately untidy: "/./Photos/" must be stored as "/Photos". The plain file
    // and the web address are dropped from the same payload without spoiling the rest.
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString((folder.path() / "." / "Photos").string() + "/")),
                  QUrl::fromLocalFile(QString::fromStdString(file.string())), QUrl("https://example.com/Photos")});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // A drag is entered before it is dropped, as Qt does, since acceptance is decided on entering.
    QApplication::sendEvent(&pane, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&pane, &drop);
    ASSERT_EQ(group->urls.size(), 1u);
    EXPECT_EQ(group->urls[0].url.path(), photos.string());
    EXPECT_EQ(pane.selectedIDs(), std::set<UUID>{group->urls[0].id}) << "the new row is selected";
    EXPECT_EQ(pane.list()->selectedItems().size(), 1);
    // The same folder again adds nothing and selects nothing.
    QDragEnterEvent enterAgain(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&pane, &enterAgain);
    QDropEvent again(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&pane, &again);
    // The drop is still accepted when it adds nothing; only the group and the selection show the
    // difference.
    EXPECT_TRUE(again.isAccepted());
    EXPECT_EQ(group->urls.size(), 1u);
    EXPECT_TRUE(pane.selectedIDs().empty());
    // No group: refused.
    pane.setGroupId(std::nullopt);
    QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&pane, &refused);
    EXPECT_FALSE(refused.isAccepted());

    // The help row, once closed, stays closed.
    EXPECT_TRUE(pane.helpRow()->isVisible());
    // SetUp removed the preference, so the row was there to be closed.
    pane.helpRow()->findChild<QToolButton*>("closeHelp")->click();
    EXPECT_FALSE(pane.helpRow()->isVisible());
    // A fresh pane is hidden from the start, so the choice is kept outside the widget that was
    // clicked.
    GroupContentsView later(store);
    later.show();
    EXPECT_FALSE(later.helpRow()->isVisible());
}

TEST_F(GroupsWindowTest, FoldersChosenInTheDialogAreAddedAndSelected) {
    GroupStore store;
    auto group = store.newGroup();
    folder.makeFolder("Alpha");
    folder.makeFolder("Beta");
    GroupContentsView pane(store);
    pane.setGroupId(group->id);
    pane.show();
    // The panel exists only while add() runs, so the script finds it from inside the dialog's own
    // event loop.
    ModalScript choose({[&] {
        auto* panel = pane.folderPanel();
        if (!panel || !panel->isVisible()) return false;
        panel->setDirectory(QString::fromStdString(folder.path().string()));
        // Qt's own file dialog takes several names in one field when each is quoted; the field is
        // found by Qt's internal object name, so a native dialog would not do.
        panel->findChild<QLineEdit*>("fileNameEdit")->setText("\"Alpha\" \"Beta\"");
        // accept() is protected in QFileDialog, hence the call by name through the meta-object.
        QMetaObject::invokeMethod(panel, "accept");
        return true;
    }});
    pane.add();
    ASSERT_TRUE(choose.done());
    ASSERT_EQ(group->urls.size(), 2u);
    EXPECT_EQ(group->urls[0].url.path(), (folder.path() / "Alpha").string());
    EXPECT_EQ(pane.selectedIDs().size(), 2u);

    // The two rows added above are still selected here, so the empty selection afterwards is a
    // real change.
    ModalScript cancel({[&] {
        auto* panel = pane.folderPanel();
        if (!panel || !panel->isVisible()) return false;
        panel->reject();
        return true;
    }});
    pane.add();
    EXPECT_TRUE(cancel.done());
    EXPECT_TRUE(pane.selectedIDs().empty()) << "a cancelled dialog leaves nothing selected";
    EXPECT_EQ(group->urls.size(), 2u);
}

TEST_F(GroupsWindowTest, TheWindowRestoresTheStoredGroupElseTheFirst) {
    auto& store = GroupStore::defaultStore();
    auto& defaults = corvix::Preferences::defaults();

    // No groups: nothing selected, nothing to remove.
    GroupsVC::show();
    auto* window = GroupsVC::windowController();
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->sidebar()->groupID());
    EXPECT_FALSE(window->sidebar()->removeButton()->isEnabled());
    EXPECT_EQ(defaults.stringForKey(GroupsSidebar::kSelectedGroupKey), "");
    window->close();
    // The window goes away through the event loop; until then windowController() could still
    // answer the old one.
    processUiEvents();
    EXPECT_FALSE(GroupsVC::windowController());

    auto alpha = store.newGroup();
    alpha->name = "Alpha";
    auto beta = store.newGroup();
    beta->name = "Beta";
    struct Case {
        std::optional<std::string> stored;
        UUID expected;
    };
    // Only the first case wants beta. An unknown id, an empty one and no stored value must all
    // fall back to alpha, the group made first.
    for (const auto& test : std::vector<Case>{{beta->id.uuidString(), beta->id},
                                              {UUID().uuidString(), alpha->id},
                                              {"", alpha->id},
                                              {std::nullopt, alpha->id}}) {
        SCOPED_TRACE(test.stored.value_or("(none)"));
        // The previous round left an id stored, so the case without a value has to remove it
        // explicitly.
        if (test.stored) defaults.set(GroupsSidebar::kSelectedGroupKey, *test.stored);
        else defaults.removeObject(GroupsSidebar::kSelectedGroupKey);
        GroupsVC::show();
        // Fetched again in each round, since the window of the round before is gone.
        window = GroupsVC::windowController();
        ASSERT_TRUE(window);
        EXPECT_EQ(window->sidebar()->groupID(), test.expected);
        EXPECT_EQ(window->contents()->groupId(), test.expected) << "the pane shows the selected group";
        // After a fallback the preference is corrected too, so the unknown id doesn't stay stored.
        EXPECT_EQ(defaults.stringForKey(GroupsSidebar::kSelectedGroupKey), test.expected.uuidString());
        GroupsVC::show();
        EXPECT_EQ(GroupsVC::windowController(), window) << "one window at a time";
        window->close();
        processUiEvents();
    }
}

TEST_F(GroupsWindowTest, GroupsAreAddedRenamedInPlaceAndRemovedAfterAsking) {
    auto& store = GroupStore::defaultStore();
    auto& defaults = corvix::Preferences::defaults();
    GroupsVC::show();
    auto* window = GroupsVC::windowController();
    auto* sidebar = window->sidebar();

    sidebar->addButton()->click();
    processUiEvents();
    ASSERT_EQ(store.content().size(), 1u);
    // This is the store's own object, so the rename below is visible through it.
    const auto group = store.content().front();
    EXPECT_EQ(group->name, "Untitled");
    EXPECT_EQ(sidebar->groupID(), group->id);
    EXPECT_EQ(rowTexts(*sidebar->list()), std::vector<std::string>{"Untitled"});

    // An edit committed in the row renames the group and saves.
    sidebar->list()->item(0)->setText("<i>Projects</i>");
    processUiEvents();
    EXPECT_EQ(group->name, "<i>Projects</i>");
    store.waitForPendingSaves();
    // A new store reads what was saved, which proves the name got beyond the shared object in
    // memory.
    EXPECT_EQ(GroupStore().content().front()->name, "<i>Projects</i>");

    // With a folder it asks, naming the group as it stands; Cancel keeps it.
    group->add({folderURL("Work")});
    {
        // Set up before the click, which doesn't return until the question is answered.
        AlertAnswerer answers({"Cancel"});
        sidebar->removeButton()->click();
        ASSERT_EQ(answers.seen.size(), 1u);
        EXPECT_EQ(answers.seen[0].text.toStdString(),
                  "Are you sure you wish to remove the group \"<i>Projects</i>\"? This cannot be undone.");
        // The group's name contains tags, so the alert must treat its text as plain.
        EXPECT_TRUE(answers.seen[0].plainTexts);
    }
    EXPECT_EQ(store.content().size(), 1u);
    {
        AlertAnswerer answers({"Remove"});
        sidebar->removeButton()->click();
        EXPECT_EQ(answers.seen.size(), 1u);
    }
    processUiEvents();
    EXPECT_TRUE(store.content().empty());
    EXPECT_FALSE(sidebar->groupID());
    EXPECT_EQ(defaults.stringForKey(GroupsSidebar::kSelectedGroupKey), "");
    EXPECT_EQ(sidebar->list()->count(), 0);

    // Without folders it goes without asking.
    sidebar->addButton()->click();
    processUiEvents();
    // It has no answers to give, but would still record an alert if one appeared.
    AlertAnswerer none({});
    sidebar->removeButton()->click();
    processUiEvents();
    EXPECT_TRUE(none.seen.empty());
    EXPECT_TRUE(store.content().empty());
}

// The help row names the buttons and menu entries by what the window shows.
TEST_F(GroupsWindowTest, TheHelpRowNamesTheWindowsOwnControls) {
    GroupsVC::show();
    auto* window = GroupsVC::windowController();
    const QString help = QString::fromUtf8(GroupContentsView::kHelpText);
    // Case is ignored because the tooltip stands alone, while the help mentions it within a
    // sentence.
    EXPECT_TRUE(help.contains(window->sidebar()->addButton()->toolTip(), Qt::CaseInsensitive))
        << window->sidebar()->addButton()->toolTip().toStdString();
    auto* add = window->contents()->addButton();
    // The word before and the space after make this match the button's whole text, not the start
    // of a longer one.
    EXPECT_TRUE(help.contains("click " + add->text() + " ")) << add->text().toStdString();
    ASSERT_TRUE(add->menu() && !add->menu()->actions().isEmpty());
    // Quotes on both sides tie the help to the full text of the first menu entry.
    EXPECT_TRUE(help.contains("\"" + add->menu()->actions().front()->text() + "\""))
        << add->menu()->actions().front()->text().toStdString();
}

// A picture of the window with two groups, one holding folders and an index:
//   <build>/tests/results/views/groups-window.png
TEST_F(GroupsWindowTest, GroupsWindowToPng) {
    const auto path = buildDirectory() / "groups-window.png";
    // The ordinary run removes the old picture, starts this test again for a new one and only
    // checks that it can be read. The code after this block belongs to the picture run.
    if (!isPictureRun()) {
        std::filesystem::remove(path);
        if (!startPictureRun("GroupsWindowTest.GroupsWindowToPng")) GTEST_SKIP() << "xvfb-run is not installed";
        if (HasFailure()) return;
        const QImage picture(QString::fromStdString(path.string()));
        ASSERT_FALSE(picture.isNull()) << path;
        std::cout << "picture: " << path.string() << "\n";
        return;
    }
    auto& store = GroupStore::defaultStore();
    auto photos = store.newGroup();
    photos->name = "Photos";
    auto work = store.newGroup();
    work->name = "Work Projects";
    // The last folder is not created here; its row needs only a path.
    work->add({folderURL("Reports"), folderURL("Invoices 2024"), URL::fileURL("/media/backup/Archive", true)});
    work->addCaches({makeIndex("Documents")->id()});
    store.save(true);
    // Stored before the window opens, so it comes up on Work Projects and not on Photos, the first
    // group.
    corvix::Preferences::defaults().set(GroupsSidebar::kSelectedGroupKey, work->id.uuidString());
    GroupsVC::show();
    auto* window = GroupsVC::windowController();
    ASSERT_TRUE(window);
    // Row 1 is "Invoices 2024", so the picture shows a selected row and the buttons it enables.
    window->contents()->list()->item(1)->setSelected(true);
    // An inactive window may draw its selection in other colours, so the grab waits for
    // activation.
    ASSERT_TRUE(runUiUntil([&] { return window->isActiveWindow(); }));
    processUiEvents();
    EXPECT_TRUE(window->grab().save(QString::fromStdString(path.string()), "PNG"));
}

}  // namespace
