/*
 * Tests two lists kept in the user defaults: recent folders with the time each was last seen, and
 * recent locations as plain paths. The fixture starts each test from a fresh settings file. A new
 * RecentItems() reads the stored list, so building one after a save shows what really reached the
 * settings. Saving may also purge, which sorts and trims the list, and whether it does depends on
 * the stored time of the last purge; the tests therefore set that time and the clock together.
 */
#include "Corvix/stores/RecentItems.h"

#include "Corvix/core/FinderSelection.h"
#include "Corvix/core/URLValues.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RecentDocuments.h"
#include "tests/stores/StoreTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

using namespace corvix;
using platform::URL;

namespace {

// Today at local noon, so that "earlier today" and "yesterday" stay on their days.
platform::WallTime localNoon() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    parts.tm_hour = 12;
    parts.tm_min = 0;
    parts.tm_sec = 0;
    // A negative value lets mktime work out whether daylight saving applies at noon; the flag from
    // the current time could be wrong on a day when the clocks change.
    parts.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&parts));
}

class RecentItemsTest : public quorvel::testing::StoreTest {
protected:
    URL folderURL(const std::string& name) const { return URL::fileURL(folder.makeFolder(name).string(), true); }
    static std::vector<std::string> paths(const std::vector<RecentItem>& items) {
        std::vector<std::string> result;
        for (const auto& item : items) result.push_back(item.path);
        return result;
    }
    // Builds the list oldest first: with a count of 25, folder 0 was seen 25 seconds before the
    // given date and folder 24 one second before it. A purge that sorts newest first therefore has
    // to reverse the order.
    static RecentItems manyItems(int count, platform::Date newest) {
        std::vector<RecentItem> items;
        for (int index = 0; index < count; ++index) {
            items.push_back({"/data/folder " + std::to_string(index), newest.addingTimeInterval(index - count)});
        }
        return RecentItems(std::move(items));
    }

    quorvel::testing::TemporaryDirectory folder;
};

}  // namespace

TEST_F(RecentItemsTest, RecordsFoldersButNotRootsHiddenOrUnreadableOnes) {
    const auto work = folderURL("Work");
    const auto photos = folderURL("Photos");
    // The root, the hidden folder and the missing one must all be skipped. The work folder comes
    // twice on purpose: its second sighting moves it behind photos instead of adding a second
    // entry.
    std::vector<URL> urls = {URL::fileURL("/", true), folderURL(".hidden"),
                             URL::fileURL((folder.path() / "missing").string(), true),
                             work, photos, work};
    const auto volumeRoot = volume(work);
    ASSERT_TRUE(volumeRoot);
    // The temporary folder may lie on a volume of its own, whose root must be skipped too. If it
    // lies on the root volume, "/" is already in the list.
    if (volumeRoot->path() != "/") urls.push_back(*volumeRoot);

    auto recorded = RecentItems().addPopularItem(urls, true);
    EXPECT_EQ(paths(recorded.items), (std::vector<std::string>{photos.path(), work.path()}));
    // The save purged for the first time, which leaves the list newest first.
    EXPECT_EQ(paths(RecentItems().items), (std::vector<std::string>{work.path(), photos.path()}));

    // Seen again: moved to the end with a new time, the count unchanged.
    platform::ScopedManualClock clock;
    // Without this step the new time could equal the stored one, and the check of lastSeen would
    // prove nothing.
    clock.advance(std::chrono::hours(1));
    recorded = RecentItems().addPopularItem({work}, false);
    EXPECT_EQ(paths(recorded.items), (std::vector<std::string>{photos.path(), work.path()}));
    EXPECT_EQ(recorded.items.back().lastSeen, platform::Date::now());

    // Deleting a path that is not listed still saves and announces.
    int announced = 0;
    auto& center = platform::NotificationCenter::defaultCenter();
    platform::ObserverRegistration observer(
        center, center.addObserver(RecentItems::DidChange, nullptr, nullptr, [&](const auto&) { ++announced; }));
    RecentItems().deleteItem(URL::fileURL("/not/listed", true), true);
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(RecentItems().items.size(), 2u);
}

TEST_F(RecentItemsTest, SavesPurgeAtMostOnceADayAndTheFirstTimeAtOnce) {
    platform::ScopedManualClock clock(localNoon());
    const auto now = platform::Date::now();

    // No purge time stored yet: the first save trims.
    manyItems(25, now).save();
    auto stored = RecentItems().items;
    // The limit here is 20, so five of the 25 entries go. Folder 24 was last in the list handed
    // over and comes first in the stored one.
    ASSERT_EQ(stored.size(), 20u);
    EXPECT_EQ(stored.front().path, "/data/folder 24");  // newest first
    EXPECT_EQ(defaults().doubleForKey("recentSmartLastPurge"), now.timeIntervalSinceReferenceDate);

    // Purged earlier today: the list may grow beyond the limit.
    defaults().set("recentSmartLastPurge", now.addingTimeInterval(-3600).timeIntervalSinceReferenceDate);
    manyItems(25, now).save();
    EXPECT_EQ(RecentItems().items.size(), 25u);

    // Purged yesterday: trimmed again, and the time of this purge stored.
    clock.advance(std::chrono::hours(24));
    RecentItems().save();
    EXPECT_EQ(RecentItems().items.size(), 20u);
    EXPECT_EQ(defaults().doubleForKey("recentSmartLastPurge"), platform::Date::now().timeIntervalSinceReferenceDate);
}

