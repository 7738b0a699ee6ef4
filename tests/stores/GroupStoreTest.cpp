/*
 * Checks how groups of folders and index ids pass between GroupStore, the defaults entry it saves
 * to, and the search targets and menu entries made from them. The fixture's static helpers plant
 * and read the raw stored value, so the JSON shape is tested apart from the store's own reading of
 * it. A save may still be pending when a call returns, so the tests wait for pending saves before
 * they look at stored data. Registered indexes belong to a process-wide manager and not to a
 * store, so the fixture removes them after each test.
 */
#include "Corvix/stores/GroupStore.h"

#include "Corvix/contentindex/ContentIndexManager.h"
#include "Corvix/core/FSUtilities.h"
#include "Corvix/stores/PendingSaves.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/stores/StoreTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <regex>

using namespace corvix;
using platform::URL;
using platform::UUID;

namespace {

class GroupStoreTest : public quorvel::testing::StoreTest {
protected:
    void TearDown() override {
        // The manager is shared by the whole process, so an index left here could turn up as a
        // covering index in a later test.
        for (const auto& index : ContentIndexManager::shared().indexes()) ContentIndexManager::shared().remove(index->id());
        StoreTest::TearDown();
    }
    URL folderURL(const std::string& name) const { return URL::fileURL(folder.makeFolder(name).string(), true); }
    // Reads the raw bytes and not a GroupStore, so a test sees the stored format itself. ASSERT
    // cannot be used in a function that returns a value; a missing entry is therefore reported by
    // EXPECT and gives a null Json, and nothing empty is dereferenced.
    static platform::Json storedJSON() {
        const auto data = defaults().dataForKey(GroupStore::kDefaultsKey);
        EXPECT_TRUE(data);
        return data ? platform::Json::parse(data->begin(), data->end()) : platform::Json();
    }
    // The values kept aside, by key (so oldest first).
    static std::vector<platform::PropertyValue> keptAside() {
        std::vector<platform::PropertyValue> values;
        for (const auto& key : defaults().storedKeys()) {
            // The full key ends in a time stamp, so values are found by prefix and not by one
            // fixed key.
            if (key.starts_with(GroupStore::kUnreadableKey)) values.push_back(*defaults().storedObject(key));
        }
        return values;
    }
    // Needed between the rounds of a loop: each round compares the kept values with a list of
    // exactly one.
    static void forgetKeptAside() {
        for (const auto& key : defaults().storedKeys()) {
            if (key.starts_with(GroupStore::kUnreadableKey)) defaults().removeObject(key);
        }
    }
    // The disk key is passed in and not looked up, so a test can describe an index made on a disk
    // that is not connected.
    static std::shared_ptr<ContentIndex> makeIndex(const std::string& name, const URL& target, std::string diskKey) {
        auto index = std::make_shared<ContentIndex>(UUID(), name, std::vector<URL>{target}, std::move(diskKey));
        ContentIndexManager::shared().add(index);
        return index;
    }
    // Gives kind, name and order as plain texts, so one comparison checks all three. A target
    // without a folder URL is an index: "index" when the group lists it by id, "covering" when it
    // was found because it covers a member.
    static std::vector<std::string> describe(const std::vector<SearchTarget>& targets) {
        std::vector<std::string> texts;
        for (const auto& target : targets) {
            texts.push_back(target.folderURL() ? "folder " + target.folderURL()->lastPathComponent()
                                               : (target.isExplicit() ? "index " : "covering ") + target.displayName());
        }
        return texts;
    }

    quorvel::testing::TemporaryDirectory folder;
};

}  // namespace

TEST_F(GroupStoreTest, GroupsAreStoredAsJSONDataAndReadBack) {
    const auto work = folderURL("Work");
    {
        GroupStore store;
        int told = 0;
        auto& center = platform::NotificationCenter::defaultCenter();
        // Declared after store and told, so it is destroyed before them and the callback cannot
        // reach a dead counter.
        platform::ObserverRegistration observer(
            center, center.addObserver(GroupStore::WillChange, &store, nullptr, [&](const auto&) { ++told; }));
        const auto first = store.newGroup();
        const auto second = store.newGroup();
        EXPECT_GT(told, 0);
        EXPECT_EQ(first->name, "Untitled");
        EXPECT_EQ(second->name, "Untitled");
        EXPECT_NE(first->id, second->id);

        second->add({work});
        const auto indexID = UUID();
        second->addCaches({indexID});
        // remove takes index ids as well as member ids. Taking out the last one leaves an empty
        // list, not the absent list a new group has.
        second->remove({indexID});
        store.save(true);
        // The stored bytes are parsed below, so the save has to be finished first.
        store.waitForPendingSaves();
    }

    const auto json = storedJSON();
    ASSERT_TRUE(json.is_array());
    ASSERT_EQ(json.size(), 2u);
    EXPECT_FALSE(json[0].contains("cacheIDs"));  // absent until the first index
    EXPECT_EQ(json[1]["cacheIDs"], platform::Json::array());  // emptied, still stored
    EXPECT_EQ(json[1]["urls"][0]["url"], work.absoluteString());
    EXPECT_TRUE(json[1]["urls"][0]["diskKey"].is_string());
    EXPECT_TRUE(UUID::fromString(json[0]["id"].get<std::string>()));

    GroupStore reread;
    ASSERT_EQ(reread.content().size(), 2u);
    EXPECT_EQ(reread.content()[1]->urls[0].url, work);
    // Absent and empty stay apart after a reload: this optional holds a list with no ids, the one
    // below holds nothing.
    EXPECT_EQ(reread.content()[1]->cacheIDs, std::vector<UUID>{});
    EXPECT_FALSE(reread.content()[0]->cacheIDs);
    // Compares pointers: load returns the object the store itself holds, not a copy. An unknown id
    // and no id both give null.
    EXPECT_EQ(reread.load(reread.content()[1]->id), reread.content()[1]);
    EXPECT_EQ(reread.load(UUID()), nullptr);
    EXPECT_EQ(reread.load(std::nullopt), nullptr);
    EXPECT_TRUE(keptAside().empty());
}

