// The size command: sizes read from query words, verdicts on real files and
// folders, the size pre-filter, and arithmetic at the ends of the 64-bit range.

#include "Corvix/commands/SizeCommand.h"
#include "tests/commands/CommandsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvix {
namespace {

// Follows a size from query words to a verdict. The first part feeds words to the factory's size
// reader and compares the number, the unit and the count of words used, under several locales. The
// second part builds commands, from text or directly, and applies them to files, folders and
// made-up results, checks the byte range they contribute to a search, and confirms that a
// command's text reads back as an equal command. The constant is the ceiling at which byte counts
// must stop instead of overflowing.
constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();

// One phrase with its expected reading. A case that gives only the words expects a refusal, since
// the size then defaults to none.
struct SizeWordsCase {
    const char* words;
    std::optional<FileSizeArgs> size = std::nullopt;
    // How many leading words belong to the size. "10 mb modified today" uses two, so "modified
    // today" is left for whatever reads the query next.
    int consumed = 0;
};

// GoogleTest finds this overload through the namespace of its argument, so it must stay beside the
// struct. Without it a failing case would be shown as raw bytes instead of its words.
void PrintTo(const SizeWordsCase& c, std::ostream* os) { *os << c.words; }

class SizeWordsTest : public ::testing::TestWithParam<SizeWordsCase> {};

TEST_P(SizeWordsTest, ReadsTheSize) {
    const SizeWordsCase& c = GetParam();
    const SentenceComponents words = SentenceWords(c.words);
    const auto result = SizeCommandFactory::fileSize(words);
    // Checks presence before content: a case that should be refused ends at the next line, and the
    // any_cast below runs only on a real result.
    ASSERT_EQ(result.has_value(), c.size.has_value()) << c.words;
    if (!result) return;
    EXPECT_EQ(std::any_cast<FileSizeArgs>(result->value), *c.size) << c.words;
    // A word is used up whole, whether number and unit are joined or apart: "1.5gb" counts one
    // word, "1.5 GB" two, and the quoted "one point five" counts as one word before its unit.
    EXPECT_EQ(result->numberOfConsumedWords, c.consumed) << c.words;
}

// Sizes that keep their meaning (English locale).
INSTANTIATE_TEST_SUITE_P(
    Words, SizeWordsTest,
    ::testing::Values(SizeWordsCase{"10mb", FileSizeArgs{10, SizeUnits::megabytes}, 1},
                      SizeWordsCase{"10 mb modified today", FileSizeArgs{10, SizeUnits::megabytes}, 2},
                      SizeWordsCase{"ten mb", FileSizeArgs{10, SizeUnits::megabytes}, 2},
                      SizeWordsCase{"two hundred mb today", FileSizeArgs{200, SizeUnits::megabytes}, 3},
                      // Beyond the precision of a single-precision float.
                      SizeWordsCase{"twenty million one kb", FileSizeArgs{20000001, SizeUnits::kilobytes}, 4},
                      SizeWordsCase{"\"one point five\" kb", FileSizeArgs{1.5, SizeUnits::kilobytes}, 2},
                      SizeWordsCase{"1.5 GB", FileSizeArgs{1.5, SizeUnits::gigabytes}, 2},
                      SizeWordsCase{"1.5gb", FileSizeArgs{1.5, SizeUnits::gigabytes}, 1},
                      SizeWordsCase{".5mb", FileSizeArgs{0.5, SizeUnits::megabytes}, 1},
                      SizeWordsCase{"10k", FileSizeArgs{10, SizeUnits::kilobytes}, 1},
                      SizeWordsCase{"1,000 kb", FileSizeArgs{1000, SizeUnits::kilobytes}, 2},
                      SizeWordsCase{"1,000kb", FileSizeArgs{1000, SizeUnits::kilobytes}, 1},
                      SizeWordsCase{"1,000,000.5 b", FileSizeArgs{1000000.5, SizeUnits::bytes}, 2},
                      SizeWordsCase{"3Kilobytes", FileSizeArgs{3, SizeUnits::kilobytes}, 1},
                      SizeWordsCase{"1 Yottabyte", FileSizeArgs{1, SizeUnits::yottabyte}, 2},
                      SizeWordsCase{"500b", FileSizeArgs{500, SizeUnits::bytes}, 1},
                      SizeWordsCase{"0.0000001mb", FileSizeArgs{0.0000001, SizeUnits::megabytes}, 1},
                      SizeWordsCase{"mb"}, SizeWordsCase{"10"}, SizeWordsCase{"10 bananas"}, SizeWordsCase{"10 byte"},
                      SizeWordsCase{"ten bananas mb"}, SizeWordsCase{""}));

// Words that hold a number but are no size: each must be refused whole, never
// read as the digits it happens to contain (English locale).
INSTANTIATE_TEST_SUITE_P(
    HostileWords, SizeWordsTest,
    ::testing::Values(SizeWordsCase{"1e5"}, SizeWordsCase{"1e5 mb"}, SizeWordsCase{"1e-7mb"}, SizeWordsCase{"1,5 mb"},
                      SizeWordsCase{"1,5mb"}, SizeWordsCase{"1,00 kb"}, SizeWordsCase{"10m5b"}, SizeWordsCase{"5mb7"},
                      SizeWordsCase{"m10b"}, SizeWordsCase{"0x10 mb"}, SizeWordsCase{"0x10mb"}, SizeWordsCase{"10x mb"},
                      SizeWordsCase{"1.2.3mb"}, SizeWordsCase{"5..5 mb"}, SizeWordsCase{"-5 mb"}, SizeWordsCase{"+5mb"},
                      SizeWordsCase{"5% mb"}, SizeWordsCase{"minus five mb"}, SizeWordsCase{"infinity mb"},
                      SizeWordsCase{"\"not a number\" mb"}, SizeWordsCase{"fifth mb"},
                      // Read with the year rules, this would be 2005.
                      SizeWordsCase{"twenty five mb"},
                      // Beyond the range of a double.
                      SizeWordsCase{"1000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
                                    "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
                                    "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
                                    "000000000000000000000000000000000000000000000000000000000000000000000mb"},
                      SizeWordsCase{"\xef\xbc\x95mb"}));  // a full-width five

// The same text can mean different sizes. "1,000 mb" is one megabyte in German, where the comma is
// the decimal mark, but a thousand in English, where it groups digits. English therefore refuses
// "1,5", because a group needs three digits, while German reads it as 1.5.
TEST(SizeWordsInLocalesTest, TheDecimalCommaAndGroupingOfTheUsersLocale) {
    struct Case {
        const char* locale;
        const char* words;
        // Empty means the phrase must be refused in that locale.
        std::optional<double> megabytes;
    };
    const Case cases[] = {
        {"de_DE", "1,5 mb", 1.5},   {"de_DE", "1,5mb", 1.5},   {"de_DE", "1.500,5 mb", 1500.5},
        // The point form the program writes reads alike everywhere, so "1.000" is
        // one in German too, not a thousand.
        {"de_DE", "1.5 mb", 1.5},   {"de_DE", "1.000 mb", 1.0}, {"de_DE", "1,000 mb", 1.0},
        {"de_DE", "1,5,5 mb", {}},  {"de_DE", "1e5 mb", {}},
        {"fr_FR", "1,5 mb", 1.5},   {"en_US", "1,5 mb", {}},   {"en_US", "10,000 mb", 10000},
        // The POSIX locale (LANG=C) groups digits as English does.
        {"en_US_POSIX", "1,000 mb", 1000}, {"en_US_POSIX", "1,5 mb", {}},
    };
    for (const auto& c : cases) {
        // Created anew in each turn of the loop, so every phrase is read under the locale of its
        // own case.
        testing::ScopedDateEnvironment environment(c.locale, "UTC", "2024-03-15 10:30:00");
        const auto result = SizeCommandFactory::fileSize(SentenceWords(c.words));
        ASSERT_EQ(result.has_value(), c.megabytes.has_value()) << c.locale << " " << c.words;
        if (!result) continue;
        EXPECT_EQ(std::any_cast<FileSizeArgs>(result->value), (FileSizeArgs{*c.megabytes, SizeUnits::megabytes}))
            << c.locale << " " << c.words;
    }
}

TEST(SizeCommandTest, VerdictsOnRealFilesAndFolders) {
    quorvel::testing::TemporaryDirectory folder;
    // Writes a file of exactly the given length and names it after that length, so cases with
    // equal sizes share a name and the content stays the same.
    auto fileOf = [&](std::size_t bytes) {
        return testing::resultFor(folder.write("f" + std::to_string(bytes), std::string(bytes, 'x')));
    };
    struct Case {
        const char* query;
        std::size_t bytes;
        CommandApplyResult verdict;
    };
    // The plain size form allows a margin: 3kb accepts 2750 to 3250 bytes, a quarter of the unit
    // on either side. For bytes a quarter would be less than one, and the margin is a whole byte,
    // so 500b accepts 499 to 501. The other three forms are exact, and both "than" forms leave out
    // the limit itself. Units are decimal: 1kb is 1000 bytes.
    const Case cases[] = {
        {"size 3kb", 2750, CommandApplyResult::accept},       {"size 3kb", 3250, CommandApplyResult::accept},
        {"size 3kb", 2749, CommandApplyResult::exclude},      {"size 3kb", 3251, CommandApplyResult::exclude},
        {"size 500b", 499, CommandApplyResult::accept},       {"size 500b", 501, CommandApplyResult::accept},
        {"size 500b", 502, CommandApplyResult::exclude},      {"== 1kb", 1000, CommandApplyResult::accept},
        {"== 1kb", 1001, CommandApplyResult::exclude},        {"smaller than 1kb", 999, CommandApplyResult::accept},
        {"smaller than 1kb", 1000, CommandApplyResult::exclude}, {"larger than 1kb", 1001, CommandApplyResult::accept},
        {"larger than 1kb", 1000, CommandApplyResult::exclude},  {"smaller than 0b", 0, CommandApplyResult::exclude},
    };
    for (const auto& c : cases) {
        const auto command = testing::onlyCommand<SizeCommand>(c.query);
        ASSERT_TRUE(command) << c.query;
        EXPECT_EQ(testing::apply(*command, fileOf(c.bytes)), c.verdict) << c.query << " on " << c.bytes << " bytes";
    }
    const auto folderItem = testing::resultFor(folder.makeFolder("sub"));
    ASSERT_TRUE(folderItem.isDirectory);
    // Whatever size a folder reported, one of these queries would match it: zero fits "size 0b"
    // and anything more fits "larger than 0b". Three exclusions therefore show that it is refused
    // for being a folder, not for its size.
    for (const char* query : {"larger than 0b", "smaller than 1yb", "size 0b"}) {
        EXPECT_EQ(testing::apply(*testing::onlyCommand<SizeCommand>(query), folderItem), CommandApplyResult::exclude) << query;
    }
}

TEST(SizeCommandTest, SizesNearTheLimits) {
    const SizeCommand yotta(SizeCommandType::greaterThan, SizeUnits::yottabyte, 1);
    // A yottabyte is 10^24 bytes, far beyond the roughly 9.2 * 10^18 a signed 64-bit integer can
    // hold, so the count stops at the largest value.
    EXPECT_EQ(yotta.toByteCount(1), kLargest);
    EXPECT_EQ(SizeCommand(SizeCommandType::equalTo, SizeUnits::megabytes, 1.5).toByteCount(1.5), 1'500'000);
    // 0.0005 kilobytes are half a byte, and the count is 0, not rounded up to 1.
    EXPECT_EQ(SizeCommand(SizeCommandType::equalTo, SizeUnits::kilobytes, 0).toByteCount(0.0005), 0);
    // Converting NaN to an integer is undefined in C++, so it has to be caught before the cast;
    // the agreed count is 0.
    EXPECT_EQ(SizeCommand(SizeCommandType::equalTo, SizeUnits::kilobytes, 0).toByteCount(std::nan("")), 0);

    // Larger than every size there is, and about the largest size: no overflow.
    EXPECT_EQ(testing::apply(SizeCommand(yotta.command(), yotta.units(), 1), testing::resultWith("/a", false, ~0ull)),
              CommandApplyResult::accept);
    // Here both the size and its margin of a quarter yottabyte exceed the 64-bit range. The
    // accepted span must then reach from 0 to the largest size, without wrapping round at either
    // end.
    SizeCommand about(SizeCommandType::equalTo, SizeUnits::yottabyte, 1);
    EXPECT_EQ(testing::apply(about, testing::resultWith("/a", false, kLargest)), CommandApplyResult::accept);
    EXPECT_EQ(testing::apply(about, testing::resultWith("/a", false, 0)), CommandApplyResult::accept);
    QuerySearchArguments arguments;
    about.commandImpQuerySearchArguments(arguments);
    // The upper bound is normally one past the last accepted size. At the largest value there is
    // no room for that extra one, so the bound stays where it is.
    EXPECT_EQ(arguments.fileSize->upperBound, kLargest);

    // A negative size lies below every size.
    SizeCommand negative(SizeCommandType::greaterThan, SizeUnits::bytes, -5);
    EXPECT_EQ(testing::apply(negative, testing::resultWith("/a", false, 0)), CommandApplyResult::accept);
}

// The ranges are half-open, so an inclusive limit appears with one added: "size 10mb" accepts up
// to 10,250,000 bytes and its range ends at 10,250,001. "smaller than 10mb" already leaves out its
// limit and ends at 10,000,000 exactly.
TEST(SizeCommandTest, PreFilterRanges) {
    struct Case {
        std::vector<const char*> queries;
        HalfOpenRange<std::int64_t> range;
    };
    // The last two cases fix how ranges combine. A lower limit of 20mb that would lie above the
    // present end of 10mb leaves the range unchanged, and of two "smaller than" limits the wider
    // one remains.
    const Case cases[] = {
        {{"size 10mb"}, {9'750'000, 10'250'001}},
        {{"size 500b"}, {499, 502}},
        {{"== 1kb"}, {1000, 1001}},
        {{"larger than 1mb", "smaller than 10mb"}, {1'000'000, 10'000'000}},
        {{"smaller than 10mb", "larger than 20mb"}, {0, 10'000'000}},
        {{"smaller than 10mb", "smaller than 20mb"}, {0, 20'000'000}},
    };
    for (const auto& c : cases) {
        QuerySearchArguments arguments;
        // All queries of a case write into the same arguments object, in the order listed, so each
        // later command meets the range left by the earlier ones.
        for (const char* query : c.queries) testing::onlyCommand<SizeCommand>(query)->commandImpQuerySearchArguments(arguments);
        ASSERT_TRUE(arguments.fileSize) << c.queries.front();
        EXPECT_EQ(*arguments.fileSize, c.range) << c.queries.front() << " ... " << c.queries.back();
    }
}

TEST(SizeCommandTest, CommandInterface) {
    const SizeCommand larger(SizeCommandType::greaterThan, SizeUnits::megabytes, 10.0);
    EXPECT_EQ(larger.commandToString(), "larger than 10mb");
    EXPECT_EQ(SizeCommand(SizeCommandType::equalTo, SizeUnits::gigabytes, 1.5).commandToString(), "size 1.5gb");
    EXPECT_EQ(SizeCommand(SizeCommandType::exactlyEqualTo, SizeUnits::bytes, 500).commandToString(), "== 500b");
    EXPECT_EQ(SizeCommand(SizeCommandType::smallerThan, SizeUnits::kilobytes, 100).commandExample(), "smaller than **100kb**");
    // Without an exponent, which would not read back.
    for (const double value : {1e20, 1e-7, 1.5e300}) {
        const SizeCommand command(SizeCommandType::greaterThan, SizeUnits::bytes, value);
        const std::string text = command.commandToString();
        // The search starts behind "larger than ", since the word "larger" itself contains an e.
        EXPECT_EQ(text.find('e', std::string_view("larger than ").size()), std::string::npos) << text;
        const auto reread = testing::onlyCommand<SizeCommand>(text);
        ASSERT_TRUE(reread) << text;
        // Equality here demands that the text carries enough digits to give back the very same
        // double, even for 1.5e300, which is written out as a number of 301 digits.
        EXPECT_TRUE(*reread == command) << text;
    }
    EXPECT_EQ(SizeCommand(SizeCommandType::greaterThan, SizeUnits::bytes, 1e20).commandToString(),
              "larger than 100000000000000000000b");

    // Only the kind of comparison counts: another "larger than" may take this one's place whatever
    // its number and unit, while "smaller than" may not, even with the same size.
    EXPECT_TRUE(larger.isReplaceableWith(SizeCommand(SizeCommandType::greaterThan, SizeUnits::gigabytes, 5)));
    EXPECT_FALSE(larger.isReplaceableWith(SizeCommand(SizeCommandType::smallerThan, SizeUnits::megabytes, 10)));

    const SizeCommandFactory factory;
    // create() returns a pointer to the general command type, so the cast also confirms which
    // command was made.
    const auto made = std::dynamic_pointer_cast<SizeCommand>(
        factory.create("filesBiggerThan", {FileSizeArgs{10, SizeUnits::megabytes}}, {}));
    ASSERT_TRUE(made);
    EXPECT_TRUE(*made == larger);
    // The name is matched with its capitals, and below it an argument of another type is refused;
    // both give a null pointer instead of an exception.
    EXPECT_FALSE(factory.create("filesbiggerthan", {FileSizeArgs{10, SizeUnits::megabytes}}, {}));
    EXPECT_FALSE(factory.create("filesBiggerThan", {std::int64_t{10}}, {}));
    const auto copy = made->copy();
    // A copy gets an identity of its own while its content stays the same.
    EXPECT_NE(copy->id(), made->id());
    EXPECT_EQ(copy->commandToString(), "larger than 10mb");
}

}  // namespace
}  // namespace corvix
