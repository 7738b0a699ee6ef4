/*
 * Checks the predicate language in three stages: parsing, text matching and evaluation against a
 * real file. The parsing tests run through accepted and refused texts, each refused one paired
 * with a part of the message it must give. The matching tests call the folding and wildcard
 * functions directly and hold the ASCII shortcut against the general way. The evaluation tests
 * prepare one file with a known name, size and modification time, then check the answers and also
 * which sources the item had to read for them.
 */
#include "platform/metadata/MetadataPredicate.h"
#include "platform/metadata/TextMatch.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fcntl.h>

using platform::MetadataItem;
using platform::MetadataPredicate;
using platform::MetadataSource;

namespace {

// The list covers word and symbol forms of the logical operators, both kinds of quotes, escaped
// quotes and backslashes, modifiers after an operator or after a literal, and numbers with an
// exponent or a minus sign.
TEST(MetadataPredicateParse, AcceptsTheTextsTheSearchesBuild) {
    const char* const texts[] = {
        R"(kMDItemFSName like[cd] "*invoice*" && kMDItemFSName like[cd] "*paid*")",
        R"((kMDItemFSName like[cd] "*invoice*") || (kMDItemFSName like[cd] "*receipt*"))",
        "kMDItemFSContentChangeDate >= 694224000.0 && kMDItemFSContentChangeDate <= 725846399.0",
        "kMDItemFSSize >= 1000 && kMDItemFSSize <= 2000",
        R"(kMDItemAuthors like[cd] "*mara*" || kMDItemLyricist like[cd] "*quell*")",
        "kMDItemContentType == 'application/x-desktop'",
        "kMDItemTitle == 'Budget*'cd",
        R"(kMDItemTextContent like[cd] "*a*" and kMDItemTextContent like[cd] "*b*")",
        R"(NOT (kMDItemFSSize < 10) AND !(kMDItemKind == "x") OR kMDItemFSInvisible == true)",
        R"(kMDItemFSName like[cd] "*say \"hi\" \\ there*")",
        "kMDItemPixelWidth > 1e3",
        "kMDItemUserTags == 'Red'",
        "kMDItemTitle contains[c] 'x' && kMDItemTitle beginswith 'a' && kMDItemTitle endswith 'z'",
        "kMDItemFSSize <> -1.5",
    };
    for (const char* text : texts) {
        MetadataPredicate::ParseError error;
        EXPECT_TRUE(MetadataPredicate::parse(text, &error)) << text << ": " << error.message;
    }
}