// The next save overwrites the defaults entry, so whatever could not be read in full must be
// copied elsewhere first. The whole original value is kept, even when some of its groups were
// readable.
TEST_F(GroupStoreTest, UnreadableStoredGroupsAreKeptAside) {
    const auto good = R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"Good","urls":[]})";
    // Only the first of the three groups is readable: this one has no name, and the member of the
    // next has nothing but a url.
    const auto noName = R"({"id":"7F9619FF-8B86-D011-B42D-00C04FC964FF","urls":[]})";
    const auto badMember = R"({"id":"8F9619FF-8B86-D011-B42D-00C04FC964FF","name":"m","urls":[{"url":"file:///x/"}]})";
    const std::string mixed = std::string("[") + good + "," + noName + "," + badMember + "]";

    struct Case {
        platform::PropertyValue stored;
        std::size_t groupsRead;
    };
    const Case cases[] = {
        {platform::dataFromString(mixed), 1},
        {platform::dataFromString("[{\"id\": broken"), 0},
        {platform::dataFromString(R"({"not":"a list"})"), 0},
        {platform::PropertyValue(mixed), 0},  // text where data belongs
    };
    for (const auto& [stored, groupsRead] : cases) {
        forgetKeptAside();
        defaults().set(GroupStore::kDefaultsKey, stored);
        GroupStore store;
        EXPECT_EQ(store.content().size(), groupsRead);
        EXPECT_EQ(keptAside(), std::vector<platform::PropertyValue>{stored});
        EXPECT_EQ(GroupStore().content().size(), groupsRead);  // read again before any save: kept once
        EXPECT_EQ(keptAside(), std::vector<platform::PropertyValue>{stored});

        // No explicit save follows, so newGroup must ask for one itself.
        store.newGroup();
        store.waitForPendingSaves();
        EXPECT_EQ(keptAside(), std::vector<platform::PropertyValue>{stored});  // survives the next save
        // The readable groups are saved again with the new one: 1 + 1 for the mixed list, 0 + 1
        // for the others.
        EXPECT_EQ(storedJSON().size(), groupsRead + 1);
    }
}

// Two values kept in the same second would get the same time stamp. The second key then ends in
// -2, so it does not overwrite the first.
TEST_F(GroupStoreTest, ASecondUnreadableValueIsKeptBesideTheFirst) {
    const platform::ScopedManualClock clock;  // both in one second
    const platform::PropertyValue first = platform::dataFromString("[{\"id\": broken");
    // Arrays nested 20000 deep must be given up like broken text, without the reader running out
    // of stack.
    const platform::PropertyValue second = platform::dataFromString(quorvel::testing::nestedJsonArrays(20000));
    for (const auto& stored : {first, second}) {
        defaults().set(GroupStore::kDefaultsKey, stored);
        EXPECT_TRUE(GroupStore().content().empty());
    }
    // The key without an ending sorts before the same key with -2, which gives this order.
    EXPECT_EQ(keptAside(), (std::vector<platform::PropertyValue>{first, second}));
    for (const auto& key : defaults().storedKeys()) {
        if (key.starts_with(GroupStore::kUnreadableKey)) {
            EXPECT_TRUE(std::regex_match(key, std::regex(R"(GroupStoreJSONData\.unreadable-\d{8}-\d{6}(-2)?)"))) << key;
        }
    }
}

