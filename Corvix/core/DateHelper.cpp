/*
 * Turns moments into display text and calendar fields into moments, with ICU doing the calendar
 * work. currentCalendar supplies the calendar for the formatter and for the date components, while
 * the month names normally avoid making one. The formatter keeps one calendar and up to two ICU
 * formatters behind a mutex, since each use changes their state. Date components go the other way:
 * they are filled from the present moment, altered field by field, then resolved by a lenient
 * calendar that rolls excess values over.
 */
#include "Corvix/core/DateHelper.h"

#include "Corvix/core/CommonExtensions.h"

#include <unicode/dtfmtsym.h>
#include <unicode/ucal.h>
#include <unicode/uenum.h>
#include <unicode/uloc.h>

#include <cmath>
#include <limits>

namespace corvix {
namespace {

icu::DateFormat::EStyle icuStyle(DateStyle style) {
    switch (style) {
    case DateStyle::none: return icu::DateFormat::kNone;
    case DateStyle::shortStyle: return icu::DateFormat::kShort;
    case DateStyle::mediumStyle: return icu::DateFormat::kMedium;
    case DateStyle::longStyle: return icu::DateFormat::kLong;
    case DateStyle::fullStyle: return icu::DateFormat::kFull;
    }
    // Reached only by a value outside the enumerators, such as a stored number 7 cast to
    // DateStyle; it then formats as none.
    return icu::DateFormat::kNone;
}

std::string fromICU(const icu::UnicodeString& text) {
    std::string utf8;
    text.toUTF8String(utf8);
    return utf8;
}

// The caller owns the result and may release it into an ICU call that adopts its zone. A given
// zone is cloned, so the caller's own object is never handed over.
std::unique_ptr<icu::TimeZone> zoneOrDefault(const icu::TimeZone* timeZone) {
    return std::unique_ptr<icu::TimeZone>(timeZone != nullptr ? timeZone->clone() : icu::TimeZone::createDefault());
}

// The local day number of `date` (days since the Julian epoch in the calendar's
// time zone), so "today" and "yesterday" are whole-day comparisons.
std::int32_t localDayNumber(icu::Calendar& calendar, platform::Date date) {
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(date.icuDate(), status);
    return calendar.get(UCAL_JULIAN_DAY, status);
}

// Positions in the result are what monthIndexFromWord returns, so the order of the names must be
// kept.
std::vector<std::string> lowerCased(const icu::UnicodeString* names, std::int32_t count, const icu::Locale& locale) {
    std::vector<std::string> result;
    for (std::int32_t i = 0; i < count; ++i) {
        // A copy, because toLower changes the string in place and the names belong to the symbols
        // object.
        icu::UnicodeString name(names[i]);
        if (name.isEmpty()) continue;  // calendars with fewer months leave empty slots
        result.push_back(fromICU(name.toLower(locale)));
    }
    return result;
}
// The type of calendar a locale reads dates in ("gregorian", "buddhist", ...),
// as icu::Calendar::createInstance() picks it. A locale that names no calendar
// takes its region's preferred one from ICU's supplemental data, which spares
// making a calendar: that also loads the time zone, most of the cost of the
// month names. Keywords (a calendar, a region of their own) and names ICU does
// not take get their type from a calendar made for the locale.
std::string calendarType(const icu::Locale& locale) {
    char canonical[ULOC_FULLNAME_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t length = uloc_canonicalize(locale.getName(), canonical, sizeof canonical, &status);
    // Compared with U_ZERO_ERROR rather than tested by U_SUCCESS, because a result that fills the
    // buffer without a terminator is only a warning, and the next call needs a terminated string.
    // An '@' starts the keywords, which may name a calendar themselves.
    if (status == U_ZERO_ERROR && length < static_cast<std::int32_t>(sizeof canonical) &&
        std::string_view(canonical, static_cast<std::size_t>(length)).find('@') == std::string_view::npos) {
        // With true, ICU lists only the calendars commonly used in the locale's region, the
        // preferred one first.
        const std::unique_ptr<UEnumeration, void (*)(UEnumeration*)> preferred(
            ucal_getKeywordValuesForLocale("calendar", canonical, true, &status), uenum_close);
        const char* first = U_SUCCESS(status) ? uenum_next(preferred.get(), nullptr, &status) : nullptr;
        // The text belongs to the enumeration; the returned std::string copies it before the
        // enumeration is closed.
        if (U_SUCCESS(status) && first != nullptr) return first;
    }
    const auto calendar = currentCalendar(locale);
    return calendar ? calendar->getType() : "gregorian";
}

}  // namespace

// createInstance adopts the zone even when it fails, so the second attempt with the root locale
// needs a fresh copy instead of the first pointer.
std::unique_ptr<icu::Calendar> currentCalendar(const icu::Locale& locale, const icu::TimeZone* timeZone) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(zoneOrDefault(timeZone).release(), locale, status));
    if (U_FAILURE(status) || !calendar) {
        status = U_ZERO_ERROR;
        calendar.reset(icu::Calendar::createInstance(zoneOrDefault(timeZone).release(), icu::Locale::getRoot(), status));
    }
    return calendar;
}