TEST(MetadataPredicateParse, RefusesEverythingOutsideTheGrammar) {
    // The comparison in the middle is valid and the parentheses balance, so only the forty levels
    // of nesting can cause the refusal.
    const std::string deep = std::string(40, '(') + "kMDItemFSSize > 1" + std::string(40, ')');
    // The literal alone has the greatest length allowed, so the attribute, operator and quotes
    // around it push the text over the limit.
    std::string tooLong = "kMDItemFSName == \"" + std::string(MetadataPredicate::kMaxTextLength, 'x') + "\"";
    // One comparison here and kMaxComparisons more in the loop give one too many. The terms are
    // kept short because the length limit must not be reached first; the expected message is about
    // the count.
    std::string tooMany = "kMDItemPath<1";
    for (std::size_t index = 0; index < MetadataPredicate::kMaxComparisons; ++index) tooMany += "||kMDItemPath<1";
    const std::pair<std::string, std::string> cases[] = {
        {"", "empty"},
        {"   ", "empty"},
        {"title == 'x'", "unknown attribute"},
        {"kMDItemNoSuchThing == 'x'", "unknown attribute"},
        {"kmditemtitle == 'x'", "unknown attribute"},  // attribute names keep their case
        {"kMDItemTitle == FUNCTION('x', 'y')", "expected a value"},
        {"kMDItemFSContentChangeDate > $time.today(-1)", "expected a value"},
        {"kMDItemTitle == 'x", "not closed"},
        {"kMDItemTitle == ", "expected a value"},
        {"kMDItemTitle 'x'", "operator"},
        {"'x' == kMDItemTitle", "attribute"},
        {"kMDItemTitle == 'x' kMDItemTitle == 'y'", "unexpected"},
        {"kMDItemTitle == 'x'w", "modifier"},
        {"kMDItemTitle like[cw] 'x'", "modifier"},
        {"kMDItemTitle like[] 'x'", "modifier"},
        {"(kMDItemTitle == 'x'", "parenthesis"},
        {"kMDItemTitle == 'x')", "unexpected"},
        {"kMDItemFSSize > 12abc", "number"},
        {"and == 'x'", "attribute"},
        {"kMDItemTitle == 'x' && ", "attribute"},
        {deep, "nested"},
        {tooLong, "too long"},
        {tooMany, "too many"},
        {"kMDItemFSName ==[c] kMDItemPath", "expected a value"},
        {"SUBQUERY(kMDItemAuthors, $x, $x == 'a').@count > 0", "unknown attribute"},
    };
    // Each message is checked for a fragment, so its full wording may change as long as the cause
    // stays recognisable. The printed text is cut to 80 characters because some cases are very
    // long.
    for (const auto& [text, message] : cases) {
        MetadataPredicate::ParseError error;
        EXPECT_FALSE(MetadataPredicate::parse(text, &error)) << text;
        EXPECT_NE(error.message.find(message), std::string::npos) << text.substr(0, 80) << " gave: " << error.message;
    }
}

TEST(TextMatch, FoldsCaseAndDiacriticsOnlyWhenAsked) {
    using platform::foldForMatch;
    using platform::wildcardMatch;
    // The first flag folds case, the second diacritics. With both, "Résumé" becomes "resume" and
    // matches; with case alone the é stays different from e and the same pair fails.
    const auto both = platform::TextMatchOptions{true, true};
    const auto caseOnly = platform::TextMatchOptions{true, false};
    EXPECT_TRUE(wildcardMatch(foldForMatch("*resume*", both), foldForMatch("Mon Résumé.pdf", both)));
    EXPECT_FALSE(wildcardMatch(foldForMatch("*resume*", caseOnly), foldForMatch("Mon Résumé.pdf", caseOnly)));
    EXPECT_TRUE(wildcardMatch(foldForMatch("*ÉTÉ*", both), foldForMatch("un été", both)));
    EXPECT_FALSE(wildcardMatch(foldForMatch("*Budget*", {}), foldForMatch("budget.xls", {})));
    // A '?' takes exactly one character. In "ac" it uses up the c and nothing is left for the last
    // letter of the pattern, while a '*' may take nothing at all, so "**" matches empty text.
    EXPECT_TRUE(wildcardMatch(U"a?c*", U"abcdef"));
    EXPECT_FALSE(wildcardMatch(U"a?c", U"ac"));
    EXPECT_TRUE(wildcardMatch(U"**", U""));
    // Many stars against a long text that fails at the very end stays fast (no backtracking blow-up).
    EXPECT_FALSE(wildcardMatch(U"*a*a*a*a*a*a*a*a*b", std::u32string(5000, U'a')));
    // Ill-formed UTF-8 folds to replacement characters instead of failing.
    EXPECT_EQ(foldForMatch("a\xFF" "b", both), U"a\uFFFDb");
}

