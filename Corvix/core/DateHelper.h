#pragma once
// Dates as the user reads them: the display text of a date (relative for
// yesterday, today and tomorrow, without the current year otherwise), month
// names and their positions, and the date components of the present moment.
//
// Everything works with ICU in the user's locale and time zone (ICU's defaults,
// taken from the environment; tests set them with icu::Locale::setDefault and
// icu::TimeZone::setDefault). The present moment comes from platform::Clock, so
// a ScopedManualClock fixes it.

#include "platform/foundation/Date.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvix {

// The user's calendar in the given (else the default) locale and time zone.
// Never null: ICU falls back to the Gregorian calendar.
std::unique_ptr<icu::Calendar> currentCalendar(const icu::Locale& locale = icu::Locale::getDefault(),
                                               const icu::TimeZone* timeZone = nullptr);

// The date's seconds since 1970-01-01 00:00 UTC, the fraction cut off toward zero.
std::int64_t timeIntervalSince1970Int(platform::Date date);

// The formatter styles, numbered as stored settings number them.
enum class DateStyle { none = 0, shortStyle = 1, mediumStyle = 2, longStyle = 3, fullStyle = 4 };

class QWCDateFormatter {
public:
    // A formatter in the locale and time zone given (else the user's).
    QWCDateFormatter(DateStyle dateStyle, DateStyle timeStyle, const icu::Locale& locale = icu::Locale::getDefault(),
                     const icu::TimeZone* timeZone = nullptr);
    QWCDateFormatter(const QWCDateFormatter&) = delete;
    QWCDateFormatter& operator=(const QWCDateFormatter&) = delete;

    // Full date style, short time style; made on first use. Any thread.
    static QWCDateFormatter& shared();

    // "Today at ", "Yesterday at " or "Tomorrow at " and the short time, for a
    // date on one of those days when the time style is not none. Otherwise the
    // formatted date, where, for a date in the current year (taken at each call,
    // so New Year is seen), every blank-year-blank becomes one blank. Never
    // fails; any thread.
    std::string dateToString(platform::Date date) const;

    DateStyle dateStyle() const { return dateStyle_; }
    DateStyle timeStyle() const { return timeStyle_; }

private:
    DateStyle dateStyle_;
    DateStyle timeStyle_;
    // ICU formatters and calendars change internal state while they work.
    mutable std::mutex mutex_;
    std::unique_ptr<icu::DateFormat> dateFormatter_;  // null when both styles are none
    std::unique_ptr<icu::DateFormat> timeFormatter_;
    std::unique_ptr<icu::Calendar> calendarCurrent_;
};

// The month names of the user's calendar, lower-cased, January first.
class DateHelper {
public:
    explicit DateHelper(const icu::Locale& locale = icu::Locale::getDefault());

    // Made on first use, in the locale of that moment. Any thread.
    static const DateHelper& shared();

    // The 0-based position of `word` among the full month names, else among the
    // short ones; none when neither holds it. The word is compared as it is, so
    // only a lower-case word matches.
    std::optional<int> monthIndexFromWord(std::string_view word) const;

    static constexpr double NumberOfDaysInSeconds(double days) { return days * 86400.0; }

    std::vector<std::string> monthSymbols;
    std::vector<std::string> shortMonthSymbols;
};

// Calendar fields naming a day (and possibly a time); absent fields are none.
struct DateComponents {
    std::optional<int> year;
    std::optional<int> month;  // 1..12 (more rolls over into the next year)
    std::optional<int> day;
    std::optional<int> hour;
    std::optional<int> minute;
    std::optional<int> second;
    std::optional<int> weekday;         // 1 = Sunday
    std::optional<int> weekOfYear;
    std::optional<int> weekdayOrdinal;  // the n-th such weekday of the month
    std::optional<std::string> timeZone;  // an ICU (Olson) zone id

    bool operator==(const DateComponents&) const = default;

    // Day, month, year, time zone, weekday, week of year and weekday ordinal of
    // the present moment in the user's calendar; no time of day. Never fails.
    static DateComponents nowComponents();

    // nowComponents() with the given fields put in place; absent ones keep
    // today's value. No range is checked (a month of 13 is kept as it is).
    static DateComponents nowWithChanges(std::optional<int> day, std::optional<int> month, std::optional<int> year);

    // The start of the components' day (plus any hour, minute and second given)
    // in the user's calendar and the components' time zone (else the user's).
    // Lenient: month 13 is January of the next year, day 32 rolls into the next
    // month. A missing year reads as 1970, a missing month or day as 1. None when
    // no date can be formed (an unknown time zone, a year beyond the calendar).
    std::optional<platform::Date> toDate() const;

    // toDate(), moved one year back (once) when it lies after the present
    // moment. None when no date can be formed, and when that date lies in the
    // future but the components hold no year to lower.
    std::optional<platform::Date> toDateWithYearInPast() const;
};

}  // namespace corvix
