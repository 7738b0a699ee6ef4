/*
 * Fixes how query text becomes tokens and what is done with the tokens afterwards. A table of
 * cases covers the cutting itself: text, character offsets, colon, quotes and wildcards. The tests
 * after it take tokens as input and check operators, equality, copying, splitting a quoted token
 * again, writing tokens back as text, comparing two token lists, and turning offsets into ranges.
 * Offsets count characters as a reader sees them, not bytes, which matters wherever a token is
 * mapped back to its text.
 */
#include "Corvix/Language/SentenceComponent.h"
#include "Corvix/Language/UnicodeText.h"
#include "tests/Language/LanguageTestSupport.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <unordered_set>

namespace corvix {
namespace {

using Wildcard = SentenceComponent::Wildcard;
using testing::texts;

// The offsets are half-open: "ab" at the start of a text is 0 to 2. The defaults describe a plain
// name word, so a case names only what differs from that.
struct ExpectedToken {
    std::string text;
    int lower;
    int upper;
    bool afterColon = false;
    bool quoted = false;
    Wildcard wildcard = Wildcard::none;
};

// The name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits or underscores.
struct TokeniserCase {
    std::string name;
    std::string text;
    bool splitParens;
    std::vector<ExpectedToken> tokens;
};

class TokeniserTest : public ::testing::TestWithParam<TokeniserCase> {};

TEST_P(TokeniserTest, CutsTextIntoTokens) {
    const TokeniserCase& c = GetParam();
    const SentenceComponents tokens = SentenceComponent::parseWords(c.text, std::nullopt, c.splitParens);
    // This has to stop the test on a mismatch, because the loop below indexes both lists with the
    // same counter.
    ASSERT_EQ(tokens.size(), c.tokens.size()) << ::testing::PrintToString(texts(tokens));
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tokens[i].textOriginalCase, c.tokens[i].text);
        EXPECT_EQ(tokens[i].position, (CharacterOffsets{c.tokens[i].lower, c.tokens[i].upper}));
        EXPECT_EQ(tokens[i].isAfterAColon, c.tokens[i].afterColon);
        EXPECT_EQ(tokens[i].wasInQuotes, c.tokens[i].quoted);
        EXPECT_EQ(tokens[i].wildcard, c.tokens[i].wildcard);
        // No parent was passed to parseWords, so no token may report one.
        EXPECT_TRUE(tokens[i].parent.empty());
    }
}