// The shortcut for "*words*" over ASCII text answers what folding the whole
// text and matching the pattern answers, in both cases, at the ends of the
// text, and where a first byte recurs before the match.
TEST(TextMatch, InfixShortcutAgreesWithTheWildcardMatch) {
    using platform::TextMatchOptions;
    struct Case {
        const char* pattern;
        const char* text;
    };
    // Near misses matter most here: "kkalkalolox" starts like the word twice before the match at
    // index 4, and "kalolo" ends one letter short.
    const Case cases[] = {
        {"*kalolox*", "a KaloLox b"}, {"*kalolox*", "kalolox"},   {"*kalolox*", "kalolo"},
        {"*kalolox*", "kkalkalolox"}, {"*Kalolox*", "xKALOLOX"},  {"*a b*", "A  B a B"},
        {"*x1*", "X1"},               {"*ab*", "aAaAaB"},         {"*zz*", ""},
        {"*[k]*", "a [K] b"},         {"*kalolox*", "Kalolo-x"},
    };
    // With all options off, case must agree exactly: "*Kalolox*" does not match "xKALOLOX", and
    // the shortcut has to give that same answer.
    for (const TextMatchOptions options : {TextMatchOptions{true, true}, TextMatchOptions{false, true}, TextMatchOptions{}}) {
        for (const auto& [pattern, text] : cases) {
            // The pattern is folded before the shortcut is derived from it, while containsFolded
            // gets the raw text and applies the options itself. Passing an unfolded pattern would
            // break case-insensitive matches.
            const std::u32string folded = platform::foldForMatch(pattern, options);
            const auto infix = platform::asciiInfixOf(folded);
            // Fatal, because the optional is dereferenced in the next statement.
            ASSERT_TRUE(infix) << pattern;
            EXPECT_EQ(platform::containsFolded(text, *infix, options),
                      platform::wildcardMatch(folded, platform::foldForMatch(text, options)))
                << pattern << " in " << text << " case-insensitive " << options.caseInsensitive;
        }
    }
    // Other patterns, and text that is not ASCII, take the general way.
    EXPECT_FALSE(platform::asciiInfixOf(U"kalolox*"));
    // The shortcut needs a star at both ends and plain ASCII text between them; a '?' inside or an
    // accented letter rules it out.
    EXPECT_FALSE(platform::asciiInfixOf(U"*ka?ox*"));
    EXPECT_FALSE(platform::asciiInfixOf(U"*r\u00e9sum\u00e9*"));
    // False here does not mean that the text fails to match: folded in full, it would contain the
    // word. A caller has to send non-ASCII text through wildcardMatch instead.
    EXPECT_FALSE(platform::containsFolded("R\xc3\xa9sum\xc3\xa9", "resume", TextMatchOptions{true, true}));
}

// The expected results below depend on what SetUp writes: the accented name, the 1500 bytes and
// the fixed time. Changing one of them changes the tables.
class MetadataPredicateEvaluation : public ::testing::Test {
protected:
    void SetUp() override {
        file_ = folder_.write("Reports/Mon Résumé Budget.txt", std::string(1500, 'x'));
        // 2023-06-01 00:00:00 UTC, 707270400 seconds after 2001-01-01.
        const timespec times[2] = {{1685577600, 0}, {1685577600, 0}};
        // Sets access and modification time together. A fatal failure in SetUp keeps the test body
        // from running, so the date cases are not tried with a wrong time.
        ASSERT_EQ(::utimensat(AT_FDCWD, file_.c_str(), times, 0), 0);
    }

    // Builds a new item for each text, so nothing read for one predicate is still loaded for the
    // next.
    bool matches(const std::string& text) {
        MetadataPredicate::ParseError error;
        const auto predicate = MetadataPredicate::parse(text, &error);
        EXPECT_TRUE(predicate) << text << ": " << error.message;
        MetadataItem item(file_.string());
        return predicate && predicate->evaluate(item);
    }

    quorvel::testing::TemporaryDirectory folder_;
    std::filesystem::path file_;
};

