/*
 * Checks the parsers that turn typed words into values for template variables, and the number
 * readings for digits and spelled-out words. Each parser gets a list of tokens and answers either
 * nothing or a value in a std::any with the number of tokens it took. Refusals are tested as
 * closely as successes, because a parser that reads part of a token would give a wrong value. The
 * last test compares the parser and completor tables with the lists of known keys.
 */
#include "Corvix/Language/LanguageParse.h"
#include "Corvix/Language/NumberReading.h"
#include "Corvix/Language/TemplateVocabulary.h"
#include "Corvix/Language/VariableParsers.h"

#include <gtest/gtest.h>

namespace corvix {
namespace {

// Passes a refusal on as an empty optional, so that one helper serves both the accepted and the
// refused texts. The any_cast throws unless the parser stored exactly a std::int64_t.
std::optional<std::int64_t> integerOf(const std::string& text) {
    const auto result = integerVariable(SentenceWords(text));
    if (!result) return std::nullopt;
    EXPECT_EQ(result->numberOfConsumedWords, 1);
    return std::any_cast<std::int64_t>(result->value);
}

TEST(VariableParsersTest, IntegerReadsDigitsOrWords) {
    EXPECT_EQ(integerOf("12"), 12);
    EXPECT_EQ(integerOf("+12"), 12);
    EXPECT_EQ(integerOf("-3"), -3);
    EXPECT_EQ(integerOf("007"), 7);
    // The digits without their sign are one more than the largest std::int64_t, so the sign has to
    // be part of the range check.
    EXPECT_EQ(integerOf("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(integerOf("twelve"), 12);
    EXPECT_EQ(integerOf("Twelve"), 12) << "the token's lower-cased text is read";
    EXPECT_EQ(integerOf("twenty-one"), 21);
    // The quoted entries reach the parser as one token with blanks inside. "1,000" is refused here
    // although decimalNumber reads it as 1000.
    for (const char* refused : {"+", "-", "+-3", "12a", "1.5x", "twelvex", "", "99999999999999999999999", "1e5", "0x10",
                                "1,000", "\"one point five\"", "\"twenty five\"", "fifth", "infinity"}) {
        EXPECT_FALSE(integerOf(refused)) << refused;
    }
    EXPECT_FALSE(integerVariable({}));
}

// Each reading takes the whole text or nothing (English locale).
TEST(NumberReadingTest, NumbersAreReadWholeOrNotAtAll) {
    // An empty value means that the reading must refuse the text; comparing optionals checks both
    // outcomes with one line.
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    // A comma is accepted only before a full group of three digits: "1,000" is read, "1,5" and
    // "1,00" are not. Signs are refused here, while integerVariable takes them.
    for (const Case& c : {Case{"10", 10}, Case{"1.5", 1.5}, Case{".5", 0.5}, Case{"007", 7}, Case{"1,000", 1000},
                          Case{"1,000,000.25", 1000000.25}, Case{"1,5", {}}, Case{"1,00", {}}, Case{"1e5", {}},
                          Case{"1E5", {}}, Case{"0x10", {}}, Case{"1.2.3", {}}, Case{"-5", {}}, Case{"+5", {}},
                          Case{"5%", {}}, Case{"$5", {}}, Case{"5 ", {}}, Case{".", {}}, Case{",", {}}, Case{"", {}},
                          Case{"inf", {}}, Case{"nan", {}}}) {
        EXPECT_EQ(decimalNumber(c.text), c.value) << c.text;
    }
    // This one measures a leading number and allows text after it: "1,000.5" is 7 characters long.
    // 0 means that the text does not start with a number.
    EXPECT_EQ(decimalNumberLength("1,000.5mb"), 7u);
    EXPECT_EQ(decimalNumberLength("mb"), 0u);

    // Spelled-out text may carry a sign word, and scales add up: 20 * 1,000,000 + 1 = 20000001.
    // Digits such as "5" are refused.
    for (const Case& c : {Case{"ten", 10}, Case{"twenty-five", 25}, Case{"two hundred", 200}, Case{"one point five", 1.5},
                          Case{"twenty million one", 20000001}, Case{"minus five", -5},
                          // The year rules would read these as 2005 and 1984, the ordinal rules as 5.
                          Case{"twenty five", {}}, Case{"nineteen eighty-four", {}}, Case{"fifth", {}},
                          Case{"infinity", {}}, Case{"not a number", {}}, Case{"ten mb", {}}, Case{"5", {}},
                          Case{"", {}}}) {
        EXPECT_EQ(spelledOutNumber(c.text), c.value) << c.text;
    }
}

TEST(VariableParsersTest, IntegerTakesOnlyTheFirstToken) {
    const auto result = integerVariable(SentenceWords("20 items"));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->numberOfConsumedWords, 1);
}

TEST(VariableParsersTest, StringAndVarArg) {
    // The quotes join two words into one token and are not part of its text, so the list has three
    // tokens: "Palm Tree", "b" and "c".
    const SentenceComponents words = SentenceWords("\"Palm Tree\" b c");
    const auto string = stringVariable(words);
    ASSERT_TRUE(string);
    EXPECT_EQ(std::any_cast<SentenceComponent>(string->value).textOriginalCase, "Palm Tree");
    EXPECT_EQ(string->numberOfConsumedWords, 1);

    const auto all = varArg(words);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->numberOfConsumedWords, 3);
    EXPECT_EQ(std::any_cast<SentenceComponents>(all->value).size(), 3u);
    // An empty list is a refusal, not a match with an empty value.
    EXPECT_FALSE(varArg({}));
    EXPECT_FALSE(stringVariable({}));
}

TEST(VariableParsersTest, MonthNamesOfTheUsersLocale) {
    for (const char* text : {"jan", "january", "Jan", "JANUARY"}) {
        const auto result = monthVariable(SentenceWords(text));
        ASSERT_TRUE(result) << text;
        EXPECT_EQ(std::any_cast<std::int64_t>(result->value), 1);
    }
    const auto december = monthVariable(SentenceWords("december"));
    ASSERT_TRUE(december);
    EXPECT_EQ(std::any_cast<std::int64_t>(december->value), 12);
    EXPECT_FALSE(monthVariable(SentenceWords("janvier")));
    // Only a full name or its abbreviation counts; a longer beginning such as "janu" is refused.
    EXPECT_FALSE(monthVariable(SentenceWords("janu")));
    EXPECT_FALSE(monthVariable({}));
}

TEST(VariableParsersTest, RegularExpressionsMustCompile) {
    const auto valid = regexVariable(SentenceWords("^Report[0-9]+"));
    ASSERT_TRUE(valid);
    EXPECT_EQ(std::any_cast<SentenceComponent>(valid->value).textOriginalCase, "^Report[0-9]+");
    EXPECT_FALSE(regexVariable(SentenceWords("[abc")));
    EXPECT_FALSE(regexVariable(SentenceWords("a(b")));
    // A run of "a" is a valid pattern, so only its length can refuse it. The limit itself is still
    // allowed, as the next line shows.
    EXPECT_FALSE(regexVariable(SentenceWords(std::string(kMaxRegexPatternLength + 1, 'a'))));
    EXPECT_TRUE(regexVariable(SentenceWords(std::string(kMaxRegexPatternLength, 'a'))));
}

TEST(VariableParsersTest, TablesHoldOnlyKnownKeys) {
    for (const auto& [key, parser] : LanguageParse::variableParsers()) {
        EXPECT_TRUE(isKnownVariableParserKey(key)) << key;
        EXPECT_TRUE(parser) << key;
    }
    for (const auto& [key, completor] : LanguageParse::variableCompletors()) {
        EXPECT_TRUE(isKnownVariableCompletorKey(key)) << key;
    }
    // The totals are fixed here, so adding or removing a key means changing these numbers too.
    EXPECT_EQ(variableParserKeys().size(), 17u);
    EXPECT_EQ(variableCompletorKeys().size(), 6u);
    for (const char* key : {"~string", "~integer", "~month", "~remembered", "~regexVariable", "~varArg"}) {
        EXPECT_TRUE(LanguageParse::variableParsers().contains(key)) << key;
    }
}

}  // namespace
}  // namespace corvix
