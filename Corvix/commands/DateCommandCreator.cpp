/*
 * Builds date commands from a creator name and a list of loosely typed arguments.
 * DateCommandCreator::create finds the name in kAllCreators, takes the date type from the first
 * argument and hands the rest, wrapped in Arguments, to the function of that entry. Those
 * functions check what was typed and return a span, or none when the phrase names no date, in
 * which case create returns null. Most of them form their range through the static range
 * functions, whose upper bound is excluded. DateCommandWhen calls some of the same functions to
 * put a name to a range, so changing how they form one also changes the query text written back.
 */
#include "Corvix/commands/DateCommandCreator.h"

#include "Corvix/Language/LanguageParse.h"
#include "Corvix/commands/FactoryArguments.h"
#include "Corvix/core/DateHelper.h"

#include <algorithm>
#include <array>
#include <tuple>

namespace corvix {

namespace {

// Years further out than this cannot name a date the program keeps.
constexpr std::int64_t kYearLimit = 100000;

// The arguments after the date type, each read for its kind, and the phrase's flags.
class Arguments {
public:
    // Keeps references only, so an instance must not outlive the vector and flags it was given;
    // create makes a temporary for a single call.
    Arguments(const std::vector<std::any>& args, const CommandFlags& flags) : args_(args), flags_(flags) {}

    // The date type in front is not counted. The list must not be empty, or the subtraction would
    // wrap round to a huge number; create checks this first.
    std::size_t count() const { return args_.size() - 1; }

    std::optional<std::int64_t> integer(std::size_t index) const {
        const std::any* value = at(index);
        return value == nullptr ? std::nullopt : integerValue(*value);
    }
    // The bounds are tested in 64 bits before the value is narrowed, so a number too large for an
    // int is refused and cannot turn into a small valid one: 4294967297 would otherwise become 1.
    std::optional<int> inRange(std::size_t index, std::int64_t lowest, std::int64_t highest) const {
        const auto value = integer(index);
        if (!value || *value < lowest || *value > highest) return std::nullopt;
        return static_cast<int>(*value);
    }
    // Strict although the calendar is lenient: a typed month 13 is refused here, while the
    // creators themselves pass 13 on purpose to mean the next January.
    std::optional<int> month(std::size_t index) const { return inRange(index, 1, 12); }
    // The limit also leaves room for the creators to add or subtract a year without overflowing an
    // int.
    std::optional<int> year(std::size_t index) const { return inRange(index, -kYearLimit, kYearLimit); }
    std::optional<CalendarUnit> unit(std::size_t index) const { return valueOf<CalendarUnit>(index); }
    std::optional<DateCommandWhen> span(std::size_t index) const { return valueOf<DateCommandWhen>(index); }
    // The day of a span that names one.
    std::optional<platform::Date> specificDay(std::size_t index) const {
        const auto when = span(index);
        if (!when || !when->specificDay()) return std::nullopt;
        return *when->specificDay();
    }
    // The same, or the day a named span stands for ("since yesterday").
    std::optional<platform::Date> day(std::size_t index) const {
        const auto when = span(index);
        if (!when) return std::nullopt;
        switch (when->when()) {
        case WhenType::today:
        case WhenType::yesterday:
        case WhenType::tomorrow:
            // On 16 December "since yesterday" gives 00:00 on 15 December. The result is a fixed
            // instant, so the command built from it no longer follows the clock.
            return platform::Date::fromUnixTime(static_cast<double>(when->timeIntervalDateRange().lowerBound));
        // The other named spans and fixed ranges carry no specific day and so give none.
        default: return specificDay(index);
        }
    }
    // A flag of the phrase given as "1".
    bool flag(const std::string& key) const {
        const auto found = flags_.find(key);
        return found != flags_.end() && found->second == "1";
    }

private:
    // Index 0 means the first argument after the date type, hence the shift by one. An index past
    // the end gives null, which the readers turn into none.
    const std::any* at(std::size_t index) const { return index + 1 < args_.size() ? &args_[index + 1] : nullptr; }
    template <class T>
    std::optional<T> valueOf(std::size_t index) const {
        const std::any* value = at(index);
        if (value == nullptr) return std::nullopt;
        // The pointer form of any_cast gives null for a value of another type instead of throwing.
        // The type must match exactly, with no conversion between number types.
        if (const auto* typed = std::any_cast<T>(value)) return *typed;
        return std::nullopt;
    }

