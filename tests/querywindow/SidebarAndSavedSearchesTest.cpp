// The sidebar model and the saved-search commands of a window.

#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/querywindow/LocationPopupController.h"
#include "Corvix/querywindow/SavedSearchesMenu.h"
#include "Corvix/results/views/RenameVC.h"
#include "Corvix/results/views/ResultsOutlineView.h"
#include "Corvix/results/views/ResultsOutlineViewVC.h"
#include "Corvix/search/SearchManager.h"
#include "Corvix/stores/FavoriteFolders.h"
#include "Corvix/stores/History.h"
#include "Corvix/stores/RecentItems.h"
#include "Corvix/stores/SavedSearches.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/querywindow/QueryWindowTestSupport.h"
#include "tests/support/AlertAnswerer.h"
#include "tests/support/UiTestSupport.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QMenu>
#include <QInputDialog>
#include <QMessageBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include "platform/foundation/UUID.h"

#include <algorithm>

using corvix::Preferences;
using corvix::QueryWindowContentController;
using corvix::SavedSearchItem;
using corvix::SavedSearches;
using corvix::SidebarNode;
using corvix::SidebarViewModel;

namespace quorvel::testing {
namespace {

// Exercises saved searches, the sidebar and the selection commands against a real query window.
// Tests write to the stores, act through the sidebar model, menu items or sheets, and then check
// the window's state, the stores and the folder on disk. The sidebar rebuilds on a later turn of
// the event loop, so a test has to pump before it looks. Scripts that answer modal dialogs are set
// up before the call that opens the dialog, and searches that were started are waited for.
class SidebarAndSavedSearches : public QueryWindowFixture {
protected:
    // Returns null when no node has the key, which lets the tests check for a missing section as
    // well as a present one.
    static SidebarNode::Ptr section(const SidebarViewModel& model, const std::string& key) {
        for (const auto& node : model.nodes()) {
            if (node->key() == key) return node;
        }
        return nullptr;
    }
    // Writes through a store of its own, as another part of the program would, so the sidebar has
    // to learn of the change by itself. A new UUID makes every call a separate record, and the
    // location name "home" is what the restoring test looks for later.
    void storeSavedSearch(const std::string& name, const std::string& query) {
        SavedSearches store;
        store.add(SavedSearchItem(platform::UUID().uuidString(), name, query, false, "home"));
        store.save();
    }
};

TEST_F(SidebarAndSavedSearches, TheSidebarRebuildsWhenAStoreOrAPreferenceChanges) {
    auto model = SidebarViewModel::make();
    EXPECT_FALSE(section(*model, "contentSavedSearches")) << "no saved search yet, no section";
    storeSavedSearch("Invoices", "invoice");
    EXPECT_FALSE(section(*model, "contentSavedSearches")) << "the rebuild comes on a later turn";
    pump();
    const auto saved = section(*model, "contentSavedSearches");
    // Sections and their children are asserted before front() is used, since front() on an empty
    // list is undefined.
    ASSERT_TRUE(saved && !saved->children()->empty());
    EXPECT_EQ(saved->children()->front()->name(), "Invoices");

    // The preference is switched on before the query is added, so the section is wanted by the
    // time the rebuild runs.
    Preferences::defaults().set("sidebarShouldShowHistory", true);
    corvix::HistoryController::shared().addQuery("letter");
    pump();
    const auto recent = section(*model, "contentHistory");
    ASSERT_TRUE(recent && !recent->children()->empty());
    EXPECT_EQ(recent->children()->front()->queryString(), "letter");

    EXPECT_TRUE(model->showSidebar());
    Preferences::defaults().set(SidebarViewModel::kShowSidebarKey, false);
    // Setting the value is followed by a notification posted by hand, and the model's answer is
    // read after the pump.
    platform::NotificationCenter::defaultCenter().post(Preferences::DidChangeNotification);
    pump();
    EXPECT_FALSE(model->showSidebar());
}

TEST_F(SidebarAndSavedSearches, SelectingItemsActsOnTheModelsOwnWindow) {
    searchInFolder();
    storeSavedSearch("Invoices", "invoice");
    pump();
    auto& model = *content().sidebarViewModel();
    const auto saved = section(model, "contentSavedSearches");
    ASSERT_TRUE(saved);
    // A section title does nothing (it would clear the window with an empty query).
    model.select(*saved);
    EXPECT_FALSE(content().currentSearchManager());

    // A saved search is shown as the menu shows it, location included.
    model.select(*saved->children()->front());
    EXPECT_EQ(content().queryTextFieldsVC()->stringValue(), "invoice");
    EXPECT_TRUE(content().currentSearchManager());
    // The matching id shows that the window took over the stored record itself and not merely its
    // query text.
    EXPECT_EQ(content().currentSearch().id, saved->children()->front()->item()->id);
    ASSERT_TRUE(waitForSearchEnd());

    // A folder item lists the folder in this window and records it as used;
    // the field, which the listing does not answer, is emptied, and what is
    // typed next searches inside the folder.
    model.select(*corvix::SidebarNode::popular(platform::URL::fileURL(folder->path().string(), true)));
    // Seven is the number of rows the fixture's folder gives. Tests that add the folder "archive"
    // first wait for 8.
    ASSERT_TRUE(runUiUntil([&] { return content().nodeModel()->displayItems().size() == 7; }));
    EXPECT_EQ(content().queryTextFieldsVC()->stringValue(), "");
    const auto location = content().searchLocationVC()->locationFromPopupIndex();
    ASSERT_TRUE(location);
    // The size is asserted first because front() is used next. One target also shows that the
    // listed folder replaced the earlier location and was not added to it.
    ASSERT_EQ(location->allTargets().size(), 1u);
    ASSERT_TRUE(location->allTargets().front().folderURL());
    EXPECT_EQ(location->allTargets().front().folderURL()->path(), folder->path().string());
    EXPECT_EQ(content().progressViewModel().liveDirectoryItemCount(), 7);
    // A newly built store shows what was recorded, not what the window holds in memory. The latest
    // folder is expected at the back.
    const auto popular = corvix::RecentItems().items;
    ASSERT_FALSE(popular.empty());
    EXPECT_EQ(popular.back().path, folder->path().string());

    // A computed query runs the text its function gives.
    model.select(*corvix::SidebarNode::make(corvix::SidebarNodeCategory::query, "Letter",
                                            std::function<std::string()>([] { return std::string("letter"); })));
    // The node is named "Letter" and its function returns "letter", so the small initial proves
    // that the text came from the function and not from the title.
    EXPECT_EQ(content().queryTextFieldsVC()->stringValue(), "letter");
    ASSERT_TRUE(waitForSearchEnd());
}

TEST_F(SidebarAndSavedSearches, ASelectionAfterTheWindowClosedStartsNothing) {
    // Taken while the window still exists, because the selection below is made on this model after
    // the window has been reset.
    auto model = content().sidebarViewModel();
    window->window()->close();
    window.reset();
    pump();
    model->select(*corvix::SidebarNode::make(corvix::SidebarNodeCategory::history, "invoice", std::string("invoice")));
    // The selection must neither reach the closed window nor open a new one to run the query in.
    EXPECT_TRUE(corvix::QueryWindowController::allQueryWindows().empty());
}

TEST_F(SidebarAndSavedSearches, SaveItemsAreEnabledAndTitledByTheWindowsState) {
    auto& run = content();
    QAction save("Save"), saveAs("Save As..."), manage("Manage...");
    // The tag in the action's data says which command is meant. The text could not serve for that,
    // since validating rewrites it.
    save.setData(int(QueryWindowContentController::kTagSave));
    saveAs.setData(int(QueryWindowContentController::kTagSaveAs));
    manage.setData(int(QueryWindowContentController::kTagManageSavedSearches));
    EXPECT_FALSE(run.validateMenuItem(save)) << "no query yet";
    EXPECT_FALSE(run.validateMenuItem(saveAs));
    EXPECT_FALSE(run.validateMenuItem(manage)) << "no saved search stored";

    searchInFolder();
    typeQuery("invoice");
    run.doSearch();
    // A search that was typed has no stored record to write back to, so Save stays off with its
    // plain title and Save As is the way to keep it.
    EXPECT_FALSE(run.validateMenuItem(save));
    EXPECT_EQ(save.text(), "Save");
    EXPECT_TRUE(run.validateMenuItem(saveAs));

    // Saving gives the window a record, which changes three things at once: Manage has something
    // to show, Save takes the record's name into its title, and Save is off until another search
    // is run.
    run.saveCurrentSearchAs("Invoices");
    EXPECT_TRUE(run.validateMenuItem(manage));
    EXPECT_FALSE(run.validateMenuItem(save)) << "just saved: nothing to save";
    EXPECT_EQ(save.text(), "Save Changes To ”Invoices”");
    // Running the search again is enough to enable Save, even with the query text unchanged.
    // Saving then disables it once more.
    run.doSearch();
    EXPECT_TRUE(run.validateMenuItem(save));
    run.saveAction();
    EXPECT_FALSE(run.validateMenuItem(save));
    ASSERT_TRUE(waitForSearchEnd());
}

TEST_F(SidebarAndSavedSearches, SaveAsProposesAUniqueCapitalisedNameAndMakesANewRecord) {
    auto& run = content();
    EXPECT_EQ(run.proposedSaveAsName(), "Untitled") << "no query at all";
    // The stored name has a capital and the typed query has not. The proposal turns "invoice" into
    // "Invoice", finds that taken and appends a number, giving "Invoice-1". Checking for a free
    // name before capitalising would miss the clash.
    storeSavedSearch("Invoice", "invoice : is pdf");
    searchInFolder();
    typeQuery("invoice");
    run.doSearch();
    // "invoice" is free, but capitalised it would collide.
    EXPECT_EQ(run.proposedSaveAsName(), "Invoice-1");

    run.saveCurrentSearchAs("Mine");
    // Kept to show that the second Save As makes a new record: the id differs, the name becomes
    // "Mine-1", and the first "Mine" stays in the store.
    const auto firstId = run.currentSearch().id;
    // A name the user typed that is already taken is not stored twice.
    run.saveCurrentSearchAs("Mine");
    EXPECT_NE(run.currentSearch().id, firstId);
    EXPECT_EQ(run.currentSearch().displayName, "Mine-1");
    std::vector<std::string> names;
    for (const auto& item : SavedSearches().menuItems()) names.push_back(item.displayName);
    EXPECT_EQ(names, (std::vector<std::string>{"Invoice", "Mine", "Mine-1"}));
    // The record keeps the location by its name in the popup, which is what a later load uses to
    // find it again.
    EXPECT_EQ(run.currentSearch().location, run.searchLocationVC()->selectedLocationName());
    ASSERT_TRUE(waitForSearchEnd());
}

// The name sheet is wide enough to show the whole proposed name.
TEST_F(SidebarAndSavedSearches, TheSaveSheetShowsTheWholeProposedName) {
    // The query is long on purpose, so that a sheet of ordinary width would cut the proposed name
    // off.
    searchInFolder();
    typeQuery("quarterly invoices from the northern office : after 2023 larger than 2mb");
    content().doSearch();
    ASSERT_TRUE(waitForSearchEnd());
    content().saveAsAction();
    pump();
    auto* sheet = window->window()->findChild<QInputDialog*>("saveSearchNameSheet");
    ASSERT_TRUE(sheet);
    auto* field = sheet->findChild<QLineEdit*>();
    ASSERT_TRUE(field);
    // An empty field needs a width of 0 and would pass the comparison below without proving
    // anything.
    EXPECT_FALSE(field->text().isEmpty());
    const int needed = field->fontMetrics().horizontalAdvance(field->text());
    EXPECT_GE(field->width(), needed) << field->text().toStdString();
    // Rejecting leaves the store unchanged, and the pump lets the sheet finish closing before the
    // window is torn down.
    sheet->reject();
    pump();
}

TEST_F(SidebarAndSavedSearches, LoadingASavedSearchRestoresItsLocationByName) {
    storeSavedSearch("Letters", "letter");
    // A copy, so it outlives the temporary store it was read from.
    const auto item = SavedSearches().menuItems().front();
    // The popup is moved by index first, so that finding "home" selected afterwards is the work of
    // the load.
    content().searchLocationVC()->setCurrentIndex(2);
    // With false as the second argument the field and the popup are filled but no search starts,
    // as the missing search manager shows.
    content().changeCurrentSavedSearch(item, false);
    EXPECT_EQ(content().searchLocationVC()->selectedLocationName(), "home");
    EXPECT_EQ(content().queryTextFieldsVC()->stringValue(), "letter");
    EXPECT_FALSE(content().currentSearchManager());
    EXPECT_EQ(content().currentSearch().id, item.id);
}

TEST_F(SidebarAndSavedSearches, TheSavedSearchesMenuListsThemByName) {
    // Stored in reverse order, so Apple coming first shows sorting by name and not order of
    // insertion.
    storeSavedSearch("Zebra", "zebra");
    storeSavedSearch("Apple", "apple");
    QMenu menu;
    menu.addAction("Save");
    std::vector<std::string> chosen;
    auto choose = [&](const SavedSearchItem& item) { chosen.push_back(item.queryString); };
    corvix::fillSavedSearchesMenu(menu, choose);
    corvix::fillSavedSearchesMenu(menu, choose);  // filled again: not twice
    // One action that was there before plus two searches. The second filling has to remove the
    // entries of the first yet leave Save alone; otherwise the count would be 5.
    ASSERT_EQ(menu.actions().size(), 3);
    EXPECT_EQ(menu.actions()[1]->text(), "Apple");
    EXPECT_EQ(menu.actions()[2]->text(), "Zebra");
    menu.actions()[2]->trigger();
    EXPECT_EQ(chosen, std::vector<std::string>{"zebra"});
}

}  // namespace
}  // namespace quorvel::testing

