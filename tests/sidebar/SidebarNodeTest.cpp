// The sidebar tree: sections, order, visibility, items, deletion, the record
// sent to paired devices and resolving a device's choice.

#include "Corvix/sidebar/SidebarNode.h"

#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/stores/FavoriteFolders.h"
#include "Corvix/stores/History.h"
#include "Corvix/stores/RecentItems.h"
#include "tests/stores/StoreTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

using namespace corvix;

namespace {

// QGuiApplication keeps referring to argc and argv, so they are static and last as long as it
// does. The platform variable has to be set before the application is built, since it is read
// then; "offscreen" lets the tests run without a display. The application is made on the first
// call and is not deleted.
QGuiApplication& guiApplication() {
    static int argc = 1;
    static char name[] = "test_corvix_sidebar";
    static char* argv[] = {name, nullptr};
    static auto* application = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    return *application;
}

// Gives each test empty Documents, Music and Downloads folders under the test home and a
// favourites store without entries, so that a section's content comes from what the test itself
// adds.
class SidebarTree : public quorvel::testing::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        guiApplication();
        root = quorvel::testing::testHome() / "sidebar";
        // Clears files that an earlier test left behind, such as the opened.pdf in Downloads.
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "Documents");
        std::filesystem::create_directories(root / "Music");
        std::filesystem::create_directories(root / "Downloads");
        FavoriteFolders seeded;
        // With no favourites left, the favourites section is empty and stays out of the tree until
        // a test adds a folder.
        for (const auto& key : seeded.folderNames()) seeded.deleteKey(key);
    }
    static std::vector<std::string> keys(const std::vector<SidebarNode::Ptr>& nodes) {
        std::vector<std::string> out;
        // A node without a key becomes "?", so the list keeps one entry per node.
        for (const auto& node : nodes) out.push_back(node->key().value_or("?"));
        return out;
    }
    // Looks a section up by its key, because hidden and empty sections are left out and a position
    // would shift with them. Gives null when the section is not in the tree.
    static SidebarNode::Ptr section(const std::vector<SidebarNode::Ptr>& nodes, GroupKey key) {
        for (const auto& node : nodes) {
            if (node->key() == rawValue(key)) return node;
        }
        return nullptr;
    }
    // Keeps the searches already stored and saves at once, so that a provider made afterwards
    // reads the new one.
    void saveSearch(const std::string& id, const std::string& name, const std::string& query) {
        SavedSearches store;
        store.add(SavedSearchItem(id, name, query, false, "home"));
        store.save();
    }
    std::filesystem::path root;
};

TEST_F(SidebarTree, CategoriesAndSectionKeysHaveTheirCodes) {
    // The codes run from 1 to 8; these lie just outside that range or below zero.
    for (std::int64_t raw : {0, 9, -1}) EXPECT_FALSE(sidebarNodeCategory(raw)) << raw;
    EXPECT_EQ(sidebarNodeCategory(6), SidebarNodeCategory::group);
    std::set<SidebarNodeCategory> removable;
    for (std::int64_t raw = 1; raw <= 8; ++raw) {
        // Dereferencing the result relies on each code from 1 to 8 naming a category.
        if (deletable(*sidebarNodeCategory(raw))) removable.insert(*sidebarNodeCategory(raw));
    }
    EXPECT_EQ(removable, (std::set{SidebarNodeCategory::favourite, SidebarNodeCategory::recent,
                                   SidebarNodeCategory::savedSearch, SidebarNodeCategory::history}));
    EXPECT_STREQ(dispayName(GroupKey::contentPopular), "Recent");
    EXPECT_EQ(groupKey("contentFavorites"), GroupKey::contentFavorites);
    // Only the whole key is accepted: without its "content" prefix the word names no section.
    EXPECT_FALSE(groupKey("Favorites"));

    const auto header = SidebarNode::group(GroupKey::contentHistory, {});
    EXPECT_TRUE(header->isGroup());
    EXPECT_EQ(header->query(), "");
    const auto a = SidebarNode::popular(platform::URL::fileURL("/tmp", true));
    const auto b = SidebarNode::popular(platform::URL::fileURL("/tmp", true));
    EXPECT_EQ(std::set<SidebarNode::Ptr>({a, b}).size(), 2u) << "nodes are equal only to themselves";
}

