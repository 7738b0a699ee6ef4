// The tokeniser and the word counts of whole files.

#include "Corvix/textextraction/Wordsift.h"
#include "tests/support/TestSupport.h"
#include "tests/textextraction/Fixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using corvix::Wordsift;
using quorvel::testing::TemporaryDirectory;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;
using namespace textextraction::testing;

namespace {

platform::URL url(const std::filesystem::path& path) { return platform::URL::fileURL(path.string(), false); }

TEST(WordsFromText, SplitsLowersAndTrims) {
    const std::string word32(32, 'a');
    const std::string word33(33, 'b');
    const struct {
        std::string text;
        std::vector<std::string> words;
    } cases[] = {
        {"Hello, hello WORLD!", {"hello", "hello", "world"}},
        {"don't e-mail (end). x++ 3.14 -- ...", {"don't", "e-mail", "end", "x", "3.14"}},
        {word32 + " " + word33, {word32}},  // a long word is dropped, never cut
        {"left\xEE\x80\x80right", {"left", "right"}},                  // private use U+E000 splits
        {"tab\tnew\nline\r\nform\ffeed", {"tab", "new", "line", "form", "feed"}},
        {"CAF\xC3\x89 na\xC3\xAFve\xC2\xA0" "stra\xC3\x9F" "e", {"caf\xC3\xA9", "na\xC3\xAFve", "stra\xC3\x9F" "e"}},
        {"\xE3\x80\x8C\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x80\x8D\xE3\x80\x80\xE5\xA4\xA7\xE9\x98\xAA",  // 「東京」　大阪
         {"\xE6\x9D\xB1\xE4\xBA\xAC", "\xE5\xA4\xA7\xE9\x98\xAA"}},
        {"zero\xE2\x80\x8Bwidth", {"zero", "width"}},                    // U+200B is a format character
        {"\xC2\xBF" "Qu\xC3\xA9?", {"qu\xC3\xA9"}},                      // ¿Qué?
        {"", {}},
    };
    Wordsift engine;
    for (const auto& c : cases) EXPECT_THAT(engine.wordsFromText(c.text), ElementsAreArray(c.words)) << c.text;
}

TEST(WordsFromText, CountsUserPerceivedCharactersAndKeepsCombiningMarksWithTheirLetter) {
    Wordsift engine;
    // 32 letters each with a combining acute: 64 code points, 32 characters.
    std::string accented;
    for (int i = 0; i < 32; ++i) accented += "e\xCC\x81";
    EXPECT_THAT(engine.wordsFromText(accented + " x"), ElementsAre(accented, "x"));
    EXPECT_THAT(engine.wordsFromText(accented + "e\xCC\x81"), ElementsAre());
    // A mark after a blank is part of the blank, so it is no word of its own.
    EXPECT_THAT(engine.wordsFromText("one \xCC\x81two"), ElementsAre("one", "two"));
}

TEST(WordsInFile, PartsOfAFileAddUp) {
    TemporaryDirectory folder;
    const auto pdf = folder.path() / "two.pdf";
    writePDF(pdf, {PDFPage{{"alpha beta"}, {}}, PDFPage{{"alpha"}, {}}});
    Wordsift engine;
    EXPECT_THAT(engine.wordsInFile(url(pdf), false, {}, {}), UnorderedElementsAre(Pair("alpha", 2u), Pair("beta", 1u)));

    const auto text = folder.write("notes.txt", "Hello, hello WORLD!");
    EXPECT_THAT(engine.wordsInFile(url(text), false, {}, {}), UnorderedElementsAre(Pair("hello", 2u), Pair("world", 1u)));
}

TEST(WordsInFile, APageReadTwiceCountsEachWordWithTheLargerCount) {
    TemporaryDirectory folder;
    const auto pdf = folder.path() / "total.pdf";
    // The text layer says "total total"; the recognised text also has "total"
    // once more, drawn as pixels, and a word only recognition finds.
    writePDF(pdf, {PDFPage{{"total total"}, {"total harbour"}}});
    Wordsift engine;
    const auto counts = engine.wordsInFile(url(pdf), true, {}, {});
    // Text layer: total 2. Recognised: total 3, harbour 1.
    EXPECT_THAT(counts, UnorderedElementsAre(Pair("total", 3u), Pair("harbour", 1u)));
    EXPECT_THAT(engine.wordsInFile(url(pdf), false, {}, {}), UnorderedElementsAre(Pair("total", 2u)));
}

TEST(WordsInFile, ImagesCountOnlyWithOCR) {
    TemporaryDirectory folder;
    const auto png = folder.path() / "scan.png";
    writeImage(png, {"Invoice total", "total"});
    Wordsift engine;
    EXPECT_TRUE(engine.wordsInFile(url(png), false, {}, {}).empty());
    EXPECT_THAT(engine.wordsInFile(url(png), true, {}, {}), UnorderedElementsAre(Pair("invoice", 1u), Pair("total", 2u)));
}

TEST(WordsInFile, CancelKeepsWhatWasCountedAndSaysSo) {
    TemporaryDirectory folder;
    const auto text = folder.write("ten.txt", "aaaa bbbb cccc");
    Wordsift engine(corvix::ExtractionLimits{.rawTextChunkBytes = 5});
    int asked = 0;
    // The importer asks before each chunk, the counter before counting each one.
    const auto counts = engine.wordsInFile(url(text), false, {}, [&] { return ++asked > 2; });
    // The marker says that the words do not stand for the whole text.
    EXPECT_THAT(counts, UnorderedElementsAre(Pair("aaaa", 1u), Pair(Wordsift::kWordsLeftOutMarker, 1u)));
    EXPECT_EQ(engine.lastOutcome(), corvix::ImportOutcome::cancelled);
}

TEST(WordsInFile, DistinctWordsBeyondTheLimitAreDropped) {
    TemporaryDirectory folder;
    const auto text = folder.write("words.txt", "one two one three four one");
    Wordsift engine(corvix::ExtractionLimits{.maxDistinctWords = 2});
    EXPECT_THAT(engine.wordsInFile(url(text), false, {}, {}),
                UnorderedElementsAre(Pair("one", 3u), Pair("two", 1u), Pair(Wordsift::kWordsLeftOutMarker, 1u)));
    EXPECT_EQ(engine.lastOutcome(), corvix::ImportOutcome::limited);
}

TEST(WordsInFile, TheMarkerTellsWordsLeftOutOfTheText) {
    TemporaryDirectory folder;
    Wordsift engine;
    const std::string tooLong(33, 'x');
    for (const auto& [text, marked] : std::vector<std::pair<std::string, bool>>{
             {"plain (ascii) words, foo.bar", false},
             {"a " + std::string(32, 'x'), false},
             {"a " + tooLong, true},
             {"caf\xC3\xA9 au lait", true},
         }) {
        const auto counts = engine.wordsInFile(url(folder.write("words.txt", text)), false, {}, {});
        EXPECT_EQ(counts.contains(Wordsift::kWordsLeftOutMarker), marked) << text;
    }
}

TEST(WordsInFile, TellsWhetherEveryWordStandsApartInItsText) {
    TemporaryDirectory folder;
    Wordsift engine;
    for (const auto& [text, separated] : std::vector<std::pair<std::string, bool>>{
             {"plain (ascii) words, foo.bar \"quoted\" e-mail", true},
             {"tab\tnew\nline\r\nform\ffeed\vend", true},
             {"a ~ b + c", true},        // symbols that stand alone touch no word
             {"a-b_c [d] {e} @f #g", true},
             {"", true},
             {"price $5", false},        // a symbol trimmed off the word joins it in the text
             {"x++ y", false},
             {"<b>bold</b>", false},
             {"a|b", true},              // inside a word: the word holds it
             {"nul\x01byte", false},    // a control that splits words but joins them for a search
             {std::string("nul") + '\0' + "byte", false},
             {"bell\x7f", false},
             {"caf\xC3\xA9 au lait", false},  // not whole ASCII words
             {"a " + std::string(33, 'x'), false},
         }) {
        engine.wordsInFile(url(folder.write("words.txt", text)), false, {}, {});
        EXPECT_EQ(engine.lastWordEndsSeparated(), separated) << text;
        engine.wordsInRawTextFile(url(folder.path() / "words.txt"), {});
        EXPECT_EQ(engine.lastWordEndsSeparated(), separated) << text;
    }
    // A document of several pages is never taken as one text.
    const auto pdf = folder.path() / "two.pdf";
    writePDF(pdf, {PDFPage{{"alpha beta"}, {}}, PDFPage{{"alpha"}, {}}});
    engine.wordsInFile(url(pdf), false, {}, {});
    EXPECT_FALSE(engine.lastWordEndsSeparated());
}

}  // namespace
