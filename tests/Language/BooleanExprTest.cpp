/*
 * Checks how query text becomes a boolean expression and what that expression then answers. Each
 * query is split by partsOf, and commandOf decides which tokens are commands, so commands are bare
 * numbers here and need no templates. The tests start with the token list, go on to the tree built
 * from it, and then put questions to the tree: name matching, collapsing for exact names, command
 * evaluation, structure and pre-filter words. Trees are compared through description(), which
 * spells out the nesting, so a change of precedence shows up as a different string.
 */
#include "Corvix/Language/BooleanExpr.h"

#include <gtest/gtest.h>

#include <string>

namespace corvix {
namespace {

// Tokens written "@N" after the colon stand for the phrase of command N.
std::optional<int> commandOf(const SentenceComponent& token) {
    // Exactly two characters are accepted, so an index is one digit: "@2" gives '2' - '0' = 2,
    // while "@12" is no command. Before the colon "@0" stays an ordinary word.
    if (token.isAfterAColon && token.textOriginalCase.size() == 2 && token.textOriginalCase[0] == '@') {
        return token.textOriginalCase[1] - '0';
    }
    return std::nullopt;
}

SentenceComponents partsOf(const std::string& query) { return SentenceComponent::parseWords(query, std::nullopt, true); }

// commandOf serves both as the test for a command and as the source of its index, so the two
// answers cannot disagree.
BooleanExpr parse(const std::string& query) {
    return BooleanExpr::parseUnified(
        partsOf(query), [](const SentenceComponent& token) { return commandOf(token).has_value(); }, commandOf);
}

// Shows the stage before parse by the same route, so a wrong tree can be traced either to its
// tokens or to the way they were grouped.
std::string tokens(const std::string& query) {
    std::string out;
    for (const auto& token : BooleanParser::tokenizeUnified(
             partsOf(query), [](const SentenceComponent& token) { return commandOf(token).has_value(); }, commandOf)) {
        if (!out.empty()) out += ' ';
        out += token.description();
    }
    return out;
}

TEST(BooleanExprTest, TokensJoinThePartBeforeTheColonToTheCommands) {
    // The repeated @0 yields a single command token.
    EXPECT_EQ(tokens("invoice OR receipt : @0 @0"), "word(\"invoice\") or word(\"receipt\") colonAnd command(0)");
    EXPECT_EQ(tokens("a : @0 AND @1"), "word(\"a\") colonAnd command(0) and command(1)");
    // The operator before the colon takes the command; a query of commands only has no colonAnd.
    EXPECT_EQ(tokens("screenshot OR : @0"), "word(\"screenshot\") or command(0)");
    // Adjacent commands get no operator between them at this stage; the and appears only in the
    // tree, as the case ": @0 @1" below shows.
    EXPECT_EQ(tokens(": @0 @1"), "command(0) command(1)");
    // Unrecognised command words take no part, quoted ones are words.
    EXPECT_EQ(tokens("a : zzz \"q\""), "word(\"a\") colonAnd word(\"q\")");
    // A leading minus becomes a not token, but inside quotes it belongs to the word. A minus on
    // its own leaves a not without an operand, which the parser has to tolerate.
    EXPECT_EQ(tokens("holiday -work \"-x\" -"), "word(\"holiday\") not word(\"work\") word(\"-x\") not");
    // Only the capitalised NOT is an operator. The lower-case one is a word, unlike "and" and
    // "Or", which the parsing cases below accept in other cases.
    EXPECT_EQ(tokens("doc* *rt \"OR\" NOT not"), "word(\"doc\"*) word(*\"rt\") word(\"OR\") not word(\"not\")");
}

// NOT binds tightest, then and, then or, and the and made by the colon is loosest: "a OR b c"
// groups b with c, yet "invoice OR receipt : @0" applies the command to the whole or. Broken input
// still gives a tree: an operator lacking an operand is dropped, an unclosed parenthesis ends with
// the query, and a stray closing one ends the parse, so "a ) b" is just "a".
TEST(BooleanExprTest, ParsesWithPrecedenceAndGroupsFromTheLeft) {
    const struct {
        const char* query;
        const char* expression;
    } cases[] = {
        {"invoice OR receipt : @0", "and(or(\"invoice\", \"receipt\"), command(0))"},
        {"invoice (2023 OR 2024) : @0", "and(and(\"invoice\", or(\"2023\", \"2024\")), command(0))"},
        {"screenshot OR : @0", "or(\"screenshot\", command(0))"},
        {"holiday -work : @0", "and(and(\"holiday\", not(\"work\")), command(0))"},
        {"word : @0 AND @1", "and(\"word\", and(command(0), command(1)))"},
        {": @0 @1", "and(command(0), command(1))"},
        {"a b c", "and(and(\"a\", \"b\"), \"c\")"},
        {"a OR b OR c", "or(or(\"a\", \"b\"), \"c\")"},
        {"(a b) c", "and(and(\"a\", \"b\"), \"c\")"},
        {"a (b c)", "and(\"a\", and(\"b\", \"c\"))"},
        {"a NOT b", "and(\"a\", not(\"b\"))"},
        {"NOT a b", "and(not(\"a\"), \"b\")"},
        {"NOT (a b)", "not(and(\"a\", \"b\"))"},
        {"NOT NOT a", "not(not(\"a\"))"},
        {"a OR b c", "or(\"a\", and(\"b\", \"c\"))"},
        {"a and b Or c", "or(and(\"a\", \"b\"), \"c\")"},
        {"a not b", "and(and(\"a\", \"not\"), \"b\")"},
        {"\"OR\" a", "and(\"OR\", \"a\")"},
        {"a NOT", "\"a\""},
        {"a ()", "\"a\""},
        {"() a", "and(empty, \"a\")"},
        {"(a OR b", "or(\"a\", \"b\")"},
        {"a ) b", "\"a\""},
        {") a", "empty"},
        {"OR AND a", "\"a\""},
        {"", "empty"},
        {"-", "empty"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.query).description(), c.expression) << c.query;
}

// Without flags a word matches anywhere in the name, ignoring case, so "port" is found in
// "Report.txt". With wholeWords the underscore and the hyphen count as word boundaries, which is
// why "my_port-2.txt" still matches.
TEST(BooleanExprTest, WordsMatchByTheContextsRules) {
    // Each flag is its own bit, so one row can combine several: diacritics | caseSensitive is 8 |
    // 1 = 9, and the loop tests the bits one by one.
    enum Flags { none = 0, caseSensitive = 1, wholeWords = 2, exactName = 4, diacritics = 8 };
    const struct {
        const char* query;
        int flags;
        const char* name;
        bool matches;
    } cases[] = {
        {"port", none, "Report.txt", true},
        {"port", wholeWords, "Report.txt", false},
        {"port", wholeWords, "my_port-2.txt", true},
        {"Report", caseSensitive, "report.txt", false},
        {"Report", caseSensitive, "Report.txt", true},
        {"caf\xC3\xA9", none, "cafe.txt", false},                     // café, plain
        {"caf\xC3\xA9", diacritics, "CAFE.txt", true},
        {"cafe", diacritics | caseSensitive, "CAFE.txt", false},
        {"cafe", diacritics | caseSensitive, "caf\xC3\xA9.txt", true},
        {"abc", diacritics, "\xEF\xBC\xA1\xEF\xBC\xA2\xEF\xBC\xA3.txt", true},  // full-width ABC
        {"caf\xC3\xA9", none, "cafe\xCC\x81.txt", true},              // the name written decomposed
        {"rep*", none, "my report.txt", true},                        // a whole word begins with it
        {"rep*", none, "xreport", false},
        {"*port", none, "report.txt", true},                          // the word report ends with it
        {"*port", none, "portal.txt", false},
        {"annual report", exactName, "annual report", false},         // not collapsed: each word alone
        {"a OR b", none, "xbx", true},
        {"a -b", none, "a b", false},
        {"a -b", none, "a c", true},
    };
    for (const auto& c : cases) {
        BooleanExpr::EvalContext ctx;
        ctx.caseSensitive = (c.flags & caseSensitive) != 0;
        ctx.wholeWords = (c.flags & wholeWords) != 0;
        ctx.exactName = (c.flags & exactName) != 0;
        ctx.diacriticInsensitive = (c.flags & diacritics) != 0;
        EXPECT_EQ(parse(c.query).matches(c.name, ctx), c.matches) << c.query << " / " << c.name;
    }
}

TEST(BooleanExprTest, ExactNamesCollapseAndedWordsIntoOnePhrase) {
    BooleanExpr::EvalContext exact;
    exact.exactName = true;
    const BooleanExpr collapsed = parse("Annual Report 2023").collapsedForExact();
    EXPECT_EQ(collapsed.description(), "\"Annual Report 2023\"");
    // The query is compared with the last path component, still ignoring case. The extension
    // counts as part of the name, so the ".pdf" below fails.
    EXPECT_TRUE(collapsed.matches("/x/annual report 2023", exact));
    EXPECT_FALSE(collapsed.matches("annual report 2023.pdf", exact));
    // Words join only while everything before them has joined.
    EXPECT_EQ(parse("a b NOT c d (e f)").collapsedForExact().description(),
              "and(and(and(\"a b\", not(\"c\")), \"d\"), \"e f\")");
    // Each side of the or collapses by itself, and the command stays outside the phrases.
    EXPECT_EQ(parse("a b OR c d : @0").collapsedForExact().description(), "and(or(\"a b\", \"c d\"), command(0))");
}

TEST(BooleanExprTest, CommandLeavesAskTheContextLeftToRightAndShortCircuit) {
    // Parses as or(and(command(0), command(1)), command(2)).
    const BooleanExpr expr = parse(": @0 @1 OR @2");
    std::vector<int> asked;
    BooleanExpr::EvalContext ctx;
    // Only command 2 holds. Command 0 fails, so the and never asks for 1, and the or goes on to 2.
    ctx.evaluateCommand = [&](int index) {
        asked.push_back(index);
        return index == 2;
    };
    EXPECT_TRUE(expr.matches("x", ctx));
    EXPECT_EQ(asked, (std::vector<int>{0, 2}));  // the and stopped at 0
    // A context without evaluateCommand does not rule the name out, and the empty expression below
    // matches any name.
    EXPECT_TRUE(expr.matches("x", BooleanExpr::EvalContext()));
    EXPECT_TRUE(BooleanExpr().matches("anything", ctx));
}

TEST(BooleanExprTest, StructuralQuestions) {
    const struct {
        const char* query;
        std::set<int> leaves;
        bool commandUnderOr;
        bool leafOneUnderOr;
        // The answer of needsOpenUniverse when given commands 0 and 1. In these rows it is true as
        // soon as a word or a command outside that set appears: ": @0 OR @1" gives false, ": @0 OR
        // @2" gives true.
        bool openUniverseWithSources01;
        // Holds only commands that have an or above them. In "a OR b : NOT @1" the or covers just
        // the words, so the set is empty.
        std::set<int> leavesUnderOr;
    } cases[] = {
        {"a : @0 @1", {0, 1}, false, false, true, {}},
        {": @0 @1", {0, 1}, false, false, false, {}},
        {": @0 OR @1", {0, 1}, true, true, false, {0, 1}},
        {": @0 OR @2", {0, 2}, true, false, true, {0, 2}},
        {"a OR : @1", {1}, true, true, true, {1}},
        {"a OR b : NOT @1", {1}, false, false, true, {}},
        {"a : @0 (@1 OR NOT @2) @3", {0, 1, 2, 3}, true, true, true, {1, 2}},
        {"a", {}, false, false, true, {}},
        {"", {}, false, false, false, {}},
    };
    for (const auto& c : cases) {
        const BooleanExpr expr = parse(c.query);
        EXPECT_EQ(expr.commandLeafIndices(), c.leaves) << c.query;
        EXPECT_EQ(expr.hasCommandUnderOr(), c.commandUnderOr) << c.query;
        EXPECT_EQ(expr.hasCommandLeafUnderOr({1}), c.leafOneUnderOr) << c.query;
        EXPECT_EQ(expr.needsOpenUniverse({0, 1}), c.openUniverseWithSources01) << c.query;
        EXPECT_EQ(expr.commandLeavesUnderOr(), c.leavesUnderOr) << c.query;
    }
}

TEST(BooleanExprTest, PreFilterWordsFollowParenthesesAndNegation) {
    using Groups = std::vector<std::vector<std::string>>;
    // The outer list holds alternatives, the inner ones words needed together. The and is
    // distributed over the or, so one word and two years make 1 x 2 groups.
    EXPECT_EQ(parse("invoice (2023 OR 2024) : @0").positiveWordGroups(), (Groups{{"invoice", "2023"}, {"invoice", "2024"}}));
    EXPECT_EQ(parse("cats and dogs OR birds").positiveWordGroups(), (Groups{{"cats", "dogs"}, {"birds"}}));
    // The negated word is left out of its group. That only loosens the filter, so no matching name
    // is lost.
    EXPECT_EQ(parse("a OR b -c").positiveWordGroups(), (Groups{{"a"}, {"b"}}));
    // A negation or a command under the or may admit any name: nothing narrows.
    EXPECT_EQ(parse("report OR NOT draft").positiveWordGroups(), std::nullopt);
    EXPECT_EQ(parse("a OR -b").positiveWordGroups(), std::nullopt);
    EXPECT_EQ(parse("screenshot OR : @0").positiveWordGroups(), std::nullopt);
    // Too many combinations: the and leaves out the operand that would exceed the limit.
    EXPECT_EQ(parse("(a OR b) (c OR d) (e OR f)").positiveWordGroups(4), (Groups{{"a", "c"}, {"a", "d"}, {"b", "c"}, {"b", "d"}}));

    // Copies the word's text out while expr still exists, and gives "-" when there is no required
    // word.
    const auto required = [](const std::string& query) {
        const BooleanExpr expr = parse(query);
        const BooleanWord* word = expr.firstRequiredWord();
        return word ? word->textLowered : std::string("-");
    };
    EXPECT_EQ(required("NOT draft : @0"), "-");
    EXPECT_EQ(required("cats and dogs"), "cats");
    // Neither side of an or is required by itself, so the search moves on to c.
    EXPECT_EQ(required("(a OR b) c"), "c");
    EXPECT_EQ(required("a OR b"), "-");
}

TEST(BooleanExprTest, NoQueryTextExhaustsTheStack) {
    // Deep enough to exhaust the stack if anything recursed once per level or operand.
    const std::size_t count = 50000;
    std::string opens(count, '(');
    std::string nots;
    std::string notParens;
    std::string words;
    for (std::size_t i = 0; i < count; ++i) {
        nots += "NOT ";
        notParens += "NOT (";
        if (i < count / 4) words += "w OR x ";
    }
    BooleanExpr::EvalContext ctx;
    // The results of most calls below are ignored on purpose: returning at all is what is being
    // tested.
    for (const std::string& query : {opens + "a", nots + "a", notParens + "a", words + "a", opens + words}) {
        const BooleanExpr expr = parse(query);
        expr.matches("a", ctx);
        EXPECT_FALSE(expr.description().empty());
        expr.collapsedForExact();
        expr.needsOpenUniverse({});
        expr.positiveWordGroups();
    }
    // Within the bound, nesting means what it says; past it, the extra levels are read as absent.
    EXPECT_EQ(parse(std::string(BooleanExpr::kMaxNesting, '(') + "a").description(), "\"a\"");
    // "NOT " is four characters, so this keeps 255 of them. The number is odd, so the name "a" is
    // rejected.
    EXPECT_FALSE(parse(nots.substr(0, 4 * 255) + "a").matches("a", ctx));
    EXPECT_TRUE(parse(nots + "a").matches("a", ctx));  // 256 of them count, an even number
}

}  // namespace
}  // namespace corvix
