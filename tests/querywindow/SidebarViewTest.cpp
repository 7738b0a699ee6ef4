// The sidebar list of a search window: sections, menus, switches, expansion,
// selection across rebuilds, clicks, and drops.

#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/querywindow/SidebarView.h"
#include "platform/ui/SymbolIcons.h"
#include "Corvix/querywindow/SidebarViewModel.h"
#include "Corvix/stores/FavoriteFolders.h"
#include "Corvix/stores/History.h"
#include "Corvix/stores/RecentItems.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/querywindow/QueryWindowTestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <filesystem>
#include <fstream>

using corvix::Preferences;
using corvix::SidebarItemModel;
using corvix::SidebarView;
using corvix::SidebarViewModel;

namespace quorvel::testing {
namespace {

// Runs a SidebarView against live preferences and the favourites, history and recent-item stores.
// A test changes a store, a preference or the view itself, lets pump() deliver the resulting
// events, then checks the item model, the menus or the stored state. Rows are addressed by section
// key and item name through indexOf, and an invalid index means the row is gone. The stores are
// shared by the whole process, so setup empties the favourites before the model and view are
// built.
class SidebarViewTest : public QueryWindowFixture {
protected:
    // The base fixture comes first. Leftover favourites go before the model is made, so a test
    // that adds none sees no Favorites section, as the three-section order in the drop test relies
    // on.
    void SetUp() override {
        QueryWindowFixture::SetUp();
        corvix::FavoriteFolders seeded;
        for (const auto& key : seeded.folderNames()) seeded.deleteKey(key);
        pump();
        model = SidebarViewModel::make();
        view = std::make_unique<SidebarView>(model);
    }
    // Taken down in the reverse order of setup: the view lets go of the model before the model is
    // dropped, and both are gone before the base fixture dismantles its own state.
    void TearDown() override {
        view.reset();
        model.reset();
        QueryWindowFixture::TearDown();
    }
    // Keys in the order the sections are shown, so comparing the result checks order as well as
    // presence. Each key is dereferenced unchecked, so every section must have one.
    std::vector<std::string> sectionKeys() const {
        std::vector<std::string> keys;
        for (const auto& node : view->itemModel()->sections()) keys.push_back(*node->key());
        return keys;
    }
    // Separators are included, which lets callers check positions as well as counts.
    static std::vector<QAction*> entries(QMenu& menu) {
        const auto list = menu.actions();
        return {list.begin(), list.end()};
    }
    // Finds the first entry with exactly this text, or null. Callers dereference the result at
    // once, so the text must match the menu's wording.
    static QAction* entry(QMenu& menu, const QString& text) {
        for (auto* action : menu.actions()) {
            if (action->text() == text) return action;
        }
        return nullptr;
    }
    std::string makeFolder(const std::string& name) {
        const auto path = folder->path() / name;
        std::filesystem::create_directories(path);
        return path.string();
    }
    // The caller owns the result; the drop test puts it straight into a unique_ptr.
    static QMimeData* fileDrag(const std::string& path) {
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
        return data;
    }

    // The click goes to the viewport because an item view takes its mouse events there and
    // visualRect() is in viewport coordinates. A failed assertion leaves only this helper, not the
    // calling test.
    void clickItem(SidebarView& sidebar, const QModelIndex& index) {
        ASSERT_TRUE(index.isValid());
        QTest::mouseClick(sidebar.viewport(), Qt::LeftButton, {}, sidebar.visualRect(index).center());
    }