TEST_F(SidebarTree, DefaultSectionsOrderAndVisibility) {
    // Registered defaults: history and recent are off; empty sections are left out.
    SidebarNodeProvider provider;
    EXPECT_EQ(keys(provider.nodes()), (std::vector<std::string>{"contentChanged", "contentDownloads"}));

    // The saved search fills a section that was left out for being empty. History needs both an
    // entry and its switch, and the changed section disappears although it has items.
    saveSearch("B", "Invoices", "invoice");
    HistoryController().addQuery("letter");
    defaults().set("sidebarShouldShowHistory", true);
    defaults().set("sidebarShouldShowChanged", false);
    EXPECT_EQ(keys(SidebarNodeProvider().nodes()),
              (std::vector<std::string>{"contentSavedSearches", "contentDownloads", "contentHistory"}));

    // A stored order with unknown, repeated and non-text entries is repaired.
    defaults().set(SidebarNodeProvider::kContentOrderKey,
                   platform::PropertyValue::Array{"contentHistory", "bogus", 7, "contentHistory", "contentDownloads"});
    SidebarNodeProvider ordered;
    std::vector<std::string> order;
    for (const auto& entry : ordered.contentOrder) order.push_back(entry.key);
    // "bogus", 7 and the second "contentHistory" drop out. The two usable entries keep their
    // stored order, and the four sections that were not named follow them.
    EXPECT_EQ(order, (std::vector<std::string>{"contentHistory", "contentDownloads", "contentSavedSearches",
                                                "contentChanged", "contentFavorites", "contentPopular"}));

    // Moving a section: to the front, after another, onto itself.
    ASSERT_TRUE(ordered.moveSection("contentPopular", std::nullopt));
    EXPECT_EQ(ordered.contentOrder.front().key, "contentPopular");
    // The order is now popular, history, downloads, saved searches, changed, favourites. Taking
    // popular out and putting it after changed leaves changed at index 3 and popular at index 4.
    ASSERT_TRUE(ordered.moveSection("contentPopular", std::string("contentChanged")));
    EXPECT_EQ(ordered.contentOrder[4].key, "contentPopular");
    // A section moved after itself counts as a success and keeps its place.
    ASSERT_TRUE(ordered.moveSection("contentChanged", std::string("contentChanged")));
    EXPECT_EQ(ordered.contentOrder[3].key, "contentChanged");
    EXPECT_FALSE(ordered.moveSection("bogus", std::nullopt));
    ordered.saveContentOrder();
    std::vector<std::string> reread;
    // The loop binds to a data member of the temporary provider, which keeps the whole provider
    // alive until the loop ends. An accessor returning a reference would not do so before C++23.
    for (const auto& entry : SidebarNodeProvider().contentOrder) reread.push_back(entry.key);
    std::vector<std::string> written;
    for (const auto& entry : ordered.contentOrder) written.push_back(entry.key);
    EXPECT_EQ(reread, written);
}

TEST_F(SidebarTree, ItemsOfEachSection) {
    // Zeta is saved first, so sorting by name gives a different order from that of saving.
    saveSearch("2", "Zeta", "z : is pdf");
    saveSearch("1", "Alpha", "a");
    FavoriteFolders favorites;
    const auto docs = favorites.add((root / "Documents").string());
    const auto music = favorites.add((root / "Music").string());
    // This section is off by default and would be missing from the tree even with entries.
    defaults().set("sidebarShouldShowPopular", true);
    // The file really exists, so it is left out below for being a file and not for being gone. The
    // temporary stream closes at the end of the statement.
    std::ofstream(root / "Downloads/opened.pdf") << "x";
    RecentItems().addPopularItem({platform::URL::fileURL((root / "Music").string(), true),
                                  platform::URL::fileURL((root / "Downloads").string(), true),
                                  platform::URL::fileURL((root / "Downloads/opened.pdf").string()),
                                  platform::URL::fileURL((root / "gone").string(), true)},
                                 true);

    const auto tree = SidebarNodeProvider().nodes();
    const auto saved = section(tree, GroupKey::contentSavedSearches);
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->children()->size(), 2u);
    EXPECT_EQ((*saved->children())[0]->name(), "Alpha") << "saved searches by name";
    EXPECT_EQ((*saved->children())[1]->query(), "z : is pdf");
    EXPECT_EQ((*saved->children())[1]->image(), "plus.magnifyingglass");

    const auto fav = section(tree, GroupKey::contentFavorites);
    ASSERT_TRUE(fav);
    ASSERT_EQ(fav->children()->size(), 2u);
    const auto& first = (*fav->children())[0];
    EXPECT_EQ(first->key(), docs);
    EXPECT_EQ(first->name(), "Documents");
    // A favourite's query is a colon, a space and its key, here the key that add returned, not its
    // path.
    EXPECT_EQ(first->query(), ": " + docs);
    EXPECT_EQ(first->url()->path(), (root / "Documents").string());
    // The folder is looked up when asked: a moved favourite follows at once.
    FavoriteFolders().changeDisplayItem(0, docs, (root / "Downloads").string());
    EXPECT_EQ(first->url()->path(), (root / "Downloads").string());

    // A popular folder that is a favourite is not listed again under Recent,
    // nor an opened file or a folder that is gone.
    const auto recent = section(tree, GroupKey::contentPopular);
    ASSERT_TRUE(recent);
    ASSERT_EQ(recent->children()->size(), 1u);
    EXPECT_EQ((*recent->children())[0]->name(), "Downloads");
    EXPECT_EQ(music, "music");

    // The Downloads queries follow the Downloads favourite's key on every read.
    const auto downloads = (*section(tree, GroupKey::contentDownloads)->children())[0];
    EXPECT_EQ(downloads->query(), ": downloads today");
}

