/*
 * Does calendar arithmetic with ICU: it turns instants into days, day starts and unit intervals,
 * places two-digit years in a century, and takes field order and separators from the locale's
 * short date pattern. Each thread keeps one calendar and what it has learned of that pattern, so
 * calls need no lock. A generation number shared by the threads is raised when settings change,
 * and a thread that finds its own number differs rebuilds its state at its next use.
 */
#include "Corvix/commands/DateCalendar.h"

#include "Corvix/Language/NumberReading.h"
#include "Corvix/core/DateHelper.h"

#include <unicode/datefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace corvix {

namespace {

// Other values are ICU's weekday numbers, 1 for Sunday to 7 for Saturday; setFirstWeekday() lets
// nothing else in.
std::atomic<int> firstWeekdayOverride{0};  // 0: the locale's
std::atomic<std::uint64_t> settingsGeneration{0};

// What this thread keeps of the current settings: a calendar, and whether the
// short date format begins with the day (formats are costly to make).
struct ThreadState {
    std::uint64_t generation = 0;
    std::unique_ptr<icu::Calendar> calendar;
    std::optional<bool> dayFirst;
    std::optional<std::u32string> separators;  // of the short date format
};

ThreadState& threadState() {
    thread_local ThreadState state;
    // Read before the calendar is made: if the settings change meanwhile, the state is stored
    // under the older number and the next call builds it again.
    const std::uint64_t generation = settingsGeneration.load(std::memory_order_acquire);
    if (!state.calendar || state.generation != generation) {
        state.calendar = DateCalendar::make(platform::Date::now());
        // The pattern facts belong to the former settings; they are read again only when asked
        // for.
        state.dayFirst.reset();
        state.separators.reset();
        state.generation = generation;
    }
    return state;
}

// This thread's calendar of the current settings, set to `at`.
icu::Calendar& calendarAt(platform::Date at) {
    // There is one calendar per thread, so a second call moves the calendar an earlier caller
    // still refers to. Take the values out before calling another method that uses it.
    icu::Calendar& calendar = *threadState().calendar;
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(at.icuDate(), status);
    return calendar;
}

// The calendar's time, none when it cannot form one.
std::optional<platform::Date> timeOf(icu::Calendar& calendar) {
    UErrorCode status = U_ZERO_ERROR;
    const UDate time = calendar.getTime(status);
    if (U_FAILURE(status) || !std::isfinite(time)) return std::nullopt;
    return platform::Date::fromICUDate(time);
}

platform::Date timeOrKept(icu::Calendar& calendar, platform::Date fallback) { return timeOf(calendar).value_or(fallback); }

// Only sets fields; ICU works out the instant at the next read. The date fields stay as they are.
void setMidnight(icu::Calendar& calendar) {
    calendar.set(UCAL_HOUR_OF_DAY, 0);
    calendar.set(UCAL_MINUTE, 0);
    calendar.set(UCAL_SECOND, 0);
    calendar.set(UCAL_MILLISECOND, 0);
}

bool withinDateBounds(platform::Date date) {
    return platform::Date::distantPast() <= date && date <= platform::Date::distantFuture();
}

// Null when ICU gives no format or one without a pattern. The pointer is released only after the
// cast succeeds, so the format has one owner on either path.
std::unique_ptr<icu::SimpleDateFormat> shortDateFormat() {
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateInstance(icu::DateFormat::kShort, localeWithLatinDigits()));
    auto* simple = dynamic_cast<icu::SimpleDateFormat*>(format.get());
    if (simple == nullptr) return nullptr;
    format.release();
    return std::unique_ptr<icu::SimpleDateFormat>(simple);
}

}  // namespace

std::unique_ptr<icu::Calendar> DateCalendar::make(platform::Date at) {
    std::unique_ptr<icu::Calendar> calendar = currentCalendar();
    // Leniency lets out-of-range fields roll over into the next unit instead of failing.
    calendar->setLenient(true);
    if (const int weekday = firstWeekdayOverride.load(std::memory_order_acquire); weekday != 0) {
        calendar->setFirstDayOfWeek(static_cast<UCalendarDaysOfWeek>(weekday));
    }
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(at.icuDate(), status);
    return calendar;
}

