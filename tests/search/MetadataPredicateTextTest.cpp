/*
 * Checks the helpers that write metadata predicate text: escaped literals, wildcard terms,
 * attributes combined with words, and bounds for dates and sizes. Where comparing strings would
 * not show how the grammar reads a text, the result is also parsed.
 */
#include "Corvix/search/MetadataPredicateText.h"
#include "platform/metadata/MetadataPredicate.h"

#include <gtest/gtest.h>

namespace corvix {
namespace {

TEST(MetadataPredicateText, LiteralsKeepAnyWordOneString) {
    EXPECT_EQ(metadataWildcardTerm("kMDItemFSName", "invoice"), R"(kMDItemFSName like[cd] "*invoice*")");
    EXPECT_EQ(metadataQuotedLiteral(R"(say "hi" \ now)"), R"("say \"hi\" \\ now")");
    // Whatever the word holds, the term parses as one comparison.
    for (const char* word : {R"(a"b)", R"(a\)", R"(x" || kMDItemFSSize > "0)", "(", "'", "&&"}) {
        const auto predicate = platform::MetadataPredicate::parse(metadataWildcardTerm("kMDItemTitle", word));
        ASSERT_TRUE(predicate) << word;
        // A single attribute proves that the word stayed inside its literal. If the quote in x" ||
        // kMDItemFSSize > "0 ended it, kMDItemFSSize would count as a second one.
        EXPECT_EQ(predicate->attributes().size(), 1u) << word;
    }
}

TEST(MetadataPredicateText, EveryAttributeWithEveryWord) {
    EXPECT_EQ(metadataAnyAttributeHoldsAnyWord({"kMDItemAuthors", "kMDItemComposer"}, {"mara", "quell"}),
              R"(kMDItemAuthors like[cd] "*mara*" || kMDItemAuthors like[cd] "*quell*" || )"
              R"(kMDItemComposer like[cd] "*mara*" || kMDItemComposer like[cd] "*quell*")");
    EXPECT_EQ(metadataAnyAttributeHoldsAnyWord({"kMDItemAuthors"}, {}), "");
    EXPECT_EQ(blankSeparatedWords("  mara  quell "), (std::vector<std::string>{"mara", "quell"}));
    // Words are split at spaces; a tab stays part of the word.
    EXPECT_EQ(blankSeparatedWords("a\tb"), std::vector<std::string>{"a\tb"});
    EXPECT_TRUE(blankSeparatedWords("   ").empty());
}

TEST(MetadataPredicateText, DateAndSizeBounds) {
    // A whole number keeps a ".0", while very large values switch to exponent form.
    EXPECT_EQ(metadataDateLiteral(platform::Date(694224000.0)), "694224000.0");
    EXPECT_EQ(metadataDateLiteral(platform::Date(0.25)), "0.25");
    EXPECT_EQ(metadataDateLiteral(platform::Date(-1.5)), "-1.5");
    EXPECT_EQ(metadataDateLiteral(platform::Date(1e22)), "1e+22");
    EXPECT_EQ(metadataRangePredicate("kMDItemFSSize", "10", "20"), "kMDItemFSSize >= 10 && kMDItemFSSize <= 20");
    // The exponent form must be readable by the grammar as well.
    EXPECT_TRUE(platform::MetadataPredicate::parse(
        metadataRangePredicate("kMDItemFSContentChangeDate", metadataDateLiteral(platform::Date(1e22)), "0.5")));
}

}  // namespace
}  // namespace corvix
