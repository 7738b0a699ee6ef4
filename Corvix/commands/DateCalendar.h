#pragma once
// The calendar the date commands compute in: the user's calendar, locale and
// time zone (ICU's defaults, which the environment sets), the locale's first
// weekday unless one is set here, and the present moment from platform::Clock
// (a ScopedManualClock fixes it). Calendars are lenient: month 13 is January
// of the next year and day 32 rolls into the next month.
//
// Any thread. Each thread keeps one calendar of the current settings, so the
// per-item tests of a search do not build a calendar for every item; whoever
// changes ICU's default locale or time zone while the program runs (tests do)
// calls settingsChanged() afterwards.

#include "Corvix/Language/Ranges.h"
#include "platform/foundation/Date.h"

#include <unicode/calendar.h>
#include <unicode/locid.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace corvix {

// The calendar units of date phrases ("last 3 hours", "this week").
enum class CalendarUnit { minute, hour, day, weekOfYear, month, year };

using DateRange = HalfOpenRange<platform::Date>;

// A day of the calendar: year, month 1..12 and day of the month as the
// calendar numbers them (values outside their unit roll over when a date is
// formed from them).
struct CalendarDay {
    int year = 0;
    int month = 1;
    int day = 1;
    bool operator==(const CalendarDay&) const = default;
};

class DateCalendar {
public:
    // A lenient calendar of the current settings, set to `at`. Never null.
    static std::unique_ptr<icu::Calendar> make(platform::Date at);

    // Replaces the locale's first weekday (1 = Sunday ... 7 = Saturday); none
    // restores the locale's own. Values outside 1..7 are ignored.
    static void setFirstWeekday(std::optional<int> weekday);
    // The first weekday in force, 1 = Sunday.
    static int firstWeekday();
    // Drops every thread's kept calendar (after a change of ICU's defaults).
    static void settingsChanged();

    // 00:00 of that day; none when the calendar cannot form the date or it
    // lies outside [distantPast, distantFuture].
    static std::optional<platform::Date> startOfDay(const CalendarDay& day);
    // 00:00 of the day that holds `at`.
    static platform::Date startOfDay(platform::Date at);
    // The calendar day that holds `at`.
    static CalendarDay day(platform::Date at);
    // The day of today.
    static CalendarDay today() { return day(platform::Date::now()); }

    // The interval of the unit that holds `at`, from its first instant to the
    // first instant of the next; a week begins on firstWeekday().
    static DateRange interval(CalendarUnit unit, platform::Date at);

    // The number of days of a month (1..12) of a year.
    static int daysInMonth(int year, int month);

    // Two-digit years are read in a window of a hundred years that ends ten
    // years after `referenceYear`: with 2024, "34" is 2034 and "35" is 1935.
    // Formatting writes a two-digit year only for years inside that window, so
    // what is written reads back as the same year.
    static int yearFromTwoDigits(int twoDigits, int referenceYear);
    static bool twoDigitYearReadsBack(int year, int referenceYear);

    // The user's short date of the day that holds `date` in the user's time
    // zone ("3/5/24" in the United States), with ASCII digits, and with the full
    // year when a two-digit one would not read back.
    static std::string shortDateText(platform::Date date);
    // Whether the user's short date format begins with the day.
    static bool isDayFirstPreferred();
    // Whether a character may stand between the numbers of a written date: "/",
    // "-", "." and whatever else the user's short date format writes there
    // (not a comma in an English locale, so "1,5" is no date).
    static bool isDateSeparator(char32_t character);

    // Dates formed from outside text are kept within these bounds.
    static platform::Date clamped(double secondsSinceReferenceDate);
};

}  // namespace corvix