namespace quorvel::testing {
namespace {

}  // namespace
}  // namespace quorvel::testing

namespace quorvel::testing {
namespace {

class SelectionCommands : public QueryWindowFixture {
protected:
    void select(const std::vector<std::string>& names) { selectRows(names); }
    // Tests assert the returned pointers before using them, so a command that is not in the menu
    // fails the test and does not crash it.
    QAction* item(const char* command) { return selectionCommandItem(command); }
};

TEST_F(SelectionCommands, ItemsAreEnabledAndTitledForTheSelection) {
    // Made before the folder is listed, so the listing has 7 + 1 = 8 rows and a second folder can
    // be selected.
    folder->makeFolder("archive");
    content().showContentsOfDirectory(platform::URL::fileURL(folder->path().string(), true));
    ASSERT_TRUE(runUiUntil([&] { return content().nodeModel()->displayItems().size() == 8; }));
    auto& run = content();
    QAction* openInWindow = item("openInWindow");
    QAction* copy = item("copy");
    QAction* favorites = item("addToFavorites");
    QAction* ignoreExtension = item("ignoreExtension");
    ASSERT_TRUE(openInWindow && copy && favorites && ignoreExtension);

    select({});
    EXPECT_FALSE(run.validateMenuItem(*copy)) << "nothing selected";

    select({"invoice-1.txt", "letter.txt"});
    EXPECT_FALSE(run.validateMenuItem(*openInWindow)) << "two files";
    EXPECT_TRUE(run.validateMenuItem(*copy));
    // Validating also writes the title: with two rows selected it names the count, and further
    // down one row gives "Copy Item".
    EXPECT_EQ(copy->text(), "Copy 2 Items");
    EXPECT_FALSE(run.validateMenuItem(*favorites)) << "a file is no favourite folder";
    EXPECT_TRUE(run.validateMenuItem(*ignoreExtension));
    EXPECT_EQ(ignoreExtension->text(), "Ignore Extension “txt”");

    select({"invoices", "archive"});
    EXPECT_TRUE(run.validateMenuItem(*openInWindow)) << "two folders";
    EXPECT_TRUE(run.validateMenuItem(*favorites));
    // Just the beginning is compared, which leaves open how the title names two folders.
    EXPECT_EQ(favorites->text().toStdString().find("Add “"), 0u);
    EXPECT_FALSE(run.validateMenuItem(*ignoreExtension)) << "a folder without extension";

    select({"invoices"});
    // The comma operator makes validation finish before the text is read, so the title belongs to
    // the current selection.
    EXPECT_EQ((run.validateMenuItem(*copy), copy->text()), "Copy Item");
    // Called for its effect on the item, which was last validated for two folders; triggering
    // follows for the single one.
    run.validateMenuItem(*favorites);
    favorites->trigger();
    EXPECT_TRUE(corvix::FavoriteFolders().contains((folder->path() / "invoices").string()));
    EXPECT_FALSE(run.validateMenuItem(*favorites)) << "already a favourite";
}

TEST_F(SelectionCommands, RenameAndDeleteImmediatelyActOnTheSelection) {
    content().showContentsOfDirectory(platform::URL::fileURL(folder->path().string(), true));
    ASSERT_TRUE(runUiUntil([&] { return !content().nodeModel()->displayItems().empty(); }));
    // Fetches the rows anew on each call, because the list changes while the test waits for it.
    const auto shown = [&](const std::string& name) {
        const auto& rows = content().nodeModel()->displayItems();
        return std::any_of(rows.begin(), rows.end(), [&](const auto& row) { return row->displayName() == name; });
    };
    QAction* rename = item("rename");
    QAction* deleteImmediately = item("deleteImmediately");
    ASSERT_TRUE(rename && deleteImmediately);
    select({});
    EXPECT_FALSE(content().validateMenuItem(*rename)) << "nothing selected";
    EXPECT_FALSE(content().validateMenuItem(*deleteImmediately)) << "nothing selected";

    select({"letter.txt"});
    EXPECT_TRUE(content().validateMenuItem(*rename));
    // Set up before the trigger, because the dialog is answered while trigger() is still running.
    // The step returns false until the dialog is visible and true once it has typed the name and
    // clicked.
    ModalScript typing({[] {
        auto* renaming = corvix::RenameVC::windowController();
        if (!renaming || !renaming->isVisible()) return false;
        renaming->nameField()->setText("letter 2.txt");
        renaming->renameButton()->click();
        return true;
    }});
    rename->trigger();
    EXPECT_TRUE(typing.done());
    // The file has its new name on disk as soon as the trigger returns, while the list catches up
    // later and has to be waited for.
    EXPECT_TRUE(std::filesystem::exists(folder->path() / "letter 2.txt"));
    ASSERT_TRUE(runUiUntil([&] { return shown("letter 2.txt"); }));

    select({"letter 2.txt"});
    EXPECT_TRUE(content().validateMenuItem(*deleteImmediately));
    // Has to exist before the trigger so that it can press the confirming button. What it saw is
    // checked afterwards, the count first, since the text is read by index.
    AlertAnswerer answerer({"Delete Immediately"});
    deleteImmediately->trigger();
    ASSERT_TRUE(runUiUntil([&] { return !shown("letter 2.txt"); }));
    EXPECT_FALSE(std::filesystem::exists(folder->path() / "letter 2.txt"));
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].text, "Are you sure you want to delete “letter 2.txt”?");
}

