/*
 * Checks the history of search texts and opened files, which is stored as an array of dictionaries
 * under "history". The array runs from oldest to newest, while queries() and displayItems() give
 * the newest first, so expected lists appear in both orders. Many steps use a temporary
 * HistoryController, so that only the stored value links one step to the next. Controllers that
 * live longer are used to check that changes of the store and of the preferences reach them.
 */
#include "Corvix/stores/History.h"

#include "platform/foundation/UUID.h"
#include "tests/stores/StoreTestSupport.h"

#include <gtest/gtest.h>

using namespace corvix;
using platform::PropertyValue;

namespace {

class HistoryTest : public quorvel::testing::StoreTest {
protected:
    void TearDown() override {
        // The hook is static and would outlive the test that replaced it, so it is put back to
        // accept every text.
        HistoryController::isRecordableQuery = [](const std::string&) { return true; };
        StoreTest::TearDown();
    }
    // Reads the defaults directly, oldest entry first. A missing array counts as empty.
    static std::vector<std::string> storedQueries() {
        std::vector<std::string> texts;
        for (const auto& element : defaults().arrayForKey("history").value_or(PropertyValue::Array{})) {
            // An entry of another shape shows as an empty text, which no test expects.
            const auto* fields = element.get<PropertyValue::Dictionary>();
            // get gives a null pointer for a value of another type, so the dictionary is checked
            // before at() and the text before it is copied.
            const auto* text = fields != nullptr && fields->contains("queryString")
                                   ? fields->at("queryString").get<std::string>()
                                   : nullptr;
            texts.push_back(text != nullptr ? *text : std::string());
        }
        return texts;
    }
    // Builds a complete entry, from which a test erases or changes one field to see how the reader
    // takes it. The empty url stands for none.
    static PropertyValue::Dictionary entry(const std::string& text) {
        return {{"id", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}, {"type", 0}, {"queryString", text},
                {"url", ""}, {"performedDate", 700000000.5}};
    }
};

}  // namespace

TEST_F(HistoryTest, RecordsTrimmedTextsOnceNewestFirst) {
    HistoryController().addQuery("report 2023");
    HistoryController().addQuery("invoice");
    // Trimmed, this equals the first text. The old entry goes and the text is stored at the end,
    // so the array holds "invoice", then "report 2023".
    HistoryController().addQuery(" \t report 2023 \n");
    EXPECT_EQ(storedQueries(), (std::vector<std::string>{"invoice", "report 2023"}));

    HistoryController controller;
    EXPECT_EQ(controller.queries(), (std::vector<std::string>{"report 2023", "invoice"}));
    const auto newest = controller.displayItems().front();
    EXPECT_EQ(newest.id.size(), 36u);
    // Parsing the id and printing it again changes nothing only if it was already in the usual
    // upper-case form.
    EXPECT_EQ(newest.id, platform::UUID::fromString(newest.id)->uuidString());  // upper-case UUID text
    EXPECT_FALSE(newest.url);

    // Nothing is saved (and nothing announced) for blank texts or refused queries.
    const auto before = defaults().storedObject("history");
    HistoryController::isRecordableQuery = [](const std::string& text) { return text.find("bogus") == std::string::npos; };
    // U+2003 is a space outside ASCII, so trimming has to know Unicode spaces as well.
    HistoryController().addQuery(" \n\u2003 ");
    HistoryController().addQuery("report : bogus words");
    EXPECT_EQ(defaults().storedObject("history"), before);

    // The exact text only is deleted.
    HistoryController().deleteQuery("Invoice");
    EXPECT_EQ(storedQueries().size(), 2u);
    HistoryController().deleteQuery("invoice");
    EXPECT_EQ(storedQueries(), (std::vector<std::string>{"report 2023"}));
}

TEST_F(HistoryTest, KeepsAtMostTheMaximum) {
    for (int index = 0; index < 20; ++index) HistoryController().addQuery("query " + std::to_string(index));
    // Twenty texts fill the default maximum; the 21st pushes out the oldest, "query 0".
    HistoryController().addQuery("query 20");
    auto stored = storedQueries();
    ASSERT_EQ(stored.size(), 20u);
    EXPECT_EQ(stored.front(), "query 1");
    EXPECT_EQ(stored.back(), "query 20");

    // Re-recording a stored text below the maximum keeps the count.
    HistoryController().addQuery("query 5");
    EXPECT_EQ(storedQueries().size(), 20u);
    EXPECT_EQ(storedQueries().back(), "query 5");

    // Even a maximum of 0 keeps the text just added, so the limit acts as 1 here.
    defaults().set("historyMaxCount", 0);
    HistoryController().addQuery("only");
    EXPECT_EQ(storedQueries(), (std::vector<std::string>{"only"}));
}

TEST_F(HistoryTest, NothingIsRecordedWhileHistoryIsOffAndSwitchingOffEmptiesIt) {
    HistoryController controller;  // installs the one preferences observer
    controller.addQuery("kept while on");
    EXPECT_EQ(storedQueries().size(), 1u);

    defaults().set("historyEnabled", false);
    // The test posts the notice itself after changing the setting. The store is empty as soon as
    // the call returns, without the main queue being pumped.
    Preferences::PostDidChangeNotification();
    EXPECT_TRUE(storedQueries().empty());
    controller.addQuery("typed while off");
    controller.addOpened(platform::URL::fileURL("/tmp/report.pdf", false));
    EXPECT_TRUE(storedQueries().empty());

    defaults().set("historyEnabled", true);
    Preferences::PostDidChangeNotification();
    // Switching back on restores nothing: neither the earlier text nor the one typed while off
    // returns.
    controller.addQuery("on again");
    EXPECT_EQ(storedQueries(), (std::vector<std::string>{"on again"}));
}

