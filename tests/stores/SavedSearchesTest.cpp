/*
 * Tests the stored list of saved searches and the handles through which it is read and changed. A
 * handle's changes stay its own until save() writes the whole list to the user defaults; other
 * handles then take over the stored list when the main queue runs. Further tests cover damaged
 * entries, the choice of unique names, and the order and icons of the menu.
 */
#include "Corvix/stores/SavedSearches.h"

#include "tests/stores/StoreTestSupport.h"

#include <gtest/gtest.h>

using namespace corvix;
using platform::PropertyValue;

namespace {

class SavedSearchesTest : public quorvel::testing::StoreTest {
protected:
    static SavedSearchItem named(const std::string& name, const std::string& query = "report") {
        auto item = SavedSearchItem::makeNew();
        item.displayName = name;
        item.queryString = query;
        return item;
    }
    static void store(const std::vector<SavedSearchItem>& items) {
        SavedSearches handle;
        for (const auto& item : items) handle.add(item);
        handle.save();
    }
};

}  // namespace

TEST_F(SavedSearchesTest, SavesRoundTripAndReachEveryHandle) {
    // Made before the save, so this handle can learn of the new item only through the delivered
    // change.
    SavedSearches reader;
    SavedSearches writer;
    auto item = SavedSearchItem("6F9619FF-8B86-D011-B42D-00C04FC964FF", "Invoices", "invoice : after 2023", true, "in home");
    // The flag takes part in comparison, so the loaded item differs from this one until the flag
    // is cleared below.
    item.dirty = true;
    writer.add(item);
    writer.save();
    EXPECT_TRUE(reader.items().empty());  // until the main queue delivers the change
    pumpMainQueue();
    ASSERT_EQ(reader.items().size(), 1u);
    const auto loaded = reader.items()[0];
    EXPECT_FALSE(loaded.dirty);  // never stored
    EXPECT_NE(loaded, item);
    item.dirty = false;
    EXPECT_EQ(loaded, item);

    const auto stored = defaults().arrayForKey("savedSearches").value();
    ASSERT_EQ(stored.size(), 1u);
    const auto* fields = stored[0].get<PropertyValue::Dictionary>();
    ASSERT_NE(fields, nullptr);
    // The whole dictionary is compared, so an additional key, such as one for the dirty flag,
    // would fail here.
    EXPECT_EQ(*fields,
              (PropertyValue::Dictionary{{"id", item.id}, {"userName", "Invoices"},
                                         {"queryString", "invoice : after 2023"}, {"searchHidden", true},
                                         {"location", "in home"}}));

    // Unsaved changes of a handle are dropped when another handle saves.
    reader.deleteItem(item);
    writer.update(named("Other"));
    writer.save();
    pumpMainQueue();
    EXPECT_EQ(reader.items().size(), 2u);
}

TEST_F(SavedSearchesTest, StoredEntriesAreReadOneByOne) {
    // The missing id is tolerated and an empty location is valid. A missing location, a text where
    // a bool belongs, or an entry that is no dictionary each costs that one entry.
    const PropertyValue::Dictionary good{{"userName", "no id"}, {"queryString", "q"}, {"searchHidden", false},
                                         {"location", ""}};
    auto noLocation = good;
    noLocation.erase("location");
    auto wrongKind = good;
    wrongKind["searchHidden"] = "yes";
    defaults().set("savedSearches", PropertyValue::Array{good, noLocation, wrongKind, PropertyValue(3)});

    SavedSearches handle;
    ASSERT_EQ(handle.items().size(), 1u);
    const auto id = handle.items()[0].id;
    EXPECT_EQ(id.size(), 36u);
    // The stored entry had no id, so the one made on loading has to be saved for the next handle
    // to see the same.
    handle.save();  // written back with the id it was given
    EXPECT_EQ(SavedSearches().items()[0].id, id);

    defaults().set("savedSearches", "not a list");
    EXPECT_TRUE(SavedSearches().items().empty());
}

TEST_F(SavedSearchesTest, UniqueNamesAndTheSaveAsProposal) {
    store({named("Untitled"), named("Untitled-1"), named("Report")});
    SavedSearches handle;
    // The suffix counts up until the name is free, and case matters, so "untitled" is free as it
    // stands. A name that already ends in "-1" is not counted on but gets a suffix of its own.
    EXPECT_EQ(handle.makeUniqueName("Untitled"), "Untitled-2");
    EXPECT_EQ(handle.makeUniqueName("untitled"), "untitled");
    EXPECT_EQ(handle.makeUniqueName("Untitled-1"), "Untitled-1-1");

    // The program's own proposal never collides with a stored name.
    EXPECT_EQ(handle.proposedSaveAsName(SavedSearchItem::makeNew(), std::string("report")), "Report-1");
    EXPECT_FALSE(SavedSearches::nameIsTaken(handle.proposedSaveAsName(SavedSearchItem::makeNew(), std::string("report"))));
    EXPECT_EQ(handle.proposedSaveAsName(named("report"), std::string("other")), "Report-1");
    EXPECT_EQ(handle.proposedSaveAsName(SavedSearchItem::makeNew(), std::nullopt), "Untitled-2");
    EXPECT_EQ(handle.proposedSaveAsName(named("élan"), std::nullopt), "Élan");
    EXPECT_TRUE(SavedSearches::nameIsTaken("Report"));
    EXPECT_FALSE(SavedSearches::nameIsTaken("report"));
}

TEST_F(SavedSearchesTest, MenuOrderAndIcons) {
    EXPECT_TRUE(SavedSearches().menuItems().empty());
    store({named("zeta"), named("alpha"), named("mid")});
    std::vector<std::string> names;
    for (const auto& item : SavedSearches().menuItems()) names.push_back(item.displayName);
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "mid", "zeta"}));

    // The plus sign needs a colon followed by a space, so "report:" alone still counts as a plain
    // query.
    for (const auto& [query, image] : std::vector<std::pair<std::string, std::string>>{
             {"report", "magnifyingglass"}, {"report:", "magnifyingglass"}, {"report: ", "plus.magnifyingglass"},
             {"a : is pdf", "plus.magnifyingglass"}}) {
        EXPECT_EQ(named("x", query).image(), image) << query;
    }
}
