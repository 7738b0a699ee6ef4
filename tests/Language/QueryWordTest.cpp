// Values written back into query text as one word read back as exactly that
// value, whatever quotes and backslashes they hold.

#include "Corvix/Language/QueryWord.h"
#include "Corvix/Language/SentenceComponent.h"
#include "tests/Language/LanguageTestSupport.h"

#include <gtest/gtest.h>

namespace corvix {
namespace {

using testing::texts;

const std::string kTexts[] = {
    "plain",
    "two words",
    R"(ends in a backslash\)",
    R"(tail\)",
    R"(\)",
    R"(\\)",
    R"(a\\b)",
    R"(say \"hi\")",
    R"(o"neil)",
    R"("quoted at both ends")",
    R"(x\.pdf)",
    R"(C:\Users\me\)",
    R"(a\"b\)",
    "or",
    "a:b",
    "(draft)",
    "*star",
};

TEST(QueryWordTest, EveryTextReadsBackAsOneWordOfItself) {
    for (const std::string& text : kTexts) {
        for (const std::string& written : {queryWord(text), quotedQueryWord(text)}) {
            // Read as the query reads its command part, parentheses split.
            const SentenceComponents tokens = SentenceComponent::parseWords(": x " + written, std::nullopt, true);
            ASSERT_EQ(tokens.size(), 2u) << text << " written " << written << ": " << ::testing::PrintToString(texts(tokens));
            EXPECT_EQ(tokens[1].textOriginalCase, text) << "written " << written;
            EXPECT_EQ(tokens[1].wildcard, SentenceComponent::Wildcard::none) << written;
            EXPECT_FALSE(tokens[1].isBooleanOperator()) << written;
        }
    }
}

TEST(QueryWordTest, OnlyBackslashesTheTokeniserWouldReadAsEscapesAreDoubled) {
    EXPECT_EQ(quotedQueryWord(R"(tail\)"), R"("tail\\")");
    EXPECT_EQ(quotedQueryWord(R"(a\"b)"), R"("a\\\"b")");
    EXPECT_EQ(quotedQueryWord(R"(a\\b)"), R"("a\\\b")");
    // Texts that always read back keep the form they were always written in.
    EXPECT_EQ(quotedQueryWord(R"(.*\.pdf)"), R"(".*\.pdf")");
    EXPECT_EQ(quotedQueryWord(R"(o"neil)"), R"("o\"neil")");
    EXPECT_EQ(queryWord(R"(C:\dir\)"), R"("C:\dir\\")") << "a colon needs the quotes";
    EXPECT_EQ(queryWord(R"(tail\)"), R"(tail\)") << "unquoted, a backslash is an ordinary character";
    EXPECT_EQ(queryWord("plain"), "plain");
}

}  // namespace
}  // namespace corvix
