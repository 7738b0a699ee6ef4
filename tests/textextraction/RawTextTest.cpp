// The plain-text importer: chunks, the UTF-8 carry-over and the legacy fallback.

#include "Corvix/textextraction/TextDecoding.h"
#include "Corvix/textextraction/Wordsift.h"
#include "tests/support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using corvix::ExtractionLimits;
using corvix::Wordsift;
using quorvel::testing::TemporaryDirectory;
using ::testing::ElementsAre;

namespace {

platform::URL url(const std::filesystem::path& path) { return platform::URL::fileURL(path.string(), false); }

std::vector<std::string> pagesOf(Wordsift& engine, const std::filesystem::path& path) {
    std::vector<std::string> pages;
    engine.importRawText(url(path), INT64_MAX, false, {}, {}, [&](Wordsift::WordsiftResult part) {
        EXPECT_FALSE(part.ocrText);
        for (const auto& page : *part.text) pages.push_back(page.text);
        return true;
    });
    return pages;
}

TEST(TrimIncompleteUTF8Suffix, MovesOnlyAnUnfinishedSequence) {
    const struct {
        std::string buffer, keeps, carries;
    } cases[] = {
        {"", "", ""},
        {"abc", "abc", ""},
        {"a\xE2\x82", "a", "\xE2\x82"},                    // two bytes of a euro sign
        {"\xE2\x82", "", "\xE2\x82"},
        {"a\xE2\x82\xAC", "a\xE2\x82\xAC", ""},            // the whole euro sign
        {"a\xC3", "a", "\xC3"},                            // lead of a two-byte sequence
        {"a\xF0\x9F\x98", "a", "\xF0\x9F\x98"},            // three bytes of a four-byte emoji
        {"a\xF0\x9F\x98\x80", "a\xF0\x9F\x98\x80", ""},
        {"a\x80\x80\x80\x80", "a\x80\x80\x80\x80", ""},    // stray continuation bytes stay
    };
    for (const auto& c : cases) {
        std::string buffer = c.buffer;
        EXPECT_EQ(Wordsift::trimIncompleteUTF8Suffix(buffer), c.carries) << ::testing::PrintToString(c.buffer);
        EXPECT_EQ(buffer, c.keeps);
    }
}

TEST(ImportRawText, ChunkBoundariesNeverSplitACharacter) {
    TemporaryDirectory folder;
    // 4-byte chunks: "ab€cd" is a b E2 | 82 AC c d
    const auto path = folder.write("euro.txt", "ab\xE2\x82\xAC" "cd");
    Wordsift engine(ExtractionLimits{.rawTextChunkBytes = 4});
    EXPECT_THAT(pagesOf(engine, path), ElementsAre("ab", "\xE2\x82\xAC" "cd"));
}

TEST(ImportRawText, AnUnfinishedCharacterAtTheEndIsDecodedAsMacRoman) {
    TemporaryDirectory folder;
    const auto path = folder.write("cut.txt", "price \xE2\x82");
    Wordsift engine;
    // E2 is "‚" and 82 is "Ç" in Mac OS Roman.
    EXPECT_THAT(pagesOf(engine, path), ElementsAre("price ", "\xE2\x80\x9A\xC3\x87"));
}

TEST(ImportRawText, ABufferThatIsNotUTF8IsDecodedAsMacRoman) {
    TemporaryDirectory folder;
    const auto path = folder.write("legacy.txt", "caf\x8E");  // é in Mac OS Roman, invalid as UTF-8
    Wordsift engine;
    EXPECT_THAT(pagesOf(engine, path), ElementsAre("caf\xC3\xA9"));
}

TEST(ImportRawText, EmptyFileGivesNoPageAndAMissingOneAnEmptyPage) {
    TemporaryDirectory folder;
    Wordsift engine;
    EXPECT_TRUE(pagesOf(engine, folder.write("empty.txt", "")).empty());
    EXPECT_FALSE(engine.importFileText(url(folder.path() / "empty.txt"), false, INT64_MAX, false, {}, {}));
    EXPECT_THAT(pagesOf(engine, folder.path() / "missing.txt"), ElementsAre(""));
}

// The read buffer fits the file: an empty one (thousands of them in an index
// build) costs no chunk of zero-filled memory, a file the kernel calls empty but
// that holds bytes is still read whole.
TEST(ImportRawText, TheReadBufferFitsTheFile) {
    TemporaryDirectory folder;
    Wordsift engine;  // chunks of 64 MiB
    ASSERT_GT(engine.limits().rawTextChunkBytes, std::size_t(1) << 20);

    EXPECT_TRUE(pagesOf(engine, folder.write("empty.txt", "")).empty());
    EXPECT_EQ(engine.lastReadBufferBytes(), 0u);
    EXPECT_TRUE(engine.wordsInRawTextFile(url(folder.path() / "empty.txt"), {}).empty());
    EXPECT_EQ(engine.lastReadBufferBytes(), 0u);

    EXPECT_THAT(pagesOf(engine, folder.write("small.txt", "a few words")), ElementsAre("a few words"));
    EXPECT_GT(engine.lastReadBufferBytes(), 0u);
    EXPECT_LT(engine.lastReadBufferBytes(), 4096u);

    // st_size 0, yet text: /proc/self/status begins with "Name:".
    std::string joined;
    for (const auto& page : pagesOf(engine, "/proc/self/status")) joined += page;
    EXPECT_THAT(joined, ::testing::StartsWith("Name:"));
    EXPECT_THAT(joined, ::testing::HasSubstr("\nPid:"));
}

TEST(ImportRawText, ProgressPerChunkAndStopWhenTheReceiverSaysSo) {
    TemporaryDirectory folder;
    const auto path = folder.write("ten.txt", "0123456789");
    Wordsift engine(ExtractionLimits{.rawTextChunkBytes = 4});
    std::vector<float> progress;
    std::vector<std::string> pages;
    engine.importRawText(url(path), 0, false, [&](float value) { progress.push_back(value); }, {},
                         [&](Wordsift::WordsiftResult part) {
                             pages.push_back(part.text->front().text);
                             return true;
                         });
    EXPECT_THAT(pages, ElementsAre("0123", "4567", "89"));
    EXPECT_THAT(progress, ElementsAre(0.0f, 40.0f, 80.0f, 100.0f));

    pages.clear();
    engine.importRawText(url(path), 0, false, {}, {}, [&](Wordsift::WordsiftResult part) {
        pages.push_back(part.text->front().text);
        return false;
    });
    EXPECT_THAT(pages, ElementsAre("0123"));
}

TEST(ImportRawText, CancelIsAskedBeforeEveryChunk) {
    TemporaryDirectory folder;
    const auto path = folder.write("ten.txt", "0123456789");
    Wordsift engine(ExtractionLimits{.rawTextChunkBytes = 4});
    int asked = 0;
    std::vector<std::string> pages;
    engine.importRawText(url(path), 0, false, {}, [&] { return ++asked > 1; }, [&](Wordsift::WordsiftResult part) {
        pages.push_back(part.text->front().text);
        return true;
    });
    EXPECT_THAT(pages, ElementsAre("0123"));
    EXPECT_EQ(engine.lastOutcome(), corvix::ImportOutcome::cancelled);
}

// The Mac OS Roman table gives for every byte what ICU's converter gives, and
// a legacy text longer than the converter's pieces decodes whole.
TEST(LegacyDecoding, EveryByteAndLongTextsDecodeAsICUSays) {
    std::string everyByte;
    for (int byte = 0; byte < 256; ++byte) everyByte.push_back(static_cast<char>(byte));
    const auto table = corvix::textdecoding::decodeMacRoman(everyByte);
    ASSERT_TRUE(table);
    EXPECT_EQ(table, corvix::textdecoding::decodeLegacy(everyByte, "macintosh"));
    EXPECT_EQ(corvix::textdecoding::decodeMacRoman("caf\x8E \xA5"), "caf\xC3\xA9 \xE2\x80\xA2");  // "café •"

    std::string shiftJIS;
    std::string expected;
    for (int i = 0; i < 20'000; ++i) {
        shiftJIS += "\x93\xFA\x96\x7B\x8C\xEA ";  // 日本語 in Shift JIS
        expected += "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E ";
    }
    EXPECT_EQ(corvix::textdecoding::decodeLegacy(shiftJIS, "cp932"), expected);
    EXPECT_EQ(corvix::textdecoding::decodeLegacy("", "cp932"), "");
    EXPECT_FALSE(corvix::textdecoding::decodeLegacy("abc", "no-such-encoding"));
}

}  // namespace
