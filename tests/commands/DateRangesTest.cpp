// The spans that date phrases read, at a fixed present moment, in locales that
// write dates month first and day first and begin their weeks on Sunday and
// Monday. Each span also survives its own canonical text.

#include "Corvix/Language/QueryContainer.h"
#include "Corvix/commands/DateCommand.h"
#include "tests/commands/CommandsTestSupport.h"

#include <gtest/gtest.h>

namespace corvix {
namespace {

using testing::localTime;

struct RangeCase {
    const char* locale;
    const char* zone;
    const char* now;    // local time
    const char* query;  // the command part
    const char* lower;  // local time, or "past"
    const char* upper;  // local time, or "future" (excluded)
    std::optional<int> firstWeekday = std::nullopt;
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.locale << " " << c.now << " \"" << c.query << "\""; }

std::string describeSeconds(std::int64_t seconds) {
    return testing::describe(platform::Date::fromUnixTime(static_cast<double>(seconds)));
}

class DateRangesTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(DateRangesTest, ReadsTheSpan) {
    const RangeCase& c = GetParam();
    testing::ScopedDateEnvironment environment(c.locale, c.zone, c.now, c.firstWeekday);
    const auto command = testing::onlyCommand<DateCommand>(c.query);
    ASSERT_TRUE(command) << c.query << " makes no single date command";
    const HalfOpenRange<std::int64_t> span = command->when().timeIntervalDateRange();
    EXPECT_EQ(describeSeconds(span.lowerBound), testing::describe(localTime(c.lower))) << c.query;
    EXPECT_EQ(describeSeconds(span.upperBound), testing::describe(localTime(c.upper))) << c.query;