// None goes back to the locale's first weekday; a number outside 1 to 7 changes nothing, not even
// the generation.
void DateCalendar::setFirstWeekday(std::optional<int> weekday) {
    if (weekday && (*weekday < 1 || *weekday > 7)) return;
    firstWeekdayOverride.store(weekday.value_or(0), std::memory_order_release);
    settingsChanged();
}

int DateCalendar::firstWeekday() { return calendarAt(platform::Date::now()).getFirstDayOfWeek(); }

// Call it after the new setting is in place: a thread that saw the new number first would keep the
// old setting under it.
void DateCalendar::settingsChanged() { settingsGeneration.fetch_add(1, std::memory_order_acq_rel); }

std::optional<platform::Date> DateCalendar::startOfDay(const CalendarDay& day) {
    icu::Calendar& calendar = calendarAt(platform::Date::now());
    // Drops the present time's fields, so that only the given day counts. As the calendar is
    // lenient, 30 February 2023 gives the start of 2 March, not none.
    calendar.clear();
    calendar.set(UCAL_YEAR, day.year);
    calendar.set(UCAL_MONTH, day.month - 1);
    calendar.set(UCAL_DATE, day.day);
    setMidnight(calendar);
    const auto date = timeOf(calendar);
    if (!date || !withinDateBounds(*date)) return std::nullopt;
    return date;
}

platform::Date DateCalendar::startOfDay(platform::Date at) {
    icu::Calendar& calendar = calendarAt(at);
    setMidnight(calendar);
    return timeOrKept(calendar, at);
}

CalendarDay DateCalendar::day(platform::Date at) {
    icu::Calendar& calendar = calendarAt(at);
    UErrorCode status = U_ZERO_ERROR;
    CalendarDay day;
    day.year = calendar.get(UCAL_YEAR, status);
    // ICU counts months from 0, CalendarDay from 1.
    day.month = calendar.get(UCAL_MONTH, status) + 1;
    day.day = calendar.get(UCAL_DATE, status);
    return day;
}

DateRange DateCalendar::interval(CalendarUnit unit, platform::Date at) {
    icu::Calendar& calendar = calendarAt(at);
    UErrorCode status = U_ZERO_ERROR;
    UCalendarDateFields step = UCAL_DATE;
    int steps = 1;
    switch (unit) {
    case CalendarUnit::minute:
        calendar.set(UCAL_SECOND, 0);
        calendar.set(UCAL_MILLISECOND, 0);
        step = UCAL_MINUTE;
        break;
    case CalendarUnit::hour:
        calendar.set(UCAL_MINUTE, 0);
        calendar.set(UCAL_SECOND, 0);
        calendar.set(UCAL_MILLISECOND, 0);
        step = UCAL_HOUR_OF_DAY;
        break;
    case CalendarUnit::day:
        setMidnight(calendar);
        break;
    case CalendarUnit::weekOfYear: {
        // The week start is counted back from the day itself, so it does not
        // depend on how the calendar numbers weeks across the turn of the year.
        const int weekday = calendar.get(UCAL_DAY_OF_WEEK, status);
        // Adding 7 keeps the remainder from being negative. With weeks starting on Monday (2), a
        // Sunday (1) gives (1 - 2 + 7) % 7 = 6 days back, a Wednesday (4) gives 2.
        const int back = (weekday - calendar.getFirstDayOfWeek() + 7) % 7;
        setMidnight(calendar);
        calendar.add(UCAL_DATE, -back, status);
        steps = 7;
        break;
    }
    case CalendarUnit::month:
        // Set before the step, so that 31 January gives 1 January to 1 February.
        calendar.set(UCAL_DATE, 1);
        setMidnight(calendar);
        step = UCAL_MONTH;
        break;
    case CalendarUnit::year:
        // ICU lets the field set last decide, so this overrides the month and date held before.
        calendar.set(UCAL_DAY_OF_YEAR, 1);
        setMidnight(calendar);
        step = UCAL_YEAR;
        break;
    }
    const platform::Date start = timeOrKept(calendar, at);
    // The end is the start of the next unit, found by a calendar step and not by a fixed length,
    // so a day on which the clocks change may last 23 or 25 hours. If no end can be formed, the
    // interval is empty.
    calendar.add(step, steps, status);
    const platform::Date end = timeOrKept(calendar, start);
    return {start, std::max(start, end)};
}

