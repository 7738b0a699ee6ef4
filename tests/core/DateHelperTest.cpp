/*
 * Checks date texts, month name lookup and calendar arithmetic against a fixed present moment. A
 * manual clock supplies that moment, because the formatter reads it to choose between relative
 * days, a dropped year and a full date, and DateComponents reads it to fill in today. Locale and
 * zone are either passed in or set as ICU's defaults by ScopedICUDefaults, so the results do not
 * depend on the machine. The month names are compared with those that ICU gives for each locale's
 * own calendar.
 */
#include "Corvix/core/DateHelper.h"

#include "platform/foundation/Clock.h"

#include <gtest/gtest.h>
#include <unicode/dtfmtsym.h>
#include <unicode/uloc.h>

#include <chrono>
#include <string>
#include <vector>

using namespace corvix;

namespace {
// 2026-03-15 (a Sunday) 10:30 in Berlin (CET, UTC+1).
constexpr std::int64_t kNowUnix = 1773567000;

platform::WallTime wallAt(std::int64_t unixSeconds) {
    return platform::WallTime(std::chrono::seconds(unixSeconds));
}

platform::Date dateAt(std::int64_t unixSeconds) { return platform::Date::fromUnixTime(static_cast<double>(unixSeconds)); }

// The user's locale and time zone as ICU's defaults, restored afterwards.
class ScopedICUDefaults {
public:
    ScopedICUDefaults(const char* locale, const char* zone)
        : savedLocale_(icu::Locale::getDefault()), savedZone_(icu::TimeZone::createDefault()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(locale), status);
        // adoptDefault() takes ownership of the new zone, so it is not deleted here.
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(zone));
    }
    ~ScopedICUDefaults() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(savedLocale_, status);
        // ICU becomes the owner, hence release(); with get() the zone would be deleted twice.
        icu::TimeZone::adoptDefault(savedZone_.release());
    }

private:
    icu::Locale savedLocale_;
    std::unique_ptr<icu::TimeZone> savedZone_;
};

std::unique_ptr<icu::TimeZone> berlin() { return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone("Europe/Berlin")); }

constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 86400;
}  // namespace

struct DateTextCase {
    const char* locale;
    const char* laterToday;       // 18:45 today
    const char* yesterdayEvening; // 21:10 yesterday
    const char* tomorrowMorning;  // 08:05 tomorrow
    const char* thisYear;         // 2026-03-10 12:00, year dropped
    const char* otherYear;        // 2025-03-10 12:00, year kept
    const char* todayNoTime;      // today, long date style, no time
};

// GoogleTest finds this by argument-dependent lookup and prints the locale in failure messages
// instead of the struct's raw bytes.
void PrintTo(const DateTextCase& c, std::ostream* os) { *os << c.locale; }

class DateTexts : public ::testing::TestWithParam<DateTextCase> {};

TEST_P(DateTexts, RelativeDaysTimesAndTheCurrentYear) {
    const auto& c = GetParam();
    platform::ScopedManualClock clock(wallAt(kNowUnix));
    const auto zone = berlin();
    // The zone is declared before the formatters that receive its pointer, so it outlives them.
    const QWCDateFormatter formatter(DateStyle::fullStyle, DateStyle::shortStyle, icu::Locale(c.locale), zone.get());

    // From 10:30, 8:15 later is 18:45 today; 13:20 earlier is 21:10 yesterday; 21:35 later is
    // 08:05 tomorrow. Going back 5 or 370 days and adding 90 minutes gives 12:00 on 10 March of
    // 2026 or 2025. Both dates are in winter time, so whole days of 86400 seconds keep the wall
    // time.
    EXPECT_EQ(formatter.dateToString(dateAt(kNowUnix + 8 * kHour + 15 * 60)), c.laterToday);
    EXPECT_EQ(formatter.dateToString(dateAt(kNowUnix - 13 * kHour - 20 * 60)), c.yesterdayEvening);
    EXPECT_EQ(formatter.dateToString(dateAt(kNowUnix + 21 * kHour + 35 * 60)), c.tomorrowMorning);
    EXPECT_EQ(formatter.dateToString(dateAt(kNowUnix - 5 * kDay + 90 * 60)), c.thisYear);
    EXPECT_EQ(formatter.dateToString(dateAt(kNowUnix - 370 * kDay + 90 * 60)), c.otherYear);

    const QWCDateFormatter dateOnly(DateStyle::longStyle, DateStyle::none, icu::Locale(c.locale), zone.get());
    EXPECT_EQ(dateOnly.dateToString(dateAt(kNowUnix)), c.todayNoTime);  // never relative; a year at the end stays
}