TEST_F(SidebarTree, DeletingRemovesFromTheStoreItCameFrom) {
    saveSearch("1", "Alpha", "a");
    const auto docs = FavoriteFolders().add((root / "Documents").string());
    HistoryController history;
    history.addQuery("letter");
    history.addQuery("other");
    defaults().set("sidebarShouldShowHistory", true);
    const auto recentURL = platform::URL::fileURL((root / "Music").string(), true);
    RecentItems().addPopularItem({recentURL}, true);

    // Built once all the stores are filled, since the nodes to be removed are taken from this one
    // tree.
    const auto tree = SidebarNodeProvider().nodes();
    (*section(tree, GroupKey::contentSavedSearches)->children())[0]->remove();
    // The checks after a removal open a new store object, so they see what was saved and not a
    // copy in memory.
    EXPECT_TRUE(SavedSearches().items().empty());
    (*section(tree, GroupKey::contentFavorites)->children())[0]->remove();
    EXPECT_FALSE(FavoriteFolders().keyFolderPairs.count(docs));
    for (const auto& item : *section(tree, GroupKey::contentHistory)->children()) {
        // Picks the entry by its query, so the test does not depend on the order in which history
        // is listed.
        if (item->query() == "letter") item->remove();
    }
    EXPECT_EQ(HistoryController().queries(), std::vector<std::string>{"other"});
    // The recent section is hidden by default, so the node is made straight from the URL. Removing
    // it still clears the stored entry, so a node need not come from a tree to be deletable.
    SidebarNode::popular(recentURL)->remove();
    EXPECT_TRUE(RecentItems().items.empty());
    // Built-in queries and headers have no store.
    (*section(tree, GroupKey::contentChanged)->children())[0]->remove();
    // Nothing is left to compare after these two calls; they only have to return normally.
    section(tree, GroupKey::contentChanged)->remove();
}

// Decodes the whole image, not only its header. A failed read gives a null image of size 0 by 0,
// so broken data fails the size checks. The reader opens the buffer itself, and the buffer only
// points at bytes, which must therefore outlive it.
QSize tiffSize(const platform::Data& data) {
    QByteArray bytes(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, "tiff");
    return reader.read().size();
}

