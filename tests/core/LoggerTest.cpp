/*
 * Checks the writer of the log files: the form of a line, the switch, lines from many threads, the
 * change of files on a later day, and how the creation date of a file is found. All tests share
 * one Logger, its shouldLog flag and the app's cache folder, so the fixture empties the folder and
 * turns logging on before each test and off after it. Lines go to Today's Log.txt; the first line
 * of a later day moves the earlier content to Previous Log.txt.
 */
#include "Corvix/core/Logger.h"
#include "Corvix/core/AppFolders.h"
#include "platform/foundation/Clock.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unicode/timezone.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

using namespace corvix;
using quorvel::testing::readFile;

namespace {
class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The stamps depend on the time zone, so it is fixed to keep the expected strings the same
        // on every machine. ICU takes ownership of the zone, so nothing is freed here.
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
        Logger::shouldLog = true;
        // The shared Logger outlives this deletion, so it has to make the folder and the file
        // again with its next line.
        std::filesystem::remove_all(cacheFolder());
    }
    void TearDown() override { Logger::shouldLog = false; }
    static std::filesystem::path cacheFolder() { return FileManager::appCachesDirectory().path(); }
    static std::string today() { return readFile(cacheFolder() / "Today's Log.txt"); }
    static std::string previous() { return readFile(cacheFolder() / "Previous Log.txt"); }
    // Builds a time from UTC fields. A tm counts years from 1900 and months from 0, so December is
    // 11, and timegm reads it as UTC where mktime would use the local zone.
    static platform::WallTime at(int year, int month, int day, int hour, int minute, int second, int millisecond) {
        std::tm tm{};
        tm.tm_year = year - 1900;
        tm.tm_mon = month - 1;
        tm.tm_mday = day;
        tm.tm_hour = hour;
        tm.tm_min = minute;
        tm.tm_sec = second;
        return std::chrono::system_clock::from_time_t(timegm(&tm)) + std::chrono::milliseconds(millisecond);
    }
};
}  // namespace

TEST_F(LoggerTest, LineFormatOfALogFuncCall) {
    // The folder and the .cpp or .h ending are dropped, while Notes.txt below keeps its full name.
    EXPECT_EQ(formLogText("/src/Corvix/core/PreferenceKeys.cpp", 191, "startup", ""), "PreferenceKeys startup:191 ");
    EXPECT_EQ(formLogText("Notes.txt", 3, "value", "hi"), "Notes.txt value:3 hi");
    // Only the bare function name is kept: namespace, class and parameter list go, which leaves
    // log.
    EXPECT_EQ(formLogText("a/B.h", 7, "corvix::B::log(std::string_view)", "x"), "B log:7 x");

    EXPECT_EQ(Logger::timeString(platform::Date::fromWallTime(at(2026, 12, 17, 14, 5, 33, 123))), "17/12 1405:33.123");
    // Day, month and hour have no leading zero, the other fields do: 5 March at 09:07:03.042
    // becomes 5/3 907:03.042.
    EXPECT_EQ(Logger::timeString(platform::Date::fromWallTime(at(2026, 3, 5, 9, 7, 3, 42))), "5/3 907:03.042");

    platform::ScopedManualClock clock;  // today, so that the file's birth day does not rotate it
    // The manual clock stands still, so all three lines carry this one stamp and the whole file
    // can be compared.
    const std::string stamp = Logger::timeString(platform::Date::now());
    Logger::shared().log(formLogText("PreferenceKeys.cpp", 191, "startup()", ""));
    // A newline at the end of the message is not doubled, and the empty message after it still
    // gets a line with its stamp.
    Logger::shared().log("ends with newline\n");
    Logger::shared().log("");
    EXPECT_EQ(today(), stamp + " \tPreferenceKeys startup:191 \n" + stamp + " \tends with newline\n" + stamp + " \t\n");
}