    // Shared, because a test can put a second view on the same model to stand for another window.
    std::shared_ptr<SidebarViewModel> model;
    std::unique_ptr<SidebarView> view;
};

TEST_F(SidebarViewTest, WithEverySectionHiddenOnlyTheHintRowOffersTheSwitches) {
    for (auto key : corvix::allGroupKeys()) Preferences::defaults().set(corvix::visibilityKey(key), false);
    // Posted by hand after all the switches are off; pump() then lets the rebuild finish before
    // the rows are counted.
    platform::NotificationCenter::defaultCenter().post(Preferences::DidChangeNotification);
    pump();
    auto& items = *view->itemModel();
    ASSERT_EQ(items.rowCount(), 1);
    const auto hint = items.index(0, 0);
    EXPECT_TRUE(items.isHintRow(hint));
    EXPECT_EQ(items.data(hint, Qt::DisplayRole).toString(), SidebarItemModel::kHintText);
    EXPECT_FALSE(items.flags(hint) & Qt::ItemIsSelectable);

    // Comparing the complete list of names also proves that the hint row's menu has no Delete
    // entry and no separator, since an extra action would add a name.
    std::unique_ptr<QMenu> menu(view->makeContextMenu(hint));
    QStringList names;
    for (auto* action : menu->actions()) names << action->objectName();
    // Each name carries the category and its state, so "-off" becomes "-on" once the section is
    // shown. The category labelled Recent belongs to the section whose key is contentPopular.
    EXPECT_EQ(names, (QStringList{"sidebarCategoryToggle-Saved Searches-off", "sidebarCategoryToggle-Changed-off",
                                  "sidebarCategoryToggle-Downloads-off", "sidebarCategoryToggle-History-off",
                                  "sidebarCategoryToggle-Favorites-off", "sidebarCategoryToggle-Recent-off"}));
    entry(*menu, "Changed")->trigger();
    EXPECT_TRUE(Preferences::defaults().boolForKey("sidebarShouldShowChanged"));
    pump();
    EXPECT_EQ(sectionKeys(), std::vector<std::string>{"contentChanged"});
    // The hint row went away when Changed appeared, so the second menu is asked for on an ordinary
    // item. A menu made after the switch must show the new state.
    std::unique_ptr<QMenu> again(view->makeContextMenu(view->indexOf("contentChanged", "Today")));
    EXPECT_EQ(entry(*again, "Changed")->objectName(), "sidebarCategoryToggle-Changed-on");
    EXPECT_TRUE(entry(*again, "Changed")->isChecked());
}

// Rows show the sidebar's own images: a folder in the sidebar's blue.
TEST_F(SidebarViewTest, RowsShowTheSidebarsImages) {
    const auto docs = makeFolder("Documents");
    corvix::FavoriteFolders().add(docs);
    pump();
    const auto favourite = view->indexOf("contentFavorites", "Documents");
    ASSERT_TRUE(favourite.isValid());
    const auto shown = view->itemModel()->data(favourite, Qt::DecorationRole).value<QIcon>();
    // QIcon has no equality operator, so both icons are rendered at 16 pixels and the images
    // compared. The later comparison with the plain symbol makes sure that the match is not
    // trivial.
    const auto expected = platform::sidebarImage(platform::SidebarImage::sidebarFolder, platform::sidebarFolderColor());
    EXPECT_EQ(shown.pixmap(16).toImage(), expected.pixmap(16).toImage());
    EXPECT_NE(shown.pixmap(16).toImage(), platform::symbolIcon("folder").pixmap(16).toImage()) << "not the plain folder";
}

// Three rows cover the combinations: a built-in search allows nothing, a favourite can be deleted
// and opened but not added again, and a recent folder allows all three.
TEST_F(SidebarViewTest, ItemMenusEnableWhatAppliesToTheItem) {
    const auto docs = makeFolder("Documents");
    const auto music = makeFolder("Music");
    corvix::FavoriteFolders().add(docs);
    Preferences::defaults().set("sidebarShouldShowPopular", true);
    corvix::RecentItems().addPopularItem({platform::URL::fileURL(music, true)}, true);
    pump();

    struct Case {
        std::string section, name;
        bool remove, favourite, folder;
    };
    for (const auto& c : {Case{"contentChanged", "Today", false, false, false},
                          Case{"contentFavorites", "Documents", true, false, true},
                          Case{"contentPopular", "Music", true, true, true}}) {
        const auto row = view->indexOf(c.section, c.name);
        ASSERT_TRUE(row.isValid()) << c.section << "/" << c.name;
        std::unique_ptr<QMenu> menu(view->makeContextMenu(row));
        const auto all = entries(*menu);
        // An assertion, because fixed positions are read next. Entries are at 0, 1, 3 and 4,
        // separators at 2 and 5, and the switches at 6 to 11, which makes 12.
        ASSERT_EQ(all.size(), 12u) << "four entries, two separators, six switches";
        EXPECT_TRUE(all[2]->isSeparator());
        EXPECT_TRUE(all[5]->isSeparator());
        EXPECT_EQ(entry(*menu, "Delete")->isEnabled(), c.remove) << c.name;
        EXPECT_EQ(entry(*menu, "Add to Favorites")->isEnabled(), c.favourite) << c.name;
        EXPECT_EQ(entry(*menu, "Open in File Manager")->isEnabled(), c.folder) << c.name;
    }
    // Making the recent folder a favourite: it then leaves Recent and joins Favorites.
    std::unique_ptr<QMenu> menu(view->makeContextMenu(view->indexOf("contentPopular", "Music")));
    entry(*menu, "Add to Favorites")->trigger();
    pump();
    EXPECT_TRUE(view->indexOf("contentFavorites", "Music").isValid());
    // Music was the only recent item, so the whole section disappears with it, header included.
    EXPECT_FALSE(view->indexOf("contentPopular").isValid());
}

TEST_F(SidebarViewTest, TheDeleteKeyTakesOutOnlyARemovableSelectedRow) {
    corvix::FavoriteFolders().add(makeFolder("Documents"));
    pump();
    // Shown, activated and focused so that the key press arrives as it would from a user; key
    // handling that depends on focus would not react in a hidden view.
    view->show();
    QApplication::setActiveWindow(view.get());
    view->setFocus();
    // ClearAndSelect makes the given row the whole selection, so an earlier row cannot be deleted
    // by mistake. The pump lets a rebuild finish before the next lookup.
    const auto press = [&](const QModelIndex& row) {
        view->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect);
        QTest::keyClick(view.get(), Qt::Key_Delete);
        pump();
    };

