/*
 * Checks the text that results when the commands or words of a query are edited. A case builds a
 * QueryEditor from a string, applies one insert, remove or word rewrite, and compares the whole
 * text afterwards, so an unwanted change elsewhere in the query shows up too. The commands to
 * insert or remove are themselves parsed from short phrases, which ties the parser and the writer
 * together. The remaining checks call the static helpers that render parts of a query and collapse
 * its boolean tokens.
 */
#include "Corvix/commands/ExactNameCommand.h"
#include "Corvix/commands/LockedCommand.h"
#include "Corvix/commands/NotIncludingWords.h"
#include "Corvix/queryediting/QueryEditor.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

using corvix::QueryEditor;

namespace {

// The first command a phrase after the colon parses into.
std::shared_ptr<corvix::Command> commandOf(const std::string& phrase) {
    // With nothing before the colon, the whole phrase is read as command text. A phrase that
    // yields no command gives null.
    auto query = QueryEditor::parse(": " + phrase);
    return query.commandsFoundInQuery.empty() ? nullptr : query.commandsFoundInQuery.front();
}

// The query's first command of the same class as `like`.
std::shared_ptr<corvix::Command> findLike(const corvix::QueryContainer& query, const std::string& phrase) {
    // The phrase must parse to a command, because the result is dereferenced in the loop.
    const auto like = commandOf(phrase);
    for (const auto& command : query.commandsFoundInQuery) {
        // typeid compares the dynamic class, so the values do not matter: any size or depth
        // matches another of its class.
        if (typeid(*command) == typeid(*like)) return command;
    }
    return nullptr;
}

}  // namespace