    const std::vector<std::any>& args_;
    const CommandFlags& flags_;
};

// Wraps a range without LastUnits, so its text depends on canonicalRangeText recognising the
// bounds.
std::optional<DateCommandWhen> fixed(const std::optional<DateRange>& range) {
    if (!range) return std::nullopt;
    return DateCommandWhen(*range);
}

int currentYear() { return DateCalendar::today().year; }

// The following year when the end month comes before the start month.
int endYear(int startYear, int startMonth, int endMonth) { return endMonth < startMonth ? startYear + 1 : startYear; }

// 00:00 of a day of the current year, last year's when it lies in the future.
std::optional<platform::Date> startInThePast(CalendarDay day) {
    auto start = DateCalendar::startOfDay(day);
    // "since december" typed in March 2024 first gives 1 December 2024, which is still ahead, and
    // so becomes 1 December 2023.
    if (start && *start > platform::Date::now()) {
        --day.year;
        start = DateCalendar::startOfDay(day);
    }
    return start;
}

// The year of the most recent day with this month and day, this year's unless
// that day is still to come: the year a phrase without a year means.
int yearOfMostRecent(int month, int day) {
    const CalendarDay today = DateCalendar::today();
    // Today itself is not to come: on 5 March 2024 the phrase "5 march" means 2024 and "6 march"
    // means 2023.
    const bool toCome = month > today.month || (month == today.month && day > today.day);
    return toCome ? today.year - 1 : today.year;
}

// A day as typed, when its month has it in that year; a phrase without a year
// means the most recent such day. The calendar would roll an impossible day
// over ("31 april" into 1 May, "29 february 2023" into 1 March); a typed one
// names no day instead, and the phrase makes no command.
std::optional<CalendarDay> typedDay(std::optional<std::int64_t> day, std::optional<int> month, std::optional<int> year) {
    // The day is held to 1..31 before it is narrowed to int; the length of the actual month is
    // tested once the year is known.
    if (!day || !month || *day < 1 || *day > 31) return std::nullopt;
    const int d = static_cast<int>(*day);
    const int y = year ? *year : yearOfMostRecent(*month, d);
    if (d > DateCalendar::daysInMonth(y, *month)) return std::nullopt;
    return CalendarDay{y, *month, d};
}

// The day and month of a phrase, and its year when it has one after them.
std::optional<CalendarDay> typedDay(const Arguments& a, std::size_t dayIndex, std::size_t monthIndex) {
    // The year follows whichever of day and month comes later: indices 0 and 1 put it at 2,
    // indices 3 and 4 at 5.
    const std::size_t yearIndex = std::max(dayIndex, monthIndex) + 1;
    std::optional<int> year;
    if (a.count() > yearIndex) {
        year = a.year(yearIndex);
        // A year that is present but cannot be read rejects the phrase; going on without it would
        // quietly pick another year.
        if (!year) return std::nullopt;
    }
    return typedDay(a.integer(dayIndex), a.month(monthIndex), year);
}

// The first day of an after or before phrase: a written or named day ("after
// 3/5/24", "since yesterday"), or a day and month with or without a year
// ("after 5 january 2020").
std::optional<platform::Date> firstDayNamed(const Arguments& a) {
    // The first argument tells the two forms apart: an integer starts a day and month, and
    // anything else is read as a span.
    if (!a.integer(0)) return a.day(0);
    const auto day = typedDay(a, 0, 1);
    if (!day) return std::nullopt;
    return DateCalendar::startOfDay(*day);
}

// The start belongs to the range. A none passes through, so callers can hand over the result of
// startOfDay unchecked.
std::optional<DateCommandWhen> after(const std::optional<platform::Date>& start) {
    if (!start) return std::nullopt;
    return DateCommandWhen(DateRange{*start, platform::Date::distantFuture()});
}

// The end is excluded, so the day or year named in a "before" phrase is not part of the range.
std::optional<DateCommandWhen> before(const std::optional<platform::Date>& end) {
    if (!end) return std::nullopt;
    return DateCommandWhen(DateRange{platform::Date::distantPast(), *end});
}

std::optional<DateCommandWhen> specificDateRange(const Arguments& a) {
    // A single span is passed on unchanged, so "today" stays relative and keeps following the
    // clock.
    if (a.count() == 1) return a.span(0);
    if (a.count() != 2) return std::nullopt;
    const auto start = a.specificDay(0);
    const auto end = a.specificDay(1);
    // Two equal days are refused as well as reversed ones, since the second is excluded and
    // nothing would lie between them.
    if (!start || !end || !(*start < *end)) return std::nullopt;
    return DateCommandWhen(DateRange{*start, *end});
}

std::optional<DateCommandWhen> thisTimeUnit(const Arguments& a) {
    const auto unit = a.unit(0);
    if (!unit) return std::nullopt;
    return fixed(DateCommandCreator::thisUnitRange(*unit));
}

std::optional<DateCommandWhen> lastTimeUnit(const Arguments& a) {
    const auto unit = a.unit(0);
    if (!unit) return std::nullopt;
    const CalendarDay today = DateCalendar::today();
    switch (*unit) {
    case CalendarUnit::year:
        // On 10 March 2024 this is 1 January 2023 up to 1 January 2024. The last argument is false
        // because the years are already counted from today and need no further step back.
        return fixed(DateCommandCreator::dateRange({today.year - 1, 1, 1}, {today.year, 1, 1}, false));
    case CalendarUnit::month:  // month 0 is December of the year before
        return fixed(DateCommandCreator::dateRange({today.year, today.month - 1, 1}, {today.year, today.month, 1}, false));
    case CalendarUnit::weekOfYear: return DateCommandWhen(DateCommandCreator::lastWeekRange());
    default: return std::nullopt;
    }
}

// Counts back from this moment in fixed lengths and does not align to the calendar: a year is 365
// days and a month 30, so "last 2 months" is the past 60 days. The bounds are set when the command
// is built and do not move afterwards.
std::optional<DateCommandWhen> lastNDateUnit(const Arguments& a) {
    const auto count = a.integer(0);
    const auto unit = a.unit(1);
    // A count of 0 is allowed and leaves only the current second; a negative one would put the
    // start in the future.
    if (!count || *count < 0 || !unit) return std::nullopt;
    double length = 0;
    switch (*unit) {
    case CalendarUnit::year: length = DateHelper::NumberOfDaysInSeconds(365); break;
    case CalendarUnit::month: length = DateHelper::NumberOfDaysInSeconds(30); break;
    case CalendarUnit::day: length = 86400; break;
    case CalendarUnit::hour: length = 3600; break;
    case CalendarUnit::minute: length = 60; break;
    case CalendarUnit::weekOfYear: length = 604800; break;
    }
    const platform::Date now = platform::Date::now();
    // The product is formed in floating point, so a huge count cannot overflow an integer, and
    // clamped then keeps the start within the bounds for dates.
    const platform::Date start =
        DateCalendar::clamped(now.timeIntervalSinceReferenceDate - static_cast<double>(*count) * length);
    // Up to and including the current second, as "now" is.
    const platform::Date end = DateCalendar::clamped(now.timeIntervalSinceReferenceDate + 1);
    return DateCommandWhen(DateRange{start, end}, LastUnits{*count, *unit});
}

std::optional<DateCommandWhen> month(const Arguments& a) {
    const auto m = a.month(0);
    if (!m) return std::nullopt;
    return fixed(DateCommandCreator::wholeMonthRange(*m, std::nullopt));
}

std::optional<DateCommandWhen> monthYear(const Arguments& a) {
    const auto m = a.month(0);
    const auto y = a.year(1);
    if (!m || !y) return std::nullopt;
    return fixed(DateCommandCreator::wholeMonthRange(*m, *y));
}

std::optional<DateCommandWhen> monthToMonth(const Arguments& a) {
    const auto m1 = a.month(0);
    const auto m2 = a.month(1);
    if (!m1 || !m2) return std::nullopt;
    const int y = currentYear();
    // The end is the first day of the month after the second one, and month 13 rolls into January.
    // "november to february" typed in March 2024 first gives 1 November 2024 to 1 March 2025; as
    // that start is ahead, dateRange moves both ends back to 1 November 2023 and 1 March 2024.
    return fixed(DateCommandCreator::dateRange({y, *m1, 1}, {endYear(y, *m1, *m2), *m2 + 1, 1}, true));
}

std::optional<DateCommandWhen> monthYearToMonth(const Arguments& a) {
    const auto m1 = a.month(0);
    const auto y1 = a.year(1);
    const auto m2 = a.month(2);
    if (!m1 || !y1 || !m2) return std::nullopt;
    // The typed year belongs to the first month: "november 2022 to february" runs from 1 November
    // 2022 up to 1 March 2023. With a year given, the range is not moved to the past.
    return fixed(DateCommandCreator::dateRange({*y1, *m1, 1}, {endYear(*y1, *m1, *m2), *m2 + 1, 1}, false));
}

std::optional<DateCommandWhen> monthToMonthYear(const Arguments& a) {
    const auto m1 = a.month(0);
    const auto m2 = a.month(1);
    const auto y = a.year(2);
    if (!m1 || !m2 || !y) return std::nullopt;
    const int startYear = *m2 < *m1 ? *y - 1 : *y;  // "november to february 2024" starts in 2023
    // Here the typed year belongs to the last month. Equal months stay within one year, so "march
    // to march 2024" is the whole of March 2024.
    return fixed(DateCommandCreator::dateRange({startYear, *m1, 1}, {*y, *m2 + 1, 1}, false));
}

std::optional<DateCommandWhen> monthYearToMonthYear(const Arguments& a) {
    const auto m1 = a.month(0);
    const auto y1 = a.year(1);
    const auto m2 = a.month(2);
    const auto y2 = a.year(3);
    if (!m1 || !y1 || !m2 || !y2) return std::nullopt;
    // An end before the start is not refused here; dateRange turns it into an empty range, which
    // matches nothing.
    return fixed(DateCommandCreator::dateRange({*y1, *m1, 1}, {*y2, *m2 + 1, 1}, false));
}

std::optional<DateCommandWhen> monthYearToYear(const Arguments& a) {
    const auto m1 = a.month(0);
    const auto y1 = a.year(1);
    const auto y2 = a.year(2);
    if (!m1 || !y1 || !y2) return std::nullopt;
    // The last year is included in full: "march 2020 to 2022" ends at 1 January 2023.
    return fixed(DateCommandCreator::dateRange({*y1, *m1, 1}, {*y2 + 1, 1, 1}, false));
}

std::optional<DateCommandWhen> yearMonthToMonth(const Arguments& a) {
    const auto y = a.year(0);
    const auto m1 = a.month(1);
    const auto m2 = a.month(2);
    if (!y || !m1 || !m2) return std::nullopt;
    // The leading year goes with the first month: "2023 november to february" ends at 1 March
    // 2024.
    return fixed(DateCommandCreator::dateRange({*y, *m1, 1}, {endYear(*y, *m1, *m2), *m2 + 1, 1}, false));
}

std::optional<DateCommandWhen> monthDayToMonth(const Arguments& a) {
    const auto m1 = a.month(0);
    const auto m2 = a.month(2);
    // typedDay serves as a check only. A result means that argument 1 holds an integer from 1 to
    // 31 that its month has, which the dereference and the narrowing below depend on.
    if (!m1 || !m2 || !typedDay(a.integer(1), m1, std::nullopt)) return std::nullopt;
    const int d1 = static_cast<int>(*a.integer(1));
    const int y = currentYear();
    // Typed on 10 April 2024, "march 5 to june" runs from 5 March 2024 up to 1 July 2024.
    return fixed(DateCommandCreator::dateRange({y, *m1, d1}, {endYear(y, *m1, *m2), *m2 + 1, 1}, true));
}

std::optional<DateCommandWhen> yearToYear(const Arguments& a) {
    const auto y1 = a.year(0);
    const auto y2 = a.year(1);
    if (!y1 || !y2) return std::nullopt;
    // Both years count in full: 2020 to 2022 is 1 January 2020 up to 1 January 2023.
    return fixed(DateCommandCreator::dateRange({*y1, 1, 1}, {*y2 + 1, 1, 1}, false));
}

std::optional<DateCommandWhen> year(const Arguments& a) {
    const auto y = a.year(0);
    if (!y) return std::nullopt;
    return fixed(DateCommandCreator::wholeYearRange(*y));
}

std::optional<DateCommandWhen> afterDate(const Arguments& a) {
    const auto day = firstDayNamed(a);
    if (!day) return std::nullopt;
    // The named day is part of the range, which begins at its 00:00. The since flag is not read
    // here, unlike in afterYear and afterMonth.
    return after(DateCalendar::startOfDay(*day));
}

// "after 2023" starts with 2024; "since 2023" (the flag since=1) with 2023 itself.
std::optional<DateCommandWhen> afterYear(const Arguments& a) {
    const auto y = a.year(0);
    if (!y) return std::nullopt;
    return after(DateCalendar::startOfDay(CalendarDay{a.flag("since") ? *y : *y + 1, 1, 1}));
}

std::optional<DateCommandWhen> afterMonth(const Arguments& a) {
    const auto m = a.month(0);
    if (!m) return std::nullopt;
    // In June 2024 "after march" starts on 1 April and "since march" on 1 March. "after december"
    // passes month 13, which is 1 January 2025; that lies ahead, so the year steps back and the
    // range starts on 1 January 2024.
    return after(startInThePast({currentYear(), a.flag("since") ? *m : *m + 1, 1}));
}

std::optional<DateCommandWhen> beforeDate(const Arguments& a) {
    const auto day = firstDayNamed(a);
    if (!day) return std::nullopt;
    return before(DateCalendar::startOfDay(*day));
}

std::optional<DateCommandWhen> beforeYear(const Arguments& a) {
    const auto y = a.year(0);
    if (!y) return std::nullopt;
    return before(DateCalendar::startOfDay(CalendarDay{*y, 1, 1}));
}

std::optional<DateCommandWhen> beforeMonth(const Arguments& a) {
    const auto m = a.month(0);
    if (!m) return std::nullopt;
    // Uses the current year without the step back of afterMonth: "before december" typed in March
    // 2024 ends at 1 December 2024.
    return before(DateCalendar::startOfDay(CalendarDay{currentYear(), *m, 1}));
}

// Compares year, then month, then day, the first difference deciding.
bool isBefore(const CalendarDay& a, const CalendarDay& b) {
    return std::tie(a.year, a.month, a.day) < std::tie(b.year, b.month, b.day);
}

// From one written-out day up to, not including, another, as between two
// written dates: "between 1 march 2024 and 10 march 2024" (day, month, year
// twice), "between 1 march and 10 march 2024" (the year at the end is the
// second day's, the first day's too unless that would come after it), or
// "between 1 march and 10 march" (the most recent first day, the second in
// its year or the next). A second day not after the first makes no command.
std::optional<DateCommandWhen> dayToDay(const Arguments& a) {
    std::optional<CalendarDay> first;
    std::optional<CalendarDay> second;
    // The number of arguments tells the three forms apart: six carry a year for each day, five a
    // single year at the end, and four none.
    if (a.count() == 6) {
        first = typedDay(a, 0, 1);
        second = typedDay(a, 3, 4);
    } else {
        const auto d1 = a.integer(0);
        const auto m1 = a.month(1);
        const auto d2 = a.integer(2);
        const auto m2 = a.month(3);
        // All four must be present before the comparison below dereferences them.
        if (!d1 || !m1 || !d2 || !m2) return std::nullopt;
        // True when the second day comes earlier in the year than the first, so the phrase crosses
        // New Year. "20 december and 5 january 2024" wraps, and the first day falls in 2023.
        const bool wraps = std::tie(*m2, *d2) < std::tie(*m1, *d1);
        if (a.count() == 5) {
            const auto y = a.year(4);
            if (!y) return std::nullopt;
            first = typedDay(d1, m1, wraps ? *y - 1 : *y);
            second = typedDay(d2, m2, *y);
        } else {
            first = typedDay(d1, m1, std::nullopt);
            // The second day is counted from the year found for the first and may still lie ahead:
            // on 25 December 2024, "20 december and 5 january" ends on 5 January 2025.
            if (first) second = typedDay(d2, m2, wraps ? first->year + 1 : first->year);
        }
    }
    if (!first || !second || !isBefore(*first, *second)) return std::nullopt;
    const auto start = DateCalendar::startOfDay(*first);
    const auto end = DateCalendar::startOfDay(*second);
    if (!start || !end) return std::nullopt;
    return DateCommandWhen(DateRange{*start, *end});
}

// "25 december", or "25 december 2023" with a year; with two days, the days
// from one to the other.
std::optional<DateCommandWhen> dayMonth(const Arguments& a) {
    // Two or three arguments are one day, without or with a year; dayToDay relies on getting at
    // least four.
    if (a.count() >= 4) return dayToDay(a);
    const auto day = typedDay(a, 0, 1);
    if (!day) return std::nullopt;
    // The day after the last of a month is left to the lenient calendar: 31 December becomes day
    // 32, which is 1 January. Only this computed end may roll over, as typedDay has already
    // checked the typed day.
    return fixed(DateCommandCreator::dateRange(*day, {day->year, day->month, day->day + 1}, false));
}

// A plain function pointer lets the table be a compile-time constant; each creator must therefore
// have exactly this signature.
struct CreatorEntry {
    std::string_view name;
    std::optional<DateCommandWhen> (*create)(const Arguments&);
};

// The size has to match the number of entries. Too small does not compile, but too large compiles
// and fills the rest with empty names and null functions, which create would then call for an
// empty command name.
constexpr std::array<CreatorEntry, 22> kAllCreators = {{
    {"specificDateRange", specificDateRange},
    {"thisTimeUnit", thisTimeUnit},
    {"lastTimeUnit", lastTimeUnit},
    {"lastNDateUnit", lastNDateUnit},
    {"month", month},
    {"monthYear", monthYear},
    {"monthToMonth", monthToMonth},
    {"monthYearToMonth", monthYearToMonth},
    {"monthToMonthYear", monthToMonthYear},
    {"monthYearToMonthYear", monthYearToMonthYear},
    {"monthYearToYear", monthYearToYear},
    {"yearMonthToMonth", yearMonthToMonth},
    {"monthDayToMonth", monthDayToMonth},
    {"yearToYear", yearToYear},
    {"year", year},
    {"afterDate", afterDate},
    {"afterYear", afterYear},
    {"afterMonth", afterMonth},
    {"beforeDate", beforeDate},
    {"beforeYear", beforeYear},
    {"beforeMonth", beforeMonth},
    {"dayMonth", dayMonth},
}};

}  // namespace

const std::vector<std::string>& DateCommandCreator::commandNames() const {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. The language makes this initialisation happen once even with several threads.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> made;
        for (const auto& entry : kAllCreators) made.emplace_back(entry.name);
        return made;
    }();
    return names;
}