TEST_F(SelectionCommands, TheMenuOffersNoItemWhoseQuotationMarksWouldStayEmpty) {
    folder->makeFolder("archive");
    content().showContentsOfDirectory(platform::URL::fileURL(folder->path().string(), true));
    ASSERT_TRUE(runUiUntil([&] { return content().nodeModel()->displayItems().size() == 8; }));
    QMenu& menu = *content().selectionCommandsMenu();
    // The items that name their subject, as the menu shows them when it opens.
    const auto offered = [&] {
        // Opening the menu is what brings its titles up to date. popup() returns at once, unlike
        // exec(), so the actions can be read while the menu is showing.
        menu.popup(QPoint(0, 0));
        std::vector<std::string> titles;
        for (auto* action : menu.actions()) {
            const auto title = action->text().toStdString();
            // Hidden items are skipped, so the result holds what a user would see. An opening
            // quotation mark picks out the titles that name their subject.
            if (!action->isVisible() || title.find("“") == std::string::npos) continue;
            EXPECT_TRUE(action->isEnabled()) << title;
            titles.push_back(title);
        }
        menu.hide();
        return titles;
    };
    // In the mixed case the titles name the first row, "invoices". The folder can still become a
    // favourite although a file is selected with it, and no extension is offered, even though
    // letter.txt has one.
    struct Case {
        std::vector<std::string> selected;
        std::vector<std::string> offered;
    } cases[] = {
        {{}, {}},
        {{"letter.txt"}, {"Ignore “letter.txt”", "Ignore Extension “txt”"}},
        {{"archive"}, {"Add “archive” to Favorites", "Ignore “archive”"}},
        {{"invoices", "letter.txt"}, {"Add “invoices” to Favorites", "Ignore “invoices”"}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.selected.empty() ? std::string("nothing") : testCase.selected.front());
        select(testCase.selected);
        EXPECT_EQ(offered(), testCase.offered);
    }
    // Added straight to the store behind the menu's back: the next opening has to notice it and
    // drop the item.
    corvix::FavoriteFolders().add((folder->path() / "archive").string());
    select({"archive"});
    EXPECT_EQ(offered(), std::vector<std::string>{"Ignore “archive”"}) << "already a favourite";
    // Offered again once it applies: the title is built afresh.
    select({"invoices"});
    EXPECT_EQ(offered(), (std::vector<std::string>{"Add “invoices” to Favorites", "Ignore “invoices”"}));
}

}  // namespace
}  // namespace quorvel::testing