// Truncation differs from floor before 1970: -1.5 becomes -1, not -2.
std::int64_t timeIntervalSince1970Int(platform::Date date) {
    return static_cast<std::int64_t>(std::trunc(date.timeIntervalSince1970()));
}

// ---- QWCDateFormatter

QWCDateFormatter::QWCDateFormatter(DateStyle dateStyle, DateStyle timeStyle, const icu::Locale& locale,
                                   const icu::TimeZone* timeZone)
    : dateStyle_(dateStyle), timeStyle_(timeStyle), calendarCurrent_(currentCalendar(locale, timeZone)) {
    // With both styles none there is no date formatter, and dateToString gives an empty string.
    if (dateStyle != DateStyle::none || timeStyle != DateStyle::none) {
        dateFormatter_.reset(icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle), icuStyle(timeStyle), locale));
    }
    timeFormatter_.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
    // Each formatter owns its zone, hence one copy apiece. They must agree with the calendar's
    // zone, or "Today at " could stand before a time from another day.
    for (auto* formatter : {dateFormatter_.get(), timeFormatter_.get()}) {
        if (formatter != nullptr) formatter->adoptTimeZone(zoneOrDefault(timeZone).release());
    }
}

QWCDateFormatter& QWCDateFormatter::shared() {
    static QWCDateFormatter* formatter = new QWCDateFormatter(DateStyle::fullStyle, DateStyle::shortStyle);  // for the run
    return *formatter;
}

std::string QWCDateFormatter::dateToString(platform::Date date) const {
    std::lock_guard lock(mutex_);
    icu::Calendar& calendar = *calendarCurrent_;
    // Read once, so the day comparison and the year comparison below use the same moment.
    const platform::Date now = platform::Date::now();

    if (timeStyle_ != DateStyle::none && timeFormatter_) {
        // Counts calendar days, not spans of 24 hours: at 00:10, a date 20 minutes earlier gives
        // -1 and reads "Yesterday at ".
        const std::int32_t dayDifference = localDayNumber(calendar, date) - localDayNumber(calendar, now);
        const char* relative = dayDifference == 0    ? "Today at "
                               : dayDifference == -1 ? "Yesterday at "
                               : dayDifference == 1  ? "Tomorrow at "
                                                     : nullptr;
        if (relative != nullptr) {
            icu::UnicodeString time;
            timeFormatter_->format(date.icuDate(), time);
            return relative + fromICU(time);
        }
    }

    if (!dateFormatter_) return {};
    icu::UnicodeString formatted;
    dateFormatter_->format(date.icuDate(), formatted);
    std::string text = fromICU(formatted);

    // ICU calls do nothing once the status holds a failure, so the single check below covers all
    // of these reads.
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(now.icuDate(), status);
    const std::int32_t thisYear = calendar.get(UCAL_YEAR, status);
    const std::int32_t thisExtendedYear = calendar.get(UCAL_EXTENDED_YEAR, status);
    calendar.setTime(date.icuDate(), status);
    const std::int32_t dateExtendedYear = calendar.get(UCAL_EXTENDED_YEAR, status);
    // Extended years are compared because the plain year restarts with each era in some calendars.
    // The plain year is the one searched for in the text: in 2024, " 2024 " becomes " ", while a
    // year at the very end has no blank after it and stays.
    if (U_SUCCESS(status) && dateExtendedYear == thisExtendedYear) {
        const std::string year = std::to_string(thisYear);
        text = simpleReplace(text, {{" " + year + " ", " "}});
    }
    return text;
}

// ---- DateHelper