// Offsets of a quoted token leave out the quotes: in "ab cd" x the phrase is 1 to 6 and x is at 8.
// A colon is never text, yet one touching a word counts in its range and already marks that word:
// ab: is 0 to 3 and after the colon, and a:b becomes the single word ab, also 0 to 3. A star ends
// the word before it, so ab*cd gives a prefix word and a plain cd at 3; with stars on both sides
// prefix wins. An accent or a joined emoji adds no extra offset.
INSTANTIATE_TEST_SUITE_P(
    Cases, TokeniserTest,
    ::testing::Values(
        TokeniserCase{"Empty", "", false, {}},
        TokeniserCase{"BlanksOnly", "  \t \n ", false, {}},
        TokeniserCase{"ParenthesesSplit",
                      "invoice (2023 OR 2024) : is pdf",
                      true,
                      {{"invoice", 0, 7},
                       {"(", 8, 9},
                       {"2023", 9, 13},
                       {"OR", 14, 16},
                       {"2024", 17, 21},
                       {")", 21, 22},
                       {"is", 25, 27, true},
                       {"pdf", 28, 31, true}}},
        TokeniserCase{"ParenthesesKept",
                      "invoice (2023 OR 2024) : is pdf",
                      false,
                      {{"invoice", 0, 7}, {"(2023", 8, 13}, {"OR", 14, 16}, {"2024)", 17, 22}, {"is", 25, 27, true},
                       {"pdf", 28, 31, true}}},
        TokeniserCase{"QuotedPhrase", "\"ab cd\" x", false, {{"ab cd", 1, 6, false, true}, {"x", 8, 9}}},
        TokeniserCase{"EscapedQuotes", "xy \\\"hi\\\"", false, {{"xy", 0, 2}, {"\"hi\"", 5, 9}}},
        TokeniserCase{"ColonInsideQuotes", "\"a:b\" c", false, {{"a:b", 1, 4, true, true}, {"c", 6, 7, true}}},
        TokeniserCase{"ColonAfterWord", "ab: cd", false, {{"ab", 0, 3, true}, {"cd", 4, 6, true}}},
        TokeniserCase{"ColonJoinsLetters", "a:b", false, {{"ab", 0, 3, true}}},
        TokeniserCase{"MinusIsOrdinary", "holiday -work", false, {{"holiday", 0, 7}, {"-work", 8, 13}}},
        TokeniserCase{"StarsBothSides", "*ab*", false, {{"ab", 1, 3, false, false, Wildcard::prefix}}},
        TokeniserCase{"StarInside", "ab*cd", false, {{"ab", 0, 2, false, false, Wildcard::prefix}, {"cd", 3, 5}}},
        TokeniserCase{"SuffixStar", "*ab x", false, {{"ab", 1, 3, false, false, Wildcard::suffix}, {"x", 4, 5}}},
        TokeniserCase{"LoneStar", "* x", false, {{"x", 2, 3}}},
        TokeniserCase{"QuoteContinuesWord", "ab\"cd ef\"", false, {{"abcd ef", 0, 8, false, true}}},
        TokeniserCase{"UnclosedQuote", "a \"b c", false, {{"a", 0, 1}, {"b c", 3, 6, false, true}}},
        TokeniserCase{"QuotedBlankOnly", "\" \"", false, {}},
        TokeniserCase{"EscapedQuoteOnly", "\\\"", false, {}},
        // In quotes two backslashes are one of the text, so a quoted text can end in one.
        TokeniserCase{"QuotedTextEndingInABackslash", R"("a b\\" c)", false, {{R"(a b\)", 1, 6, false, true}, {"c", 8, 9}}},
        TokeniserCase{"QuotedBackslashBeforeAQuote", R"("a\\\"b")", false, {{R"(a\"b)", 1, 7, false, true}}},
        TokeniserCase{"QuotedBackslashOnly", R"("\\")", false, {{R"(\)", 1, 3, false, true}}},
        // Any other backslash stays what it was: in quotes before another
        // character, and everywhere outside quotes (pairs included).
        TokeniserCase{"QuotedBackslashBeforeALetter", R"("c:\dir\x")", false, {{R"(c:\dir\x)", 1, 9, true, true}}},
        TokeniserCase{"UnquotedBackslashes", R"(a\\b c\)", false, {{R"(a\\b)", 0, 4}, {R"(c\)", 5, 7}}},
        TokeniserCase{"PrecomposedAccent", "n\u00e9 x", false, {{"n\u00e9", 0, 2}, {"x", 3, 4}}},
        TokeniserCase{"CombiningAccent", "ne\u0301 x", false, {{"ne\u0301", 0, 2}, {"x", 3, 4}}},
        TokeniserCase{"EmojiIsOneCharacter", "\U0001F469\u200D\U0001F4BB ab", false, {{"\U0001F469\u200D\U0001F4BB", 0, 1}, {"ab", 2, 4}}},
        TokeniserCase{"UnicodeLineBreaksSeparate", "a\u0085b\u2028c\u00A0d", false,
                      {{"a", 0, 1}, {"b", 2, 3}, {"c", 4, 5}, {"d", 6, 7}}},
        TokeniserCase{"TypographicQuotesAreOrdinary", "\u201Cab\u201D", false, {{"\u201Cab\u201D", 0, 4}}}),
    [](const auto& testInfo) { return testInfo.param.name; });

