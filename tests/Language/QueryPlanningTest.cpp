/*
 * Tests the answers a parsed query gives about how it is to be searched: whether the word-based
 * engines run, which commands are leaves of the boolean tree, which leaves bring data sources, and
 * how commands are found or copied. Queries go through the probe language, so a probe command's
 * traits come from the flags in its template.
 */
#include "Corvix/Language/QueryContainer.h"

#include "Corvix/Language/WildcardWords.h"
#include "Corvix/commands/NotIncludingWords.h"
#include "tests/Language/QueryTestSupport.h"

#include <gtest/gtest.h>

namespace corvix {
namespace {

class QueryPlanningTest : public ::testing::Test {
protected:
    QueryContainer parse(const std::string& text) const { return probes_.parse(text); }
    testing::ProbeLanguage probes_;
};

TEST_F(QueryPlanningTest, WhichQueriesRunTheWordBasedEngines) {
    const struct {
        const char* query;
        bool wordBased;
    } cases[] = {
        {"report", true},
        {"report : mail x", false},   // a command that stops word-based searches wins over words
        {"-draft", false},            // only the minus-word filter, no search words
        {"report -draft", true},
        {": size 5", true},           // a command that is not only a filter lists candidates
        {": case sensitive", false},  // a modifier alone
        {": whole words", false},
        {"", false},
    };
    // The query text goes into the failure message, since the rows share one assertion.
    for (const auto& c : cases) EXPECT_EQ(parse(c.query).isWordBasedSearch(), c.wordBased) << c.query;
}

TEST_F(QueryPlanningTest, AnOrCommandSearchEndsItsNameWordsWithAnOr) {
    EXPECT_TRUE(parse("screenshot OR : tag red").isORCommandSearch());
    // The quoted "or" is a name word, so the name part no longer ends with an operator. In the
    // next query the OR stands between two words.
    EXPECT_FALSE(parse("screenshot OR \"or\" : tag red").isORCommandSearch());
    EXPECT_FALSE(parse("invoice OR receipt : after 2023").isORCommandSearch());
}

TEST_F(QueryPlanningTest, LeavesSourcesAndWhatTheExpressionHandles) {
    const QueryContainer q = parse("a -b c* : tag red OR mail x size 3");
    // tag, size and mail (in phrase order), then the minus-word and wildcard commands.
    ASSERT_EQ(q.commandsFoundInQuery.size(), 5u);
    // Tag is at 0 and mail at 2. Size at 1 has no leaf flag, and of the two leaves only mail
    // supplies a source.
    EXPECT_EQ(q.commandTreeLeafIndices(), (std::set<int>{0, 2}));
    EXPECT_EQ(q.dataSourceLeafIndices(), (std::set<int>{2}));
    EXPECT_EQ(q.suppliedDataSources().size(), 1u);
    EXPECT_TRUE(q.booleanExprUsesCommandOr());
    EXPECT_TRUE(q.booleanExprUsesDataSourceOr());
    EXPECT_TRUE(q.booleanTreeNeedsOpenUniverse());
    // The second argument is the command's own index in commandsFoundInQuery, the number by which
    // leaves refer to it.
    EXPECT_TRUE(q.commandIsHandledByBooleanTree(*q.commandsFoundInQuery[0], 0));
    EXPECT_FALSE(q.commandIsHandledByBooleanTree(*q.commandsFoundInQuery[1], 1));  // no leaf
    EXPECT_TRUE(q.commandIsHandledByBooleanTree(*q.commandsFoundInQuery[3], 3));   // minus words
    EXPECT_TRUE(q.commandIsHandledByBooleanTree(*q.commandsFoundInQuery[4], 4));   // wildcards

    // Without an or, leaves are applied by the manager; the synthetic commands still are not.
    const QueryContainer anded = parse("a -b : tag red");
    EXPECT_FALSE(anded.commandIsHandledByBooleanTree(*anded.commandsFoundInQuery[0], 0));
    EXPECT_TRUE(anded.commandIsHandledByBooleanTree(*anded.commandsFoundInQuery[1], 1));
    EXPECT_TRUE(anded.dataSourceLeafIndices().empty());
    EXPECT_FALSE(anded.booleanExprUsesDataSourceOr());

    // The same mail leaf gives two answers: alone it needs no open universe, beside a name word it
    // does, even without an or.
    EXPECT_FALSE(parse(": mail x").booleanTreeNeedsOpenUniverse());
    EXPECT_TRUE(parse("a : mail x").booleanTreeNeedsOpenUniverse());
    EXPECT_TRUE(parse("a").hasWordFilter());
    EXPECT_FALSE(parse(": size 3").hasWordFilter());
}

TEST_F(QueryPlanningTest, FindingAndCopyingCommands) {
    const QueryContainer q = parse("x -y : tag red tag blue show invisible");
    // Both tag commands have the requested type, and the one that comes first is returned.
    const auto tag = q.findCommand<testing::ProbeCommand>();
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->commandToString(), "tag red");
    EXPECT_TRUE(q.findCommand<NotIncludingWords>());
    EXPECT_FALSE(q.findCommand<WildcardWords>());
    EXPECT_TRUE(q.wantsInvisibleItems());
    EXPECT_FALSE(parse("x").wantsInvisibleItems());

    const auto copies = q.copyCommandsFoundInQuery();
    ASSERT_EQ(copies.size(), q.commandsFoundInQuery.size());
    for (std::size_t i = 0; i < copies.size(); ++i) {
        // A copy must be a separate object with a new id and no consumed parts, yet describe
        // itself as the original does.
        EXPECT_NE(copies[i], q.commandsFoundInQuery[i]);
        EXPECT_NE(copies[i]->id(), q.commandsFoundInQuery[i]->id());
        EXPECT_TRUE(copies[i]->commandConsumedParts().empty());
        EXPECT_EQ(copies[i]->commandToString(), q.commandsFoundInQuery[i]->commandToString());
    }
}

}  // namespace
}  // namespace corvix
