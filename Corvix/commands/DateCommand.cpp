/*
 * Turns a date span into query text, into an accept or exclude answer for a found item, and into a
 * pre-filter for the search engines. DateCommandWhen holds the span: a named kind alone, a kind
 * with its day, or a kind with a fixed range. Its constructors set the optional that goes with the
 * kind, and the other methods rely on that when they dereference it. Text for a fixed range is
 * found by rebuilding the ranges DateCommandCreator would make now and comparing them with the
 * stored one. DateCommand adds the date type and passes all span work to
 * DateCommandWhen::timeIntervalDateRange and toString.
 */
#include "Corvix/commands/DateCommand.h"

#include "Corvix/commands/DateCommandCreator.h"
#include "Corvix/core/DateHelper.h"
#include "Corvix/search/SearchResult.h"

#include <array>
#include <cassert>
#include <utility>

namespace corvix {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
// The years the year variable reads; a range named by a year outside them is
// written with dates instead.
constexpr int kFirstYearWord = 1970;
constexpr int kLastYearWord = 2999;

struct DateTypeWord {
    std::string_view word;
    DateCommandWhat what;
};
// Order matters here: dateTypeCompletor scans from the front and stops after
// kCompletedDateTypeWords entries. A new word that should be offered goes before "accessed", and
// that count grows with it.
constexpr std::array<DateTypeWord, 7> kDateTypeWords = {{
    {"modified", DateCommandWhat::modificationDate},
    {"changed", DateCommandWhat::modificationDate},
    {"edited", DateCommandWhat::modificationDate},
    {"created", DateCommandWhat::creationDate},
    {"made", DateCommandWhat::creationDate},
    {"accessed", DateCommandWhat::accessDate},
    {"opened", DateCommandWhat::accessDate},
}};
// The words the completor offers: an access date is rare enough not to take
// the letter "a" from the other phrases.
constexpr std::size_t kCompletedDateTypeWords = 5;

std::int64_t wholeSeconds(platform::Date date) { return timeIntervalSince1970Int(date); }

bool isYearWord(int year) { return year >= kFirstYearWord && year <= kLastYearWord; }

std::string unitWord(CalendarUnit unit, bool plural) {
    std::string word;
    switch (unit) {
    case CalendarUnit::minute: word = "minute"; break;
    case CalendarUnit::hour: word = "hour"; break;
    case CalendarUnit::day: word = "day"; break;
    case CalendarUnit::weekOfYear: word = "week"; break;
    case CalendarUnit::month: word = "month"; break;
    case CalendarUnit::year: word = "year"; break;
    }
    return plural ? word + "s" : word;
}

bool isStartOfDay(platform::Date date) { return DateCalendar::startOfDay(date) == date; }

// The year whose 1 January begins at `date`, if it does.
std::optional<int> yearStartingAt(platform::Date date) {
    // The bound must be exactly midnight of 1 January: 1 January 2024 00:00 gives 2024, while
    // 09:00 on the same day gives none.
    const CalendarDay day = DateCalendar::day(date);
    if (day.month != 1 || day.day != 1 || !isStartOfDay(date)) return std::nullopt;
    return day.year;
}

// Expects a range with exactly one open end, which canonicalRangeText checks before the call. An
// upper bound of 1 January 2023 gives "before 2023", the same instant beforeYear forms from that
// text.
std::string openRangeText(const DateRange& range) {
    if (range.lowerBound == platform::Date::distantPast()) {
        if (const auto year = yearStartingAt(range.upperBound); year && isYearWord(*year)) {
            return "before " + std::to_string(*year);
        }
        return "before " + DateCalendar::shortDateText(range.upperBound);
    }
    // "after 2023" begins with 1 January 2024, so the year written is one less than the year of
    // the bound, and that lesser year is the one tested. A bound of 1 January 1970 would need the
    // word 1969, which is out of range, and becomes "since" with a date.
    if (const auto year = yearStartingAt(range.lowerBound); year && isYearWord(*year - 1)) {
        return "after " + std::to_string(*year - 1);
    }
    return "since " + DateCalendar::shortDateText(range.lowerBound);
}

}  // namespace