namespace quorvel::testing {
namespace {

// Adds helpers that write to and read from the saved-search store directly, apart from the window
// under test.
class SavedSearchNames : public QueryWindowFixture {
protected:
    std::string store(const std::string& name, const std::string& query) {
        SavedSearches saved;
        SavedSearchItem item(platform::UUID().uuidString(), name, query, false, "home");
        saved.add(item);
        saved.save();
        return item.id;
    }
    // Reads from a new store on each call, so the result is what was really saved and not what a
    // table or sheet displays.
    static std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& item : SavedSearches().menuItems()) out.push_back(item.displayName);
        return out;
    }
};

TEST_F(SavedSearchNames, TheManageTableRenamesInPlaceAndAsksBeforeDeleting) {
    store("Invoices", "invoice");
    store("Letters", "letter : is pdf");
    corvix::showSavedSearchesManageWindow(nullptr);
    auto* manage = corvix::savedSearchesManageWindow();
    ASSERT_TRUE(manage);
    auto* table = manage->findChild<QTableWidget*>("savedSearchesList");
    ASSERT_TRUE(table);
    ASSERT_EQ(table->columnCount(), 2);
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->item(1, 1)->text(), "letter : is pdf");
    // The flags are a bit set, and a result of zero means that the editable bit is off.
    EXPECT_FALSE(table->item(1, 1)->flags() & Qt::ItemIsEditable) << "the query column is not edited";
    auto* remove = manage->findChild<QPushButton*>("deleteSavedSearch");
    EXPECT_FALSE(remove->isEnabled()) << "nothing selected";

    // An empty name and another search's name are refused, with a word why.
    for (const QString& refused : {QString("  "), QString("Letters")}) {
        AlertAnswerer answers({"OK"});
        // Setting the text emits the table's change signal just as an edit in place does, so the
        // name check runs. On refusal the cell must return to "Invoices", or the table would
        // differ from the store.
        table->item(0, 0)->setText(refused);
        EXPECT_TRUE(answers.done()) << refused.toStdString();
        EXPECT_EQ(table->item(0, 0)->text(), "Invoices");
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"Invoices", "Letters"}));
    // The blanks around the name are trimmed before it is stored. "Bills" still sorts ahead of
    // "Letters", so row 0 remains the renamed search.
    table->item(0, 0)->setText(" Bills ");
    pump();
    EXPECT_EQ(names(), (std::vector<std::string>{"Bills", "Letters"}));

    // Delete asks; Return keeps the search (Cancel is the default), Delete removes it.
    table->selectRow(0);
    EXPECT_TRUE(remove->isEnabled());
    QString defaultButton;
    // remove->click() does not return until the box is closed, so the key press is queued
    // beforehand and runs in the box's own event loop. The captured string is still in scope then.
    QTimer::singleShot(0, [&] {
        for (auto* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->isVisible()) continue;
            // A box need not have a default button, hence the check before its text is read.
            defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
            QTest::keyClick(box, Qt::Key_Return);
        }
    });
    remove->click();
    EXPECT_EQ(defaultButton, "Cancel");
    EXPECT_EQ(names().size(), 2u);
    {
        // The block ends the answerer's life before the window is closed. The row is selected
        // again so that the delete has a definite target.
        AlertAnswerer answers({"Delete"});
        table->selectRow(0);
        remove->click();
        EXPECT_TRUE(answers.done());
        ASSERT_EQ(answers.seen.size(), 1u);
        EXPECT_EQ(answers.seen[0].text, "Are you sure you want to delete the search “Bills”?");
    }
    // The table is rebuilt on a later turn, so its row count and the button's state are read after
    // this.
    pump();
    EXPECT_EQ(names(), std::vector<std::string>{"Letters"});
    EXPECT_EQ(table->rowCount(), 1);
    EXPECT_FALSE(remove->isEnabled()) << "rebuilt without a selection";
    manage->close();
    pump();
}

