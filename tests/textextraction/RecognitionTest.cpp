// Text recognition of images and PDF pages, and the PDF importer.

#include "Corvix/textextraction/OcrImage.h"
#include "Corvix/textextraction/VisionTextCollector.h"
#include "Corvix/textextraction/Wordsift.h"
#include "tests/support/TestSupport.h"
#include "tests/textextraction/Fixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <poppler-document.h>
#include <poppler-page.h>

#include <filesystem>
#include <memory>
#include <thread>

using corvix::OcrImage;
using corvix::VisionTextCollector;
using corvix::Wordsift;
using quorvel::testing::TemporaryDirectory;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace textextraction::testing;

namespace {

// Draws known words into images and PDFs and reads them back, first through OcrImage and
// VisionTextCollector directly, then through Wordsift, which adds page order, progress, cancelling
// and limits. In the PDF fixtures, textLayer lines can be extracted as text while outlined lines
// exist only as pixels, so a test chooses which of the two paths can find a word. Extracted pages
// arrive in the result's text and recognised ones in ocrText. The thread count test reads /proc
// and so depends on Linux.
platform::URL url(const std::filesystem::path& path) { return platform::URL::fileURL(path.string(), false); }

std::size_t threadCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

TEST(VisionTextCollector, ReadsTheDrawnLinesOfAnImageInOrder) {
    TemporaryDirectory folder;
    const auto png = folder.path() / "scan.png";
    writeImage(png, {"Invoice number", "Total amount"});
    const auto image = OcrImage::load(png.string(), UINT64_MAX);
    ASSERT_TRUE(image);
    EXPECT_THAT(VisionTextCollector::linesOfText(*image), ElementsAre("Invoice number", "Total amount"));
}

TEST(VisionTextCollector, TextOnATransparentBackgroundIsRead) {
    TemporaryDirectory folder;
    const auto png = folder.path() / "logo.png";
    // The words are black, so the transparent pixels have to end up light: if the alpha were
    // dropped and they turned black, there would be no contrast left to read.
    writeImage(png, {"Harbour"}, ImageOptions{.transparentBackground = true});
    const auto image = OcrImage::load(png.string(), UINT64_MAX);
    ASSERT_TRUE(image);
    EXPECT_THAT(VisionTextCollector::linesOfText(*image), ElementsAre("Harbour"));
}

TEST(VisionTextCollector, AnImageWithoutTextGivesNoLines) {
    TemporaryDirectory folder;
    const auto png = folder.path() / "blank.png";
    writeImage(png, {});
    const auto image = OcrImage::load(png.string(), UINT64_MAX);
    ASSERT_TRUE(image);
    EXPECT_TRUE(VisionTextCollector::linesOfText(*image).empty());
}

TEST(VisionTextCollector, RecognitionStaysOnTheCallingThread) {
    TemporaryDirectory folder;
    const auto png = folder.path() / "scan.png";
    writeImage(png, {"Invoice number", "Total amount"});
    const auto image = OcrImage::load(png.string(), UINT64_MAX);
    ASSERT_TRUE(image);
    // Counted after loading, so threads that decoding the image might start are not blamed on
    // recognition. The cancel callback below runs during recognition and serves as the probe,
    // returning false to let it go on.
    const std::size_t before = threadCount();
    std::size_t most = before;
    const auto lines = VisionTextCollector::linesOfText(*image, [&] {
        most = std::max(most, threadCount());
        return false;
    });
    // Without lines the recognition might not have run at all, and equal thread counts would prove
    // nothing.
    EXPECT_FALSE(lines.empty());
    // A worker team, once started, stays: it would show during or after the call.
    EXPECT_EQ(most, before);
    EXPECT_EQ(threadCount(), before);
}

TEST(VisionTextCollector, ACancelledRecognitionGivesNoLines) {
    TemporaryDirectory folder;
    const auto png = folder.path() / "scan.png";
    writeImage(png, {"Invoice number"});
    const auto image = OcrImage::load(png.string(), UINT64_MAX);
    ASSERT_TRUE(image);
    EXPECT_TRUE(VisionTextCollector::linesOfText(*image, [] { return true; }).empty());
}

TEST(OcrImage, RefusesImagesAboveThePixelLimitAndNonImages) {
    TemporaryDirectory folder;
    const auto png = folder.path() / "scan.png";
    writeImage(png, {"x"}, ImageOptions{.width = 400, .height = 100});
    // 400 x 100 is exactly 40,000 pixels: the limit itself is still allowed, one less is not.
    EXPECT_TRUE(OcrImage::load(png.string(), 40'000));
    EXPECT_FALSE(OcrImage::load(png.string(), 39'999));
    EXPECT_FALSE(OcrImage::load(folder.write("fake.png", "not an image").string(), UINT64_MAX));
}

// Opens the PDF and hands back its first page, or null when the document cannot be loaded. Poppler
// returns raw pointers that the caller owns, hence the unique_ptr wrappers. A page refers to data
// of its document, so the document goes to the caller through the reference; callers declare it
// before the page, which makes the page go first on destruction.
std::unique_ptr<poppler::page> firstPage(const std::filesystem::path& pdf, std::unique_ptr<poppler::document>& document) {
    document.reset(poppler::document::load_from_file(pdf.string()));
    if (!document) return nullptr;
    return std::unique_ptr<poppler::page>(document->create_page(0));
}

TEST(VisionTextCollector, PDFPagesRenderAtOnePixelPerPointTruncated) {
    TemporaryDirectory folder;
    const struct {
        const char* mediaBox;
        // 100.9 x 200.5 points must give 100 x 200 pixels; rounding to nearest or up would give
        // 101 x 201.
        int pixelsWide, pixelsHigh;
    } cases[] = {{"0 0 612 792", 612, 792}, {"0 0 100.9 200.5", 100, 200}};
    for (const auto& c : cases) {
        const auto pdf = folder.path() / "page.pdf";
        writeEmptyPagePDF(pdf, c.mediaBox);
        std::unique_ptr<poppler::document> document;
        const auto page = firstPage(pdf, document);
        ASSERT_TRUE(page);
        const auto size = VisionTextCollector::bitmapSize(*page, UINT64_MAX);
        ASSERT_TRUE(size);
        EXPECT_EQ(size->first, c.pixelsWide);
        EXPECT_EQ(size->second, c.pixelsHigh);
        // One pixel below the page's own area, 19,999 for the 100 x 200 page, is enough to get no
        // size.
        EXPECT_FALSE(VisionTextCollector::bitmapSize(*page, static_cast<std::uint64_t>(c.pixelsWide) * c.pixelsHigh - 1));
    }
}

TEST(VisionTextCollector, APageTooLargeToRenderSaysSoAndGivesNoLines) {
    TemporaryDirectory folder;
    const auto pdf = folder.path() / "page.pdf";
    writePDF(pdf, {PDFPage{{}, {"Invoice"}}});
    std::unique_ptr<poppler::document> document;
    const auto page = firstPage(pdf, document);
    ASSERT_TRUE(page);
    ::testing::internal::CaptureStderr();
    // The default page of 612 x 792 points needs 484,704 pixels, far above the 1000 allowed here.
    const auto lines = VisionTextCollector::linesOfText(*page, {}, 1000);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Could not create graphics context.\n");
    EXPECT_TRUE(lines.empty());
}

TEST(ImportPDF, TextPagesInOrderWithProgressAndTheProgressLines) {
    TemporaryDirectory folder;
    const auto pdf = folder.path() / "two.pdf";
    writePDF(pdf, {PDFPage{{"alpha beta"}, {}}, PDFPage{{"alpha"}, {}}});
    Wordsift engine;
    std::vector<float> progress;
    ::testing::internal::CaptureStdout();
    const auto result = engine.importFileText(url(pdf), false, INT64_MAX, false,
                                              [&](float value) { progress.push_back(value); }, {});
    const std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(result && result->text);
    EXPECT_FALSE(result->ocrText);
    ASSERT_EQ(result->text->size(), 2u);
    EXPECT_THAT(result->text->at(0).text, HasSubstr("alpha beta"));
    EXPECT_THAT(result->text->at(1).text, HasSubstr("alpha"));
    // 0 comes at the start, 50 and 100 after the two pages, and the last 100 when the import ends.
    // Only the pages print a line, which is why the output checked below has two.
    EXPECT_THAT(progress, ElementsAre(0.0f, 50.0f, 100.0f, 100.0f));
    EXPECT_EQ(printed, "importPDF: two.pdf 50.0%\nimportPDF: two.pdf 100.0%\n");
}

TEST(ImportPDF, MaxLengthIsTestedBeforeEachPageSoNoPageIsCut) {
    TemporaryDirectory folder;
    const auto pdf = folder.path() / "three.pdf";
    writePDF(pdf, {PDFPage{{"opening page"}, {}}, PDFPage{{"second"}, {}}, PDFPage{{"third"}, {}}});
    Wordsift engine;
    // Before the first page the length is 0, below 1, so that page is taken whole; its text then
    // exceeds the limit and the second page is not begun.
    const auto one = engine.importFileText(url(pdf), false, 1, false, {}, {});
    ASSERT_TRUE(one && one->text);
    ASSERT_EQ(one->text->size(), 1u);
    EXPECT_THAT(one->text->front().text, HasSubstr("opening page"));

    std::vector<float> progress;
    // With a limit of 0 the test fails before the first page. There is no result, yet progress
    // still reports start and end.
    EXPECT_FALSE(engine.importFileText(url(pdf), false, 0, false, [&](float v) { progress.push_back(v); }, {}));
    EXPECT_THAT(progress, ElementsAre(0.0f, 100.0f));
}

TEST(ImportPDF, CancelEndsAfterThePageInHand) {
    TemporaryDirectory folder;
    const auto pdf = folder.path() / "three.pdf";
    writePDF(pdf, {PDFPage{{"one"}, {}}, PDFPage{{"two"}, {}}, PDFPage{{"three"}, {}}});
    Wordsift engine;
    // The callback says cancel from the first time it is asked, and still one page arrives: the
    // question comes after a page has been delivered.
    const auto result = engine.importFileText(url(pdf), false, INT64_MAX, false, {}, [] { return true; });
    ASSERT_TRUE(result && result->text);
    EXPECT_EQ(result->text->size(), 1u);
    EXPECT_EQ(engine.lastOutcome(), corvix::ImportOutcome::cancelled);
}

TEST(ImportPDF, WithOCREveryPageIsRecognisedAndPagesPairUp) {
    TemporaryDirectory folder;
    const auto pdf = folder.path() / "scanned.pdf";
    // The second page has no text layer: only recognition can read it.
    writePDF(pdf, {PDFPage{{"Quarterly report"}, {}}, PDFPage{{}, {"Harbour office"}}});
    Wordsift engine;
    const auto result = engine.importFileText(url(pdf), false, INT64_MAX, true, {}, {});
    ASSERT_TRUE(result && result->text && result->ocrText);
    ASSERT_EQ(result->text->size(), 2u);
    ASSERT_EQ(result->ocrText->size(), 2u);
    EXPECT_THAT(result->ocrText->at(0).text, HasSubstr("Quarterly report"));
    // A page without a text layer keeps its place as an empty entry, so the same index means the
    // same page in both lists.
    EXPECT_EQ(result->text->at(1).text, "");
    EXPECT_EQ(result->ocrText->at(1).text, "Harbour office");
    // With true, allText takes the recognised pages and joins them with a newline.
    EXPECT_EQ(result->allText(true), result->ocrText->at(0).text + "\nHarbour office");
}

TEST(ImportPDF, DamagedOrMissingDocumentCallsNothing) {
    TemporaryDirectory folder;
    const auto pdf = folder.write("broken.pdf", "%PDF-1.4\nthis is no document\n");
    Wordsift engine;
    int calls = 0;
    // Both callbacks count into the same variable. A document that does not open must not even
    // report the 0 that an import without pages reports.
    engine.importFileText(url(pdf), false, INT64_MAX, false, [&](float) { ++calls; }, {}, [&](Wordsift::WordsiftResult) {
        ++calls;
        return true;
    });
    EXPECT_EQ(calls, 0);
}

TEST(ImportImage, OnePageOfRecognisedLinesJoinedWithBlanks) {
    TemporaryDirectory folder;
    const auto png = folder.path() / "scan.png";
    writeImage(png, {"Invoice number", "Total amount"});
    Wordsift engine;
    const auto result = engine.importFileText(url(png), false, 1, true, {}, {});  // maxLength does not apply
    ASSERT_TRUE(result && result->ocrText);
    EXPECT_FALSE(result->text);
    ASSERT_EQ(result->ocrText->size(), 1u);
    // Lines within a recognised page are joined with a blank, unlike pages, which allText
    // separates with a newline.
    EXPECT_EQ(result->ocrText->front().text, "Invoice number Total amount");
}

TEST(ImportImage, AnImageAboveThePixelLimitGivesNothing) {
    TemporaryDirectory folder;
    const auto png = folder.path() / "scan.png";
    writeImage(png, {"Invoice"});
    // The default fixture image has 900 x 300, or 270,000 pixels.
    Wordsift engine(corvix::ExtractionLimits{.maxImagePixels = 1000});
    EXPECT_FALSE(engine.importFileText(url(png), false, INT64_MAX, true, {}, {}));
}

}  // namespace

namespace {

// Every user keeps its own engine; engines on different threads share nothing
// that one could spoil for the other.
TEST(Wordsift, EnginesOnSeparateThreadsRecogniseSideBySide) {
    TemporaryDirectory folder;
    const auto png = folder.path() / "scan.png";
    writeImage(png, {"Invoice number"});
    const auto pdf = folder.path() / "scanned.pdf";
    writePDF(pdf, {PDFPage{{"Quarterly"}, {"Harbour office"}}});
    // Sized before the threads start, and each thread writes only the element of its own index, so
    // no lock is needed. A missing result leaves an empty string, which fails the comparison at
    // the end.
    std::vector<std::string> fromImage(2), fromPDF(2);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        // The index is captured by value because the loop changes it while threads run; what is
        // captured by reference outlives them thanks to the joins below.
        threads.emplace_back([&, i] {
            Wordsift engine;
            const auto image = engine.importFileText(url(png), false, INT64_MAX, true, {}, {});
            if (image) fromImage[i] = *image->allText(true);
            const auto document = engine.importFileText(url(pdf), false, INT64_MAX, true, {}, {});
            if (document) fromPDF[i] = *document->allText(true);
        });
    }
    for (auto& thread : threads) thread.join();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(fromImage[i], "Invoice number");
        // Both words come from the page's pixels: text drawn as a text layer is visible to
        // recognition too, and the two lines are joined with a blank.
        EXPECT_EQ(fromPDF[i], "Quarterly Harbour office");
    }
}

}  // namespace