int DateCalendar::daysInMonth(int year, int month) {
    icu::Calendar& calendar = calendarAt(platform::Date::now());
    calendar.clear();
    calendar.set(UCAL_YEAR, year);
    calendar.set(UCAL_MONTH, month - 1);
    calendar.set(UCAL_DATE, 1);
    UErrorCode status = U_ZERO_ERROR;
    const int days = calendar.getActualMaximum(UCAL_DATE, status);
    // The longest month's length stands in when ICU cannot tell.
    return U_SUCCESS(status) ? days : 31;
}

int DateCalendar::yearFromTwoDigits(int twoDigits, int referenceYear) {
    // The double remainder rounds down for negative years too: -5 gives -100.
    const int century = referenceYear - ((referenceYear % 100) + 100) % 100;
    int year = century + twoDigits;
    // Fits the year into the hundred years from referenceYear - 89 to referenceYear + 10. For
    // 2024, 34 stays 2034 and 35 becomes 1935; for 2095, 5 gives 2005, which moves up to 2105.
    if (year > referenceYear + 10) year -= 100;
    else if (year <= referenceYear - 90) year += 100;
    return year;
}

// The same window as in yearFromTwoDigits(); the two must change together.
bool DateCalendar::twoDigitYearReadsBack(int year, int referenceYear) {
    return year >= referenceYear - 89 && year <= referenceYear + 10;
}

std::string DateCalendar::shortDateText(platform::Date date) {
    std::unique_ptr<icu::SimpleDateFormat> format = shortDateFormat();
    if (!format) return {};
    // A year outside the window would be read back in another century: in 2024, 1930 written as 30
    // reads as 2030. The pattern's yy then becomes y, which writes the year in full; a pattern
    // with three or more y is left alone.
    if (!twoDigitYearReadsBack(day(date).year, today().year)) {
        icu::UnicodeString pattern;
        format->toPattern(pattern);
        const std::int32_t at = pattern.indexOf(u"yy");
        if (at >= 0 && pattern.indexOf(u"yyy") < 0) {
            pattern.replace(at, 2, u"y");
            format->applyPattern(pattern);
        }
    }
    icu::UnicodeString text;
    format->format(date.icuDate(), text);
    std::string utf8;
    text.toUTF8String(utf8);
    return utf8;
}

bool DateCalendar::isDayFirstPreferred() {
    ThreadState& state = threadState();
    if (!state.dayFirst) {
        const std::unique_ptr<icu::SimpleDateFormat> format = shortDateFormat();
        icu::UnicodeString pattern;
        if (format) format->toPattern(pattern);
        // "dd.MM.yy" counts as day first, "M/d/yy" does not; without a format the pattern is empty
        // and the answer is false.
        state.dayFirst = pattern.startsWith(u"d");
    }
    return *state.dayFirst;
}

bool DateCalendar::isDateSeparator(char32_t character) {
    if (character == U'/' || character == U'-' || character == U'.') return true;
    ThreadState& state = threadState();
    if (!state.separators) {
        // Filled in even if nothing is found, so that a pattern without separators is not read
        // again at each call.
        state.separators.emplace();
        const std::unique_ptr<icu::SimpleDateFormat> format = shortDateFormat();
        icu::UnicodeString pattern;
        if (format) format->toPattern(pattern);
        // What stands between the fields, outside quoted literal text.
        bool quoted = false;
        for (std::int32_t index = 0; index < pattern.length(); index = pattern.moveIndex32(index, 1)) {
            const UChar32 c = pattern.char32At(index);
            if (c == u'\'') {
                // A doubled quote, which stands for an apostrophe, flips this twice and so changes
                // nothing.
                quoted = !quoted;
                continue;
            }
            const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
            if (!quoted && !letter && !u_isUWhiteSpace(c) && !u_isdigit(c)) state.separators->push_back(static_cast<char32_t>(c));
        }
    }
    return state.separators->find(character) != std::u32string::npos;
}

platform::Date DateCalendar::clamped(double secondsSinceReferenceDate) {
    // NaN has no order, so the clamp could not bring it within the bounds.
    if (std::isnan(secondsSinceReferenceDate)) return platform::Date::distantPast();
    return std::clamp(platform::Date(secondsSinceReferenceDate), platform::Date::distantPast(),
                      platform::Date::distantFuture());
}

}  // namespace corvix