std::shared_ptr<Command> DateCommandCreator::create(const std::string& commandName, const std::vector<std::any>& args,
                                                    const CommandFlags& flags) const {
    const auto entry = std::find_if(kAllCreators.begin(), kAllCreators.end(),
                                    [&](const CreatorEntry& candidate) { return candidate.name == commandName; });
    // The empty test must precede front() and the making of Arguments, whose count depends on it.
    if (entry == kAllCreators.end() || args.empty()) return nullptr;
    const auto* what = std::any_cast<DateCommandWhat>(&args.front());
    if (what == nullptr) return nullptr;
    // The temporary Arguments lives until the call has finished, and the span that comes back
    // holds no reference to it.
    std::optional<DateCommandWhen> when = entry->create(Arguments(args, flags));
    if (!when) return nullptr;
    return std::make_shared<DateCommand>(std::move(*when), *what);
}

// Covers the whole unit, including the part still to come. Minute, hour and day give none, so
// thisTimeUnit makes no command for them.
std::optional<DateRange> DateCommandCreator::thisUnitRange(CalendarUnit unit) {
    switch (unit) {
    case CalendarUnit::year:
    case CalendarUnit::month:
    case CalendarUnit::weekOfYear: return DateCalendar::interval(unit, platform::Date::now());
    default: return std::nullopt;
    }
}

