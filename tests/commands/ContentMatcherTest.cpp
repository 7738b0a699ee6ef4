// The matching of a text window by window: occurrences and summary lines that
// cross the windows' edges are found as in the whole text, and the text's end,
// excluded words and the all-words rule hold over the whole text.

#include "Corvix/commands/ContentMatching.h"
#include "Corvix/commands/ContentSearchCommand.h"

#include <gtest/gtest.h>
#include <unicode/unistr.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

namespace corvix {
namespace {

// Windows of two kilobytes: the text below has some sixty edges.
constexpr ContentMatcher::Limits kSmallWindows{.windowBytes = 2000, .contextBytes = 512, .maxCarryBytes = 8192};

// A text of many windows of plain and accented filler with an occurrence of
// "resume" every few dozen bytes, so that some lie across the windows' edges
// and many end close before one; some stand as whole words, some do not.
struct ManyOccurrences {
    std::string text;
    std::vector<TextRange> all;    // every occurrence
    std::vector<TextRange> whole;  // those that are whole words

    explicit ManyOccurrences(std::size_t size) {
        std::mt19937 random(29);
        const std::vector<std::string> filler = {"lorem ", "ipsum ", "dolor ", "sit ", "amet, ", "café ", "naïve ",
                                                 "Ünïcødé ", "straße ", "\xe2\x80\x94 ", "\n"};
        const struct {
            const char* token;
            std::size_t before;  // bytes before the occurrence inside the token
            std::size_t length;  // its bytes
            bool whole;
        } tokens[] = {
            {"Résumé ", 0, 8, true},
            {"xRÉSUMÉx ", 1, 8, false},
            {"(resume) ", 1, 6, true},
            {"résumés ", 0, 8, false},
            // Decomposed: the marks fold to nothing, and the last one, after the
            // occurrence, is no word separator.
            {"Re\xcc\x81sume\xcc\x81 ", 0, 8, false},
        };
        while (text.size() < size) {
            const std::size_t fill = 20 + random() % 100;
            for (std::size_t added = 0; added < fill;) {
                const auto& word = filler[random() % filler.size()];
                text += word;
                added += word.size();
            }
            const auto& token = tokens[random() % std::size(tokens)];
            const TextRange range{text.size() + token.before, text.size() + token.before + token.length};
            all.push_back(range);
            if (token.whole) whole.push_back(range);
            text += token.token;
        }
    }
};

TEST(ContentMatcher, FindsAcrossWindowsWhatTheWholeTextHolds) {
    const ManyOccurrences fixture(120'000);
    for (const bool wholeWords : {false, true}) {
        const auto& expected = wholeWords ? fixture.whole : fixture.all;
        // At once, and in pieces that cut characters in two.
        for (const std::size_t piece : {fixture.text.size(), std::size_t(7), std::size_t(1)}) {
            ContentMatcher matcher({"resume"}, {}, wholeWords, false, kSmallWindows);
            for (std::size_t at = 0; at < fixture.text.size(); at += piece) {
                matcher.append(std::string_view(fixture.text).substr(at, piece));
            }
            matcher.finish();
            EXPECT_EQ(matcher.textSize(), fixture.text.size());
            const auto& found = matcher.occurrences().at("resume");
            ASSERT_EQ(found.size(), expected.size()) << "whole words " << wholeWords << ", pieces of " << piece;
            EXPECT_EQ(found, expected) << "whole words " << wholeWords << ", pieces of " << piece;
            // The summary lines are those of the whole text, the first 1001 of them.
            EXPECT_EQ(matcher.summaryLines(), summary(fixture.text, expected)) << "pieces of " << piece;
        }
    }
}

// With the program's limits a summary is cut from the few hundred bytes
// around its match, and from the whole context where those hold too few
// characters: either way the lines are those of the whole text.
TEST(ContentMatcher, SummaryLinesWithTheProgramsLimitsAreThoseOfTheWholeText) {
    std::string marks;
    for (int i = 0; i < 400; ++i) marks += "\xcc\x81";  // one character of 801 bytes with its base
    const ManyOccurrences plain(120'000);
    ManyOccurrences marked(0);
    marked.text = "lorem " + ("a" + marks + " ") + "ipsum Résumé dolor " + ("e" + marks + " ") + "sit amet";
    const std::size_t at = marked.text.find("Résumé");
    marked.all = {{at, at + 8}};
    for (const ManyOccurrences* fixture : {&plain, static_cast<const ManyOccurrences*>(&marked)}) {
        ContentMatcher matcher({"resume"}, {}, false, false);
        matcher.append(fixture->text);
        matcher.finish();
        ASSERT_EQ(matcher.occurrences().at("resume"), fixture->all);
        EXPECT_EQ(matcher.summaryLines(), summary(fixture->text, fixture->all));
    }
}

// The first window ends after windowBytes: an occurrence alone in the text,
// before, across and after that edge, is found once, whole.
TEST(ContentMatcher, AnOccurrenceAloneAtAWindowsEdge) {
    const std::size_t edge = kSmallWindows.windowBytes;
    for (std::size_t start = edge - 12; start <= edge + 1; ++start) {
        const std::string text = std::string(start, '.') + "R\xc3\xa9sum\xc3\xa9" + std::string(3000, '.');
        ContentMatcher matcher({"resume"}, {}, true, false, kSmallWindows);
        matcher.append(text);
        matcher.finish();
        EXPECT_EQ(matcher.occurrences().at("resume"), (std::vector<TextRange>{{start, start + 8}})) << start;
    }
}

// Marks that fold to nothing make an occurrence as long as they are: one
// spread over more than the carry is given up, and the search goes on.
TEST(ContentMatcher, AMatchSpreadOverMoreThanTheCarryIsGivenUp) {
    std::string marks;
    for (int i = 0; i < 5000; ++i) marks += "\xcc\x81";  // combining acute accents, 10,000 bytes
    const std::string text = std::string(2500, '.') + "re" + marks + "sume" + std::string(3000, '.') + " resume.";
    ContentMatcher matcher({"resume"}, {}, false, false, kSmallWindows);
    matcher.append(text);
    matcher.finish();
    EXPECT_EQ(matcher.occurrences().at("resume"), (std::vector<TextRange>{{text.size() - 7, text.size() - 1}}));
    // With room for it, the same occurrence is found from its first letter to its last.
    ContentMatcher roomy({"resume"}, {}, false, false, {.windowBytes = 2000, .contextBytes = 512, .maxCarryBytes = 32768});
    roomy.append(text);
    roomy.finish();
    EXPECT_EQ(roomy.occurrences().at("resume"),
              (std::vector<TextRange>{{2500, 2500 + 2 + marks.size() + 4}, {text.size() - 7, text.size() - 1}}));
}

// With the limits the program uses: a text of three windows, the words the
// rules turn on in the last.
TEST(ContentMatcher, TheRulesHoldOverTheWholeText) {
    std::string text;
    while (text.size() < 3 * ContentMatcher::Limits{}.windowBytes) text += "the yearly total of the resume file. ";
    const std::size_t late = text.size();
    text += " invoice draft";
    using Options = ContentSearchCommand::FileSearchOptions;

    Options excluded;
    excluded.wordsOfInterest = {"resume"};
    excluded.wordsToExclude = {"draft"};
    EXPECT_FALSE(ContentSearchCommand::textIncludes(text, excluded)) << "an excluded word in the last window";
    excluded.wordsToExclude = {"drafts"};
    EXPECT_TRUE(ContentSearchCommand::textIncludes(text, excluded));

    Options all;
    all.wordsOfInterest = {"invoice", "resume", "invoice"};
    all.allWords = true;
    const auto found = ContentSearchCommand::textIncludes(text, all);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->size(), 2u) << "a word given twice is one entry";
    EXPECT_EQ(found->at("invoice"), (std::vector<TextRange>{{late + 1, late + 8}}));
    EXPECT_EQ(found->at("resume").size(), late / 37);
    all.wordsOfInterest.push_back("receipt");
    EXPECT_FALSE(ContentSearchCommand::textIncludes(text, all));

    // A match that ends the text has no summary line; one just before has.
    ContentMatcher atEnd({"draft", "invoice"}, {}, true, false);
    atEnd.append(text);
    atEnd.finish();
    EXPECT_EQ(atEnd.occurrences().at("draft"), (std::vector<TextRange>{{late + 9, late + 14}}));
    EXPECT_EQ(atEnd.summaryLines(), summary(text, {{late + 1, late + 8}}));
    EXPECT_EQ(atEnd.summaryLines().size(), 1u);
}

// Each thread folds through a cache of its own, made on its first fold and
// freed when the thread ends: threads that come and go, folding the same text
// once cold and once warm, fold it as one long-lived thread does, and leave
// nothing behind (the leak checker sees a block a thread did not free).
TEST(FoldedSearchText, ThreadsThatComeAndGoFoldAsOneThreadDoes) {
    // Latin, Greek and Cyrillic letters: more distinct characters than the
    // cache holds, so that entries are also replaced.
    std::string text;
    for (char32_t scalar = 0xC0; scalar < 0x530; ++scalar) {
        icu::UnicodeString(static_cast<UChar32>(scalar)).toUTF8String(text);
        text += ' ';
    }
    const std::string expected[] = {std::string(FoldedSearchText(text, false).haystack()),
                                    std::string(FoldedSearchText(text, true).haystack())};
    ASSERT_NE(expected[0], expected[1]);
    ASSERT_EQ(FoldedSearchText::fold("\u00c9T\u00c9", false), "ete");

    for (int round = 0; round < 3; ++round) {
        std::vector<std::vector<std::string>> found(8);
        std::vector<std::thread> threads;
        for (auto& answer : found) {
            threads.emplace_back([&answer, &text] {
                for (int pass = 0; pass < 2; ++pass) {
                    for (const bool caseSensitive : {false, true}) {
                        answer.emplace_back(FoldedSearchText(text, caseSensitive).haystack());
                    }
                }
            });
        }
        for (auto& thread : threads) thread.join();
        for (const auto& answer : found) {
            ASSERT_EQ(answer.size(), 4u);
            for (std::size_t i = 0; i < answer.size(); ++i) EXPECT_EQ(answer[i], expected[i % 2]) << "fold " << i;
        }
    }
}

}  // namespace
}  // namespace corvix