// The relative words are expected in English for the three locales, while the time and the full
// dates follow the locale. U+202F is the narrow no-break space that ICU puts before AM and PM; an
// ordinary space would not match. The locale also names the test case, which works because it
// consists of letters and an underscore.
INSTANTIATE_TEST_SUITE_P(
    Locales, DateTexts,
    ::testing::Values(
        DateTextCase{"en_US", "Today at 6:45\u202FPM", "Yesterday at 9:10\u202FPM", "Tomorrow at 8:05\u202FAM",
                     "Tuesday, March 10, at 12:00\u202FPM", "Monday, March 10, 2025 at 12:00\u202FPM", "March 15, 2026"},
        DateTextCase{"de_DE", "Today at 18:45", "Yesterday at 21:10", "Tomorrow at 08:05", "Dienstag, 10. M\u00E4rz um 12:00",
                     "Montag, 10. M\u00E4rz 2025 um 12:00", "15. M\u00E4rz 2026"},
        DateTextCase{"fr_FR", "Today at 18:45", "Yesterday at 21:10", "Tomorrow at 08:05",
                     "mardi 10 mars \u00E0 12:00", "lundi 10 mars 2025 \u00E0 12:00", "15 mars 2026"}),
    [](const ::testing::TestParamInfo<DateTextCase>& param) { return std::string(param.param.locale); });

TEST(DateTexts, TheCurrentYearIsTakenAtEachCall) {
    // Made on New Year's Eve, used after New Year.
    platform::ScopedManualClock clock(wallAt(1767222000 - kHour));  // 2025-12-31 23:00 in Berlin
    const auto zone = berlin();
    // Built while 2025 is still the current year. A year remembered here would be dropped from the
    // June 2025 date and kept on the January 2026 one, the reverse of what is expected.
    const QWCDateFormatter formatter(DateStyle::fullStyle, DateStyle::shortStyle, icu::Locale("de_DE"), zone.get());
    clock.advance(platform::Seconds(2 * kDay));  // 2026-01-02 23:00

    EXPECT_EQ(formatter.dateToString(dateAt(1748772000)), "Sonntag, 1. Juni 2025 um 12:00");  // last year keeps its year
    EXPECT_EQ(formatter.dateToString(dateAt(1768042800)), "Samstag, 10. Januar um 12:00");   // the new year drops it
}

TEST(DateTexts, SharedFormatterUsesFullDateAndShortTime) {
    const auto& shared = QWCDateFormatter::shared();
    EXPECT_EQ(shared.dateStyle(), DateStyle::fullStyle);
    EXPECT_EQ(shared.timeStyle(), DateStyle::shortStyle);
    EXPECT_EQ(&shared, &QWCDateFormatter::shared());
}

TEST(MonthNames, PositionsOfFullAndShortNames) {
    const DateHelper english(icu::Locale("en_US"));
    ASSERT_EQ(english.monthSymbols.size(), 12u);
    // Positions start at 0, unlike DateComponents, where March is 3. The word must already be in
    // lower case, as the capitalised January below finds nothing.
    EXPECT_EQ(english.monthIndexFromWord("january"), 0);
    EXPECT_EQ(english.monthIndexFromWord("jan"), 0);
    EXPECT_EQ(english.monthIndexFromWord("december"), 11);
    EXPECT_EQ(english.monthIndexFromWord("sep"), 8);
    EXPECT_FALSE(english.monthIndexFromWord("January"));
    EXPECT_FALSE(english.monthIndexFromWord("smarch"));

    const DateHelper german(icu::Locale("de_DE"));
    EXPECT_EQ(german.monthIndexFromWord("m\u00E4rz"), 2);
    EXPECT_EQ(german.monthIndexFromWord("dezember"), 11);
    EXPECT_FALSE(german.monthIndexFromWord("march"));

    const DateHelper french(icu::Locale("fr_FR"));
    EXPECT_EQ(french.monthIndexFromWord("f\u00E9vrier"), 1);
    // The French short name keeps its full stop, so the dot is part of the word to look up.
    EXPECT_EQ(french.monthIndexFromWord("f\u00E9vr."), 1);

    EXPECT_EQ(&DateHelper::shared(), &DateHelper::shared());
    EXPECT_EQ(DateHelper::NumberOfDaysInSeconds(2), 172800.0);
}

