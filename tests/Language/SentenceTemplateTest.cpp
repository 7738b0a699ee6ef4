/*
 * Checks how a phrase line becomes a template and how whole sets of templates are loaded. A line
 * is cut into tokens; the last names the command, with optional flags, and those before it are the
 * words to match. Sets come from plain text, from a scrambled resource or from tables made ahead,
 * and the tests hold these ways to the same result. Tables are filled with appendTo, handed over
 * as a view and checked on loading, since their entries refer to each other by offset and count.
 */
#include "Corvix/Language/LanguageParseCache.h"
#include "Corvix/Language/PrebuiltTemplates.h"
#include "Corvix/Language/ScriptResource.h"
#include "Corvix/Language/SentenceTemplate.h"
#include "Corvix/Language/TemplateResourceText.h"
#include "Corvix/core/Munge.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvix {
namespace {

TEST(SentenceTemplateTest, ParsesPhraseAndCommand) {
    // The last token is the command and does not count as a keyword; the variable does, which
    // gives 4 for three words and ~integer.
    const auto templ = SentenceTemplate::fromLine("max name length ~integer nameMaxLength");
    ASSERT_TRUE(templ);
    EXPECT_EQ(templ->words(), (std::vector<std::string>{"max", "name", "length", "~integer"}));
    EXPECT_EQ(templ->command(), "nameMaxLength");
    EXPECT_EQ(templ->numberOfKeywords(), 4);
    EXPECT_TRUE(templ->flags().empty());
    EXPECT_TRUE(templ->components()[3].isVariable());
    EXPECT_EQ(templ->debugTemplate(), "max name length ~integer nameMaxLength");
}

// One command token with the name and flags expected from it. An empty command means that no
// template may come of the line, and then the flags are not looked at.
struct CommandTokenCase {
    std::string token;
    std::optional<std::string> command;  // none: no template
    CommandFlags flags;
};

class CommandTokenTest : public ::testing::TestWithParam<CommandTokenCase> {};

TEST_P(CommandTokenTest, SplitsNameAndFlags) {
    const CommandTokenCase& c = GetParam();
    // The word in front keeps the token in last place, where a template looks for its command.
    const auto templ = SentenceTemplate::fromLine("is " + c.token);
    ASSERT_EQ(templ.has_value(), c.command.has_value());
    // Reached with no template only when none was expected, so there is nothing left to compare.
    if (!templ) return;
    EXPECT_EQ(templ->command(), *c.command);
    EXPECT_EQ(templ->flags(), c.flags);
}

// The token is split at slashes and empty pieces drop out: /size still gives size, and // leaves
// nothing, hence no template. The first piece is the name and the last holds the flags, so
// size/x/a=1 has a flag and size/a=1/x has none. Each pair is split at its equals signs the same
// way: a==1 leaves two pieces and counts, a=1=2 leaves three and is dropped. A repeated key takes
// its later value, and case is kept throughout.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandTokenTest,
    ::testing::Values(CommandTokenCase{"size/unit=mb", "size", {{"unit", "mb"}}},
                      CommandTokenCase{"size/a=1,b=2", "size", {{"a", "1"}, {"b", "2"}}},
                      CommandTokenCase{"size/x/a=1", "size", {{"a", "1"}}},
                      CommandTokenCase{"size/a=1/x", "size", {}},
                      CommandTokenCase{"size/a==1", "size", {{"a", "1"}}},
                      CommandTokenCase{"size/a=1=2", "size", {}},
                      CommandTokenCase{"size/a=1,a=2", "size", {{"a", "2"}}},
                      CommandTokenCase{"size/", "size", {}},
                      CommandTokenCase{"/size", "size", {}},
                      CommandTokenCase{"Size/Unit=MB", "Size", {{"Unit", "MB"}}},
                      CommandTokenCase{"//", std::nullopt, {}}));