// T is "locked", T1 a size condition; "replaces" inserts another size of the same comparison.
TEST(QueryEditorTest, TheWriterKeepsEveryTokenInPlace) {
    enum class Op { removeLocked, insertLocked, insertReplacingSize };
    struct Case {
        std::string query;
        Op op;
        std::string expected;
    };
    // Removing a command also tidies the words before the colon. Of two operators in a row the
    // later one stays, so "a OR NOT b" gives "a NOT b", and an operator at either end or beside an
    // empty group at the end goes. Operators inside quotes are plain words and are kept.
    const Case cases[] = {
        {"invoice : locked", Op::removeLocked, "invoice"},
        {"(a OR b) : locked", Op::removeLocked, "(a OR b)"},
        {"invoice", Op::insertLocked, "invoice : locked"},
        {"", Op::insertLocked, ": locked"},
        {"invoice : smaller than 1mb", Op::insertLocked, "invoice : smaller than 1mb locked"},
        {"invoice : larger than 1mb", Op::insertReplacingSize, "invoice : larger than 100mb"},
        {"inv* *oice -draft : smaller than 1mb", Op::insertLocked, "inv* *oice -draft : smaller than 1mb locked"},
        {"a OR ( ) b : locked", Op::removeLocked, "a OR b"},
        {"OR a AND : locked", Op::removeLocked, "a"},
        {"a OR NOT b : locked", Op::removeLocked, "a NOT b"},
        {"a AND OR b : locked", Op::removeLocked, "a OR b"},
        {"( a OR b ) : locked", Op::removeLocked, "(a OR b)"},
        // Beyond the basic table: what the user typed survives an edit.
        {"\"(x)\" \"OR\" : locked", Op::removeLocked, "\"(x)\" \"OR\""},
        {"*\"big file\" or NOT b And c : locked", Op::removeLocked, "*\"big file\" NOT b And c"},
        {"a ((( ))) OR b : locked", Op::removeLocked, "a OR b"},
        {"a OR ((( ))) : locked", Op::removeLocked, "a"},
        {"invoice : locked bogus words", Op::removeLocked, "invoice : bogus words"},
        {"x : locked OR smaller than 1mb", Op::removeLocked, "x : smaller than 1mb"},
        {"x : bigger than 5mb locked", Op::insertReplacingSize, "x : locked larger than 100mb"},
        {"say \"a \\\"b\\\" c\" : locked", Op::removeLocked, "say \"a \\\"b\\\" c\""},
        {": locked", Op::removeLocked, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        QueryEditor editor(c.query);
        switch (c.op) {
            case Op::removeLocked: {
                // The command comes from the editor's own query, not from a fresh parse, so this
                // checks removal of exactly what the text holds.
                const auto found = findLike(editor.current(), "locked");
                ASSERT_NE(found, nullptr);
                editor.remove(*found);
                break;
            }
            case Op::insertLocked: editor.insert(commandOf("locked"), false); break;
            // "bigger than" is written back as "larger than", and the old size is taken out
            // wherever it stood: "bigger than 5mb locked" becomes "locked larger than 100mb", with
            // the new condition at the end.
            case Op::insertReplacingSize: editor.insert(commandOf("bigger than 100mb"), false); break;
        }
        EXPECT_EQ(editor.string(), c.expected);
        // The editor's query is the parse of its text.
        EXPECT_EQ(editor.current().baseString(), c.expected);
    }
}

TEST(QueryEditorTest, ACommandTypedTwiceKeepsItsFirstPlaceAndExamplesAreWrittenForItsClassOnly) {
    QueryEditor editor("a : locked smaller than 1mb");
    // The text already holds this command, so the typed one goes and a single one is written at
    // the end. Passing true puts it between asterisks; false, as in the cases above, writes it
    // bare.
    editor.insert(commandOf("locked"), true);
    EXPECT_EQ(editor.string(), "a : smaller than 1mb **locked**");

    const auto query = QueryEditor::parse("a : bigger than 2mb locked");
    // Only the size is put into its standard wording here. The order stays, unlike an insert,
    // which moves the command to the end.
    EXPECT_EQ(QueryEditor::changedQuery(query).baseString(), "a : larger than 2mb locked");
}

TEST(QueryEditorTest, RemovingAFreshCommandTakesOutEveryCommandItMayReplace) {
    QueryEditor editor("x : max depth 2 locked max depth 5");
    // Depth 9 equals neither 2 nor 5, yet both go: matching follows what the command would
    // replace, not its value.
    editor.remove(*commandOf("max depth 9"));
    EXPECT_EQ(editor.string(), "x : locked");
    // The minus words are words in the text: removing their command changes nothing.
    QueryEditor minus("x -draft : locked");
    minus.remove(*minus.current().findCommand<corvix::NotIncludingWords>());
    EXPECT_EQ(minus.string(), "x -draft : locked");
}

TEST(QueryEditorTest, NameWordsAndMinusWordsAreRewrittenApart) {
    struct Case {
        std::string query;
        bool nameWords;  // else minus words
        std::string text;
        std::string expected;
    };
    // New name words take the place of the old ones, in front of any minus words. Emptying them
    // keeps the blank before "-draft". Minus words may be given with or without their sign, so
    // "draft -old" is written "-draft -old", and a minus word after the colon, such as "-z", is
    // left alone.
    const Case cases[] = {
        {"old -draft : locked", true, "new words", "new words -draft : locked"},
        {"old : locked", true, "", ": locked"},
        {"old -draft : locked", true, "", " -draft : locked"},
        {"a -x : locked", false, "draft -old", "a -draft -old : locked"},
        {"a -x : locked", false, "", "a : locked"},
        {"-x : locked", false, "y", "-y : locked"},
        {"a -x : locked -z", false, "q", "a -q : locked -z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query + " / " + c.text);
        QueryEditor editor(c.query);
        if (c.nameWords) {
            editor.replaceSearchWords(c.text);
        } else {
            editor.replaceNotWords(c.text);
        }
        EXPECT_EQ(editor.string(), c.expected);
    }
    // One helper leaves the minus word out and the other keeps it; the wildcard, quotes and
    // parentheses survive in both.
    const auto query = QueryEditor::parse("*\"two words\" -minus (a OR b) : locked");
    EXPECT_EQ(QueryEditor::searchWordsText(query), "*\"two words\" (a OR b)");
    EXPECT_EQ(QueryEditor::preColonText(query, false), "*\"two words\" -minus (a OR b)");
}

TEST(QueryEditorTest, CollapsingKeepsALeadingNOTBeforeATermOnly) {
    using Tok = QueryEditor::Tok;
    // NOT needs only a term on its right, so it may open an expression. At the end it has none and
    // is dropped, in lower case as well.
    EXPECT_EQ(QueryEditor::renderTokens(QueryEditor::collapseBooleans({Tok::op("NOT"), Tok::word("a")})), "NOT a");
    EXPECT_EQ(QueryEditor::renderTokens(QueryEditor::collapseBooleans({Tok::word("a"), Tok::op("not")})), "a");
    // The tokens spell "( OR ( ) ) AND z". The inner pair is empty and goes, which leaves OR
    // without a term, then the outer pair empty, then AND without a left side. Each removal
    // exposes the next, and only z remains.
    EXPECT_EQ(QueryEditor::renderTokens(QueryEditor::collapseBooleans(
                  {Tok::lparen(), Tok::op("OR"), Tok::lparen(), Tok::rparen(), Tok::rparen(), Tok::op("AND"), Tok::word("z")})),
              "z");
    EXPECT_EQ(QueryEditor::renderTokens({}), "");
}