// The names a calendar made for the locale reads, full and short, lower-cased
// and without the empty slots of calendars with fewer months.
std::pair<std::vector<std::string>, std::vector<std::string>> namesOfCalendarMadeFor(const icu::Locale& locale) {
    const auto calendar = currentCalendar(locale);
    UErrorCode status = U_ZERO_ERROR;
    // The symbols are asked for by the calendar's type, so a locale that reads Buddhist or Persian
    // dates gets the month names of that calendar.
    icu::DateFormatSymbols symbols(locale, calendar->getType(), status);
    // An ASSERT would not compile here, since it returns without a value from a function that must
    // return one.
    EXPECT_TRUE(U_SUCCESS(status)) << locale.getName();
    const auto names = [&](icu::DateFormatSymbols::DtWidthType width) {
        std::int32_t count = 0;
        const icu::UnicodeString* months = symbols.getMonths(count, icu::DateFormatSymbols::FORMAT, width);
        std::vector<std::string> lowered;
        for (std::int32_t i = 0; i < count; ++i) {
            icu::UnicodeString name(months[i]);
            if (name.isEmpty()) continue;
            std::string text;
            name.toLower(locale).toUTF8String(text);
            lowered.push_back(std::move(text));
        }
        return lowered;
    };
    return {names(icu::DateFormatSymbols::WIDE), names(icu::DateFormatSymbols::ABBREVIATED)};
}

// Every locale ICU holds, every region with a language, and locales whose
// keywords or variant choose the calendar or the region: the month names are
// those of the calendar the locale reads dates in (Buddhist in Thailand,
// Persian in Iran, Japanese eras where asked for).
TEST(MonthNames, SameAsTheLocalesOwnCalendar) {
    std::vector<std::string> names = {"", "und", "C", "th_TH", "fa_IR", "ar_SA", "he_IL", "am_ET", "zh_TW",
                                      "th_TH_TRADITIONAL", "ja_JP_TRADITIONAL", "ja_JP@calendar=japanese",
                                      "en_US@calendar=persian", "en_US@calendar=nonsense", "en_US@rg=thzzzz",
                                      "de_DE@calendar=hebrew;collation=phonebook", "en_US_POSIX",
                                      "es_ES_TRADITIONAL", "zh_TW_STROKE", "de_DE_PREEURO", "en_BU", "sr_Latn_RS"};
    std::int32_t count = 0;
    const icu::Locale* available = icu::Locale::getAvailableLocales(count);
    for (std::int32_t i = 0; i < count; ++i) names.emplace_back(available[i].getName());
    // ICU ends this list with a null pointer instead of giving a count. Names that occur twice are
    // merely tested twice.
    for (const char* const* region = uloc_getISOCountries(); *region != nullptr; ++region) {
        names.push_back(std::string("en_") + *region);
    }
    for (const auto& name : names) {
        const icu::Locale locale(name.c_str());
        const DateHelper helper(locale);
        const auto [full, shortened] = namesOfCalendarMadeFor(locale);
        EXPECT_EQ(helper.monthSymbols, full) << name;
        EXPECT_EQ(helper.shortMonthSymbols, shortened) << name;
    }
}

