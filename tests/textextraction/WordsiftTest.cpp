// Choosing the importer by file type, and the collected result.

#include "Corvix/textextraction/Wordsift.h"
#include "tests/support/TestSupport.h"
#include "tests/textextraction/Fixtures.h"

#include <gtest/gtest.h>

using corvix::Wordsift;
using quorvel::testing::TemporaryDirectory;
using namespace textextraction::testing;

namespace {

// Checks which files a Wordsift engine agrees to read, and what importing them returns. A
// parameterised test writes one file per table row into a temporary folder and asks the engine
// whether it can read it without OCR, with OCR, and whether an import without raw text gives a
// result. Separate tests cover missing files, raw decoding and the joining of pages. Paths reach
// the engine as file URLs, mostly through this helper; the folder case builds its own with the
// flag set.
platform::URL url(const std::filesystem::path& path) { return platform::URL::fileURL(path.string(), false); }

// The length is given because the first byte is NUL: built from the bare pointer, the string would
// be empty. The 16 bytes are the 15 written out plus the literal's own terminating NUL, so a
// larger count would read past the array.
const std::string kBinary("\x00\x01\x02\xFF\xFE binary \x00\x10", 16);

struct DispatchCase {
    const char* name;
    std::string content;  // empty: made by the test (PDF, PNG)
    bool canWithoutOCR;
    bool canWithOCR;
    bool importsWithoutRaw;  // importFileText(importRawTextAllowed: false, useOCR: false) gives a result
};

class ImporterChoice : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(ImporterChoice, FollowsTheTypeTableAndTheExtensionList) {
    TemporaryDirectory folder;
    const DispatchCase& c = GetParam();
    std::filesystem::path path = folder.path() / c.name;
    // These two formats need real files, so their rows leave the content empty.
    if (path.extension() == ".png") writeImage(path, {"picture"});
    else if (path.extension() == ".pdf") writePDF(path, {PDFPage{{"document"}, {}}});
    else folder.write(c.name, c.content);

    Wordsift engine;
    EXPECT_EQ(engine.canWordsiftFrom(url(path), false), c.canWithoutOCR);
    EXPECT_EQ(engine.canWordsiftFrom(url(path), true), c.canWithOCR);
    EXPECT_EQ(engine.importFileText(url(path), false, INT64_MAX, false, {}, {}).has_value(), c.importsWithoutRaw);
}

INSTANTIATE_TEST_SUITE_P(
    Types, ImporterChoice,
    ::testing::Values(
        DispatchCase{"notes.txt", "plain words", true, true, true},
        DispatchCase{"page.html", "<p>hello</p>", true, true, true},
        DispatchCase{"letter.rtf", "{\\rtf1 hello}", true, true, true},
        DispatchCase{"scan.png", "", false, true, false},
        DispatchCase{"report.pdf", "", true, true, true},
        // Unknown binary content: no type with an importer, no listed extension.
        DispatchCase{"blob.xyz", kBinary, false, false, false},
        // Listed extensions are read as text whatever the content, in any case.
        DispatchCase{"layout.INDD", kBinary, true, true, true},
        DispatchCase{"message.emlx", kBinary, true, true, true},
        // A web archive is binary; its type has no importer.
        DispatchCase{"saved.webarchive", "bplist00\xD1\x01\x02" + kBinary, false, false, false}),
    [](const ::testing::TestParamInfo<DispatchCase>& parameter) {
        // GoogleTest requires distinct names of letters, digits and underscores, so notes.txt
        // becomes notes_txt. Rows named a.b and a-b would collide.
        std::string name = parameter.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(Wordsift, MissingOrUnreadableFileHasNoTypeAndNoImporter) {
    TemporaryDirectory folder;
    Wordsift engine;
    const auto missing = url(folder.path() / "gone.json");  // a listed extension, yet no type
    EXPECT_FALSE(engine.canWordsiftFrom(missing, false));
    EXPECT_FALSE(engine.importFileText(missing, true, INT64_MAX, false, {}, {}).has_value());
    EXPECT_TRUE(engine.wordsInFile(missing, false, {}, {}).empty());
    // A folder is not a file to read.
    EXPECT_FALSE(engine.canWordsiftFrom(platform::URL::fileURL(folder.path().string(), true), false));
}

TEST(Wordsift, RawTextAllowedReadsAnyFileButWordCountingDoesNot) {
    TemporaryDirectory folder;
    const auto blob = folder.write("blob.xyz", kBinary);
    Wordsift engine;
    const auto result = engine.importFileText(url(blob), true, INT64_MAX, false, {}, {});
    ASSERT_TRUE(result && result->text);
    EXPECT_EQ(result->text->size(), 1u);
    // Mac OS Roman keeps ASCII as it is, so the word survives among bytes such as 0xFF, which
    // cannot occur in UTF-8.
    EXPECT_NE(result->text->front().text.find("binary"), std::string::npos);  // decoded as Mac OS Roman
    EXPECT_FALSE(result->ocrText);
    EXPECT_TRUE(engine.wordsInFile(url(blob), false, {}, {}).empty());
}

TEST(Wordsift, PNGWithRawTextAllowedButNoOCRIsDecodedAsText) {
    TemporaryDirectory folder;
    const auto png = folder.path() / "scan.png";
    writeImage(png, {"picture"});
    Wordsift engine;
    const auto result = engine.importFileText(url(png), true, INT64_MAX, false, {}, {});
    ASSERT_TRUE(result && result->text);
    EXPECT_FALSE(result->ocrText);
    // A PNG file begins with the byte 0x89 and then the letters PNG, so finding them shows that
    // the file's bytes were decoded, not the drawn word.
    EXPECT_NE(result->text->front().text.find("PNG"), std::string::npos);
}

TEST(WordsiftResult, AllTextJoinsPagesWithOneLineFeed) {
    Wordsift::WordsiftResult result;
    result.text = std::vector<Wordsift::Page>{{"first"}, {"second"}};
    EXPECT_EQ(result.allText(false), "first\nsecond");
    // The argument picks the list, true for ocrText and false for text. An unset list gives no
    // value instead of falling back to the other; one set without pages gives an empty string.
    EXPECT_FALSE(result.allText(true).has_value());
    result.ocrText = std::vector<Wordsift::Page>{};
    EXPECT_EQ(result.allText(true), "");
}

}  // namespace