std::string_view toString(DateCommandWhat what) {
    switch (what) {
    case DateCommandWhat::modificationDate: return "modified";
    case DateCommandWhat::creationDate: return "created";
    case DateCommandWhat::accessDate: return "accessed";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new enumerator is left out.
    return "modified";
}

std::string_view debugName(DateCommandWhat what) {
    switch (what) {
    case DateCommandWhat::modificationDate: return "modificationDate";
    case DateCommandWhat::creationDate: return "creationDate";
    case DateCommandWhat::accessDate: return "accessDate";
    }
    return "modificationDate";
}

std::optional<DateCommandWhat> dateCommandWhatFrom(const SentenceComponent& component) {
    for (const auto& entry : kDateTypeWords) {
        if (component.textLowered == entry.word) return entry.what;
    }
    return std::nullopt;
}

// Always yields a result, so a phrase matches with its date word left out. The second value is the
// number of tokens used: 1 for "created today", 0 for "today", where the word stays for the next
// part of the phrase.
std::optional<VariableParserResult> dateTypeVariable(TokenSpan words) {
    if (!words.empty()) {
        if (const auto what = dateCommandWhatFrom(words.front())) return VariableParserResult(*what, 1);
    }
    return VariableParserResult(DateCommandWhat::modificationDate, 0);
}

std::optional<std::string> dateTypeCompletor(TokenSpan words) {
    if (words.empty() || words.front().textLowered.empty()) return std::nullopt;
    const std::string& typed = words.front().textLowered;
    for (std::size_t i = 0; i < kCompletedDateTypeWords; ++i) {
        const std::string_view word = kDateTypeWords[i].word;
        // The first match in table order wins: "c" gives "changed", "cr" gives "created", and a
        // complete "changed" gives none.
        if (word != typed && word.starts_with(typed)) return std::string(word);
    }
    return std::nullopt;
}

// These names are more than debug output: DateCommandWhen::toString returns them as query text for
// the spans from ever to tomorrow, so renaming one changes what is written back to the user.
std::string_view debugName(WhenType when) {
    switch (when) {
    case WhenType::ever: return "ever";
    case WhenType::now: return "now";
    case WhenType::recent: return "recent";
    case WhenType::today: return "today";
    case WhenType::yesterday: return "yesterday";
    case WhenType::tomorrow: return "tomorrow";
    case WhenType::specificDay: return "specificDay";
    case WhenType::dateRange: return "dateRange";
    }
    return "ever";
}

// ---- DateCommandWhen

DateCommandWhen::DateCommandWhen(WhenType when) : when_(when) {
    assert(when != WhenType::specificDay && when != WhenType::dateRange);
    // With assertions compiled out, the kind is changed so that toString and timeIntervalDateRange
    // never dereference a day or range that was not given.
    if (when == WhenType::specificDay || when == WhenType::dateRange) when_ = WhenType::ever;
}

// A day stored with its time of day would span 24 hours from that time, and its
// text (a date) would read back as another span; the day begins at 00:00.
DateCommandWhen::DateCommandWhen(platform::Date specificDay)
    : when_(WhenType::specificDay), specificDay_(DateCalendar::startOfDay(specificDay)) {}

// The units take part in equality, so a range made as "last 7 days" differs from one with the same
// bounds and no units.
DateCommandWhen::DateCommandWhen(DateRange dateRange, std::optional<LastUnits> lastUnits)
    : when_(WhenType::dateRange), dateRange_(dateRange), lastUnits_(lastUnits) {}

std::string DateCommandWhen::toString() const {
    switch (when_) {
    case WhenType::specificDay: return DateCalendar::shortDateText(*specificDay_);
    case WhenType::dateRange:
        if (auto name = canonicalRangeText()) return *name;
        // The upper bound is written as it is, without taking a day off, because specificDateRange
        // reads the second date as an excluded end too.
        return DateCalendar::shortDateText(dateRange_->lowerBound) + " " + DateCalendar::shortDateText(dateRange_->upperBound);
    default: return std::string(debugName(when_));
    }
}

// Compares against ranges worked out at the moment of the call, so the name of a fixed range can
// change with time: one written "this week" today is written "last week" seven days later. The
// tests run from the most specific wording to the plainest, and none makes toString write two
// dates.
std::optional<std::string> DateCommandWhen::canonicalRangeText() const {
    if (when_ != WhenType::dateRange || !dateRange_) return std::nullopt;
    const DateRange& range = *dateRange_;
    // Comes first, since the stored units say how the range was made and its bounds need not be
    // looked at. A count of 1 gives "last 1 hour", and 0 gives "last 0 hours".
    if (lastUnits_) {
        return "last " + std::to_string(lastUnits_->count) + " " + unitWord(lastUnits_->unit, lastUnits_->count != 1);
    }
    if (range == DateCommandCreator::thisUnitRange(CalendarUnit::weekOfYear)) return "this week";
    if (range == DateCommandCreator::lastWeekRange()) return "last week";
    const bool openBelow = range.lowerBound == platform::Date::distantPast();
    const bool openAbove = range.upperBound == platform::Date::distantFuture();
    if (openBelow != openAbove) return openRangeText(range);

    const CalendarDay first = DateCalendar::day(range.lowerBound);
    // The year of the lower bound is only a candidate; the whole range must match. A range from 1
    // March 2023 also has 2023 here but fails the comparison.
    if (isYearWord(first.year) && range == DateCommandCreator::wholeYearRange(first.year)) {
        return std::to_string(first.year);
    }
    const auto& monthNames = DateHelper::shared().monthSymbols;
    // Guards the index below against a calendar month that has no name in the list.
    if (first.month < 1 || static_cast<std::size_t>(first.month) > monthNames.size()) return std::nullopt;
    const std::string& name = monthNames[static_cast<std::size_t>(first.month - 1)];
    // The bare name is tried before the name with a year. In June 2024 the range of March 2024 is
    // written as the month alone, and that of March 2023 with its year.
    if (range == DateCommandCreator::wholeMonthRange(first.month, std::nullopt)) return name;
    if (isYearWord(first.year) && range == DateCommandCreator::wholeMonthRange(first.month, first.year)) {
        return name + " " + std::to_string(first.year);
    }
    return std::nullopt;
}

HalfOpenRange<std::int64_t> DateCommandWhen::timeIntervalDateRange() const {
    // The clock is read once, so both bounds of a span come from the same moment even when
    // midnight passes during the call.
    const platform::Date nowDate = platform::Date::now();
    const std::int64_t now = wholeSeconds(nowDate);
    auto startOfToday = [&] { return wholeSeconds(DateCalendar::startOfDay(nowDate)); };
    switch (when_) {
    case WhenType::ever: return {wholeSeconds(platform::Date::distantPast()), wholeSeconds(platform::Date::distantFuture())};
    // An item changed within the current second is "now" too.
    case WhenType::now: return {now - 60, now + 1};
    case WhenType::recent: return {now - 3600, now + 1};
    case WhenType::today: {
        const std::int64_t start = startOfToday();
        return {start, start + kSecondsPerDay};
    }
    case WhenType::yesterday: {
        const std::int64_t start = startOfToday();
        return {start - kSecondsPerDay, start};
    }
    case WhenType::tomorrow: {
        const std::int64_t start = startOfToday();
        return {start + kSecondsPerDay, start + 2 * kSecondsPerDay};
    }
    case WhenType::specificDay: {
        const std::int64_t start = wholeSeconds(*specificDay_);
        return {start, start + kSecondsPerDay};
    }
    case WhenType::dateRange: return {wholeSeconds(dateRange_->lowerBound), wholeSeconds(dateRange_->upperBound)};
    }
    // An empty range, so a kind outside the enumerators matches no item.
    return {0, 0};
}

std::string DateCommandWhen::debugDescription() const {
    std::string text = std::string(debugName(when_)) + ": ";
    if (dateRange_) {
        const QWCDateFormatter formatter(DateStyle::fullStyle, DateStyle::none);
        text += formatter.dateToString(dateRange_->lowerBound) + " to " + formatter.dateToString(dateRange_->upperBound);
    }
    return text;
}

// ---- DateCommand

DateCommand::DateCommand(DateCommandWhen when, DateCommandWhat what) : when_(std::move(when)), what_(what) {}

std::string DateCommand::commandToString() const { return std::string(toString(what())) + " " + when().toString(); }

std::string DateCommand::commandExample() const {
    return std::string(toString(what())) + " " + DateCommandWhen(DateCalendar::startOfDay(platform::Date::now())).toString();
}

CommandApplyResult DateCommand::commandImpApply(SearchResult& result, SearchDataSourceDelegate* feedback,
                                                const QueryContainer& query) {
    (void)feedback;
    (void)query;
    // Worked out again for each item, so a relative span keeps up with the clock during a long
    // search.
    const HalfOpenRange<std::int64_t> span = when().timeIntervalDateRange();
    std::int64_t date = 0;
    switch (what()) {
    case DateCommandWhat::modificationDate: date = result.modDate; break;
    case DateCommandWhat::creationDate: date = result.creationDate; break;
    case DateCommandWhat::accessDate: date = result.lastAccessDate; break;
    }
    return span.contains(date) ? CommandApplyResult::accept : CommandApplyResult::exclude;
}

void DateCommand::commandImpQuerySearchArguments(QuerySearchArguments& arguments) const {
    const HalfOpenRange<std::int64_t> span = when().timeIntervalDateRange();
    DateRange range{platform::Date::fromUnixTime(static_cast<double>(span.lowerBound)),
                    platform::Date::fromUnixTime(static_cast<double>(span.upperBound))};
    // The lower bound can stay as it is, because these spans only move forward. The filter may let
    // through more than the span holds: for "yesterday" it admits items changed today, which the
    // exact test in commandImpApply excludes.
    switch (when().when()) {
    case WhenType::now:
    case WhenType::recent:
    case WhenType::today:
    case WhenType::yesterday:
    case WhenType::tomorrow: range.upperBound = platform::Date::distantFuture(); break;
    default: break;
    }
    switch (what()) {
    case DateCommandWhat::modificationDate: arguments.modificationDate = range; break;
    case DateCommandWhat::creationDate: arguments.creationDate = range; break;
    case DateCommandWhat::accessDate: break;  // no engine filters on access dates
    }
}

// Compares the kind of span and not its bounds: "modified 2022" and "modified 2023" are both fixed
// ranges and can replace each other, while "modified today" and "modified yesterday" cannot.
bool DateCommand::isReplaceableWith(const Command& other) const {
    const auto* date = dynamic_cast<const DateCommand*>(&other);
    return date != nullptr && date->what() == what() && date->when().when() == when().when();
}

// Builds a new command from the current values, so the copy has publishers of its own and later
// changes to one do not reach the other.
std::shared_ptr<Command> DateCommand::copy() const { return std::make_shared<DateCommand>(when(), what()); }

std::string DateCommand::debugDescription() const {
    return std::string(debugName(what())) + " " + when().debugDescription();
}

}  // namespace corvix