TEST(DateComponentsTest, NowAndChangedComponents) {
    // nowComponents() takes neither locale nor zone, so both have to come from ICU's defaults.
    ScopedICUDefaults defaults("en_US", "Europe/Berlin");
    platform::ScopedManualClock clock(wallAt(kNowUnix));

    const auto now = DateComponents::nowComponents();
    EXPECT_EQ(now.day, 15);
    EXPECT_EQ(now.month, 3);
    EXPECT_EQ(now.year, 2026);
    EXPECT_EQ(now.weekday, 1);  // Sunday
    // The Sundays so far in March fall on the 1st, 8th and 15th, so this is the third.
    EXPECT_EQ(now.weekdayOrdinal, 3);
    // Depends on the locale: with US rules the week starts on Sunday and week 1 holds 1 January,
    // so week 12 begins on this very day. Under German rules it would still be week 11.
    EXPECT_EQ(now.weekOfYear, 12);
    EXPECT_EQ(now.timeZone, "Europe/Berlin");
    EXPECT_FALSE(now.hour);

    const auto startOfToday = dateAt(kNowUnix - 10 * kHour - 30 * 60);
    // Without an hour the components stand for midnight, 10 hours and 30 minutes before the
    // present moment.
    EXPECT_EQ(now.toDate(), startOfToday);

    // The arguments are day, month and year, and an absent one keeps today's value. Values out of
    // range are stored as given and roll over in toDate(): month 13 of 2026 is January 2027, whose
    // day 32 is 1 February.
    const auto changed = DateComponents::nowWithChanges(32, 13, std::nullopt);
    EXPECT_EQ(changed.day, 32);
    EXPECT_EQ(changed.month, 13);
    EXPECT_EQ(changed.year, 2026);
    EXPECT_EQ(changed.toDate(), dateAt(1801436400));  // month 13 day 32: 2027-02-01 00:00 in Berlin
    EXPECT_EQ(DateComponents::nowWithChanges(31, 4, 2026).toDate(), dateAt(1777586400));  // 2026-05-01

    DateComponents elsewhere = now;
    elsewhere.timeZone = "America/New_York";
    // The calendar day stays the same but the instant moves: midnight in New York comes 5 hours
    // after midnight in Berlin here, not the usual 6.
    EXPECT_EQ(elsewhere.toDate(), dateAt(1773547200));  // 00:00 in New York, already on summer time
}

TEST(DateComponentsTest, YearInPastMovesFutureDatesBackOnce) {
    ScopedICUDefaults defaults("de_DE", "Europe/Berlin");
    platform::ScopedManualClock clock(wallAt(kNowUnix));

    // 20 March 2026 is still ahead on 15 March, so the year is lowered by one. The 10th has
    // passed, and today's midnight lies before 10:30, so both keep their year.
    EXPECT_EQ(DateComponents::nowWithChanges(20, std::nullopt, std::nullopt).toDateWithYearInPast(),
              dateAt(1742425200));  // 2025-03-20, not 2026-03-20
    EXPECT_EQ(DateComponents::nowWithChanges(10, std::nullopt, std::nullopt).toDateWithYearInPast(),
              dateAt(1773097200));  // 2026-03-10 unchanged
    EXPECT_EQ(DateComponents::nowComponents().toDateWithYearInPast(), DateComponents::nowComponents().toDate());

    DateComponents noYear;
    noYear.month = 3;
    noYear.day = 20;
    EXPECT_EQ(noYear.toDateWithYearInPast(), noYear.toDate());  // 1970: in the past
    // Counted from January 1970, month 1000 is 999 months later, in April 2053. That is in the
    // future, and with no year to lower there is no result.
    noYear.month = 1000;  // rolls past the present moment, with no year to lower
    EXPECT_FALSE(noYear.toDateWithYearInPast());

    DateComponents unknownZone = DateComponents::nowComponents();
    unknownZone.timeZone = "Mars/Olympus_Mons";
    // An unknown zone name gives no date; it must not fall back to the default zone or to UTC.
    EXPECT_FALSE(unknownZone.toDate());
    EXPECT_FALSE(unknownZone.toDateWithYearInPast());
}

TEST(DateComponentsTest, WholeSecondsSince1970) {
    EXPECT_EQ(timeIntervalSince1970Int(platform::Date::fromUnixTime(1.9)), 1);
    // The fraction is cut off towards zero; rounding down would give -2.
    EXPECT_EQ(timeIntervalSince1970Int(platform::Date::fromUnixTime(-1.9)), -1);
    // The distant dates lie far outside 32 bits, so the result needs a 64-bit integer.
    EXPECT_EQ(timeIntervalSince1970Int(platform::Date::distantPast()), -62135769600);
    EXPECT_EQ(timeIntervalSince1970Int(platform::Date::distantFuture()), 64092211200);
}
