/*
 * Checks a filter that drops an item when its name holds one of the given words. The helper
 * applies it directly, with no delegate and an empty query, so the verdict rests on words and path
 * alone. The other tests follow the words through canonical text, copies and edits in the editor
 * field.
 */
#include "Corvix/commands/NotIncludingWords.h"

#include "Corvix/Language/QueryContainer.h"
#include "Corvix/search/SearchResult.h"

#include <gtest/gtest.h>

namespace corvix {
namespace {

CommandApplyResult apply(const std::vector<std::string>& words, const std::string& path) {
    NotIncludingWords command(words);
    SearchResult result;
    result.url = platform::URL::fileURL(path, false);
    return command.commandImpApply(result, nullptr, QueryContainer());
}

TEST(NotIncludingWordsTest, ExcludesNamesHoldingAWord) {
    EXPECT_EQ(apply({"tax"}, "/a/Tax Return.pdf"), CommandApplyResult::exclude);
    EXPECT_EQ(apply({"-tax"}, "/tax/report.pdf"), CommandApplyResult::accept);  // only the name counts
    // The bytes C3 A9 are "é", which does not match a plain "e".
    EXPECT_EQ(apply({"taxe"}, "/a/Tax\xC3\xA9.pdf"), CommandApplyResult::accept);  // diacritics count
    EXPECT_EQ(apply({"tax"}, "/a/Tax\xC3\xA9.pdf"), CommandApplyResult::exclude);
    EXPECT_EQ(apply({"-"}, "/a/x-y"), CommandApplyResult::accept);  // an empty word holds nowhere
}

TEST(NotIncludingWordsTest, TextCopiesAndReplacement) {
    const NotIncludingWords command({"-Tax", "draft"});
    EXPECT_EQ(command.commandToString(), "-tax -draft");
    EXPECT_TRUE(command.commandIsOnlyAFilter());
    const auto copy = command.copy();
    EXPECT_NE(copy->id(), command.id());
    EXPECT_EQ(copy->commandToString(), "-tax -draft");
    EXPECT_TRUE(command.isReplaceableWith(*copy));
    EXPECT_EQ(command.helpFileName(), AvailableHelpFileNames::NOT);
}

TEST(NotIncludingWordsTest, TheEditorField) {
    NotIncludingWords command({"-Tax", "draft"});
    // The field shows the words as they were given, while the canonical text lower-cases them and
    // writes one minus before each.
    EXPECT_EQ(command.fieldText(), "-Tax, draft");
    int changes = 0;
    const auto subscription = command.objectWillChange().subscribe([&] { ++changes; });
    // Blank pieces are dropped, and the whole edit is announced once, not once per word.
    command.setFieldText(" tax, , draft ,\n");
    EXPECT_EQ(command.rawWords(), (std::vector<std::string>{"tax", "draft"}));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(command.commandToString(), "-tax -draft");
    command.setFieldText("");
    EXPECT_TRUE(command.rawWords().empty());
    EXPECT_EQ(command.commandToString(), "");
}

}  // namespace
}  // namespace corvix