TEST_F(HistoryTest, ControllersFollowTheStoreAndStopWhenGone) {
    HistoryController follower;
    int changes = 0;
    auto registration = HistoryController::didChange([&changes] { ++changes; });
    {
        // Gone before "second" is added; an observer left behind would then be called for a
        // destroyed object.
        HistoryController shortLived;  // its observer must go with it
        HistoryController().addQuery("first");
    }
    HistoryController().addQuery("second");
    // Notices waiting on the main queue must be delivered before anything is compared.
    pumpMainQueue();
    EXPECT_EQ(follower.queries(), (std::vector<std::string>{"second", "first"}));
    // One change for each added text, however many controllers are alive.
    EXPECT_EQ(changes, 2);

    registration.reset();
    // Clearing through the shared controller still empties follower, while the callback whose
    // registration was reset is no longer counted.
    HistoryController::shared().clear();
    pumpMainQueue();
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(follower.queries().empty());
    EXPECT_TRUE(HistoryController::shared().queries().empty());
}

// Three of the seven entries are read. A missing id is replaced by a new one; entries without a
// query text or a numeric date are dropped, and so is one of the two with a missing or unknown
// type.
TEST_F(HistoryTest, StoredEntriesAreReadLeniently) {
    auto noType = entry("no type");
    noType.erase("type");
    auto badType = entry("type 5");
    badType["type"] = 5;
    auto noDate = entry("no date");
    noDate.erase("performedDate");
    auto textDate = entry("text date");
    textDate["performedDate"] = "yesterday";
    auto noId = entry("no id");
    noId.erase("id");
    auto opened = entry("report.pdf");
    opened["type"] = 1;
    opened["url"] = "file:///home/me/report.pdf";
    auto noQuery = entry("");
    noQuery.erase("queryString");

    defaults().set("history", PropertyValue::Array{noType, badType, noDate, textDate, noId, opened, noQuery});
    HistoryController controller;
    const auto items = controller.displayItems();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].type, HistoryItem::HistoryType::opened);
    EXPECT_EQ(items[0].query(), "report.pdf");
    EXPECT_EQ(items[0].image(), "doc");
    EXPECT_EQ(items[1].queryString, "no id");
    EXPECT_EQ(items[1].id.size(), 36u);
    EXPECT_NE(items[1].id, HistoryController().displayItems()[1].id);  // a new id at every load until saved
    EXPECT_EQ(items[2].type, HistoryItem::HistoryType::query);
    EXPECT_FALSE(items[2].url);
    EXPECT_EQ(items[2].performedDate, 700000000.5);

    // Saving writes back only what was read, the given id included.
    controller.addQuery("new");
    const auto stored = defaults().arrayForKey("history").value();
    // The three entries read plus the new text make four. The array starts with the oldest, so
    // index 0 is an entry read before, index 2 the opened file and index 3 the new text.
    ASSERT_EQ(stored.size(), 4u);
    const auto* newest = stored[0].get<PropertyValue::Dictionary>();
    const auto* withURL = stored[2].get<PropertyValue::Dictionary>();
    ASSERT_TRUE(newest != nullptr && withURL != nullptr);
    // An entry without a URL is written with an empty text, not without the field.
    EXPECT_EQ(newest->at("url"), PropertyValue(""));
    EXPECT_EQ(withURL->at("url"), PropertyValue("file:///home/me/report.pdf"));

    // A stray element costs only itself; a store that is no list reads as empty.
    defaults().set("history", PropertyValue::Array{entry("good"), PropertyValue("not a dictionary")});
    EXPECT_EQ(HistoryController().queries(), (std::vector<std::string>{"good"}));
    defaults().set("history", "not a list");
    EXPECT_TRUE(HistoryController().queries().empty());
}

TEST_F(HistoryTest, StartupChecksTheFormatVersion) {
    struct Case {
        std::optional<std::int64_t> version;
        std::size_t entriesAfter;
    };
    // Without a version the stored entries are discarded; with version 1 or 2 they are kept. In
    // each case the version is 2 afterwards.
    for (const auto& [version, entriesAfter] : {Case{std::nullopt, 0}, Case{1, 1}, Case{2, 1}}) {
        defaults().set("history", PropertyValue::Array{entry("kept")});
        if (version) defaults().set("historyVersion", *version); else defaults().removeObject("historyVersion");
        HistoryController::startup();
        EXPECT_EQ(defaults().integerForKey("historyVersion"), 2);
        EXPECT_EQ(storedQueries().size(), entriesAfter) << version.value_or(0);
    }
}

// What counts is whether anything follows the colon, even a single space: "report:" keeps the
// plain glass, "report: " gets the plus.
TEST(HistoryItemTest, ImageFollowsTheCommandPart) {
    const std::pair<const char*, const char*> cases[] = {
        {"report", "magnifyingglass"},
        {"report:", "magnifyingglass"},
        {"report: ", "plus.magnifyingglass"},
        {"report : after 2023", "plus.magnifyingglass"},
    };
    for (const auto& [text, image] : cases) EXPECT_EQ(HistoryItem::makeQuery(text).image(), image) << text;
}