    const std::string text = command->commandToString();
    const auto reread = testing::onlyCommand<DateCommand>(text);
    ASSERT_TRUE(reread) << "\"" << text << "\" makes no single date command";
    EXPECT_EQ(reread->when().timeIntervalDateRange(), span) << c.query << " -> \"" << text << "\"";
}

constexpr const char* kUS = "en_US";
constexpr const char* kNewYork = "America/New_York";
constexpr const char* kDE = "de_DE";
constexpr const char* kBerlin = "Europe/Berlin";
constexpr const char* kMarch15 = "2024-03-15 10:30:00";  // a Friday

INSTANTIATE_TEST_SUITE_P(
    MonthFirstSundayWeeks, DateRangesTest,
    ::testing::Values(
        // Whole years end on 1 January of the next year, so 31 December belongs to them.
        RangeCase{kUS, kNewYork, kMarch15, "modified 2023", "2023-01-01", "2024-01-01"},
        RangeCase{kUS, kNewYork, kMarch15, "last year", "2023-01-01", "2024-01-01"},
        RangeCase{kUS, kNewYork, kMarch15, "from 2019 to 2021", "2019-01-01", "2022-01-01"},
        RangeCase{kUS, kNewYork, kMarch15, "march 2022 to 2024", "2022-03-01", "2025-01-01"},
        // A year the user typed stays where it is.
        RangeCase{kUS, kNewYork, kMarch15, "modified 2025", "2025-01-01", "2026-01-01"},
        // Last month ends where this month begins (February of a leap year).
        RangeCase{kUS, kNewYork, kMarch15, "last month", "2024-02-01", "2024-03-01"},
        RangeCase{kUS, kNewYork, "2024-01-10 09:00", "last month", "2023-12-01", "2024-01-01"},
        RangeCase{kUS, kNewYork, kMarch15, "this month", "2024-03-01", "2024-04-01"},
        RangeCase{kUS, kNewYork, kMarch15, "this year", "2024-01-01", "2025-01-01"},
        RangeCase{kUS, kNewYork, kMarch15, "this week", "2024-03-10", "2024-03-17"},
        RangeCase{kUS, kNewYork, kMarch15, "last week", "2024-03-03", "2024-03-10"},
        RangeCase{kUS, kNewYork, "2024-03-10 00:00", "last week", "2024-03-03", "2024-03-10"},
        RangeCase{kUS, kNewYork, kMarch15, "this week", "2024-03-11", "2024-03-18", 2},
        // "After" stays open to the future, and a start in the future is kept.
        RangeCase{kUS, kNewYork, kMarch15, "after 2023", "2024-01-01", "future"},
        RangeCase{kUS, kNewYork, kMarch15, "after 2024", "2025-01-01", "future"},
        RangeCase{kUS, kNewYork, kMarch15, "after 3/20/24", "2024-03-20", "future"},
        RangeCase{kUS, kNewYork, kMarch15, "after march", "2023-04-01", "future"},
        // "Before" reaches back before 1970.
        RangeCase{kUS, kNewYork, kMarch15, "before 2020", "past", "2020-01-01"},
        RangeCase{kUS, kNewYork, kMarch15, "before 3/5/24", "past", "2024-03-05"},
        RangeCase{kUS, kNewYork, kMarch15, "created before march", "past", "2024-03-01"},
        // Without a year a range that would lie in the future moves back a year as a whole.
        RangeCase{kUS, kNewYork, kMarch15, "modified december", "2023-12-01", "2024-01-01"},
        RangeCase{kUS, kNewYork, kMarch15, "modified march", "2024-03-01", "2024-04-01"},
        RangeCase{kUS, kNewYork, kMarch15, "on 25 december", "2023-12-25", "2023-12-26"},
        RangeCase{kUS, kNewYork, kMarch15, "on 29 february", "2024-02-29", "2024-03-01"},
        RangeCase{kUS, kNewYork, "2025-01-10 12:00", "on 29 february", "2024-02-29", "2024-03-01"},
        // A day of a month of a given year.
        RangeCase{kUS, kNewYork, kMarch15, "modified 25 december 2023", "2023-12-25", "2023-12-26"},
        RangeCase{kUS, kNewYork, kMarch15, "on 28 february 2023", "2023-02-28", "2023-03-01"},
        RangeCase{kUS, kNewYork, kMarch15, "on the 29 february 2024", "2024-02-29", "2024-03-01"},
        // After, since and before a day and month.
        RangeCase{kUS, kNewYork, kMarch15, "after 5 january 2020", "2020-01-05", "future"},
        RangeCase{kUS, kNewYork, kMarch15, "since 5 january", "2024-01-05", "future"},
        RangeCase{kUS, kNewYork, kMarch15, "before 25 december", "past", "2023-12-25"},
        RangeCase{kUS, kNewYork, kMarch15, "created before 1 march 2024", "past", "2024-03-01"},
        RangeCase{kUS, kNewYork, kMarch15, "from november to february", "2023-11-01", "2024-03-01"},
        RangeCase{kUS, kNewYork, "2024-08-16 12:00", "from june to march", "2024-06-01", "2025-04-01"},
        RangeCase{kUS, kNewYork, kMarch15, "march 3 to may", "2024-03-03", "2024-06-01"},
        // Months of a given year.
        RangeCase{kUS, kNewYork, kMarch15, "march 2022 to may", "2022-03-01", "2022-06-01"},
        RangeCase{kUS, kNewYork, kMarch15, "march to may 2022", "2022-03-01", "2022-06-01"},
        RangeCase{kUS, kNewYork, kMarch15, "from november to february 2024", "2023-11-01", "2024-03-01"},
        RangeCase{kUS, kNewYork, kMarch15, "in 2023 from march to may", "2023-03-01", "2023-06-01"},
        RangeCase{kUS, kNewYork, kMarch15, "made in december 2021", "2021-12-01", "2022-01-01"},
        // Written dates; two-digit years in a window ending ten years ahead.
        RangeCase{kUS, kNewYork, kMarch15, "modified 3/5/24", "2024-03-05", "2024-03-06"},
        RangeCase{kUS, kNewYork, kMarch15, "modified 5/3/99", "1999-05-03", "1999-05-04"},
        RangeCase{kUS, kNewYork, kMarch15, "modified 5/3/34", "2034-05-03", "2034-05-04"},
        RangeCase{kUS, kNewYork, kMarch15, "modified 5/3/35", "1935-05-03", "1935-05-04"},
        RangeCase{kUS, kNewYork, kMarch15, "modified 1/1/00", "2000-01-01", "2000-01-02"},
        RangeCase{kUS, kNewYork, kMarch15, "modified 2024-03-05", "2024-03-05", "2024-03-06"},
        RangeCase{kUS, kNewYork, kMarch15, "modified 12/25", "2024-12-25", "2024-12-26"},
        RangeCase{kUS, kNewYork, kMarch15, "from 3/5/24 to 3/12/24", "2024-03-05", "2024-03-12"},
        // Relative spans, up to and including the current second.
        RangeCase{kUS, kNewYork, kMarch15, "today", "2024-03-15", "2024-03-16"},
        RangeCase{kUS, kNewYork, kMarch15, "yesterday", "2024-03-14", "2024-03-15"},
        RangeCase{kUS, kNewYork, kMarch15, "tomorrow", "2024-03-16", "2024-03-17"},
        RangeCase{kUS, kNewYork, kMarch15, "now", "2024-03-15 10:29:00", "2024-03-15 10:30:01"},
        RangeCase{kUS, kNewYork, kMarch15, "recent", "2024-03-15 09:30:00", "2024-03-15 10:30:01"},
        RangeCase{kUS, kNewYork, kMarch15, "last 3 hours", "2024-03-15 07:30:00", "2024-03-15 10:30:01"},
        // Units are fixed lengths of time: across the change to summer time on
        // 10 March the start reads an hour earlier on the clock.
        RangeCase{kUS, kNewYork, kMarch15, "in the last 2 weeks", "2024-03-01 09:30:00", "2024-03-15 10:30:01"},
        RangeCase{kUS, kNewYork, kMarch15, "within the past ten days", "2024-03-05 09:30:00", "2024-03-15 10:30:01"}));

INSTANTIATE_TEST_SUITE_P(
    DayFirstMondayWeeks, DateRangesTest,
    ::testing::Values(
        RangeCase{kDE, kBerlin, kMarch15, "modified 2023", "2023-01-01", "2024-01-01"},
        RangeCase{kDE, kBerlin, kMarch15, "this week", "2024-03-11", "2024-03-18"},
        RangeCase{kDE, kBerlin, kMarch15, "last week", "2024-03-04", "2024-03-11"},
        RangeCase{kDE, kBerlin, kMarch15, "this week", "2024-03-10", "2024-03-17", 1},
        RangeCase{kDE, kBerlin, kMarch15, "last month", "2024-02-01", "2024-03-01"},
        RangeCase{kDE, kBerlin, kMarch15, "after 2023", "2024-01-01", "future"},
        RangeCase{kDE, kBerlin, kMarch15, "modified 5.3.24", "2024-03-05", "2024-03-06"},
        RangeCase{kDE, kBerlin, kMarch15, "modified 3/5/24", "2024-05-03", "2024-05-04"},
        RangeCase{kDE, kBerlin, kMarch15, "modified 25/12/23", "2023-12-25", "2023-12-26"},
        // A year written first is followed by month and day in every locale.
        RangeCase{kDE, kBerlin, kMarch15, "modified 2024-03-05", "2024-03-05", "2024-03-06"},
        RangeCase{kDE, kBerlin, kMarch15, "modified 2024-03-25", "2024-03-25", "2024-03-26"},
        RangeCase{kDE, kBerlin, kMarch15, "modified 1.3.24 15.3.24", "2024-03-01", "2024-03-15"},
        RangeCase{kDE, kBerlin, kMarch15, "before 1.1.1960", "past", "1960-01-01"},
        RangeCase{kDE, kBerlin, kMarch15, "modified december", "2023-12-01", "2024-01-01"},
        // The day after the clocks went back: yesterday is still the 86,400 seconds before today.
        RangeCase{kDE, kBerlin, "2024-10-28 12:00", "yesterday", "2024-10-27 01:00", "2024-10-28"}));

TEST(DateRangesTest, ImpossibleWrittenDatesMakeNoCommand) {
    testing::ScopedDateEnvironment environment(kUS, kNewYork, kMarch15);
    for (const char* query : {"modified 2/30/24", "modified 13/13/24", "modified 2024-13-01", "modified 3/5/24 3/5/24"}) {
        EXPECT_TRUE(testing::commandsFor(query).empty()) << query;
    }
}

// A day that its month does not have, or a date that does not read whole, is
// not rolled over into another day, nor left out so that the words around it
// mean something else ("after 32 january 2020" is not "january 2020"): the
// phrase makes no command and every one of its words stays unrecognised.
TEST(DateRangesTest, ImpossibleDaysLeaveEveryWordOfThePhraseUnrecognised) {
    struct Case {
        const char* now;
        const char* phrase;
    };
    for (const Case& c : {Case{kMarch15, "on 31 april"}, Case{kMarch15, "modified 31 april 2023"},
                          Case{kMarch15, "modified 29 february 2023"}, Case{"2025-03-15 12:00", "on 29 february"},
                          Case{kMarch15, "after 32 january 2020"}, Case{kMarch15, "after 32 january"},
                          Case{kMarch15, "32 january"}, Case{kMarch15, "modified 0 march"},
                          Case{kMarch15, "before 30 february 2024"}, Case{kMarch15, "since 31 june"},
                          Case{kMarch15, "january 32 to march"}, Case{kMarch15, "april 31 to may"},
                          Case{kMarch15, "modified 5/3/24abc"}, Case{kMarch15, "after 3/5/24/7"},
                          Case{kMarch15, "modified 0/5/24"}, Case{kMarch15, "modified 1,5"}}) {
        testing::ScopedDateEnvironment environment(kUS, kNewYork, c.now);
        const QueryContainer query(std::string("x : ") + c.phrase);
        EXPECT_TRUE(query.commandsFoundInQuery.empty()) << c.phrase;
        EXPECT_EQ(query.invalidCommandAreaWords.size(), SentenceWords(c.phrase).size()) << c.phrase;
    }
}

}  // namespace
}  // namespace corvix