TEST_F(GroupStoreTest, BurstsOfSavesStoreTheLastList) {
    GroupStore store;
    for (int round = 0; round < 50; ++round) {
        auto group = store.newGroup();
        group->name = "group " + std::to_string(round);
        store.save(false);
    }
    // Groups 0 to 49 exist here; dropping the front one leaves 49, from "group 1" to "group 49".
    // However the many saves are merged, the state after this removal must be the one stored.
    store.removeGroup(store.content().front()->id);
    store.waitForPendingSaves();
    const auto json = storedJSON();
    ASSERT_EQ(json.size(), 49u);
    EXPECT_EQ(json[0]["name"], "group 1");
    EXPECT_EQ(json[48]["name"], "group 49");

    // The shell's termination call leaves the groups in the settings file.
    GroupStore::defaultStore().newGroup()->name = "at quit";
    // The name was set after newGroup had asked for its own save, so another save is needed to be
    // sure it is stored.
    GroupStore::defaultStore().save(true);
    waitForPendingStoreSaves();
    // A second UserDefaults object on the same file shows what reached the disk, not what the
    // first still holds in memory.
    platform::UserDefaults fromDisk(defaults().file());
    const auto data = fromDisk.dataForKey(GroupStore::kDefaultsKey);
    ASSERT_TRUE(data);
    EXPECT_NE(platform::stringFromData(*data).find("at quit"), std::string::npos);
}

TEST_F(GroupStoreTest, SortsByCodePoints) {
    GroupStore store;
    for (const char* name : {"beta", "Alpha", "alpha", "Zeta"}) store.newGroup()->name = name;
    // Upper-case letters come first: Z is code point 90 and a is 97, so "Zeta" lands before
    // "alpha".
    store.sort();
    std::vector<std::string> names;
    for (const auto& group : store.content()) names.push_back(group->name);
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Zeta", "alpha", "beta"}));
}

TEST_F(GroupStoreTest, MembersAndIndexRows) {
    GroupModel group("Projects");
    const auto work = folderURL("Work");
    const auto photos = folderURL("Photos");
    const auto firstIDs = group.add({work});
    // work is already a member and is skipped. New folders are compared with the members from
    // before the call and not with each other, so both photos go in and 1 + 2 makes three.
    const auto secondIDs = group.add({work, photos, photos});
    EXPECT_EQ(firstIDs.size(), 1u);
    EXPECT_EQ(secondIDs.size(), 2u);  // the same new folder twice is added twice
    ASSERT_EQ(group.urls.size(), 3u);
    EXPECT_EQ(group.fileUrls()[1], photos);

    const auto missing = URL::fileURL((folder.path() / "gone").string(), true);
    // The path was never created, so no disk key can be found; the member is still added, without
    // one.
    group.add({missing});
    EXPECT_FALSE(group.urls.back().diskKey);  // no readable volume

    const auto index = makeIndex("Work index", work, "some disk");
    // The random id belongs to no registered index: it is kept in cacheIDs but gives no row.
    // Adding the known id again changes nothing, so two ids remain.
    group.addCaches({index->id(), UUID()});
    group.addCaches({index->id()});
    EXPECT_EQ(group.cacheIDs->size(), 2u);
    const auto rows = group.displayItems();
    ASSERT_EQ(rows.size(), 5u);  // four folders, then the one index that exists
    EXPECT_TRUE(rows[3].member());
    EXPECT_EQ(rows[4].index(), index);

    // One call removes a folder and an index: four folders become three, two ids become one.
    group.remove({*firstIDs.begin(), index->id()});
    EXPECT_EQ(group.urls.size(), 3u);
    EXPECT_EQ(group.cacheIDs->size(), 1u);
}

// An index stands in for an unreachable member only if both the disk key and the path fit. The
// last two indexes made here each fail one of these checks.
TEST_F(GroupStoreTest, SearchTargetsReachDisconnectedFoldersThroughTheirIndexes) {
    const auto work = folderURL("Work");
    const auto here = FSUtilities::keyForDisk(work);
    ASSERT_FALSE(here.empty());
    GroupModel group("Mixed");
    group.add({work});
    // A member on a disk that is not connected: its recorded key still names it.
    group.urls.push_back(URLID{UUID(), URL::fileURL("/media/backup/Archive", true), std::string("backup disk")});

    const auto archiveIndex = makeIndex("Archive index", URL::fileURL("/media/backup", true), "backup disk");
    const auto workIndex = makeIndex("Work index", work, here);
    makeIndex("Other disk", work, "another disk");  // not the member's disk
    makeIndex("Prefix", URL::fileURL(work.path().substr(0, work.path().size() - 1), true), here);  // ".../Wor" does not cover ".../Work"
    group.addCaches({workIndex->id()});

    // Listed indexes come first, then covering ones, then reachable folders. Archive appears only
    // through its index, while Work stays as a folder although a listed index covers it.
    EXPECT_EQ(describe(group.searchTargets()),
              (std::vector<std::string>{"index Work index", "covering Archive index", "folder Work"}));

    GroupStore store;
    store.setContent({std::make_shared<GroupModel>(group), std::make_shared<GroupModel>("Empty")});
    const auto entries = store.menuItems();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].title, "Mixed");
    EXPECT_EQ(entries[0].location.allTargets().size(), 3u);
    // The location takes the name of its first target. A group without targets still gets a menu
    // entry, with an empty name.
    EXPECT_EQ(entries[0].location.locationName(), "Work index");
    EXPECT_TRUE(entries[1].location.allTargets().empty());
    EXPECT_EQ(entries[1].location.locationName(), "");
}