TEST_F(SavedSearchNames, TheNameSheetRefusesEmptyAndTakenNamesAndStaysOpen) {
    store("Invoices", "invoice");
    searchInFolder();
    typeQuery("letter");
    content().doSearch();
    // Unlike the rename dialog, the sheet does not block: the call returns, and the test works on
    // the open sheet from outside.
    content().saveAsAction();
    pump();
    QInputDialog* sheet = nullptr;
    // The sheet may be a child of a window or a top-level widget itself, so both are tried.
    for (auto* widget : QApplication::topLevelWidgets()) {
        if (auto* found = widget->findChild<QInputDialog*>("saveSearchNameSheet")) sheet = found;
        if (widget->objectName() == "saveSearchNameSheet") sheet = qobject_cast<QInputDialog*>(widget);
    }
    ASSERT_TRUE(sheet);
    // The typed "letter" is proposed with a capital, by the same rule that Save As follows
    // elsewhere.
    EXPECT_EQ(sheet->textValue(), "Letter");
    for (const QString& refused : {QString(""), QString("Invoices")}) {
        // A new answerer for each name, so that done() proves an alert for that very refusal.
        AlertAnswerer answers({"OK"});
        sheet->setTextValue(refused);
        sheet->accept();
        EXPECT_TRUE(answers.done()) << refused.toStdString();
        EXPECT_TRUE(sheet->isVisible()) << "the sheet stays for another name";
    }
    sheet->setTextValue("invoices");  // differs in letter case only
    // Names are compared with regard to case, so "invoices" is free beside "Invoices". It is also
    // stored as typed: the capital is given to proposals, not to the user's own choice.
    sheet->accept();
    pump();
    EXPECT_EQ(names(), (std::vector<std::string>{"Invoices", "invoices"}));
    EXPECT_EQ(content().currentSearch().displayName, "invoices");
    // The search started before the sheet was opened may still be running, and it has to end
    // before the fixture is torn down.
    ASSERT_TRUE(waitForSearchEnd());
}

}  // namespace
}  // namespace quorvel::testing
