// Every command writes itself back as query text that the phrase templates
// read as an equal command: the query editor relies on it, and the recogniser
// drops repeats by these texts. Checked in a month-first and a day-first locale.

#include "Corvix/commands/ContentSearchCommand.h"
#include "Corvix/commands/DateCommandCreator.h"
#include "Corvix/commands/ExactNameCommand.h"
#include "Corvix/commands/ExcludeFolderCommand.h"
#include "Corvix/commands/ExtensionCommand.h"
#include "Corvix/commands/FileOrFolderCommand.h"
#include "Corvix/commands/GlobalModifierCommands.h"
#include "Corvix/commands/InsideCommand.h"
#include "Corvix/commands/KnownDirectoriesCommand.h"
#include "Corvix/commands/LabelCommand.h"
#include "Corvix/commands/LengthCommands.h"
#include "Corvix/commands/LockedCommand.h"
#include "Corvix/commands/MaxDepthCommand.h"
#include "Corvix/commands/RegexCommand.h"
#include "Corvix/commands/SizeCommand.h"
#include "Corvix/commands/UTICommand.h"
#include "Corvix/search/SpotlightAuthorSearch.h"
#include "Corvix/search/SpotlightMetadataSearch.h"
#include "Corvix/search/SpotlightUserQueryCommand.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/commands/CommandsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <typeinfo>