// White space as Unicode defines it, the ASCII characters (read without ICU)
// and a few longer ones alike; a character is judged by its first scalar.
TEST(SentenceComponentTest, WhiteSpaceIsUnicodesForEveryASCIICharacterAndBeyond) {
    // The string is built with a length so that byte 0 is tested as a character too, not as an
    // empty string. ICU's property is the reference for all 128 values.
    for (int byte = 0; byte < 0x80; ++byte) {
        EXPECT_EQ(isWhitespaceCharacter(std::string(1, static_cast<char>(byte))), u_isUWhiteSpace(byte) != 0) << byte;
    }
    // The line end "\r\n" is one character of two scalars and is blank because of its first. The
    // zero width space U+200B does not have the White_Space property, and an empty string has no
    // scalar to judge, so both are not blank.
    const struct {
        const char* character;
        bool blank;
    } cases[] = {{"\u00A0", true}, {"\u2003", true}, {"\u3000", true}, {"\u0085", true}, {"\u200B", false},
                 {"\u00E9", false}, {"\r\n", true}, {"e\u0301", false}, {"", false}};
    for (const auto& c : cases) EXPECT_EQ(isWhitespaceCharacter(c.character), c.blank) << c.character;
}

TEST(SentenceComponentTest, LowerCasesWithoutFoldingDiacritics) {
    // Lower-casing changes the letters but keeps their accents, and the original spelling stays
    // beside it. Operators are recognised by that spelling, which is why NOT in capitals counts.
    const SentenceComponents tokens = SentenceWords("\u00C9T\u00C9 NOT");
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[0].textLowered, "\u00e9t\u00e9");
    EXPECT_EQ(tokens[0].textOriginalCase, "\u00C9T\u00C9");
    EXPECT_TRUE(tokens[1].isBooleanOperator());
}

TEST(SentenceComponentTest, OperatorsAndParentheses) {
    // The colon yields no token, so the eight pieces give seven tokens. It does change the ones
    // behind it: the lower-case or at index 5 is an operator there, while the lower-case not at
    // index 2, before the colon, is a plain word.
    const SentenceComponents tokens = SentenceComponent::parseWords("a OR not \"and\" ( : or NOT", std::nullopt, true);
    ASSERT_EQ(tokens.size(), 7u);
    EXPECT_TRUE(tokens[1].isOR());
    EXPECT_TRUE(tokens[1].isBooleanOperator());
    EXPECT_FALSE(tokens[2].isBooleanOperator()) << "not is an operator only in capitals";
    EXPECT_FALSE(tokens[3].isBooleanOperator()) << "a quoted operator word is a plain word";
    EXPECT_TRUE(tokens[4].isStructuralParen());
    EXPECT_TRUE(tokens[5].isBooleanOperator());
    EXPECT_FALSE(tokens[5].isOR()) << "an or after the colon is no name-word or";
    EXPECT_TRUE(tokens[5].isCommand());
    EXPECT_TRUE(tokens[6].isBooleanOperator());
}

TEST(SentenceComponentTest, EqualityAndHashUseTextAndPositionOnly) {
    SentenceComponent a("ab", "Ab", CharacterOffsets{0, 2}, false, false, Wildcard::none, std::nullopt);
    // Differs from a in lowered text, both flags, wildcard and parent, but has the same original
    // text and offsets. It must be equal to a and, for the set below to work, have the same hash.
    SentenceComponent b("xx", "Ab", {0, 2}, true, true, Wildcard::prefix, a);
    // Has the text of a at another place. A word that occurs twice in a query must stay two
    // tokens, so the set ends up with two members: a (or b) and c.
    SentenceComponent c("ab", "Ab", {1, 3}, false, false, Wildcard::none, std::nullopt);
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a == c);
    std::unordered_set<SentenceComponent> set{a, b, c};
    EXPECT_EQ(set.size(), 2u);
}

TEST(SentenceComponentTest, CopyReplacesTextOnly) {
    const SentenceComponent word = SentenceWords("x Work").back();
    // The lowered text is made anew from the given text, but the offsets stay 2 to 6 although the
    // new text has five characters. They still address the word in the query it came from.
    const SentenceComponent minus = word.copy("-Work");
    EXPECT_EQ(minus.textOriginalCase, "-Work");
    EXPECT_EQ(minus.textLowered, "-work");
    EXPECT_EQ(minus.position, word.position);
}

