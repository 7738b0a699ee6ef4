// The bounds of one extraction: time, text length, and that one bad file does
// not disturb the next.

#include "Corvix/textextraction/Wordsift.h"
#include "platform/foundation/Clock.h"
#include "tests/support/TestSupport.h"
#include "tests/textextraction/Fixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using corvix::ExtractionLimits;
using corvix::ImportOutcome;
using corvix::Wordsift;
using quorvel::testing::TemporaryDirectory;
using ::testing::ElementsAre;
using namespace textextraction::testing;

namespace {

// Runs imports under small limits and looks at the pages that come back and, for the time and text
// budgets, at lastOutcome. The time tests install a manual clock before the engine exists and move
// it from inside the engine's callbacks, so time passes at a known point of the import and no test
// waits. Two tests use one engine again after a timeout or a damaged file, to show that nothing
// carries over.
platform::URL url(const std::filesystem::path& path) { return platform::URL::fileURL(path.string(), false); }

TEST(ExtractionLimits, TheTimeLimitEndsAnImportBetweenChunks) {
    platform::ScopedManualClock clock;
    TemporaryDirectory folder;
    const auto path = folder.write("long.txt", "aaaa bbbb cccc dddd");
    Wordsift engine(ExtractionLimits{.timeLimit = platform::Seconds(10), .rawTextChunkBytes = 5});
    std::vector<std::string> pages;
    engine.importFileText(url(path), false, INT64_MAX, false, {}, {}, [&](Wordsift::WordsiftResult part) {
        pages.push_back(part.text->front().text);
        clock.advance(platform::Seconds(6));  // each chunk takes six seconds
        return true;
    });
    // The 19 bytes would make four chunks of at most 5. The clock has moved 6 seconds after the
    // first, below the limit of 10, and 12 after the second, so the third is not delivered.
    EXPECT_THAT(pages, ElementsAre("aaaa ", "bbbb "));
    EXPECT_EQ(engine.lastOutcome(), ImportOutcome::timedOut);

    // The next import has its own time.
    pages.clear();
    // This receiver leaves the clock alone. It still stands past the first deadline, so four pages
    // show that the limit counts from the start of this import.
    engine.importFileText(url(path), false, INT64_MAX, false, {}, {}, [&](Wordsift::WordsiftResult part) {
        pages.push_back(part.text->front().text);
        return true;
    });
    EXPECT_EQ(pages.size(), 4u);
    EXPECT_EQ(engine.lastOutcome(), ImportOutcome::complete);
}

TEST(ExtractionLimits, TheTimeLimitReachesIntoRecognition) {
    platform::ScopedManualClock clock;
    TemporaryDirectory folder;
    const auto pdf = folder.path() / "scanned.pdf";
    writePDF(pdf, {PDFPage{{}, {"Harbour office"}}, PDFPage{{}, {"Second page"}}});
    Wordsift engine(ExtractionLimits{.timeLimit = platform::Seconds(10)});
    bool advanced = false;
    // The first progress report comes before the first page is recognised.
    const auto result = engine.importFileText(url(pdf), false, INT64_MAX, true, [&](float) {
        if (!advanced) clock.advance(platform::Seconds(11));
        advanced = true;
    }, {});
    ASSERT_TRUE(result && result->ocrText);
    ASSERT_EQ(result->ocrText->size(), 1u);  // abandoned, then the loop stopped
    EXPECT_EQ(result->ocrText->front().text, "");
    EXPECT_EQ(engine.lastOutcome(), ImportOutcome::timedOut);
}

TEST(ExtractionLimits, TextBeyondTheByteBudgetIsCutAtACharacter) {
    TemporaryDirectory folder;
    // The literal is split because the c after \xAC is a hex digit and would be read into the
    // escape.
    const auto path = folder.write("long.txt", "ab\xE2\x82\xAC" "cdefgh");  // ab€cdefgh
    Wordsift engine(ExtractionLimits{.maxTextBytes = 4, .rawTextChunkBytes = 3});
    const auto result = engine.importFileText(url(path), false, INT64_MAX, false, {}, {});
    ASSERT_TRUE(result && result->text);
    // "ab" takes 2 of the 4 bytes and the euro sign needs 3. The newline is the separator allText
    // puts between pages, here before an empty second one.
    EXPECT_EQ(result->allText(false), "ab\n");  // the euro sign does not fit whole
    EXPECT_EQ(engine.lastOutcome(), ImportOutcome::limited);
}

TEST(ExtractionLimits, InMemoryReadersTakeOnlyTheFirstBytesOfAHugeFile) {
    TemporaryDirectory folder;
    const auto html = folder.write("big.html", "<p>caf\xC3\xA9 and more text</p>");
    Wordsift engine(ExtractionLimits{.maxHTMLBytes = 7});  // "<p>caf" and one byte of é
    const auto result = engine.importFileText(url(html), false, INT64_MAX, false, {}, {});
    ASSERT_TRUE(result && result->text);
    // The cut leaves a lone lead byte at the end; it must be dropped, not shown as some other
    // character.
    EXPECT_EQ(result->text->front().text, "caf");
}

TEST(ExtractionLimits, AnEngineGoesOnAfterAHostileFile) {
    TemporaryDirectory folder;
    std::string rtf = "{\\rtf1 ";
    // Every round opens two groups and closes none, 200,000 in all, and announces far more binary
    // bytes than the file holds. Neither the nesting depth nor the announced length may bring the
    // reader down.
    for (int i = 0; i < 100000; ++i) rtf += "{\\*\\x{\\bin99999999 ";
    const auto hostile = folder.write("hostile.rtf", rtf);
    const auto broken = folder.write("broken.pdf", std::string(4096, '\xFF'));
    const auto fine = folder.write("fine.txt", "still here");
    Wordsift engine;
    engine.importFileText(url(hostile), false, INT64_MAX, true, {}, {});
    engine.importFileText(url(broken), true, INT64_MAX, true, {}, {});
    const auto result = engine.importFileText(url(fine), false, INT64_MAX, true, {}, {});
    ASSERT_TRUE(result && result->text);
    EXPECT_EQ(result->text->front().text, "still here");
}

}  // namespace
