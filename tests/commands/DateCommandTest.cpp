// The date command's verdicts on real files, its pre-filters, and the words
// and values its phrases are made of.

#include "Corvix/commands/DateCommandCreator.h"
#include "Corvix/commands/DateVariables.h"
#include "Corvix/core/DateHelper.h"
#include "tests/commands/CommandsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace corvix {
namespace {

using testing::localTime;

// Checks date commands at three levels: the words and typed values a phrase is read into, the
// creators that build a command from those values, and the finished command's verdicts,
// pre-filters and text. Phrases go through onlyCommand to a DateCommand, which is then applied to
// a real dated file or to a hand-filled SearchResult. Tests that depend on the present moment, the
// locale or the zone first open a ScopedDateEnvironment fixed at kNow, and the commands must be
// built and applied while it is alive. Expected moments are written as local times and converted
// by localTime.
constexpr const char* kNow = "2024-03-15 10:30:00";

// Whole seconds since 1970, the unit that both the SearchResult dates and timespec take. Local
// times before 1970 come out negative, which the 1965 row below relies on.
std::int64_t unixSeconds(std::string_view local) { return timeIntervalSince1970Int(localTime(local)); }

// A real file whose modification time is set to a local time.
class DatedFiles {
public:
    // Writes a new file on each call, so one table row cannot change the date of another row's
    // file. A failed time change is recorded as a test failure, but the path is still returned and
    // the calling test goes on.
    std::filesystem::path modifiedAt(std::string_view local) {
        const auto path = folder_.write("file" + std::to_string(count_++));
        // utimensat reads the access time from the first entry and the modification time from the
        // second; both are set alike with no fraction of a second, so the boundary rows are exact.
        // It takes no creation time, so the "created today" row cannot be met by the date set
        // here.
        const timespec times[2] = {{unixSeconds(local), 0}, {unixSeconds(local), 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        return path;
    }

private:
    quorvel::testing::TemporaryDirectory folder_;
    // Numbers the files (file0, file1 and so on) to keep their names distinct within the one
    // folder.
    int count_ = 0;
};

std::vector<SentenceComponent> tokens(std::string_view text) { return SentenceWords(text); }

// The rows sit on both sides of each span's edge. With the clock at 10:30:00, "now" begins 60
// seconds back: 10:29:00 is accepted and 10:28:59 excluded. "Recent" begins an hour back, at
// 09:30:00. "Today" includes its own midnight and excludes the next one.
TEST(DateCommandTest, TodayAndNowOnRealFiles) {
    testing::ScopedDateEnvironment environment("en_US", "America/New_York", kNow);
    DatedFiles files;
    struct Case {
        const char* query;
        const char* modified;
        CommandApplyResult verdict;
    };
    const Case cases[] = {
        {"today", "2024-03-15 00:00:00", CommandApplyResult::accept},
        {"today", "2024-03-15 23:59:59", CommandApplyResult::accept},
        {"today", "2024-03-16 00:00:00", CommandApplyResult::exclude},
        {"today", "2024-03-14 23:59:59", CommandApplyResult::exclude},
        {"now", "2024-03-15 10:29:00", CommandApplyResult::accept},
        {"now", "2024-03-15 10:28:59", CommandApplyResult::exclude},
        {"now", "2024-03-15 10:30:00", CommandApplyResult::accept},  // the current second
        {"recent", "2024-03-15 09:30:00", CommandApplyResult::accept},
        {"recent", "2024-03-15 09:29:59", CommandApplyResult::exclude},
        {"modified 2023", "2023-12-31 23:59:59", CommandApplyResult::accept},
        {"before 2020", "1965-06-01 12:00:00", CommandApplyResult::accept},
        {"after 2023", "2024-03-15 10:00:00", CommandApplyResult::accept},
        {"created today", "2024-03-15 10:00:00", CommandApplyResult::exclude},  // only the creation date counts
    };
    // A query that makes no single date command ends the whole test here, since there would be
    // nothing to apply; a wrong verdict is reported and the remaining rows still run.
    for (const auto& c : cases) {
        const auto command = testing::onlyCommand<DateCommand>(c.query);
        ASSERT_TRUE(command) << c.query;
        EXPECT_EQ(testing::apply(*command, testing::resultFor(files.modifiedAt(c.modified))), c.verdict)
            << c.query << " on a file modified " << c.modified;
    }
}

// Both commands are built once, before the clock moves, so this shows that a relative span is
// worked out when the command is applied and not when the phrase is read.
TEST(DateCommandTest, RelativeSpansFollowTheClock) {
    testing::ScopedDateEnvironment environment("en_US", "America/New_York", kNow);
    const auto now = testing::onlyCommand<DateCommand>("now");
    const auto today = testing::onlyCommand<DateCommand>("today");
    ASSERT_TRUE(now && today);
    SearchResult item;
    item.modDate = unixSeconds("2024-03-15 10:30:00");
    // The clock now reads 10:31:01, so "now" begins at 10:30:01 and the item, dated 10:30:00, is
    // one second too old.
    environment.clock().advance(platform::Seconds(61));
    EXPECT_EQ(testing::apply(*now, item), CommandApplyResult::exclude);
    // Fourteen hours on from 10:31:01 is 00:31:01 on 16 March. The same "today" command drops the
    // item of 15 March and then takes one dated 00:30 on the 16th.
    environment.clock().advance(platform::Seconds(14 * 3600));  // past midnight
    EXPECT_EQ(testing::apply(*today, item), CommandApplyResult::exclude);
    item.modDate = unixSeconds("2024-03-16 00:30:00");
    EXPECT_EQ(testing::apply(*today, item), CommandApplyResult::accept);
}

// The item's three dates lie on different days, so each verdict reveals which date was consulted:
// created today, accessed yesterday, modified in 2020.
TEST(DateCommandTest, DatesOfTheRightKindAreTested) {
    testing::ScopedDateEnvironment environment("en_US", "America/New_York", kNow);
    SearchResult item;
    item.modDate = unixSeconds("2020-01-01 12:00");
    item.creationDate = unixSeconds("2024-03-15 08:00");
    item.lastAccessDate = unixSeconds("2024-03-14 08:00");
    EXPECT_EQ(testing::apply(DateCommand(DateCommandWhen(WhenType::today), DateCommandWhat::creationDate), item),
              CommandApplyResult::accept);
    EXPECT_EQ(testing::apply(DateCommand(DateCommandWhen(WhenType::today), DateCommandWhat::modificationDate), item),
              CommandApplyResult::exclude);
    EXPECT_EQ(testing::apply(DateCommand(DateCommandWhen(WhenType::yesterday), DateCommandWhat::accessDate), item),
              CommandApplyResult::accept);
    // Ranges exclude their upper bound, so one whose two bounds are equal holds no moment at all.
    EXPECT_EQ(testing::apply(DateCommand(DateCommandWhen(DateRange{localTime("2024-03-01"), localTime("2024-03-01")}),
                                         DateCommandWhat::creationDate),
                             item),
              CommandApplyResult::exclude);
}

// One arguments object passes through three commands in turn, so the order of the calls matters:
// each command writes the span of its own date kind and later checks see what earlier ones left.
TEST(DateCommandTest, PreFilters) {
    testing::ScopedDateEnvironment environment("en_US", "America/New_York", kNow);
    QuerySearchArguments arguments;
    testing::onlyCommand<DateCommand>("modified 2023")->commandImpQuerySearchArguments(arguments);
    ASSERT_TRUE(arguments.modificationDate);
    // The upper bound is excluded, so the year 2023 ends at the first moment of 2024.
    EXPECT_EQ(*arguments.modificationDate, (DateRange{localTime("2023-01-01"), localTime("2024-01-01")}));
    EXPECT_FALSE(arguments.creationDate);

    // A later date command of the same kind replaces the span.
    testing::onlyCommand<DateCommand>("modified 2022")->commandImpQuerySearchArguments(arguments);
    EXPECT_EQ(arguments.modificationDate->lowerBound, localTime("2022-01-01"));

    // Relative spans move forward while a search runs: their pre-filter stays open above.
    testing::onlyCommand<DateCommand>("created today")->commandImpQuerySearchArguments(arguments);
    ASSERT_TRUE(arguments.creationDate);
    EXPECT_EQ(*arguments.creationDate, (DateRange{localTime("2024-03-15"), platform::Date::distantFuture()}));
    // The span left by "modified 2022" is still there: a creation date command does not touch the
    // modification date.
    EXPECT_EQ(arguments.modificationDate->lowerBound, localTime("2022-01-01"));

    QuerySearchArguments untouched;
    // An access date has no pre-filter. The arguments stay equal to default ones, and such a
    // command does its work only when it is applied to an item.
    DateCommand(DateCommandWhen(WhenType::today), DateCommandWhat::accessDate).commandImpQuerySearchArguments(untouched);
    EXPECT_EQ(untouched, QuerySearchArguments());
}

TEST(DateCommandTest, CommandInterface) {
    testing::ScopedDateEnvironment environment("en_US", "America/New_York", kNow);
    const DateCommand today(DateCommandWhen(WhenType::today), DateCommandWhat::modificationDate);
    const DateCommand yesterday(DateCommandWhen(WhenType::yesterday), DateCommandWhat::modificationDate);
    const DateCommand dayOne(DateCommandWhen(localTime("2024-03-01")), DateCommandWhat::modificationDate);
    const DateCommand dayTwo(DateCommandWhen(localTime("2024-03-02")), DateCommandWhat::modificationDate);
    const DateCommand createdToday(DateCommandWhen(WhenType::today), DateCommandWhat::creationDate);
    // Sharing the date kind is not enough to be replaceable: today and yesterday are not, while
    // two specific days are. A different date kind rules it out even when both say today.
    EXPECT_FALSE(today.isReplaceableWith(yesterday));
    EXPECT_TRUE(dayOne.isReplaceableWith(dayTwo));
    EXPECT_FALSE(today.isReplaceableWith(createdToday));
    // The expected example is kNow's day in the month-first short form of en_US, so it changes
    // with kNow and with the locale.
    EXPECT_EQ(today.commandExample(), "modified 3/15/24");
    EXPECT_EQ(today.helpFileName(), AvailableHelpFileNames::DateSearches);
    EXPECT_TRUE(today.commandSupportsBooleanCombination());

    // copy() returns a pointer to a base type, hence the cast. The copy gets an id of its own and
    // yet compares equal, so equality must not take the id into account.
    const auto copy = std::dynamic_pointer_cast<DateCommand>(dayOne.copy());
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->id(), dayOne.id());
    EXPECT_TRUE(copy->commandConsumedParts().empty());
    EXPECT_TRUE(*copy == dayOne);

    int changes = 0;
    DateCommand edited(DateCommandWhen(WhenType::today), DateCommandWhat::modificationDate);
    // The callback writes to changes by reference. Locals are destroyed in reverse order, so the
    // subscription goes first, then the command, then the counter.
    const Subscription subscription = edited.objectWillChange().subscribe([&] { ++changes; });
    edited.setWhat(DateCommandWhat::creationDate);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(edited.commandToString(), "created today");
}

// Several words can share a beginning, and the table fixes which one wins: "c" gives "changed"
// until "cr" settles on "created", and "m" gives "modified" until "ma" settles on "made". A word
// already complete gets no completion.
TEST(DateCommandTest, DateTypeWords) {
    struct Case {
        const char* typed;
        std::optional<std::string> completion;
    };
    for (const Case& c : {Case{"c", "changed"}, Case{"cr", "created"}, Case{"m", "modified"}, Case{"ma", "made"},
                          Case{"e", "edited"}, Case{"modified", std::nullopt}, Case{"x", std::nullopt}}) {
        EXPECT_EQ(dateTypeCompletor(tokens(c.typed)), c.completion) << c.typed;
    }
    // Matching ignores case but needs the whole word, so "modify" is refused. "Made" means the
    // creation date, while "edited" means the modification date.
    EXPECT_EQ(dateCommandWhatFrom(tokens("Modified").front()), DateCommandWhat::modificationDate);
    EXPECT_EQ(dateCommandWhatFrom(tokens("made").front()), DateCommandWhat::creationDate);
    EXPECT_EQ(dateCommandWhatFrom(tokens("edited").front()), DateCommandWhat::modificationDate);
    EXPECT_EQ(dateCommandWhatFrom(tokens("modify").front()), std::nullopt);

    // Without a date word the variable means the modification date and takes no token.
    const auto plain = dateTypeVariable(tokens("today"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->numberOfConsumedWords, 0);
    EXPECT_EQ(std::any_cast<DateCommandWhat>(plain->value), DateCommandWhat::modificationDate);
}

// Creators take their arguments by position and by exact type: the date type first, then the
// values. Anything that does not fit yields no command instead of a guess; the text "2023", for
// instance, is not converted to a number.
TEST(DateCommandTest, CreatorsRefuseWhatDoesNotFit) {
    testing::ScopedDateEnvironment environment("en_US", "America/New_York", kNow);
    const DateCommandCreator creator;
    const std::any what = DateCommandWhat::modificationDate;
    const std::any day = DateCommandWhen(localTime("2024-03-05"));
    auto make = [&](const std::string& name, std::vector<std::any> args) { return creator.create(name, args, {}); };
    EXPECT_FALSE(make("year", {std::int64_t{2023}})) << "the date type comes first";
    EXPECT_FALSE(make("year", {what, std::string("2023")}));
    EXPECT_FALSE(make("year", {what}));
    EXPECT_FALSE(make("noSuchCommand", {what, std::int64_t{2023}}));
    EXPECT_FALSE(make("thisTimeUnit", {what, CalendarUnit::day}));
    EXPECT_FALSE(make("lastTimeUnit", {what, CalendarUnit::hour}));
    EXPECT_FALSE(make("lastNDateUnit", {what, std::int64_t{-1}, CalendarUnit::day}));
    // The end day is excluded from a range of written days, so a range from a day to itself would
    // be empty and is refused. The next case fails because "today" is a moving span, not a
    // specific day.
    EXPECT_FALSE(make("specificDateRange", {what, day, day}));
    EXPECT_FALSE(make("specificDateRange", {what, day, DateCommandWhen(WhenType::today)}));
    EXPECT_FALSE(make("specificDateRange", {what}));
    EXPECT_FALSE(make("afterDate", {what, DateCommandWhen(WhenType::recent)})) << "a named day counts, a span does not";
    EXPECT_FALSE(make("month", {what, std::int64_t{13}}));
    // Surplus arguments do no harm: what follows the ones a creator needs is ignored, whatever its
    // type.
    EXPECT_TRUE(make("year", {what, std::int64_t{2023}, std::string("ignored")}));
    EXPECT_TRUE(creator.create("year", {what, std::int64_t{2023}}, {{"unit", "mb"}})) << "flags are not read";

    // A reversed pair of years gives the empty range at the start.
    const auto reversed = std::dynamic_pointer_cast<DateCommand>(make("yearToYear", {what, std::int64_t{2024}, std::int64_t{2020}}));
    ASSERT_TRUE(reversed);
    // A range of years normally ends at the start of the year after the last one. For 2024 to 2020
    // that end, 1 January 2021, would lie before the start, so the range must collapse instead of
    // having its bounds the wrong way round.
    EXPECT_TRUE(reversed->when().dateRange()->isEmpty());

    // A huge count reaches back no further than the earliest date.
    const auto huge = std::dynamic_pointer_cast<DateCommand>(
        make("lastNDateUnit", {what, std::numeric_limits<std::int64_t>::max(), CalendarUnit::year}));
    ASSERT_TRUE(huge);
    // The largest 64-bit count multiplied by the length of a year does not fit in 64 bits, so the
    // reach must be limited and not left to wrap round into a wrong date.
    EXPECT_EQ(huge->when().dateRange()->lowerBound, platform::Date::distantPast());
}

TEST(DateVariablesTest, NumbersUnitsAndNamedSpans) {
    struct Case {
        const char* text;
        bool year;
        bool day;
    };
    // A year is a number from 1970 to 2999, and a plus sign or leading zero does not matter. A day
    // is told by having one or two digits. No text here counts as both, so "24" is a day and not
    // the year 2024. Twenty nines exceed a 64-bit integer and are refused, not cut short.
    for (const Case& c : {Case{"1970", true, false}, Case{"2999", true, false}, Case{"+2024", true, false},
                          Case{"02024", true, false}, Case{"1969", false, false}, Case{"3000", false, false},
                          Case{"24", false, true}, Case{"2024a", false, false}, Case{"1", false, true},
                          // A day variable claims any one- or two-digit number; the creators
                          // refuse a day its month does not have.
                          Case{"31", false, true}, Case{"0", false, true}, Case{"32", false, true},
                          Case{"99", false, true}, Case{"100", false, false},
                          Case{"+-5", false, false}, Case{"99999999999999999999", false, false}}) {
        EXPECT_EQ(DateVariables::yearVariable(tokens(c.text)).has_value(), c.year) << c.text;
        EXPECT_EQ(DateVariables::dayVariable(tokens(c.text)).has_value(), c.day) << c.text;
    }
    // The plus sign is dropped from the value. The type matters too: any_cast throws unless
    // exactly std::int64_t was stored, and the creators expect that type.
    EXPECT_EQ(std::any_cast<std::int64_t>(DateVariables::yearVariable(tokens("+2024"))->value), 2024);

    // Case and the plural ending are accepted, but the abbreviation "wk" is not.
    const auto weeks = DateVariables::timeUnitVariable(tokens("Weeks"));
    ASSERT_TRUE(weeks);
    EXPECT_EQ(std::any_cast<CalendarUnit>(weeks->value), CalendarUnit::weekOfYear);
    EXPECT_FALSE(DateVariables::timeUnitVariable(tokens("wk")));

    for (const char* word : {"recent", "today", "yesterday", "tomorrow", "now", "ever"}) {
        const auto span = DateVariables::fixedNamedTimeRangeVariable(tokens(word));
        ASSERT_TRUE(span) << word;
        // Each named span writes itself as the very word it was read from, so its text can be read
        // back.
        EXPECT_EQ(std::any_cast<DateCommandWhen>(span->value).toString(), word);
    }
    EXPECT_FALSE(DateVariables::fixedNamedTimeRangeVariable(tokens("later")));
    EXPECT_FALSE(DateVariables::formattedDateVariable(tokens("march")));
}

TEST(DateVariablesTest, DetectsDatesInOrder) {
    testing::ScopedDateEnvironment environment("en_US", "America/New_York", kNow);
    EXPECT_EQ(DateDetector::simpleDatesInString("3/5/24 4/6/2025"),
              (std::vector<platform::Date>{localTime("2024-03-05"), localTime("2025-04-06")}));
    // The locale puts the month first, but 25 cannot be a month, so the date is read day first. A
    // year standing alone, as in the last case, is not a date.
    EXPECT_EQ(DateDetector::simpleDatesInString("25/12/23"), (std::vector<platform::Date>{localTime("2023-12-25")}));
    EXPECT_TRUE(DateDetector::simpleDatesInString("no dates here").empty());
    EXPECT_TRUE(DateDetector::simpleDatesInString("2024").empty());
}

TEST(DateVariablesTest, AWrittenDateIsReadWholeOrNotAtAll) {
    testing::ScopedDateEnvironment environment("en_US", "America/New_York", kNow);
    struct Case {
        const char* word;
        const char* day;  // none: no date
    };
    // Slash, hyphen and dot separate the parts; comma and underscore do not. One closing dot is
    // tolerated, as at the end of a sentence, but a closing hyphen is not. A missing year comes
    // from the clock, so "12/25" is in 2024 although that day is still ahead. Days such as 2/30
    // are refused and not rolled over into March.
    for (const Case& c : {Case{"3/5/24", "2024-03-05"}, Case{"3-5-2024", "2024-03-05"}, Case{"3.5.24", "2024-03-05"},
                          Case{"3.5.24.", "2024-03-05"}, Case{"2024-03-05", "2024-03-05"}, Case{"12/25", "2024-12-25"},
                          Case{"1/1/00", "2000-01-01"},
                          Case{"5/3/24abc", nullptr}, Case{"3/5/24/7", nullptr}, Case{"3/5/24x7", nullptr},
                          Case{"0/5/24", nullptr}, Case{"-3/5/24", nullptr}, Case{"3/5/24-", nullptr},
                          Case{"1,5", nullptr}, Case{"3,5,24", nullptr}, Case{"3_5_24", nullptr},
                          Case{"2/30/2024", nullptr}, Case{"2/29/2023", nullptr}, Case{"4/31/24", nullptr},
                          Case{"13/13/24", nullptr}, Case{"3/5/99999999999999999999", nullptr},
                          Case{"2024", nullptr}, Case{"3", nullptr}, Case{"2024-03", nullptr}}) {
        const auto result = DateVariables::formattedDateVariable(tokens(c.word));
        ASSERT_EQ(result.has_value(), c.day != nullptr) << c.word;
        // Rows that expect no date hold a null day, which must not reach localTime.
        if (result) {
            EXPECT_EQ(std::any_cast<DateCommandWhen>(result->value).specificDay(), localTime(c.day)) << c.word;
        }
    }
}

// The second reading takes the command's own text, so the way this locale writes a date must parse
// back to the same day.
TEST(DateVariablesTest, YearFirstDatesInAYearFirstLocale) {
    testing::ScopedDateEnvironment environment("ja_JP", "Asia/Tokyo", kNow);
    const auto command = testing::onlyCommand<DateCommand>("modified 2024/03/05");
    ASSERT_TRUE(command);
    EXPECT_EQ(command->when().specificDay(), localTime("2024-03-05"));
    EXPECT_EQ(testing::onlyCommand<DateCommand>(command->commandToString())->when().specificDay(), localTime("2024-03-05"));
}

TEST(DateCommandCreatorTest, CompletionWords) {
    const auto words = DateCommandCreator::commandAutoCompletionWords();
    // The list is laid out in blocks: 14 general words at 0 to 13, the twelve full month names
    // from 14, and the twelve short ones from 26. The index checks below pin these borders, so
    // adding a general word shifts them all.
    ASSERT_EQ(words.size(), 14u + 24u);
    EXPECT_EQ(words[13], "month");
    EXPECT_EQ(words[14], "january");
    EXPECT_EQ(words[26], "jan");
    EXPECT_EQ(DateCommandCreator::dateCommandAutoCompletor(tokens("yest")), "yesterday");
    // A short month name is completed to the full name, even though the list holds short names as
    // words of their own.
    EXPECT_EQ(DateCommandCreator::dateCommandAutoCompletor(tokens("dec")), "december");
    EXPECT_EQ(DateCommandCreator::dateCommandAutoCompletor({}), std::nullopt);
}

}  // namespace
}  // namespace corvix
