/*
 * Checks the settings layer against the shared UserDefaults store: build tracking, registered
 * defaults, typed readers, the change notification and a bounded list of recent items. The tests
 * write raw values under literal key names, call the corvix functions, then read back through the
 * same store, so these strings pin the names under which settings are kept. Each test starts from
 * a reset store.
 */
#include "Corvix/core/PreferenceKeys.h"
#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>

using namespace corvix;
using platform::UserDefaults;

namespace {
class PreferencesTest : public ::testing::Test {
protected:
    // The store outlives a test, so a lastVersion left by one test would change the comparisons in
    // the next without this reset.
    void SetUp() override { UserDefaults::resetStandard(); }
    UserDefaults& store() { return UserDefaults::standard(); }
};
}  // namespace

TEST_F(PreferencesTest, NewBuildCheck) {
    Preferences::newBuildCheck("1234");
    EXPECT_EQ(store().integerForKey("lastVersion"), 1234);
    EXPECT_TRUE(store().boolForKey("isNewVersion"));
    Preferences::newBuildCheck("1234");
    EXPECT_FALSE(store().boolForKey("isNewVersion"));
    // A lower build does not replace the stored one, so lastVersion keeps the highest build seen.
    Preferences::newBuildCheck("1233");
    EXPECT_FALSE(store().boolForKey("isNewVersion"));
    EXPECT_EQ(store().integerForKey("lastVersion"), 1234);
    Preferences::newBuildCheck("+1300");
    EXPECT_EQ(store().integerForKey("lastVersion"), 1300);

    // Set by hand to tell rejected text from accepted text: an accepted build not above 1300 would
    // clear the flag. The last string is too large for 64 bits and must be refused, not clamped or
    // wrapped.
    store().set("isNewVersion", true);
    for (const char* bad : {"12b3", "", "+", "-", "+-5", " 12", "99999999999999999999"}) {
        Preferences::newBuildCheck(bad);
        EXPECT_EQ(store().integerForKey("lastVersion"), 1300) << bad;
        EXPECT_TRUE(store().boolForKey("isNewVersion")) << bad;
    }
    Preferences::newBuildCheck(std::nullopt);
    EXPECT_TRUE(store().boolForKey("isNewVersion"));
}

TEST_F(PreferencesTest, StartupRegistersWithoutStoringAndKeepsTheUsersChoices) {
    store().set("showInMenuBar", false);
    Preferences::startup();
    const auto table = Preferences::registeredDefaults();
    // Adding a default means changing this count, and adding it at the end also changes the name
    // expected next.
    ASSERT_EQ(table.size(), 39u);
    EXPECT_EQ(table.back().first, "sidebarShouldShowDownloads");
    EXPECT_EQ(Preferences::integer(Preferences::Keys::historyMaxCount), 20);
    EXPECT_EQ(Preferences::integer(Preferences::Keys::updateCachesEvery), 500);
    EXPECT_DOUBLE_EQ(store().doubleForKey("iconSizeSlider"), 290.0);
    EXPECT_EQ(store().stringForKey("lastSearchlocationPopupSelectedItemName"), "in home");
    EXPECT_TRUE(Preferences::boolean(Preferences::Keys::historyEnabled));
    // Reads as true although nothing is stored: the value comes from the registered defaults,
    // which lie beneath stored ones.
    EXPECT_FALSE(store().storedObject("historyEnabled"));
    EXPECT_FALSE(store().boolForKey("showInMenuBar"));
    // Unlike historyEnabled, this key has a stored object after startup, even though it reads as
    // false.
    EXPECT_TRUE(store().storedObject("bringToFrontHotKey"));
    EXPECT_FALSE(store().boolForKey("bringToFrontHotKey"));

    UserDefaults::resetStandard();
    Preferences::startup();
    EXPECT_FALSE(store().boolForKey("showInMenuBar"));
}

TEST_F(PreferencesTest, ReadersOfEnumeratedSettings) {
    for (auto [stored, expected] : std::initializer_list<std::pair<int, Preferences::ResultsViewStyle>>{
             {0, Preferences::ResultsViewStyle::icons}, {1, Preferences::ResultsViewStyle::list},
             {2, Preferences::ResultsViewStyle::automatic}, {7, Preferences::ResultsViewStyle::automatic},
             {-1, Preferences::ResultsViewStyle::automatic}}) {
        store().set("resultsViewStyle", stored);
        EXPECT_EQ(Preferences::resultsViewStyle(), expected) << stored;
    }
    // 150 matches no tag, so the result is empty. 700 is month, counted as 31 days: 31 * 86400 =
    // 2678400 seconds.
    EXPECT_FALSE(Preferences::cachingUpdatesTag(150));
    EXPECT_EQ(Preferences::cachingUpdatesTag(700), Preferences::CachingUpdatesTag::month);
    EXPECT_EQ(Preferences::seconds(Preferences::CachingUpdatesTag::month), 2678400);
    EXPECT_FALSE(Preferences::seconds(Preferences::CachingUpdatesTag::appRestart));

    // Entries are judged one by one: "Odd" holds text and is dropped, while "History" stays.
    store().set("sidebarExpandedSections", platform::PropertyValue::Dictionary{{"History", true}, {"Odd", "x"}});
    EXPECT_EQ(PreferenceValue::SidebarExpandedSections(), (std::map<std::string, bool>{{"History", true}}));
    store().set("sidebarExpandedSections", "not a dictionary");
    EXPECT_TRUE(PreferenceValue::SidebarExpandedSections().empty());
}

TEST_F(PreferencesTest, ChangeNotificationRunsOnThePostingThread) {
    int calls = 0;
    Preferences::PreferencesDidChangeNotification([&] { ++calls; });
    Preferences::PostDidChangeNotification();
    // Read straight after posting with no wait, so the handler must have finished before the post
    // returned.
    EXPECT_EQ(calls, 1);
}

namespace {
// Smallest usable list: the constructor picks the key, and toRuntimeType drops a stored element by
// returning nullopt.
struct Paths : PreferencesArray<std::string> {
    Paths() { defaultsKey = "recentThings"; }
    std::optional<std::string> toRuntimeType(const platform::PropertyValue& value) const override {
        if (auto text = value.get<std::string>(); text && !text->empty()) return *text;
        return std::nullopt;
    }
};
}  // namespace

TEST_F(PreferencesTest, PreferencesArrayIsBoundedNewestFirstAndDeduplicated) {
    Paths list;
    list.maxElements = 3;
    for (const char* item : {"a", "b", "c"}) list.add(item, false);
    list.add("b", true);  // present: nothing moves, nothing saved
    EXPECT_EQ(list.contents(), (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_FALSE(store().storedObject("recentThings"));
    // With a limit of 3, the new element goes in front and the oldest falls off: c, b, a becomes
    // d, c, b.
    list.add("d", true);
    EXPECT_EQ(list.contents(), (std::vector<std::string>{"d", "c", "b"}));

    store().set("recentThings", platform::PropertyValue::Array{"x", 5, "", "y"});
    Paths loaded;
    loaded.load();
    EXPECT_EQ(loaded.contents(), (std::vector<std::string>{"x", "y"}));
    store().set("recentThings", "not a list");
    loaded.load();  // nothing usable: the list stays
    EXPECT_EQ(loaded.contents(), (std::vector<std::string>{"x", "y"}));

    Paths tiny;
    tiny.maxElements = -5;  // a limit below one still keeps the newest element
    tiny.add("p", false);
    tiny.add("q", false);
    EXPECT_EQ(tiny.contents(), std::vector<std::string>{"q"});
}