DateHelper::DateHelper(const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    const std::string type = calendarType(locale);
    // Asking for the calendar type by name gives the month names without a calendar object. The
    // arrays from getMonths belong to this object, so they are copied while it lives.
    icu::DateFormatSymbols symbols(locale, type.c_str(), status);
    if (U_FAILURE(status)) return;  // no names: every word reads as no month
    std::int32_t count = 0;
    const icu::UnicodeString* names = symbols.getMonths(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::WIDE);
    monthSymbols = lowerCased(names, count, locale);
    names = symbols.getMonths(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::ABBREVIATED);
    shortMonthSymbols = lowerCased(names, count, locale);
}

const DateHelper& DateHelper::shared() {
    static const DateHelper* helper = new DateHelper();  // for the run
    return *helper;
}

// Full names are tried first. In English "march" and "mar" both give 2, one from each list.
// DateComponents counts months from 1, so a caller has to add one.
std::optional<int> DateHelper::monthIndexFromWord(std::string_view word) const {
    for (const auto* names : {&monthSymbols, &shortMonthSymbols}) {
        for (std::size_t i = 0; i < names->size(); ++i) {
            if ((*names)[i] == word) return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

// ---- DateComponents

DateComponents DateComponents::nowComponents() {
    auto calendar = currentCalendar();
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(platform::Date::now().icuDate(), status);
    DateComponents components;
    components.day = calendar->get(UCAL_DATE, status);
    // ICU counts months from 0: March is read as 2 and stored as 3.
    components.month = calendar->get(UCAL_MONTH, status) + 1;
    components.year = calendar->get(UCAL_YEAR, status);
    components.weekday = calendar->get(UCAL_DAY_OF_WEEK, status);
    components.weekOfYear = calendar->get(UCAL_WEEK_OF_YEAR, status);
    components.weekdayOrdinal = calendar->get(UCAL_DAY_OF_WEEK_IN_MONTH, status);
    icu::UnicodeString zoneID;
    calendar->getTimeZone().getID(zoneID);
    components.timeZone = fromICU(zoneID);
    return components;
}

// Weekday, week of year and weekday ordinal keep today's values even when the day changes; toDate
// does not read them.
DateComponents DateComponents::nowWithChanges(std::optional<int> day, std::optional<int> month, std::optional<int> year) {
    DateComponents components = nowComponents();
    if (day) components.day = day;
    if (month) components.month = month;
    if (year) components.year = year;
    return components;
}

std::optional<platform::Date> DateComponents::toDate() const {
    std::unique_ptr<icu::TimeZone> zone;
    if (timeZone) {
        zone.reset(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(*timeZone)));
        // For an id it does not know, ICU returns its unknown zone rather than null, so that zone
        // must be ruled out as well.
        if (!zone || *zone == icu::TimeZone::getUnknown()) return std::nullopt;
    }
    auto calendar = currentCalendar(icu::Locale::getDefault(), zone.get());
    calendar->setLenient(true);
    // A new calendar holds the present moment. Without clearing, fields not set below, such as the
    // milliseconds, would leak into the result.
    calendar->clear();
    if (year) calendar->set(UCAL_YEAR, *year);
    // Month 13 is set as 12, one past December, and the lenient calendar makes it January of the
    // next year.
    calendar->set(UCAL_MONTH, month.value_or(1) - 1);
    calendar->set(UCAL_DATE, day.value_or(1));
    calendar->set(UCAL_HOUR_OF_DAY, hour.value_or(0));
    calendar->set(UCAL_MINUTE, minute.value_or(0));
    calendar->set(UCAL_SECOND, second.value_or(0));
    UErrorCode status = U_ZERO_ERROR;
    const UDate when = calendar->getTime(status);
    if (U_FAILURE(status) || !std::isfinite(when)) return std::nullopt;
    return platform::Date::fromICUDate(when);
}

// In March 2024, 25 December 2024 lies ahead and becomes 25 December 2023. Only one year is taken
// off, so a date several years ahead still lies in the future.
std::optional<platform::Date> DateComponents::toDateWithYearInPast() const {
    const auto date = toDate();
    if (!date) return std::nullopt;
    if (*date <= platform::Date::now()) return date;
    // Lowering the smallest int would overflow.
    if (!year || *year == std::numeric_limits<int>::min()) return std::nullopt;
    DateComponents lastYear = *this;
    lastYear.year = *year - 1;
    // Resolved anew from the fields, so 29 February moved into a common year rolls over to 1
    // March.
    return lastYear.toDate();
}

}  // namespace corvix
