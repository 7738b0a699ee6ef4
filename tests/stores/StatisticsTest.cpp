/*
 * Tests the query statistics, which group reported durations by query and, within a query, by the
 * start date of the run, and keep them in a JSON file. add() saves in the background, so a test
 * must wait for pending saves before it reads the file. A file that cannot be read is renamed, not
 * overwritten, and a failed save goes to the system log, which the fixture captures. The last test
 * covers the ISO 8601 dates used in that file.
 */
#include "Corvix/stores/Statistics.h"

#include "Corvix/core/AppFolders.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/SystemLog.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

using namespace corvix;
using platform::Date;

namespace {

class StatisticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::remove_all(dataFolder());  // made again on demand
        platform::setSystemLogSink([this](const std::string& line) { logged.push_back(line); });
    }
    // The sink captures this fixture, so it must be removed before the fixture is destroyed.
    void TearDown() override { platform::setSystemLogSink(nullptr); }

    static std::filesystem::path dataFolder() {
        // XDG_DATA_HOME must be set for the test run, as a path cannot be built from the null
        // pointer getenv would return.
        return std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "com.tavistrand.Quorvel";
    }
    static std::filesystem::path storeFile() { return dataFolder() / "QueryStatistics.json"; }
    static platform::Json stored() { return platform::Json::parse(quorvel::testing::readFile(storeFile())); }

    std::vector<std::string> logged;
};

}  // namespace

TEST_F(StatisticsTest, SavesIntoItsOwnDataFolderAsPrettyJSON) {
    QueryStatisticsController controller;
    controller.save();
    EXPECT_EQ(stored(), platform::Json::array());

    const Date start = *dateFromISO8601("2024-03-05T14:07:09Z");
    // Both reports share query and date and so land in one run with two durations, the one of 0
    // seconds included. The fraction of 0.75 is lost in the file, which stores whole seconds.
    controller.add(start.addingTimeInterval(0.75), "invoice : after 2023", SearchResultSupplier::CompactContentIndex, 0);
    controller.add(start.addingTimeInterval(0.75), "invoice : after 2023", SearchResultSupplier::spotlight, 3);
    controller.waitForPendingSaves();
    const auto json = stored();
    ASSERT_EQ(json.size(), 1u);
    EXPECT_EQ(json[0]["rawQuery"], "invoice : after 2023");
    const auto& run = json[0]["results"][0];
    EXPECT_EQ(run["date"], "2024-03-05T14:07:09Z");
    ASSERT_EQ(run["durations"].size(), 2u);
    EXPECT_EQ(run["durations"][0]["supplier"], 10);
    EXPECT_EQ(run["durations"][1]["supplier"], 2);
    EXPECT_EQ(run["durations"][1]["durationInSeconds"], 3);
    EXPECT_EQ(json[0]["id"].get<std::string>().size(), 36u);
    // A line break followed by two spaces shows that the file is indented.
    EXPECT_NE(quorvel::testing::readFile(storeFile()).find("\n  "), std::string::npos);
    EXPECT_TRUE(logged.empty());
}

TEST_F(StatisticsTest, FilesReportsByQueryAndRunAndReadsThemBack) {
    QueryStatisticsController controller;
    // Whole seconds, because a fraction would not survive the file and the reread data would then
    // differ.
    const Date first(700000000), second(700000100);
    controller.add(first, "a", SearchResultSupplier::fileSystem, 1);
    controller.add(second, "a", SearchResultSupplier::fileSystem, 2);
    controller.add(first, "b", SearchResultSupplier::MailSearchDataSource, 0);
    ASSERT_EQ(controller.all().size(), 2u);
    EXPECT_EQ(controller.all()[0].results.size(), 2u);
    controller.waitForPendingSaves();

    QueryStatisticsController reread;
    reread.load();
    EXPECT_EQ(reread.all(), controller.all());
    // The shared controller must be used for the first time while the file exists, hence before
    // clear() deletes it.
    EXPECT_EQ(QueryStatisticsController::shared().all(), controller.all());  // loaded at first use

    reread.clear();
    EXPECT_TRUE(reread.all().empty());
    EXPECT_FALSE(std::filesystem::exists(storeFile()));
}