TEST(SentenceComponentTest, ExpandWordCutsAQuotedTokenIntoLowerCaseWords) {
    const SentenceComponent quoted = SentenceWords("x \"Palm Tree\"").back();
    // The words are cut from the lowered text of the token, so their offsets count from the start
    // of the quoted phrase: tree is 5 to 9 here, though Tree begins at 8 in the query. To get back
    // to the query, go through the parent, which holds the quoted token with its own offsets.
    const SentenceComponents words = SentenceComponent::expandWord(quoted);
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0].textOriginalCase, "palm");
    EXPECT_EQ(words[1].textOriginalCase, "tree");
    EXPECT_EQ(words[1].position, (CharacterOffsets{5, 9}));
    ASSERT_EQ(words[1].parent.size(), 1u);
    EXPECT_EQ(words[1].parent[0], quoted);
}

TEST(SentenceComponentTest, ToStringWritesTheColonOnceAndQuotesQuotedTokens) {
    // The colon is written in front of the first command token, without a blank before it; later
    // command tokens, such as z, do not repeat it. With no name words the text begins with the
    // colon, so parsing it again still gives command tokens.
    EXPECT_EQ(toString(SentenceWords("x \"a b\" : y z")), "x \"a b\": y z");
    EXPECT_EQ(toString(SentenceWords(": y")), ": y");
    EXPECT_EQ(toString({}), "");
}

TEST(SentenceComponentTest, CompareCountsTheReceiversOwnTokens) {
    const SentenceComponents receiver = SentenceWords("\"ab cd\" ef");
    // The count is in tokens of the first list, and a quoted token is one of them however many
    // words it holds. The single word ab matches only part of "ab cd" but already counts 1; three
    // words ab cd ef count 2. Case is ignored.
    EXPECT_EQ(compare(receiver, SentenceWords("ab")), SentenceCompareResult::startsWith(1));
    EXPECT_EQ(compare(receiver, SentenceWords("AB cd EF")), SentenceCompareResult::startsWith(2));
    EXPECT_EQ(compare(receiver, SentenceWords("cd")), SentenceCompareResult::different());
    // Empty input is a start of everything, with zero tokens matched. The reverse is a difference:
    // an empty first list cannot start with a word.
    EXPECT_EQ(compare(receiver, {}), SentenceCompareResult::startsWith(0));
    EXPECT_EQ(compare({}, SentenceWords("ab")), SentenceCompareResult::different());
    EXPECT_EQ(compare(SentenceWords("whole words x"), SentenceWords("whole words")), SentenceCompareResult::startsWith(2));
}

TEST(SentenceComponentTest, RangesAddressTheTokens) {
    // Plain ASCII is needed here, since substr counts bytes and the ranges count characters. For
    // the phrase the range is location 4, length 4, without its quotes.
    const std::string text = "ab \"cd e\" f";
    const SentenceComponents tokens = SentenceWords(text);
    const std::vector<CharacterRange> ranges = partLocationsToRanges(tokens);
    ASSERT_EQ(ranges.size(), 3u);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        EXPECT_EQ(text.substr(ranges[i].location, ranges[i].length), tokens[i].textOriginalCase);
    }
    // Unlike the range of a single token, the range of all parts takes in the outer quotes: "ab"
    // with quotes is 4 long, not 2. An empty list has no range at all, rather than one of length
    // 0.
    EXPECT_EQ(NSRangeForAllParts(SentenceWords("\"ab\"")), (CharacterRange{0, 4}));
    EXPECT_EQ(NSRangeForAllParts(tokens), (CharacterRange{0, 11}));
    EXPECT_FALSE(NSRangeForAllParts({}).has_value());
}

TEST(SentenceComponentTest, ParentIsHandedToEveryToken) {
    const SentenceComponent parent = SentenceWords("outer").front();
    // Splitting the parentheses makes four tokens, and the two parentheses carry the parent just
    // as the words do.
    const SentenceComponents tokens = SentenceComponent::parseWords("a (b)", parent, true);
    ASSERT_EQ(tokens.size(), 4u);
    for (const auto& token : tokens) {
        ASSERT_EQ(token.parent.size(), 1u);
        EXPECT_EQ(token.parent[0], parent);
    }
}

}  // namespace
}  // namespace corvix