TEST_F(SidebarTree, TransmissionRecordRoundTripsAndDecodesStrictly) {
    ASSERT_TRUE(QImageWriter::supportedImageFormats().contains("tiff")) << "qt6-image-formats-plugins is missing";
    struct Case {
        QSize in, out;
    };
    // The longer side is brought down to 24 and the other follows in proportion, rounded down: 10
    // by 90 gives 10 * 24 / 90 = 2.67, so 2 by 24. An image that already fits, such as 16 by 16,
    // is not enlarged.
    for (const auto& c : {Case{{512, 256}, {24, 12}}, Case{{16, 16}, {16, 16}}, Case{{10, 90}, {2, 24}}}) {
        QImage image(c.in, QImage::Format_ARGB32);
        image.fill(Qt::red);
        EXPECT_EQ(tiffSize(sidebarIconTIFF(image)), c.out) << c.in.width() << "x" << c.in.height();
    }
    EXPECT_TRUE(sidebarIconTIFF(QImage()).empty());

    // Stands in for the icon drawing. Any name but "folder" gets an invalid size and so a null
    // image, on which fill does nothing.
    const auto render = [](const std::string& name) {
        QImage image(name == "folder" ? QSize(48, 48) : QSize(), QImage::Format_ARGB32);
        image.fill(Qt::blue);
        return image;
    };
    const auto records = SidebarNodeProvider().nodesForTransmission(render);
    // These are the changed and downloads sections; the favourites section is empty after SetUp.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].type, SidebarNodeCategory::group);
    EXPECT_EQ(records[0].queryString, "");
    // The header's icon is the 48 by 48 "folder" image, halved to fit 24.
    EXPECT_EQ(tiffSize(records[0].image), QSize(24, 24));
    EXPECT_EQ(records[0].children[0].queryString, ": recent");
    EXPECT_TRUE(records[0].children[0].children.empty());
    EXPECT_TRUE(records[0].children[0].image.empty()) << "no image drawn, empty data";

    const auto json = records[0].json();
    EXPECT_EQ(json.size(), 5u);
    // A leaf still writes an empty array, because decoding refuses a record without "children".
    EXPECT_EQ(json["children"][0]["children"], platform::Json::array());
    EXPECT_EQ(SidebarNodeForTransmission::fromJson(json), records[0]);

    // Every key is required, of its kind; "type" must be a category.
    const std::vector<std::pair<const char*, platform::Json>> faults{
        {"type", 0},       {"type", 9},         {"type", "6"},   {"name", 3},
        {"children", "x"}, {"queryString", nullptr}, {"image", "**"}, {"image", 1},
    };
    // Each fault goes into a fresh copy, so exactly one thing is wrong at a time. The text "6" is
    // refused although the number 6 is a category, and "**" is refused although "image" takes
    // text, so the text's content is checked too.
    for (const auto& [key, value] : faults) {
        auto bad = json;
        bad[key] = value;
        EXPECT_THROW(SidebarNodeForTransmission::fromJson(bad), std::invalid_argument) << key << "=" << value;
    }
    for (const char* key : {"type", "name", "children", "queryString", "image"}) {
        auto bad = json;
        bad.erase(key);
        EXPECT_THROW(SidebarNodeForTransmission::fromJson(bad), std::invalid_argument) << key;
    }
    auto badChild = json;
    // Children are decoded by the same rules, and one bad child makes the whole record fail.
    badChild["children"][1]["type"] = 42;
    EXPECT_THROW(SidebarNodeForTransmission::fromJson(badChild), std::invalid_argument);
}

TEST_F(SidebarTree, ResolvingAnIndexPathAgainstTheSentTree) {
    FavoriteFolders().add((root / "Documents").string());
    // Everything hidden: the device is sent the default sections.
    for (auto key : allGroupKeys()) defaults().set(visibilityKey(key), false);
    SidebarNodeProvider provider;
    EXPECT_TRUE(provider.nodes().empty());
    // Where nodes gives nothing, this tree falls back to the default sections, so the index paths
    // below refer to it and not to the visible sidebar.
    const auto tree = provider.transmissionTree();
    ASSERT_EQ(keys(tree), (std::vector<std::string>{"contentChanged", "contentDownloads", "contentFavorites"}));

    // Index 2 is the favourites section and 0 its first item. A favourite resolves to a folder and
    // leaves the query text unset.
    const auto folder = SidebarNodeProvider::resultsForSidebarNodeForTransmission(tree, {2, 0});
    ASSERT_TRUE(folder.folder);
    EXPECT_EQ(folder.folder->path(), (root / "Documents").string());
    EXPECT_FALSE(folder.queryText);
    // The first two numbers pick the second item of the changed section; the 99 after them is
    // ignored.
    const auto query = SidebarNodeProvider::resultsForSidebarNodeForTransmission(tree, {0, 1, 99});
    EXPECT_EQ(query.queryText, ": today");
    EXPECT_FALSE(query.folder);
    // In turn: a section without an item, a section past the three sent, a negative section, an
    // item past the end and a negative item. Each resolves to neither a folder nor a query.
    for (const auto& path : std::vector<std::vector<std::int64_t>>{{0}, {5, 0}, {-1, 0}, {0, 4}, {1, -1}}) {
        const auto none = SidebarNodeProvider::resultsForSidebarNodeForTransmission(tree, path);
        EXPECT_FALSE(none.folder || none.queryText);
    }
}

}  // namespace