TEST_F(StatisticsTest, KeepsTheLatestRuns) {
    QueryStatisticsController controller;
    // The loop runs once more than the limit allows. The last run pushes out run 0, the only one
    // of "oldest", and a query left without runs goes too.
    for (std::size_t run = 0; run <= QueryStatisticsController::kMaximumRuns; ++run) {
        controller.add(Date(static_cast<double>(run)), run == 0 ? "oldest" : "query", SearchResultSupplier::sqlCache, 0);
    }
    ASSERT_EQ(controller.all().size(), 1u);
    EXPECT_EQ(controller.all()[0].rawQuery, "query");
    EXPECT_EQ(controller.all()[0].results.size(), QueryStatisticsController::kMaximumRuns);
}

// In turn: an unknown supplier number, a missing rawQuery, a date given as a number, text that is
// no JSON, and nesting 20000 levels deep. One bad value makes the whole file unreadable.
TEST_F(StatisticsTest, UnreadableFilesAreMovedAsideAndFailedSavesLogged) {
    const std::string unreadable[] = {
        R"([{"id":"1","rawQuery":"q","results":[{"id":"2","date":"2024-03-05T14:07:09Z","durations":[{"id":"3","supplier":12,"durationInSeconds":1}]}]}])",
        R"([{"id":"1","results":[]}])",
        R"([{"id":"1","rawQuery":"q","results":[{"id":"2","date":725000000,"durations":[]}]}])",
        "not json",
        "[{\"id\":\"1\",\"rawQuery\":" + quorvel::testing::nestedJsonArrays(20000) + "}]",
    };
    std::vector<std::string> keptAside;
    for (const std::string& text : unreadable) {
        std::filesystem::create_directories(dataFolder());
        ASSERT_TRUE(platform::writeFileAtomically(storeFile(), text));
        QueryStatisticsController controller;
        controller.load();
        EXPECT_TRUE(controller.all().empty()) << text;
        EXPECT_FALSE(std::filesystem::exists(storeFile()));
        // The folder is listed afresh in each round, so after the last round this holds the
        // contents of all files moved aside so far.
        keptAside.clear();
        for (const auto& [name, content] : quorvel::testing::filesNamedLike(dataFolder(), "QueryStatistics.unreadable-")) {
            // The name carries date and time to the second; the optional number keeps files apart
            // that were moved within the same second.
            EXPECT_TRUE(std::regex_match(name, std::regex(R"(QueryStatistics\.unreadable-\d{8}-\d{6}(-\d+)?\.json)"))) << name;
            keptAside.push_back(content);
        }
    }
    // Each one kept, none replaced by the next.
    std::vector<std::string> expected(std::begin(unreadable), std::end(unreadable));
    std::sort(expected.begin(), expected.end());
    std::sort(keptAside.begin(), keptAside.end());
    EXPECT_EQ(keptAside, expected);

    // A store path that cannot be replaced: the save is logged and the old content stays.
    std::filesystem::create_directories(storeFile() / "in the way");
    logged.clear();
    // The temporary controller is destroyed at the end of this statement, and the log is checked
    // at once, so its pending save must be finished by then.
    QueryStatisticsController().add(Date(), "q", SearchResultSupplier::none, 0);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].rfind("Statistics save error: ", 0), 0u);
    EXPECT_TRUE(std::filesystem::is_directory(storeFile() / "in the way"));
}

TEST(ISO8601Test, DatesReadAndWrite) {
    EXPECT_EQ(iso8601String(Date(0)), "2001-01-01T00:00:00Z");
    // Fractions are cut off, not rounded: 59.9 would otherwise give 00:01:00.
    EXPECT_EQ(iso8601String(Date(59.9)), "2001-01-01T00:00:59Z");
    // The offset is subtracted: 01:00 at +01:00 is midnight UTC, and 23:30 at -00:30 is midnight
    // of the next day.
    EXPECT_EQ(dateFromISO8601("2001-01-01T01:00:00+01:00"), Date(0));
    EXPECT_EQ(dateFromISO8601("2000-12-31T23:30:00-00:30"), Date(0));
    // Refused are empty text, a date without a time, a missing zone, month 13, a space in place of
    // the T, and an offset without its colon.
    for (const char* bad : {"", "2001-01-01", "2001-01-01T00:00:00", "2001-13-01T00:00:00Z", "2001-01-01 00:00:00Z",
                            "2001-01-01T00:00:00+0100"}) {
        EXPECT_FALSE(dateFromISO8601(bad)) << bad;
    }
}
