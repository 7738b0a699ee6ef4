/*
 * Checks how the words before the colon are rewritten from the editor's view model and from a
 * choice of match kind. The model holds a query, replaces its search or excluded words and reports
 * each change through a callback. A match kind is expressed partly by asterisks in the words and
 * partly by an exact command in the query, so the label has to look at both.
 */
#include "Corvix/commands/ExactNameCommand.h"
#include "Corvix/queryediting/NameWords.h"
#include "Corvix/queryediting/QueryEditor.h"
#include "Corvix/queryediting/QueryViewModel.h"

#include <gtest/gtest.h>

using namespace corvix;

TEST(QueryViewModelTest, NameWordsAndExcludedWordsAreRewrittenThroughTheEditor) {
    QueryViewModel model(QueryEditor::parse("report -draft -Old : locked"));
    // The minus signs are stripped, while order and letter case stay as typed.
    EXPECT_EQ(model.excludeText(), "draft Old");
    EXPECT_EQ(QueryViewModel(QueryEditor::parse("report : locked")).excludeText(), "");

    int changes = 0;
    // Counts the notifications: the two edits below must give exactly two.
    model.didChange = [&] { ++changes; };
    model.changedSearchText("summary 2024");
    EXPECT_EQ(model.query().baseString(), "summary 2024 -draft -Old : locked");
    EXPECT_EQ(model.excludeText(), "draft Old");
    model.changedExcludeText("tmp");
    EXPECT_EQ(model.query().baseString(), "summary 2024 -tmp : locked");
    // The minus words parse to a command as well, but it is not among those for display, which
    // leaves only "locked".
    EXPECT_EQ(model.query().commandsFoundInQueryForDisplay().size(), 1u);
    EXPECT_EQ(changes, 2);
}

TEST(NameWordsTest, RewritingKeepsBlanksOperatorsParenthesesAndQuotedPhrases) {
    struct Case {
        std::string text;
        MatchKind kind;
        std::string expected;
    };
    // Asterisks already around a word are removed before the new kind adds its own, so "*report*"
    // becomes "report" for contains. "**" strips down to nothing: contains then gives an empty
    // text and startsWith a single asterisk. Blanks and tabs between words are copied unchanged.
    const Case cases[] = {
        {"report 2023", MatchKind::startsWith, "report* 2023*"},
        {"report 2023", MatchKind::endsWith, "*report *2023"},
        {"*report* report*", MatchKind::contains, "report report"},
        {"*report*", MatchKind::isExactly, "report"},
        {"**", MatchKind::contains, ""},
        {"**", MatchKind::startsWith, "*"},
        {"  a  b ", MatchKind::startsWith, "  a*  b* "},
        {"a\tb", MatchKind::endsWith, "*a\t*b"},
        // Boolean structure and phrases survive.
        {"a OR b", MatchKind::startsWith, "a* OR b*"},
        {"(a or b) AND NOT c", MatchKind::endsWith, "(*a or *b) AND NOT *c"},
        {"\"big report\" x", MatchKind::startsWith, "\"big report\" x*"},
        {"", MatchKind::startsWith, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(modifyNameTokens(c.text, c.kind), c.expected);
    }
    // What the rewritten words mean is what the user meant: the or stays an or.
    EXPECT_TRUE(QueryEditor::parse(modifyNameTokens("a OR b", MatchKind::startsWith)).includesORStatement());
}

TEST(NameWordsTest, MenuItemsAndLabelFollowTheTextAndTheExactNameCommand) {
    // Exact stays available without text, because it is a command and needs no word to mark. The
    // other kinds are off when they would change nothing: "abc" already means contains, while
    // "ab*" does not.
    EXPECT_FALSE(matchKindDisabled(MatchKind::isExactly, ""));
    EXPECT_TRUE(matchKindDisabled(MatchKind::contains, ""));
    EXPECT_TRUE(matchKindDisabled(MatchKind::startsWith, ""));
    EXPECT_TRUE(matchKindDisabled(MatchKind::contains, "abc"));
    EXPECT_FALSE(matchKindDisabled(MatchKind::contains, "ab*"));
    EXPECT_FALSE(matchKindDisabled(MatchKind::endsWith, "abc"));
    for (const auto kind : kAllMatchKinds) EXPECT_EQ(matchKindFromTitle(matchKindTitle(kind)), kind);
    EXPECT_FALSE(matchKindFromTitle("Is").has_value());

    const auto plain = QueryEditor::parse("report : locked");
    // Bare words read as contains, and an asterisk gives the neutral label. Once the exact command
    // is present it decides the label, even for "rep*".
    EXPECT_EQ(nameWordsLabel(plain, "report"), "Name contains:");
    EXPECT_EQ(nameWordsLabel(plain, "rep*"), "Name:");
    const auto exact = queryForMatchKind(plain, MatchKind::isExactly);
    EXPECT_EQ(exact.baseString(), "report : locked exact");
    EXPECT_NE(exact.findCommand<ExactNameCommand>(), nullptr);
    EXPECT_EQ(nameWordsLabel(exact, "rep*"), "Name is:");
    // Choosing another kind takes the exact command out again, so the two never stand together
    // here.
    EXPECT_EQ(queryForMatchKind(exact, MatchKind::startsWith).baseString(), "report : locked");
}