// Shows that == and != take wildcards: "Mon*" equals the name, so != is false. A quoted number is
// compared as a number ('1499' is below 1500), and '*' holds for a size because the size is
// present.
TEST_F(MetadataPredicateEvaluation, ComparesNamesNumbersAndDates) {
    const std::pair<std::string, bool> cases[] = {
        {R"(kMDItemFSName like[cd] "*resume*")", true},
        {R"(kMDItemFSName like[c] "*resume*")", false},
        {R"(kMDItemFSName like "*budget*")", false},
        {R"(kMDItemFSName like "*Budget*")", true},
        {R"(kMDItemFSName == "Mon Résumé Budget.txt")", true},
        {R"(kMDItemFSName == "mon résumé budget.txt"c)", true},
        {R"(kMDItemFSName != "Mon*")", false},
        {R"(kMDItemFSName contains[cd] "resume budget")", true},
        {R"(kMDItemFSName beginswith "Mon")", true},
        {R"(kMDItemFSName endswith ".pdf")", false},
        {R"(kMDItemPath like "*/Reports/*")", true},
        {"kMDItemFSSize == 1500", true},
        {"kMDItemFSSize >= 1000 && kMDItemFSSize <= 2000", true},
        {"kMDItemFSSize > '1499'", true},
        {"kMDItemFSSize < 1500", false},
        {"kMDItemFSContentChangeDate == 707270400.0", true},
        {"kMDItemFSContentChangeDate >= 694224000.0 && kMDItemFSContentChangeDate <= 725846399.0", true},
        {"kMDItemFSContentChangeDate > 707270400.5", false},
        {"kMDItemContentType == 'text/plain'", true},
        {"kMDItemContentTypeTree == 'text/plain'", true},
        {"kMDItemFSInvisible == false", true},
        // An attribute the file lacks fails every comparison, so its negation holds.
        {"kMDItemAuthors == '*'", false},
        {"kMDItemAuthors != 'x'", false},
        {"!(kMDItemAuthors == 'x')", true},
        {"kMDItemCity like[cd] '*'", false},
        {"kMDItemFSSize == '*'", true},
        {R"((kMDItemFSSize < 10 || kMDItemFSName like "*Budget*") && !(kMDItemFSSize > 2000))", true},
        {R"(kMDItemFSSize < 10 || (kMDItemFSName like "*Budget*" && kMDItemFSSize > 2000))", false},
    };
    // Each case is a full round of parsing, opening the item and evaluating. In the last one the
    // name fits but the size is not above 2000, so the bracketed part and the whole are false.
    for (const auto& [text, expected] : cases) EXPECT_EQ(matches(text), expected) << text;
}

// Comparisons are evaluated in order of what their attribute costs to read, not in the order of
// the text, and evaluation ends once the result is settled.
TEST_F(MetadataPredicateEvaluation, ReadsCheapSourcesFirstAndOnlyWhatItNeeds) {
    // The dear comparison comes first in the text but the cheap one decides.
    const auto predicate = MetadataPredicate::parse(R"(kMDItemAuthors like "*x*" && kMDItemFSName == "other.txt")");
    ASSERT_TRUE(predicate);
    MetadataItem item(file_.string());
    EXPECT_FALSE(predicate->evaluate(item));
    // The name comes from the path alone, and its mismatch settles the &&. So neither the file
    // status nor the document is touched.
    EXPECT_FALSE(item.hasRead(MetadataSource::status));
    EXPECT_FALSE(item.hasRead(MetadataSource::document));

    // The same for ||: the size is true and settles it, so the MIME type that the first comparison
    // would need is never read.
    const auto sizeFirst = MetadataPredicate::parse(R"(kMDItemKind == "x" || kMDItemFSSize == 1500)");
    ASSERT_TRUE(sizeFirst);
    // A fresh item is needed because hasRead tells what an item has loaded so far, whichever
    // predicate caused it.
    MetadataItem second(file_.string());
    EXPECT_TRUE(sizeFirst->evaluate(second));
    EXPECT_TRUE(second.hasRead(MetadataSource::status));
    EXPECT_FALSE(second.hasRead(MetadataSource::mimeType));
    // dearestSource describes the whole predicate, so it names the MIME type even though this
    // evaluation did without it.
    EXPECT_EQ(sizeFirst->dearestSource(), MetadataSource::mimeType);
}

}  // namespace