TEST(SentenceTemplateTest, QuotedWordsAreOneKeywordOrVariable) {
    const auto templ = SentenceTemplate::fromLine("\"last modified\" larger \"~file size\" cmd");
    ASSERT_TRUE(templ);
    EXPECT_EQ(templ->words(), (std::vector<std::string>{"last modified", "larger", "~file size"}));
    EXPECT_TRUE(templ->components()[2].isVariable());
    // The blank belongs to the key: without a slash the whole word, tilde included, is the key.
    EXPECT_EQ(variableKey(templ->words()[2]), "~file size");
}

TEST(SentenceTemplateTest, LinesWithoutTokensFormNoTemplate) {
    EXPECT_FALSE(SentenceTemplate::fromLine(""));
    EXPECT_FALSE(SentenceTemplate::fromLine("   "));
    // A single token is taken as the command, so the template exists but has no words to match.
    const auto commandOnly = SentenceTemplate::fromLine("listApps");
    ASSERT_TRUE(commandOnly);
    EXPECT_EQ(commandOnly->numberOfKeywords(), 0);
}

// A key is divided only at a lone slash: ~uti/x gives ~uti and x. With no slash, or with two as in
// ~a/b/c, both functions return the whole word.
TEST(SentenceTemplateTest, VariableKeys) {
    EXPECT_EQ(variableKey("~month"), "~month");
    EXPECT_EQ(completorKey("~month"), "~month");
    EXPECT_EQ(variableKey("~uti/x"), "~uti");
    EXPECT_EQ(completorKey("~uti/x"), "x");
    EXPECT_EQ(variableKey("~a/b/c"), "~a/b/c");
    EXPECT_EQ(completorKey("~a/b/c"), "~a/b/c");
}

// Lists the commands in loading order, so a comparison shows skipped lines and wrong order alike.
std::vector<std::string> loadedCommands(const LanguageParseCache& cache) {
    std::vector<std::string> commands;
    for (const auto& templ : cache.allTemplates) commands.push_back(templ->command());
    return commands;
}

TEST(LanguageParseCacheTest, SkipsCommentsDraftsAndEmptyLines) {
    // Only a line that begins with two slashes is a comment, so /// is skipped, but the indented
    // one is read as the word // with the command comment. The pencil sign drops its line even
    // inside quotes. The last line has no line break and must still be loaded.
    const LanguageParseCache cache = LanguageParseCache::fromText(
        "// comment\n"
        " // comment\n"
        "\n"
        "a b one\n"
        "draft \xE2\x9C\x8F\xEF\xB8\x8F two\n"
        "\"quoted \xE2\x9C\x8F\xEF\xB8\x8F\" three\n"
        "   \n"
        "///\n"
        "c four");
    EXPECT_EQ(loadedCommands(cache), (std::vector<std::string>{"comment", "one", "four"}));
    EXPECT_EQ(cache.allTemplates[0]->words(), (std::vector<std::string>{"//"}));
}

TEST(LanguageParseCacheTest, CarriageReturnLineEndsGiveOneTemplatePerLine) {
    // The carriage return must neither stick to the command nor produce an extra template.
    const LanguageParseCache cache = LanguageParseCache::fromText("a one\r\nb two\r\n");
    EXPECT_EQ(loadedCommands(cache), (std::vector<std::string>{"one", "two"}));
}

TEST(LanguageParseCacheTest, ReadsScrambledResourceBack) {
    const std::string text = "max name length ~integer nameMaxLength\ntag ~string label\n";
    const platform::Data scrambled =
        Munge::munge(platform::dataFromString(text), std::nullopt, kTemplateResourceMultiplier);
    // Makes sure that the bytes really were changed; otherwise a loader that unscrambles nothing
    // would pass as well.
    ASSERT_NE(platform::stringFromData(scrambled), text);
    const LanguageParseCache cache = LanguageParseCache::fromResource(scrambled);
    EXPECT_EQ(loadedCommands(cache), (std::vector<std::string>{"nameMaxLength", "label"}));
}

