#include "Corvix/Language/QueryContainer.h"

#include "tests/Language/QueryTestSupport.h"

#include <gtest/gtest.h>

namespace corvix {
namespace {

using Strings = std::vector<std::string>;

// The role each character ends with once the spans are applied in order.
std::string finalRoles(const QueryContainer& query, bool showErrors) {
    const char letters[] = {'.', 'u', 'o', 'p', 'e'};  // plain, used, operator, paren, error
    std::string roles;
    for (const auto& span : query.styleQueryString(showErrors)) {
        if (roles.size() < span.range.location + span.range.length) roles.resize(span.range.location + span.range.length, '.');
        for (std::size_t i = 0; i < span.range.length; ++i) roles[span.range.location + i] = letters[static_cast<int>(span.role)];
    }
    return roles;
}

class QueryDisplayTest : public ::testing::Test {
protected:
    QueryContainer parse(const std::string& text) const { return probes_.parse(text); }
    testing::ProbeLanguage probes_;
};

TEST_F(QueryDisplayTest, TheStyledTextColoursWhatTheParserUnderstood) {
    const QueryContainer q = parse("a OR \"(\" : tag red ( zz");
    // An unquoted parenthesis after the colon is a parenthesis and, shown last, an error.
    EXPECT_EQ(finalRoles(q, true), "..oo.......uuu.uuu.e.ee");
    EXPECT_EQ(finalRoles(q, false), "..oo.......uuu.uuu.p...");
    const auto spans = q.styleQueryString(true);
    EXPECT_EQ(spans.front().role, QueryTextRole::plain);
    EXPECT_EQ(spans.front().range.length, q.baseString().size());
    EXPECT_EQ(colorForRole(QueryTextRole::used), (QueryDisplayColor{65, 104, 170}));
    EXPECT_EQ(colorForRole(QueryTextRole::error), (QueryDisplayColor{252, 75, 71}));
}

TEST_F(QueryDisplayTest, RangesInUTF16UnitsFollowWideCharacters) {
    // An emoji takes two UTF-16 units, a combining accent one unit of a character of its own.
    const QueryContainer q = parse("\xF0\x9F\x98\x80 e\xCC\x81 : tag red");
    const auto spans = q.styleQueryString(true);
    ASSERT_EQ(spans.size(), 3u);  // the text, then tag and red
    EXPECT_EQ(spans[1].range, (CharacterRange{6, 3}));
    EXPECT_EQ(spans[1].utf16, (UTF16Range{8, 3}));
    EXPECT_EQ(q.utf16Range(CharacterRange{0, 3}), (UTF16Range{0, 5}));
}

TEST_F(QueryDisplayTest, CommandsForDisplayMinusWordsAndDescription) {
    const QueryContainer q = parse("a -b -Draft c* : content x tag red exact ext pdf case sensitive");
    EXPECT_EQ(testing::commandTexts(q.commandsFoundInQueryForDisplay()),
              (Strings{"caseSensitive", "exact", "ext pdf", "tag red", "content x"}));
    EXPECT_EQ(q.searchWordsWithMinusString(), "b Draft");
    EXPECT_TRUE(parse("a -b c*").commandsFoundInQueryForDisplay().empty());
    EXPECT_EQ(parse("a").searchWordsWithMinusString(), "");
    EXPECT_EQ(parse("a").debugDescription(), "a: ");
    EXPECT_EQ(parse("a : tag red tag blue").debugDescription(), "a : tag red tag blue: <tag red><tag blue>");
}

}  // namespace
}  // namespace corvix