    const auto today = view->indexOf("contentChanged", "Today");
    ASSERT_TRUE(today.isValid());
    view->selectionModel()->select(today, QItemSelectionModel::ClearAndSelect);
    EXPECT_FALSE(view->canDeleteSelected()) << "a built-in search stays";
    press(today);
    EXPECT_TRUE(view->indexOf("contentChanged", "Today").isValid());
    // Documents is the only item under this header, so its survival shows that Delete on a header
    // does not pass down to the items.
    press(view->indexOf("contentFavorites"));
    EXPECT_TRUE(view->indexOf("contentFavorites", "Documents").isValid()) << "a header is no row to delete";

    const auto documents = view->indexOf("contentFavorites", "Documents");
    view->selectionModel()->select(documents, QItemSelectionModel::ClearAndSelect);
    EXPECT_TRUE(view->canDeleteSelected());
    press(documents);
    EXPECT_FALSE(view->indexOf("contentFavorites", "Documents").isValid());
    // A newly constructed FavoriteFolders is asked, so the deletion must have reached the store
    // and not just the view.
    EXPECT_TRUE(corvix::FavoriteFolders().folderNames().empty());
}

TEST_F(SidebarViewTest, ExpansionIsStoredPerSectionAndSelectionFollowsTheItem) {
    // Another window closed Downloads; this one closes Changed: both stay closed.
    Preferences::defaults().set(SidebarView::kExpandedSectionsKey, platform::PropertyValue::Dictionary{{"contentDownloads", false}});
    Preferences::defaults().set("sidebarShouldShowHistory", true);
    for (const char* query : {"alpha", "beta", "gamma"}) corvix::HistoryController::shared().addQuery(query);
    pump();
    const auto changed = view->indexOf("contentChanged");
    ASSERT_TRUE(changed.isValid());
    EXPECT_TRUE(view->isExpanded(changed));
    view->toggleSection(changed);
    // The stored dictionary began as contentDownloads = false. Closing Changed must add
    // contentChanged = false to it; writing a fresh dictionary would lose the first entry and fail
    // the lookup below.
    const auto stored = *Preferences::defaults().dictionaryForKey(SidebarView::kExpandedSectionsKey);
    EXPECT_FALSE(*stored.at("contentChanged").get<bool>());
    EXPECT_FALSE(*stored.at("contentDownloads").get<bool>()) << "another window's choice is kept";

    // A new window reads the stored state.
    SidebarView second(model);
    EXPECT_FALSE(second.isExpanded(second.indexOf("contentChanged")));
    EXPECT_FALSE(second.isExpanded(second.indexOf("contentDownloads")));
    // History has no entry in the stored dictionary, and a section without one counts as open.
    EXPECT_TRUE(second.isExpanded(second.indexOf("contentHistory")));

    // Deleting the entry above the selection: the same entry stays selected, sections stay closed.
    view->selectionModel()->setCurrentIndex(view->indexOf("contentHistory", "alpha"), QItemSelectionModel::ClearAndSelect);
    std::unique_ptr<QMenu> menu(view->makeContextMenu(view->indexOf("contentHistory", "gamma")));
    entry(*menu, "Delete")->trigger();
    pump();
    EXPECT_FALSE(view->indexOf("contentHistory", "gamma").isValid());
    // The rebuild may give alpha a different row, so the selection is checked by the node's name
    // and not by its old index.
    const auto selected = view->selectionModel()->selectedIndexes();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(view->itemModel()->node(selected.front())->name(), "alpha");
    EXPECT_FALSE(view->isExpanded(view->indexOf("contentChanged")));
}

TEST_F(SidebarViewTest, AHeaderClickOnlyTogglesAndAnItemClickRunsIt) {
    // A sidebar on the window's own model, so that clicks reach the window.
    SidebarView sidebar(content().sidebarViewModel());
    // A fixed size gives the list a viewport with room for the rows, which the clicks need to land
    // on.
    sidebar.resize(240, 600);
    sidebar.show();
    pump();
    // This text is a marker: if the header click ran a search, the field would no longer hold it.
    typeQuery("keep me");
    const auto header = sidebar.indexOf("contentChanged");
    clickItem(sidebar, header);
    pump();
    EXPECT_FALSE(sidebar.isExpanded(header));
    EXPECT_EQ(content().queryTextFieldsVC()->stringValue(), "keep me") << "a header click runs nothing";
    // The second click opens Changed again. Under a closed header Today has no visible rectangle,
    // so there would be nothing to click.
    clickItem(sidebar, header);
    pump();
    clickItem(sidebar, sidebar.indexOf("contentChanged", "Today"));
    pump();
    EXPECT_EQ(content().queryTextFieldsVC()->stringValue(), ": today");
    // The item click started a real search; waiting for it keeps it from running on into teardown.
    ASSERT_TRUE(waitForSearchEnd());
}

TEST_F(SidebarViewTest, HeadersReorderAndOnlyNewFoldersDropAsFavourites) {
    Preferences::defaults().set("sidebarShouldShowHistory", true);
    corvix::HistoryController::shared().addQuery("alpha");
    pump();
    auto& items = *view->itemModel();
    ASSERT_EQ(sectionKeys(), (std::vector<std::string>{"contentChanged", "contentDownloads", "contentHistory"}));
    // Only headers start a drag.
    EXPECT_FALSE(items.mimeData({view->indexOf("contentHistory", "alpha")}));
    // One drag serves all the moves below. History has gone from row 2 to row 0 by the second
    // drop, so the data has to identify the section itself and not its starting row.
    std::unique_ptr<QMimeData> drag(items.mimeData({view->indexOf("contentHistory")}));
    ASSERT_TRUE(drag);
    // Onto an item row: refused. Between the top rows: to the front.
    EXPECT_FALSE(items.canDropMimeData(drag.get(), Qt::MoveAction, -1, 0, view->indexOf("contentChanged", "Today")));
    // In Qt's drop convention, row 0 with an invalid parent is the gap before the first top row,
    // while row -1 with a valid parent means onto that row.
    ASSERT_TRUE(items.dropMimeData(drag.get(), Qt::MoveAction, 0, 0, QModelIndex()));
    pump();
    EXPECT_EQ(sectionKeys(), (std::vector<std::string>{"contentHistory", "contentChanged", "contentDownloads"}));
    EXPECT_EQ(Preferences::defaults().arrayForKey("sidebarContentOrder")->front().get<std::string>()->c_str(),
              std::string("contentHistory"));
    // Onto itself: unchanged. Onto another header: after it.
    ASSERT_TRUE(items.dropMimeData(drag.get(), Qt::MoveAction, -1, 0, view->indexOf("contentHistory")));
    pump();
    EXPECT_EQ(sectionKeys().front(), "contentHistory");
    // From History, Changed, Downloads, a drop onto Downloads takes History out and puts it back
    // behind Downloads, which restores the starting order.
    ASSERT_TRUE(items.dropMimeData(drag.get(), Qt::MoveAction, -1, 0, view->indexOf("contentDownloads")));
    pump();
    EXPECT_EQ(sectionKeys(), (std::vector<std::string>{"contentChanged", "contentDownloads", "contentHistory"}));

    // Files: a plain file and a folder already a favourite are refused; a new folder is added.
    const auto plain = (folder->path() / "note.txt").string();
    // The temporary stream closes at the end of this statement, so the file is on disk before the
    // drop is judged.
    std::ofstream(plain) << "x";
    const auto docs = makeFolder("Documents");
    std::unique_ptr<QMimeData> file(fileDrag(plain)), dir(fileDrag(docs));
    EXPECT_FALSE(items.canDropMimeData(file.get(), Qt::LinkAction, -1, 0, QModelIndex()));
    // The same drag is accepted once and then refused, because the first drop made the folder a
    // favourite. The store already has it before pump(); only the row in the view is checked
    // afterwards.
    ASSERT_TRUE(items.dropMimeData(dir.get(), Qt::LinkAction, -1, 0, QModelIndex()));
    EXPECT_TRUE(corvix::FavoriteFolders().contains(docs));
    EXPECT_FALSE(items.canDropMimeData(dir.get(), Qt::LinkAction, -1, 0, QModelIndex()));
    pump();
    EXPECT_TRUE(view->indexOf("contentFavorites", "Documents").isValid());
}

}  // namespace
}  // namespace quorvel::testing