TEST_F(LoggerTest, NothingIsWrittenWhileLoggingIsOff) {
    Logger::shouldLog = false;
    int evaluated = 0;
    // LogFunc has to test the switch before it evaluates its argument, so an increment in the
    // message takes place only while logging is on.
    LogFunc(std::to_string(++evaluated));
    Logger::shared().log("direct");
    EXPECT_EQ(evaluated, 0);  // the message is not even formed
    EXPECT_FALSE(std::filesystem::exists(cacheFolder() / "Today's Log.txt"));
    Logger::shouldLog = true;
    LogFunc("now on");
    // GoogleTest puts the code of a test into a method called TestBody, which is therefore the
    // function name in the line.
    EXPECT_NE(today().find("LoggerTest TestBody:"), std::string::npos);
}

TEST_F(LoggerTest, ConcurrentLinesStayWhole) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 150; ++i) Logger::shared().log("thread " + std::to_string(t) + " line " + std::to_string(i));
        });
    }
    for (auto& thread : threads) thread.join();
    std::istringstream lines(today());
    // regex_match has to cover the full line, so two lines mixed together would fail. Hour and
    // minute take three or four digits, because the hour has no leading zero.
    const std::regex whole(R"(\d{1,2}/\d{1,2} \d{3,4}:\d\d\.\d{3} \tthread \d line \d+)");
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) EXPECT_TRUE(std::regex_match(line, whole)) << line;
    // A lost line would pass the pattern check unseen, so the total of 1200 is checked as well.
    EXPECT_EQ(count, 8 * 150);
}

TEST_F(LoggerTest, FirstLineOfALaterDayRotatesTheFiles) {
    platform::ScopedManualClock clock;  // starts at the real now: the file is created today
    Logger::shared().log("day one");
    EXPECT_TRUE(previous().empty());
    // Two days on, the date is a different one at whatever hour the test runs.
    clock.clock().setWall(clock.clock().wallNow() + std::chrono::hours(48));
    Logger::shared().log("day three");
    EXPECT_NE(previous().find("day one"), std::string::npos);
    EXPECT_EQ(today().find("day one"), std::string::npos);
    EXPECT_NE(today().find("day three"), std::string::npos);
}

TEST_F(LoggerTest, CreationDayWithoutBirthTime) {
    // From our own stamp where extended attributes work (the build folder's disk) ...
    quorvel::testing::TemporaryDirectory disk(quorvel::testing::buildDirectory());
    // The first line says 1 January while the stamp set below falls in November 2023, so a match
    // shows that the stamp wins over the text.
    const auto stamped = disk.write("log.txt", "1/1 000:00.000 \tx\n");
    const std::string seconds = "1700000000";
    if (::setxattr(stamped.c_str(), "user.quorvel.created", seconds.data(), seconds.size(), 0) == 0) {
        EXPECT_EQ(Logger::creationDate(stamped, false), platform::Date::fromUnixTime(1700000000));
    } else {
        // ADD_FAILURE does not end the test, so the way by the first line is still checked below.
        ADD_FAILURE() << "extended attributes refused under " << disk.path() << "; the stamp path is untested";
    }
    // ... else from the day of the first line, in the year of the last change.
    quorvel::testing::TemporaryDirectory plain;
    const auto unstamped = plain.write("log.txt", "17/12 1405:33.123 \tfirst\n");
    std::filesystem::last_write_time(unstamped, std::filesystem::file_time_type::clock::now());
    auto day = Logger::creationDate(unstamped, false);
    ASSERT_TRUE(day);
    const auto text = Logger::timeString(*day);
    // Only day and month are compared here, not the time of day.
    EXPECT_TRUE(text.starts_with("17/12 ")) << text;
    // An empty file has neither a stamp nor a first line, so there is no date and the caller must
    // expect an empty result.
    EXPECT_FALSE(Logger::creationDate(plain.write("empty.txt", ""), false));
}