// The caller gets an empty list in both cases, not an exception, so looping over the templates
// needs no check beforehand.
TEST(LanguageParseCacheTest, UnreadableResourceGivesNoTemplates) {
    EXPECT_TRUE(LanguageParseCache::fromResource({}).allTemplates.empty());
    // Bytes that unscramble to invalid UTF-8.
    const platform::Data invalid =
        Munge::munge(platform::Data{0xFF, 0xFE, 'a', ' ', 'b', '\n', 0xC0, 0x80, 'c'}, std::nullopt,
                       kTemplateResourceMultiplier);
    EXPECT_TRUE(LanguageParseCache::fromResource(invalid).allTemplates.empty());
}

TEST(LanguageParseCacheTest, TheBuiltInResourceLoads) {
    const LanguageParseCache& shared = LanguageParseCache::shared();
    // A lower bound rather than the exact number, so adding a phrase does not break the test while
    // a resource that fails to load does.
    EXPECT_GT(shared.allTemplates.size(), 200u);
    // Both calls must return the same object, not two equal ones.
    EXPECT_EQ(&shared, &LanguageParseCache::shared());
}

// The program loads the tables the build made instead of its resource's lines:
// they must give every template exactly as parsing the resource does.
TEST(PrebuiltTemplatesTest, TheBuiltInTablesGiveTheResourcesTemplates) {
    const LanguageParseCache parsed = LanguageParseCache::fromResource(scriptResourceBytes());
    const std::optional<LanguageParseCache> prebuilt = LanguageParseCache::fromPrebuilt(prebuiltTemplates());
    ASSERT_TRUE(prebuilt);
    // Guards the loop below, which would pass without comparing anything if both lists were empty.
    ASSERT_GT(parsed.allTemplates.size(), 200u);
    ASSERT_EQ(prebuilt->allTemplates.size(), parsed.allTemplates.size());
    for (std::size_t i = 0; i < parsed.allTemplates.size(); ++i) {
        // The templates are compared, not the pointers to them, which differ between two caches.
        // The order must agree too, as the index pairs them.
        EXPECT_TRUE(*prebuilt->allTemplates[i] == *parsed.allTemplates[i]) << parsed.allTemplates[i]->debugTemplate();
    }
    const auto& shared = LanguageParseCache::shared().allTemplates;
    ASSERT_EQ(shared.size(), parsed.allTemplates.size());
    for (std::size_t i = 0; i < shared.size(); ++i) EXPECT_TRUE(*shared[i] == *parsed.allTemplates[i]);
}

// Lines whose tokens hold what a plain word does not: blanks in quotes, escaped
// quotes, letters of more than one byte or scalar, variables with completors, flags.
TEST(PrebuiltTemplatesTest, TablesGiveBackWhatTheLinesMake) {
    const std::vector<std::string> lines{
        "max name length ~integer nameMaxLength",
        "larger than \"~file size\" filesBiggerThan/unit=mb,x=1",
        "\"last modified\" ~dateType afterDate",
        "caf\u00e9 na\u0308ive \u65e5\u4ed8 month",
        "say \\\"hi\\\" there label/a=1/b=2,b=3",
        "kind ~uti/~utiCompletor uti",
        "lone",
    };
    // All lines go into the same tables, so every template after the first has its words and text
    // at offsets other than 0. Filling one set of tables per line would not show a wrong offset.
    PrebuiltTemplateTables tables;
    std::vector<std::shared_ptr<const SentenceTemplate>> parsed;
    for (const auto& line : lines) {
        parsed.push_back(SentenceTemplate::make(line));
        // make can return null, and the next line dereferences the result.
        ASSERT_TRUE(parsed.back()) << line;
        parsed.back()->appendTo(tables);
    }
    const std::optional<LanguageParseCache> loaded = LanguageParseCache::fromPrebuilt(tables.view());
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->allTemplates.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(*loaded->allTemplates[i] == *parsed[i]) << lines[i];
        // The comparison itself tells templates apart.
        if (i > 0) {
            // Without this, a comparison that always answers yes would let the check above pass.
            EXPECT_FALSE(*loaded->allTemplates[i] == *parsed[i - 1]) << lines[i];
        }
    }
    EXPECT_EQ(loaded->allTemplates[1]->flags(), (CommandFlags{{"unit", "mb"}, {"x", "1"}}));
    EXPECT_EQ(loaded->allTemplates[4]->words()[1], "\"hi\"");
}

