/*
 * Lets command tests run at a chosen "now" and place, by swapping process-wide state: ICU's
 * default locale and zone, the DateCalendar settings and a manual clock. A scope object installs
 * these and undoes them when destroyed. The text-to-date and date-to-text helpers read the default
 * zone at the moment of the call, so their results depend on which scope is alive. The remaining
 * helpers turn query text into commands, build found items and apply a command to one.
 */
#include "tests/commands/CommandsTestSupport.h"

#include "Corvix/Language/LanguageParse.h"
#include "Corvix/commands/DateCalendar.h"
#include "Corvix/core/DateHelper.h"

#include <gtest/gtest.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>

#include <sys/stat.h>

#include <cstdio>

namespace corvix::testing {

namespace {

// Month names and spelled-out numbers are English in these tests, as the
// program's month names are those of the locale it first used.
class EnglishLocale : public ::testing::Environment {
public:
    void SetUp() override {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        DateCalendar::settingsChanged();
        (void)DateHelper::shared();
    }
};

// GoogleTest takes ownership of the environment, so it must not be deleted here. SetUp runs before
// the first test, not during static initialisation.
const auto* const kEnglishLocale = ::testing::AddGlobalTestEnvironment(new EnglishLocale);

platform::WallTime wallTimeOf(platform::Date date) {
    const auto microseconds = static_cast<std::int64_t>(date.timeIntervalSince1970() * 1e6);
    return platform::WallTime(std::chrono::duration_cast<platform::WallTime::duration>(std::chrono::microseconds(microseconds)));
}

}  // namespace

ScopedDateEnvironment::ScopedDateEnvironment(const char* locale, const char* zone, std::string_view localNow,
                                             std::optional<int> firstWeekday)
    : savedLocale_(icu::Locale::getDefault()), savedZone_(icu::TimeZone::createDefault()) {
    // The order matters: localTime reads the default zone, so the zone has to be installed before
    // localNow is converted for the clock.
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(locale), status);
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(zone));
    DateCalendar::setFirstWeekday(firstWeekday);
    DateCalendar::settingsChanged();
    clock_ = std::make_unique<platform::ScopedManualClock>(wallTimeOf(localTime(localNow)));
}

ScopedDateEnvironment::~ScopedDateEnvironment() {
    clock_.reset();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(savedLocale_, status);
    // adoptDefault takes ownership, hence release(). The first weekday below is cleared, not put
    // back to an earlier value.
    icu::TimeZone::adoptDefault(savedZone_.release());
    DateCalendar::setFirstWeekday(std::nullopt);
    DateCalendar::settingsChanged();
}

platform::Date localTime(std::string_view text) {
    if (text == "past") return platform::Date::distantPast();
    if (text == "future") return platform::Date::distantFuture();
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // sscanf needs a terminating null, which a string_view does not promise.
    const std::string copy(text);
    // Fields that are absent keep their zero: "2024-03-05" reads 3 values and means midnight,
    // "2024-03-05 10:30" reads 5 and leaves the seconds at 0.
    const int read = std::sscanf(copy.c_str(), "%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second);
    EXPECT_GE(read, 3) << "not a local time: " << text;
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(icu::TimeZone::createDefault(), status);
    // A new calendar holds the current time. Without clear() its milliseconds would survive, since
    // set() does not touch them.
    calendar.clear();
    // ICU counts months from zero, so March is passed as 2.
    calendar.set(year, month - 1, day, hour, minute, second);
    return platform::Date::fromICUDate(calendar.getTime(status));
}

std::string describe(platform::Date date) {
    if (date == platform::Date::distantPast()) return "past";
    if (date == platform::Date::distantFuture()) return "future";
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString(u"yyyy-MM-dd HH:mm:ss"), icu::Locale::getRoot(), status);
    format.adoptTimeZone(icu::TimeZone::createDefault());
    icu::UnicodeString text;
    format.format(date.icuDate(), text);
    std::string utf8;
    text.toUTF8String(utf8);
    return utf8;
}

std::vector<std::shared_ptr<Command>> commandsFor(std::string_view commandPart) {
    // The leading colon makes the parser mark the words as following a colon; tokens without that
    // mark are then dropped.
    SentenceComponents tokens = SentenceComponent::parseWords(": " + std::string(commandPart), std::nullopt, true);
    std::erase_if(tokens, [](const SentenceComponent& token) { return !token.isAfterAColon; });
    return LanguageParse().makeCommands(tokens).commands;
}

SearchResult resultFor(const std::filesystem::path& path) {
    SearchResult result;
    // stat follows symbolic links, so a link is described by its target. If it fails, the item is
    // a non-directory and its size and dates keep their defaults.
    struct stat info {};
    const bool exists = ::stat(path.c_str(), &info) == 0;
    const bool isDirectory = exists && S_ISDIR(info.st_mode);
    result.url = platform::URL::fileURL(path.string(), isDirectory);
    result.isDirectory = isDirectory;
    if (exists) {
        result.size = static_cast<std::uint64_t>(info.st_size);
        // Whole seconds only; the nanosecond part is dropped.
        result.modDate = info.st_mtim.tv_sec;
        result.lastAccessDate = info.st_atim.tv_sec;
    }
    return result;
}

SearchResult resultWith(std::string_view path, bool isDirectory, std::uint64_t size) {
    SearchResult result;
    result.url = platform::URL::fileURL(path, isDirectory);
    result.isDirectory = isDirectory;
    result.size = size;
    return result;
}

const QueryContainer& anyQuery() {
    // None of these commands looks at the query, so any storage stands for one.
    alignas(std::max_align_t) static const unsigned char storage[64] = {};
    return *reinterpret_cast<const QueryContainer*>(storage);
}

CommandApplyResult apply(Command& command, SearchResult item) { return command.commandImpApply(item, nullptr, anyQuery()); }

}  // namespace corvix::testing