namespace corvix {
namespace {

using testing::localTime;

// Answers in three ways: nothing when a is not a T, otherwise whether the two are equal. The
// second cast is to a reference and throws when b is of another class, so callers must first make
// sure that both classes are the same.
template <class T>
std::optional<bool> equalAs(const Command& a, const Command& b) {
    const auto* left = dynamic_cast<const T*>(&a);
    if (left == nullptr) return std::nullopt;
    return *left == dynamic_cast<const T&>(b);
}

// Same class and the same settings.
bool sameCommand(const Command& a, const Command& b) {
    // Compares the exact classes. This also makes the reference cast in equalAs fit for the calls
    // below: once a is a T, b is one too.
    if (typeid(a) != typeid(b)) return false;
    // The comparisons are tried in turn, and the first that recognises the class decides. For a
    // SizeCommand, equalAs<DateCommand> gives nothing and equalAs<SizeCommand> gives the answer,
    // even when that answer is false. A class missing from this list falls through to the
    // comparison of texts, which cannot notice a setting that the text leaves out.
    for (const auto& equal : {equalAs<DateCommand>, equalAs<SizeCommand>, equalAs<LabelCommand>, equalAs<UTICommand>,
                              equalAs<ExtensionCommand>, equalAs<ExactNameCommand>, equalAs<NameLengthCommand>,
                              equalAs<PathLengthCommand>, equalAs<LockedCommand>, equalAs<InsideCommand>,
                              equalAs<ExcludeFolderCommand>, equalAs<MaxDepth>, equalAs<RegexCommand>}) {
        if (const auto result = equal(a, b)) return *result;
    }
    // The file-or-folder command keeps its class to itself, and the modifiers
    // hold nothing: the text is the whole state.
    return a.commandToString() == b.commandToString();
}

// Makes a command through its factory by name, with an empty last argument. It serves the commands
// whose settings are easier to reach this way than through a constructor.
std::shared_ptr<Command> created(const CommandFactory& factory, const std::string& name, std::vector<std::any> args) {
    return factory.create(name, args, {});
}

// The factory expects the kind of date first and the values after it. For example, monthYear with
// 3 and 2022 is passed as modificationDate, 3, 2022. The three-argument std::move below is the
// algorithm that moves elements from one range to another, not the cast.
std::shared_ptr<Command> dates(const std::string& name, std::vector<std::any> values,
                               DateCommandWhat what = DateCommandWhat::modificationDate) {
    std::vector<std::any> arguments;
    arguments.reserve(values.size() + 1);
    arguments.emplace_back(what);
    std::move(values.begin(), values.end(), std::back_inserter(arguments));
    return created(DateCommandCreator(), name, std::move(arguments));
}

// A std::any remembers the exact type put into it and hands it back only as that type. A bare 3
// would be stored as an int; n(3) stores a 64-bit integer.
std::int64_t n(std::int64_t value) { return value; }

// Holds a function rather than a finished command because the cases are listed before any test
// runs. The command is then made inside the test, when the locale, zone and clock are set. A day
// such as localTime("2024-03-05") would otherwise be worked out in the zone of the machine.
struct CanonicalCase {
    std::string label;
    std::function<std::shared_ptr<Command>()> make;
};

// GoogleTest finds this function through the argument's namespace and prints the label in its
// messages. Without it a failing case would be shown as raw bytes.
void PrintTo(const CanonicalCase& c, std::ostream* os) { *os << c.label; }

// Locale and zone travel together, so that a case runs with a matching pair and not with every
// mixture of the two.
struct LocaleCase {
    const char* locale;
    const char* zone;
};

// The parameter pairs one locale with one case, and Combine below makes all the pairs. A failure
// therefore names both the place and the command.
class CanonicalTextTest : public ::testing::TestWithParam<std::tuple<LocaleCase, CanonicalCase>> {};

TEST_P(CanonicalTextTest, ReadsBackAsAnEqualCommand) {
    const auto& [where, c] = GetParam();
    // This must stand before c.make(): the cases turn days into times in the current zone, and
    // words such as "this year" count from the set moment, 15 March 2024. It stays in force to the
    // end of the test, so writing and reading back see the same day and the same order of day and
    // month.
    testing::ScopedDateEnvironment environment(where.locale, where.zone, "2024-03-15 10:30:00");
    const std::shared_ptr<Command> command = c.make();
    ASSERT_TRUE(command) << c.label;
    const std::string text = command->commandToString();
    const auto reread = testing::commandsFor(text);
    // Exactly one command must come back. Two would mean that part of the text was read as
    // something else, and none that no template knows it; both stop the test before front() is
    // used.
    ASSERT_EQ(reread.size(), 1u) << c.label << ": \"" << text << "\"";
    // Compares the commands themselves and not just their texts, so a setting lost on the way is
    // noticed even where both would be written alike.
    EXPECT_TRUE(sameCommand(*command, *reread.front()))
        << c.label << ": \"" << text << "\" reads back as \"" << reread.front()->commandToString() << "\"";
}

// The first writes the month before the day, the other two the day before the month. 5 March is
// 3/5 in one and 5/3 in another, so a text written in one order and read in the other would give 3
// May. The suites whose texts hold no dates use the first entry alone.
const LocaleCase kLocales[] = {{"en_US", "America/New_York"}, {"de_DE", "Europe/Berlin"}, {"en_GB", "Europe/London"}};

// Every case runs in all three locales. 1999 and 2000 lie on either side of the turn of the
// century, while 2150 and 1901 are years that two digits cannot tell from 2050 and 2001. The range
// from month 11 to month 2 runs over the end of a year. October 2024 is still ahead of the set
// date, although a month named alone can mean the last one gone by, as "since december" shows
// further down.
INSTANTIATE_TEST_SUITE_P(
    Dates, CanonicalTextTest,
    ::testing::Combine(
        ::testing::ValuesIn(kLocales),
        ::testing::Values(
            CanonicalCase{"ever", [] { return std::make_shared<DateCommand>(DateCommandWhen(WhenType::ever), DateCommandWhat::modificationDate); }},
            CanonicalCase{"now", [] { return std::make_shared<DateCommand>(DateCommandWhen(WhenType::now), DateCommandWhat::creationDate); }},
            CanonicalCase{"recent", [] { return std::make_shared<DateCommand>(DateCommandWhen(WhenType::recent), DateCommandWhat::modificationDate); }},
            CanonicalCase{"today", [] { return std::make_shared<DateCommand>(DateCommandWhen(WhenType::today), DateCommandWhat::creationDate); }},
            CanonicalCase{"yesterday", [] { return std::make_shared<DateCommand>(DateCommandWhen(WhenType::yesterday), DateCommandWhat::accessDate); }},
            CanonicalCase{"tomorrow", [] { return std::make_shared<DateCommand>(DateCommandWhen(WhenType::tomorrow), DateCommandWhat::modificationDate); }},
            CanonicalCase{"a day", [] { return std::make_shared<DateCommand>(DateCommandWhen(localTime("2024-03-05")), DateCommandWhat::modificationDate); }},
            CanonicalCase{"a day of 1999", [] { return std::make_shared<DateCommand>(DateCommandWhen(localTime("1999-12-31")), DateCommandWhat::creationDate); }},
            CanonicalCase{"the first day of 2000", [] { return std::make_shared<DateCommand>(DateCommandWhen(localTime("2000-01-01")), DateCommandWhat::modificationDate); }},
            CanonicalCase{"a day past the two-digit years", [] { return std::make_shared<DateCommand>(DateCommandWhen(localTime("2150-06-01")), DateCommandWhat::modificationDate); }},
            CanonicalCase{"a day before them", [] { return std::make_shared<DateCommand>(DateCommandWhen(localTime("1901-02-03")), DateCommandWhat::modificationDate); }},
            CanonicalCase{"two days", [] { return dates("specificDateRange", {DateCommandWhen(localTime("2024-03-05")), DateCommandWhen(localTime("2024-03-12"))}); }},
            CanonicalCase{"this week", [] { return dates("thisTimeUnit", {CalendarUnit::weekOfYear}); }},
            CanonicalCase{"this month", [] { return dates("thisTimeUnit", {CalendarUnit::month}, DateCommandWhat::creationDate); }},
            CanonicalCase{"this year", [] { return dates("thisTimeUnit", {CalendarUnit::year}); }},
            CanonicalCase{"last week", [] { return dates("lastTimeUnit", {CalendarUnit::weekOfYear}); }},
            CanonicalCase{"last month", [] { return dates("lastTimeUnit", {CalendarUnit::month}); }},
            CanonicalCase{"last year", [] { return dates("lastTimeUnit", {CalendarUnit::year}); }},
            CanonicalCase{"last 3 hours", [] { return dates("lastNDateUnit", {n(3), CalendarUnit::hour}); }},
            CanonicalCase{"last 1 day", [] { return dates("lastNDateUnit", {n(1), CalendarUnit::day}); }},
            CanonicalCase{"last 2 weeks", [] { return dates("lastNDateUnit", {n(2), CalendarUnit::weekOfYear}, DateCommandWhat::creationDate); }},
            CanonicalCase{"a month", [] { return dates("month", {n(12)}); }},
            CanonicalCase{"a month of a year", [] { return dates("monthYear", {n(3), n(2022)}); }},
            CanonicalCase{"a future month of this year", [] { return dates("monthYear", {n(10), n(2024)}); }},
            CanonicalCase{"month to month", [] { return dates("monthToMonth", {n(11), n(2)}); }},
            CanonicalCase{"month of a year to month", [] { return dates("monthYearToMonth", {n(3), n(2022), n(5)}); }},
            CanonicalCase{"month to month of a year", [] { return dates("monthToMonthYear", {n(3), n(5), n(2022)}); }},
            CanonicalCase{"months of years", [] { return dates("monthYearToMonthYear", {n(3), n(2022), n(5), n(2023)}); }},
            CanonicalCase{"month of a year to a year", [] { return dates("monthYearToYear", {n(3), n(2022), n(2024)}); }},
            CanonicalCase{"a year's months", [] { return dates("yearMonthToMonth", {n(2023), n(3), n(5)}); }},
            CanonicalCase{"month day to month", [] { return dates("monthDayToMonth", {n(3), n(3), n(5)}); }},
            CanonicalCase{"year to year", [] { return dates("yearToYear", {n(2019), n(2021)}); }},
            CanonicalCase{"a year", [] { return dates("year", {n(2023)}, DateCommandWhat::creationDate); }},
            CanonicalCase{"after a day", [] { return dates("afterDate", {DateCommandWhen(localTime("2024-03-05"))}); }},
            CanonicalCase{"after a year", [] { return dates("afterYear", {n(2023)}); }},
            CanonicalCase{"after a month", [] { return dates("afterMonth", {n(7)}); }},
            CanonicalCase{"before a day", [] { return dates("beforeDate", {DateCommandWhen(localTime("2024-03-05"))}); }},
            CanonicalCase{"before a year", [] { return dates("beforeYear", {n(2020)}); }},
            CanonicalCase{"before a month", [] { return dates("beforeMonth", {n(2)}); }},
            CanonicalCase{"a day of a month", [] { return dates("dayMonth", {n(25), n(12)}); }})));

// One locale is enough here, as these texts hold no dates. 0.25 and 1.5 check that fractions
// survive being written and read. The tags "or" and "(draft)" look like parts of the query
// language, and must come back as plain names instead of joining or grouping terms. The negative
// length checks that the minus sign is kept with its number.
INSTANTIATE_TEST_SUITE_P(
    Attributes, CanonicalTextTest,
    ::testing::Combine(
        ::testing::Values(kLocales[0]),
        ::testing::Values(
            CanonicalCase{"larger", [] { return std::make_shared<SizeCommand>(SizeCommandType::greaterThan, SizeUnits::megabytes, 10.0); }},
            CanonicalCase{"smaller", [] { return std::make_shared<SizeCommand>(SizeCommandType::smallerThan, SizeUnits::kilobytes, 0.25); }},
            CanonicalCase{"about", [] { return std::make_shared<SizeCommand>(SizeCommandType::equalTo, SizeUnits::gigabytes, 1.5); }},
            CanonicalCase{"exactly", [] { return std::make_shared<SizeCommand>(SizeCommandType::exactlyEqualTo, SizeUnits::bytes, 500.0); }},
            CanonicalCase{"yottabytes", [] { return std::make_shared<SizeCommand>(SizeCommandType::greaterThan, SizeUnits::yottabyte, 1.0); }},
            CanonicalCase{"tag", [] { return std::make_shared<LabelCommand>("red", false); }},
            CanonicalCase{"not tag", [] { return std::make_shared<LabelCommand>("red", true); }},
            CanonicalCase{"tag of two words", [] { return std::make_shared<LabelCommand>("work home", false); }},
            CanonicalCase{"tag in parentheses", [] { return std::make_shared<LabelCommand>("(draft)", true); }},
            CanonicalCase{"tag named like an operator", [] { return std::make_shared<LabelCommand>("or", false); }},
            CanonicalCase{"kind", [] { return std::make_shared<UTICommand>("pdf"); }},
            CanonicalCase{"kind of type name", [] { return std::make_shared<UTICommand>("public.data"); }},
            CanonicalCase{"kind of two words", [] { return std::make_shared<UTICommand>("shell script"); }},
            CanonicalCase{"extension", [] { return std::make_shared<ExtensionCommand>("pdf", false); }},
            CanonicalCase{"double extension", [] { return std::make_shared<ExtensionCommand>("tar.gz", false); }},
            CanonicalCase{"not extension", [] { return std::make_shared<ExtensionCommand>("pdf", true); }},
            CanonicalCase{"exact", [] { return std::make_shared<ExactNameCommand>(); }},
            CanonicalCase{"max name length", [] { return std::make_shared<NameLengthCommand>(20, NameLengthCommand::Choice::max); }},
            CanonicalCase{"min name length", [] { return std::make_shared<NameLengthCommand>(5, NameLengthCommand::Choice::min); }},
            CanonicalCase{"max path length", [] { return std::make_shared<PathLengthCommand>(100, PathLengthCommand::Choice::max); }},
            CanonicalCase{"min path length", [] { return std::make_shared<PathLengthCommand>(10, PathLengthCommand::Choice::min); }},
            CanonicalCase{"negative length", [] { return std::make_shared<PathLengthCommand>(-1, PathLengthCommand::Choice::min); }},
            CanonicalCase{"locked", [] { return std::make_shared<LockedCommand>(false); }},
            CanonicalCase{"not locked", [] { return std::make_shared<LockedCommand>(true); }},
            CanonicalCase{"is file", [] { return created(FileOrFolderCommandFactry(), "isFile", {}); }},
            CanonicalCase{"is folder", [] { return created(FileOrFolderCommandFactry(), "isFolder", {}); }})));

// Blanks, quotes, colons and the word "or" could each split or change a query, so the written text
// has to protect them. A regex has one more trap: "not" after the pattern negates it, as in "regex
// ^a not", so a pattern that is itself the word "not" must be told apart from a negation without a
// pattern.
INSTANTIATE_TEST_SUITE_P(
    ScopeAndModifiers, CanonicalTextTest,
    ::testing::Combine(
        ::testing::Values(kLocales[0]),
        ::testing::Values(
            CanonicalCase{"inside a folder name", [] { return std::make_shared<InsideCommand>("recipies"); }},
            CanonicalCase{"inside a path", [] { return std::make_shared<InsideCommand>("/home/me/Documents"); }},
            CanonicalCase{"inside a home path", [] { return std::make_shared<InsideCommand>("~/Documents"); }},
            CanonicalCase{"inside a path with blanks", [] { return std::make_shared<InsideCommand>("/home/me/My Files"); }},
            CanonicalCase{"inside a folder named like an operator", [] { return std::make_shared<InsideCommand>("or"); }},
            CanonicalCase{"inside a folder with a colon", [] { return std::make_shared<InsideCommand>("a:b"); }},
            CanonicalCase{"inside a folder with a quote", [] { return std::make_shared<InsideCommand>("say \"hi\""); }},
            CanonicalCase{"excluding a folder", [] { return std::make_shared<ExcludeFolderCommand>("node_modules"); }},
            CanonicalCase{"excluding a path with blanks", [] { return std::make_shared<ExcludeFolderCommand>("/home/me/Old Stuff/"); }},
            CanonicalCase{"excluding a folder with a quote", [] { return std::make_shared<ExcludeFolderCommand>("a\"b"); }},
            CanonicalCase{"excluding an unknown key", [] { return std::make_shared<ExcludeFolderCommand>("-nokey"); }},
            CanonicalCase{"max depth", [] { return std::make_shared<MaxDepth>(3); }},
            CanonicalCase{"no max depth", [] { return std::make_shared<MaxDepth>(0); }},
            CanonicalCase{"negative max depth", [] { return std::make_shared<MaxDepth>(-2); }},
            CanonicalCase{"regex", [] { return std::make_shared<RegexCommand>("^IMG_[0-9]+", false); }},
            CanonicalCase{"regex not", [] { return std::make_shared<RegexCommand>("\\.tmp$", true); }},
            CanonicalCase{"regex with a star", [] { return std::make_shared<RegexCommand>(".*\\.pdf", false); }},
            CanonicalCase{"regex with blanks", [] { return std::make_shared<RegexCommand>("a b", false); }},
            CanonicalCase{"regex with parentheses", [] { return std::make_shared<RegexCommand>("(jpe?g|png)$", true); }},
            CanonicalCase{"regex of the word not", [] { return std::make_shared<RegexCommand>("not", false); }},
            CanonicalCase{"whole words", [] { return std::make_shared<WholeWords>(); }},
            CanonicalCase{"show all files", [] { return std::make_shared<ShowAllFiles>(); }},
            CanonicalCase{"show invisible items", [] { return std::make_shared<ShowInvisibleItems>(); }},
            CanonicalCase{"case sensitive", [] { return std::make_shared<CaseSensitive>(); }})));

// Everyday ways of asking: each phrase reads as one command, which writes the
// canonical text given, and that text reads back as an equal command.
struct EverydayCase {
    // What a user might type, in free wording; several phrases may lead to the same canonical
    // text.
    std::string phrase;
    // The exact text expected, down to blanks and quotes. It is compared as a string and then read
    // as a query of its own.
    std::string canonical;
};

void PrintTo(const EverydayCase& c, std::ostream* os) { *os << c.phrase; }

// Needs no locale in its parameter: the test sets one environment for all the phrases, and the
// expected dates are written for it.
class EverydayPhrasesTest : public ::testing::TestWithParam<EverydayCase> {};

TEST_P(EverydayPhrasesTest, ReadAsTheCommandOfTheirCanonicalText) {
    const EverydayCase& c = GetParam();
    // A Friday, in a month-first locale.
    testing::ScopedDateEnvironment environment("en_US", "America/New_York", "2024-03-15 10:30:00");
    // The phrase is read under the set clock, so the expected texts below hold for that day alone.
    // "since march", for example, becomes "modified since 3/1/24".
    const auto commands = testing::commandsFor(c.phrase);
    ASSERT_EQ(commands.size(), 1u) << c.phrase;
    EXPECT_EQ(commands.front()->commandToString(), c.canonical) << c.phrase;
    // The canonical text is read on its own, without the phrase. This second reading shows that
    // the expected text is a valid query and not merely what the command happens to print.
    const auto reread = testing::commandsFor(c.canonical);
    ASSERT_EQ(reread.size(), 1u) << c.canonical;
    // Equal texts are not enough here: the command read from the phrase and the one read from its
    // text must also agree in their settings.
    EXPECT_TRUE(sameCommand(*commands.front(), *reread.front()))
        << c.phrase << " -> " << c.canonical << " reads back as " << reread.front()->commandToString();
}

// Counted from 15 March 2024. A month or day without a year is the latest one gone by: "since
// december" gives 12/1/23, "since 5 january" gives 1/5/24. "since 2023" includes that year, so it
// is written as after 2022. A single written day becomes a range that stops before its second
// date: 12/25/23 12/26/23. In a range the ends fit each other: "20 december and 10 january 2024"
// starts in 2023, and "1 march to 10 april" ends in the coming April. Phrases without a verb mean
// the modification date.
INSTANTIATE_TEST_SUITE_P(
    Dates, EverydayPhrasesTest,
    ::testing::Values(EverydayCase{"since march", "modified since 3/1/24"},
                      EverydayCase{"created since december", "created since 12/1/23"},
                      EverydayCase{"since 2023", "modified after 2022"},
                      EverydayCase{"since yesterday", "modified since 3/14/24"},
                      EverydayCase{"before today", "modified before 3/15/24"},
                      EverydayCase{"from last week", "modified last week"},
                      EverydayCase{"from this month", "modified march"},
                      EverydayCase{"newer than 2 weeks", "modified last 2 weeks"},
                      EverydayCase{"created less than 3 days old", "created last 3 days"},
                      EverydayCase{"opened last month", "accessed february"},
                      EverydayCase{"in the last 3 days", "modified last 3 days"},
                      EverydayCase{"changed yesterday", "modified yesterday"},
                      EverydayCase{"created this year", "created 2024"},
                      EverydayCase{"modified 25 december 2023", "modified 12/25/23 12/26/23"},
                      EverydayCase{"after 5 january 2020", "modified since 1/5/20"},
                      EverydayCase{"since 5 january", "modified since 1/5/24"},
                      EverydayCase{"created before 25 december", "created before 12/25/23"},
                      // Two days written out: up to, not including, the second, as two written dates.
                      EverydayCase{"between 1 march 2024 and 10 march 2024", "modified 3/1/24 3/10/24"},
                      EverydayCase{"created from 20 december 2023 to 5 january 2024", "created 12/20/23 1/5/24"},
                      EverydayCase{"between 20 december and 10 january 2024", "modified 12/20/23 1/10/24"},
                      EverydayCase{"from 1 march to 10 march", "modified 3/1/24 3/10/24"},
                      EverydayCase{"from 1 march to 10 april", "modified 3/1/24 4/10/24"}));

// Lengths are whole numbers, so a strict limit moves by one to become an inclusive one: longer
// than 20 is at least 21, shorter than 5 is at most 4. Sizes have no such step, and "at least 1
// gb" and "not smaller than 1gb" are both written as larger than 1gb. A negation is turned round
// where an opposite exists: "not larger than" becomes "smaller than". "type folder" becomes the
// folder test, while "type image" stays a kind.
INSTANTIATE_TEST_SUITE_P(
    Attributes, EverydayPhrasesTest,
    ::testing::Values(EverydayCase{"name longer than 20 characters", "min name length 21"},
                      EverydayCase{"name longer than 20", "min name length 21"},
                      EverydayCase{"name shorter than 5", "max name length 4"},
                      EverydayCase{"name shorter than 5 chars", "max name length 4"},
                      EverydayCase{"name length more than 3", "min name length 4"},
                      EverydayCase{"name length less than 30", "max name length 29"},
                      EverydayCase{"path longer than 100 chars", "min path length 101"},
                      EverydayCase{"path shorter than 50 characters", "max path length 49"},
                      EverydayCase{"path length less than 200", "max path length 199"},
                      EverydayCase{"extension pdf", ".pdf"},
                      EverydayCase{"extension is pdf", ".pdf"},
                      EverydayCase{"with extension txt", ".txt"},
                      EverydayCase{"extension not log", "not .log"},
                      EverydayCase{"extension is not pdf", "not .pdf"},
                      EverydayCase{"ends with .txt", ".txt"},
                      EverydayCase{"is a pdf", "is pdf"},
                      EverydayCase{"file type image", "is image"},
                      EverydayCase{"kind pdf", "is pdf"},
                      EverydayCase{"type image", "is image"},
                      EverydayCase{"type folder", "is folder"},
                      EverydayCase{"only directories", "is folder"},
                      EverydayCase{"directories only", "is folder"},
                      EverydayCase{"is a folder", "is folder"},
                      EverydayCase{"files only", "is file"},
                      EverydayCase{"is locked", "locked"},
                      EverydayCase{"is not locked", "not locked"},
                      EverydayCase{"is unlocked", "not locked"},
                      EverydayCase{"has tag red", "tag red"},
                      EverydayCase{"labelled red", "tag red"},
                      EverydayCase{"labeled work", "tag work"},
                      EverydayCase{"tagged red", "tag red"},
                      EverydayCase{"not tagged red", "not tag red"},
                      EverydayCase{"not larger than 5mb", "smaller than 5mb"},
                      EverydayCase{"not bigger than 2 gb", "smaller than 2gb"},
                      EverydayCase{"smaller than or equal to 10 mb", "smaller than 10mb"},
                      EverydayCase{"not smaller than 1gb", "larger than 1gb"},
                      EverydayCase{"bigger than or equal to 1k", "larger than 1kb"},
                      EverydayCase{"over 10mb", "larger than 10mb"},
                      EverydayCase{"under 1k", "smaller than 1kb"},
                      EverydayCase{"at least 1 gb", "larger than 1gb"}));

// A plain folder name after inside stays bare, while excluding folder puts it in quotes. A pattern
// is quoted once it holds a star or parentheses, as in "^IMG.*jpg$", but "^a" is left as it is.
// The "not" may be typed before the pattern or after it; the canonical text puts it last.
INSTANTIATE_TEST_SUITE_P(
    Scope, EverydayPhrasesTest,
    ::testing::Values(EverydayCase{"inside folder docs", "inside docs"},
                      EverydayCase{"outside folder build", "excluding folder \"build\""},
                      EverydayCase{"regexp ^a", "regex ^a"},
                      EverydayCase{"regexp ^a not", "regex ^a not"},
                      EverydayCase{"regex ^IMG.*jpg$", "regex \"^IMG.*jpg$\""},
                      EverydayCase{"regex not (jpe?g|png)$", "regex \"(jpe?g|png)$\" not"}));

// The commands that quote the text they hold, each with the text it holds.
struct QuotingCommand {
    // Names the command in the trace of a failure; it plays no part in making or reading the
    // command.
    std::string label;
    // Makes the command around a given text, with its other settings fixed, so that the text is
    // the one thing that varies.
    std::function<std::shared_ptr<Command>(const std::string&)> make;
    // Takes the text out of the command again. The classes keep it under different accessors, and
    // this hides the difference from the loop.
    std::function<std::string(const Command&)> text;
};

// Throws when the command is of another class. In the loop below the class is asserted before this
// is applied to a command that was read back.
template <class T>
const T& as(const Command& command) {
    return dynamic_cast<const T&>(command);
}

// A plain test that goes through all pairs of text and command itself, in one process and with one
// setting to look after, instead of making a separate test of each pair.
TEST(CanonicalTextTest, QuotedTextsReadBackThroughEveryQuotingCommand) {
    // Lower case throughout: the author and metadata commands keep their text lower-cased.
    const std::vector<std::string> texts = {
        "plain", "two words", R"(ends in a backslash\)", R"(tail\)", R"(\)", R"(a\\b)", R"(say \"hi\")",
        R"(o"neil)", R"("quoted at both ends")", R"(c:\users\me\)", R"(x\.pdf)", R"(a\"b\)",
    };
    // The remembered entry differs from the others: the text is the key, and the folder it stands
    // for is fixed. That folder must match the one stored in the loop below, where the key is
    // entered.
    const std::vector<QuotingCommand> commands = {
        {"inside", [](const std::string& t) { return std::make_shared<InsideCommand>(t); },
         [](const Command& c) { return as<InsideCommand>(c).insidePath(); }},
        {"excluding folder", [](const std::string& t) { return std::make_shared<ExcludeFolderCommand>(t); },
         [](const Command& c) { return as<ExcludeFolderCommand>(c).insidePath(); }},
        {"tag", [](const std::string& t) { return std::make_shared<LabelCommand>(t, false); },
         [](const Command& c) { return as<LabelCommand>(c).labelName(); }},
        {"not tag", [](const std::string& t) { return std::make_shared<LabelCommand>(t, true); },
         [](const Command& c) { return as<LabelCommand>(c).labelName(); }},
        {"remembered", [](const std::string& t) { return std::make_shared<KnownDirectoriesCommand>("/home/me/x/", false, t); },
         [](const Command& c) { return *as<KnownDirectoriesCommand>(c).key(); }},
        {"metadata", [](const std::string& t) { return SpotlightMetadataSearch::make(t); },
         [](const Command& c) { return as<SpotlightTextCommand>(c).content(); }},
        {"author", [](const std::string& t) { return SpotlightAuthorSearch::make(t); },
         [](const Command& c) { return as<SpotlightTextCommand>(c).content(); }},
        {"spotlight", [](const std::string& t) { return SpotlightUserQueryCommand::make(t); },
         [](const Command& c) { return as<SpotlightTextCommand>(c).content(); }},
        {"content",
         [](const std::string& t) {
             // The text goes in as the words to search for, and the words to exclude stay empty.
             // The next entry does the reverse, so both quoted parts of a content search are tried
             // separately.
             return std::make_shared<ContentSearchCommand>(t, "", false, false, false, false, false, false, false,
                                                           SentenceComponents{}, platform::URL::fileURL("", false));
         },
         [](const Command& c) { return as<ContentSearchCommand>(c).wordsToSearchForString(); }},
        {"content without",
         [](const std::string& t) {
             // The searched word is a fixed "x", and the text under test is what must not occur.
             return std::make_shared<ContentSearchCommand>("x", t, false, false, false, false, false, false, false,
                                                           SentenceComponents{}, platform::URL::fileURL("", false));
         },
         [](const Command& c) { return as<ContentSearchCommand>(c).wordsToExcludeString(); }},
    };
    auto& defaults = platform::UserDefaults::standard();
    // The dictionary is replaced for every text, so the current text is its one key. It is stored
    // before the commands are made and read back, since the remembered command is found through
    // it.
    for (const std::string& text : texts) {
        // The remembered command names a folder by a key of the user's.
        defaults.set("RememberedFolders", platform::PropertyValue::Dictionary{{text, std::string("/home/me/x/")}});
        for (const auto& quoting : commands) {
            // Adds the command and the text to the message of any failure in this round; the
            // assertions alone would not tell which pair was at work.
            SCOPED_TRACE(quoting.label + " [" + text + "]");
            const std::shared_ptr<Command> command = quoting.make(text);
            // Makes sure first that the command holds the text unchanged. If it altered the text
            // when it was made, by lower-casing for instance, the comparison after the round trip
            // would blame the quoting.
            ASSERT_EQ(quoting.text(*command), text);
            const std::string canonical = command->commandToString();
            const auto reread = testing::commandsFor(canonical);
            ASSERT_EQ(reread.size(), 1u) << canonical;
            // Checks the class before the text is taken out, because the accessors cast to their
            // own class and would throw on another. It also catches a quoted text that was read as
            // a different kind of command.
            ASSERT_EQ(typeid(*reread.front()), typeid(*command)) << canonical;
            EXPECT_EQ(quoting.text(*reread.front()), text) << canonical;
            // Writing the reread command must give the same text again. Escapes that grew or
            // shrank by one on each pass would show here.
            EXPECT_EQ(reread.front()->commandToString(), canonical);
        }
    }
    // Leaves no remembered folder behind for the tests that follow.
    defaults.removeObject("RememberedFolders");

    // A pattern is a text like the others, as far as it compiles.
    for (const std::string pattern : {R"(c:\\dir\\)", R"(\.tmp$)", R"re(say "(hi|ho)")re", R"(a\"b)"}) {
        const RegexCommand command(pattern, false);
        const std::string canonical = command.commandToString();
        const auto reread = testing::onlyCommand<RegexCommand>(canonical);
        ASSERT_TRUE(reread) << canonical;
        // The pattern must come back character for character: one with an extra or a missing
        // backslash may still compile and then match other names.
        EXPECT_EQ(reread->regex(), pattern) << canonical;
    }
}

}  // namespace
}  // namespace corvix