TEST_F(RecentItemsTest, DisplayOrderIsByNameThenPath) {
    const platform::Date t;
    // The name is the last path component, so the two "projects" tie and their full paths decide.
    // Times play no part: "/m/notes" was seen last and still comes second.
    RecentItems items({{"/b/projects", t.addingTimeInterval(1)},
                       {"/a/projects", t},
                       {"/z/archive", t},
                       {"/m/notes", t.addingTimeInterval(5)}});
    EXPECT_EQ(paths(items.itemsForDisplay()),
              (std::vector<std::string>{"/z/archive", "/m/notes", "/a/projects", "/b/projects"}));
    // The display list is sorted but not cut to the purge limit of 20.
    EXPECT_EQ(manyItems(30, t).itemsForDisplay().size(), 30u);
}

TEST_F(RecentItemsTest, StoredTextIsReadEntryByEntry) {
    // The list is stored as one JSON text. An unknown key is ignored, while an entry without a
    // time or without a path is dropped and its neighbours stay.
    defaults().set("recentSmartItems",
                   R"([{"path":"/good","lastSeen":1.5,"extra":true},{"path":"/no time"},{"lastSeen":2}])");
    const auto items = RecentItems().items;
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].path, "/good");
    EXPECT_EQ(items[0].lastSeen, platform::Date(1.5));

    // In turn: no JSON, an object where an array is expected, entries that are not objects, and
    // nesting 20000 levels deep, which must not exhaust the stack. Each must give an empty list,
    // not an exception.
    for (const std::string& bad : {std::string("not json"), std::string(R"({"path":"/x","lastSeen":1})"),
                                  std::string("[1, 2]"), quorvel::testing::nestedJsonArrays(20000)}) {
        defaults().set("recentSmartItems", bad);
        EXPECT_TRUE(RecentItems().items.empty()) << bad;
    }
    defaults().set("recentSmartItems", 42);
    EXPECT_TRUE(RecentItems().items.empty());
}

TEST_F(RecentItemsTest, RecentDocumentsLeaveOutPrivateDataLocations) {
    const auto home = quorvel::testing::testHome().string();
    // A "Library" folder counts wherever it lies, not just directly in the home folder, and what
    // follows it decides: Mail and Containers are protected, Preferences is not. Case matters, and
    // hidden folders in the home folder are protected as well.
    const std::pair<std::string, bool> cases[] = {
        {home + "/Library/Preferences/app", false},
        {home + "/Library/Containers/app", true},
        {home + "/Library/Mail", true},
        {home + "/Documents/Library/Mail/old", true},
        {"/srv/Library/Preferences/x/Library/Mail", true},  // every "Library" counts, not only the first
        {"/srv/library/mail", false},
        {home + "/.config/app", true},
        {home + "/.ssh", true},
        {home + "/Documents", false},
    };
    for (const auto& [path, isProtected] : cases) {
        EXPECT_EQ(isInProtectedAppDataLocation(URL::fileURL(path, true)), isProtected) << path;
    }

    platform::RecentDocuments::clearRecentDocuments();
    // Saving also passes the folders on to the recent documents. The container path is left out,
    // and the other two come back in the reverse of the order given here.
    RecentItems({{home + "/Library/Preferences/app", {}}, {home + "/Library/Containers/app", {}}, {"/srv/work", {}}})
        .save();
    std::vector<std::string> handedOn;
    for (const auto& url : platform::RecentDocuments::recentDocumentURLs()) handedOn.push_back(url.path());
    EXPECT_EQ(handedOn, (std::vector<std::string>{"/srv/work", home + "/Library/Preferences/app"}));
}

TEST_F(RecentItemsTest, FileManagerWindowChangesRecordPurgeAndSave) {
    platform::ScopedManualClock clock(localNoon());
    const auto now = platform::Date::now();
    // Written straight into the settings, because save() would already purge. The purge time is
    // set to noon yesterday, so a purge is due when the notification arrives.
    defaults().set("recentSmartItems", *platform::toJSON(manyItems(25, now).items));
    defaults().set("recentSmartLastPurge", now.addingTimeInterval(-86400).timeIntervalSinceReferenceDate);
    RecentItems::startup();
    // The checks follow without pumping the main queue, so the change must be fully handled by the
    // time post returns.
    platform::NotificationCenter::defaultCenter().post(FinderSelection::FinderOpenWindowsChangedNotification);
    EXPECT_EQ(RecentItems().items.size(), 20u);
    EXPECT_EQ(defaults().doubleForKey("recentSmartLastPurge"), now.timeIntervalSinceReferenceDate);
}

TEST_F(RecentItemsTest, RecentLocationsAreBoundedPathsNewestFirst) {
    defaults().set("recentLocations", platform::PropertyValue::Array{"/one", 7, "/two"});
    RecentLocations locations;
    ASSERT_EQ(locations.contents().size(), 2u);  // the number is skipped
    EXPECT_EQ(locations.contents()[0], URL::fileURL("/one"));

    defaults().set("recentItemsMaxCount", 3);
    RecentLocations bounded;
    // Starting from "/one" and "/two", the two additions go to the front, and the limit of three
    // pushes out "/two". The repeated "/three" does not move ahead of "/four".
    bounded.add(URL::fileURL("/three"), false);
    bounded.add(URL::fileURL("/four"), true);
    bounded.add(URL::fileURL("/three"), true);  // already present: nothing changes
    EXPECT_EQ(defaults().arrayForKey("recentLocations"),
              (platform::PropertyValue::Array{"/four", "/three", "/one"}));
}