// Loaded templates lie in one list; a match result holding one template keeps
// it usable after the cache that loaded it is gone.
TEST(PrebuiltTemplatesTest, ATemplateOutlivesTheCacheThatLoadedIt) {
    PrebuiltTemplateTables tables;
    SentenceTemplate::make("larger than ~integer filesBiggerThan/unit=mb")->appendTo(tables);
    const auto parsed = SentenceTemplate::make("sort by name sortByName/order=up");
    parsed->appendTo(tables);
    std::shared_ptr<const SentenceTemplate> kept;
    {
        std::optional<LanguageParseCache> loaded = LanguageParseCache::fromPrebuilt(tables.view());
        ASSERT_TRUE(loaded);
        ASSERT_EQ(loaded->allTemplates.size(), 2u);
        // The second template is taken on purpose: it does not lie at the start of the list, so
        // the pointer has to keep the whole list alive. The cache is destroyed at the end of this
        // block, while the tables live on.
        kept = loaded->allTemplates[1];
    }
    EXPECT_TRUE(*kept == *parsed);
    const SentenceComponents input = SentenceComponent::parseWords("sort by name", std::nullopt, false);
    // Matching reads the words of the kept template and the result reads its flags, so both are
    // used after the cache is gone. All three input words match, hence 3.
    const auto results = SentenceTemplate::processInput(kept, 0, true, input, {}, {});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].numberOfKeywordsMatched, 3);
    EXPECT_EQ(results[0].templ().flags(), (CommandFlags{{"order", "up"}}));
}

TEST(PrebuiltTemplatesTest, TablesReferringOutsideThemselvesGiveNoTemplates) {
    PrebuiltTemplateTables good;
    SentenceTemplate::make("larger than ~integer filesBiggerThan/unit=mb")->appendTo(good);
    // The untouched tables must load, so that each refusal below is due to the one value spoiled.
    ASSERT_TRUE(LanguageParseCache::fromPrebuilt(good.view()));
    // Works on a fresh copy each time, so the damage of one case does not carry over to the next.
    const auto spoiled = [&](const std::function<void(PrebuiltTemplateTables&)>& spoil) {
        PrebuiltTemplateTables tables = good;
        spoil(tables);
        return LanguageParseCache::fromPrebuilt(tables.view()).has_value();
    };
    // The smallest step outside: the text begins exactly at the end of the pool and is one byte
    // long.
    EXPECT_FALSE(spoiled([](auto& t) { t.templates[0].line.offset = static_cast<std::uint32_t>(t.text.size()); t.templates[0].line.size = 1; }));
    EXPECT_FALSE(spoiled([](auto& t) { t.templates[0].command.size = 0xFFFFFFFFu; }));
    // The phrase has three words, larger, than and ~integer, so this asks for a fourth that the
    // table does not hold.
    EXPECT_FALSE(spoiled([](auto& t) { t.templates[0].wordCount += 1; }));
    // Added to the word count of 3 in 32 bits, this start wraps round to 2 and would look like a
    // valid end. The check has to hold without relying on such a sum.
    EXPECT_FALSE(spoiled([](auto& t) { t.templates[0].firstWord = 0xFFFFFFFFu; }));
    EXPECT_FALSE(spoiled([](auto& t) { t.templates[0].flagCount = 2; }));
    EXPECT_FALSE(spoiled([](auto& t) { t.words[2].parserKey.offset = 0xFFFFFFF0u; }));
    // Not a reference but a kind: a number that stands for no wildcard kind must be refused as
    // well, before it is used as one.
    EXPECT_FALSE(spoiled([](auto& t) { t.words[0].wildcard = 7; }));
    EXPECT_FALSE(spoiled([](auto& t) { t.flags[0].value.size = 0x7FFFFFFFu; }));
}

}  // namespace
}  // namespace corvix