DateRange DateCommandCreator::lastWeekRange() {
    // Goes back 604800 seconds, which is seven days, and takes the whole week around that moment,
    // not the last seven days themselves.
    return DateCalendar::interval(CalendarUnit::weekOfYear, platform::Date::now().addingTimeInterval(-604800));
}

std::optional<DateRange> DateCommandCreator::wholeYearRange(int year) {
    return dateRange({year, 1, 1}, {year + 1, 1, 1}, false);
}

std::optional<DateRange> DateCommandCreator::wholeMonthRange(int month, std::optional<int> year) {
    const int y = year.value_or(currentYear());
    // December gives month 13 as the end, which is 1 January of the next year. Without a year the
    // range is this year's unless it has not begun: in March 2024, month 12 means December 2023
    // and month 3 the current month.
    return dateRange({y, month, 1}, {y, month + 1, 1}, !year.has_value());
}

// The end is excluded, and both days may lie outside their unit, as the calendar rolls them over.
// None means that the calendar could not form one of the dates.
std::optional<DateRange> DateCommandCreator::dateRange(const CalendarDay& from, const CalendarDay& to, bool yearFromToday) {
    auto start = DateCalendar::startOfDay(from);
    auto end = DateCalendar::startOfDay(to);
    if (!start || !end) return std::nullopt;
    // Both ends move back together, so a range that crosses New Year keeps its shape. Only the
    // start is compared with the clock, so a range that has begun stays where it is even when its
    // end lies ahead.
    if (yearFromToday && *start > platform::Date::now()) {
        start = DateCalendar::startOfDay({from.year - 1, from.month, from.day});
        end = DateCalendar::startOfDay({to.year - 1, to.month, to.day});
        if (!start || !end) return std::nullopt;
    }
    // An end before the start is raised to the start, so callers get an empty range and never a
    // reversed one.
    return DateRange{*start, std::max(*start, *end)};
}

std::vector<std::string> DateCommandCreator::commandAutoCompletionWords() {
    // The words for access dates are left out, as they are in dateTypeCompletor.
    std::vector<std::string> words = {"ever",     "now",     "recent", "today", "yesterday", "tomorrow", "modified",
                                      "changed",  "edited",  "created", "made", "week",      "year",     "month"};
    const DateHelper& helper = DateHelper::shared();
    words.insert(words.end(), helper.monthSymbols.begin(), helper.monthSymbols.end());
    words.insert(words.end(), helper.shortMonthSymbols.begin(), helper.shortMonthSymbols.end());
    return words;
}

std::optional<std::string> DateCommandCreator::dateCommandAutoCompletor(TokenSpan input) {
    // With nothing typed, the completion is asked for without a word; otherwise only the first
    // token counts, passed in the case the user typed.
    if (input.empty()) return LanguageParse::possibleCompletion(std::nullopt, commandAutoCompletionWords());
    return LanguageParse::possibleCompletion(input.front().textOriginalCase, commandAutoCompletionWords());
}

}  // namespace corvix
