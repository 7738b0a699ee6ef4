// The file-item record and the index description, byte for byte, and every way a
// stored record can be cut or damaged (run under the sanitizers: no read may
// pass the end of a value).

#include "Corvix/contentindex/ContentIndexDocumentInfo.h"
#include "Corvix/contentindex/ContentIndexFSItem.h"
#include "Corvix/contentindex/RecordReader.h"
#include "Corvix/core/Error.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace corvix {
namespace {

using platform::Data;
using FSItem = ContentIndexFSItem;

// The smallest useful record, shared by the exact-byte, cut, damage and writer tests. The fields
// left unset keep their defaults, which the expected bytes below show as zero dates and version 1.
// A change here shifts or alters bytes that those tests address by offset.
FSItem fileNamedA() {
    FSItem item;
    item.fsid = 5;
    item.parentID = 1;
    item.type = FSItem::types::file;
    item.name = "a";
    item.size = 10;
    return item;
}

// Decodes from a buffer of exactly `length` bytes on the heap, so that AddressSanitizer
// catches a read of even one byte past the value.
std::optional<FSItem> decodeCut(const Data& bytes, std::size_t length) {
    // Length 0 still gets a one-byte block, so there is an element behind the pointer, while the
    // view handed to the decoder has length 0.
    auto exact = std::make_unique<std::uint8_t[]>(length == 0 ? 1 : length);
    std::copy_n(bytes.begin(), length, exact.get());
    return FSItem::fromData(lmdb::ByteView(exact.get(), length));
}

TEST(FSItemRecordTest, WritesTheExactBytes) {
    // Integers are little-endian: id at 0, parent at 4, type at 8, two 4-byte dates at 9 and 13,
    // name length at 17, name from 19, then one version byte and an 8-byte size. With a one-byte
    // name that makes 29 bytes, so the fixed part is 28.
    const Data expected = {0x05, 0, 0, 0, 0x01, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x61, 0x01,
                           0x0A, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(fileNamedA().asData(), expected);
    EXPECT_EQ(FSItem::fromData(expected), fileNamedA());

    FSItem folder;
    // The highest id the writer accepts, together with a negative date and the highest date, so a
    // lost sign or a narrowed field shows up in the round trip.
    folder.fsid = 0x7FFFFFFF;
    folder.parentID = 3;
    folder.type = FSItem::types::directory;
    folder.name = "Ordner mit Ümlaut";
    folder.creationDate = -5;
    folder.modificationDate = 2147483647;
    folder.size = 0;
    const Data bytes = folder.asData();
    // The length counts UTF-8 bytes, not characters: Ü takes two, so the 17 characters add 18
    // bytes to the 28 fixed ones, 46 in all.
    EXPECT_EQ(bytes.size(), FSItem::kFixedBytes + folder.name.size());
    // Directories are stored as type 0 and files as type 1.
    EXPECT_EQ(bytes[8], 0);
    EXPECT_EQ(FSItem::fromData(bytes), folder);
}

TEST(FSItemRecordTest, CutAndDamagedRecords) {
    const Data whole = fileNamedA().asData();  // 29 bytes, name at 19, version at 20
    struct Case {
        std::size_t length;
        bool readable;
        std::uint8_t version;
        std::int64_t size;
    };
    // Everything up to the end of the name is required; version and size are not. A record ending
    // after the name reads as version 0 and size -1, and a size cut at 24 or 28 bytes is dropped
    // whole instead of being read in part.
    const Case cases[] = {
        {0, false, 0, 0},  {1, false, 0, 0},  {3, false, 0, 0},  {4, false, 0, 0},  {8, false, 0, 0},
        {9, false, 0, 0},  {16, false, 0, 0}, {18, false, 0, 0}, {19, false, 0, 0},  // inside the name
        {20, true, 0, -1},                                                          // ends after the name
        {21, true, 1, -1},                                                          // ends after the version
        {24, true, 1, -1},                                                          // 3 of 8 size bytes
        {28, true, 1, -1},  {29, true, 1, 10},
    };
    for (const Case& c : cases) {
        const auto item = decodeCut(whole, c.length);
        ASSERT_EQ(item.has_value(), c.readable) << c.length;
        if (item) {
            EXPECT_EQ(item->name, "a");
            EXPECT_EQ(item->version, c.version) << c.length;
            EXPECT_EQ(item->size, c.size) << c.length;
        }
    }

    Data longer = whole;
    longer.insert(longer.end(), {9, 9, 9});
    EXPECT_EQ(FSItem::fromData(longer), fileNamedA());  // bytes after the size are ignored

    // Overwrites bytes in a fresh copy, so the length stays 29 and one damage does not carry over
    // into the next. The replacement must fit before the end, because std::copy does not grow the
    // vector.
    auto damaged = [&](std::size_t at, std::initializer_list<std::uint8_t> replacement) {
        Data bytes = whole;
        std::copy(replacement.begin(), replacement.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
        return bytes;
    };
    EXPECT_FALSE(FSItem::fromData(damaged(8, {2})));                 // type 2
    EXPECT_FALSE(FSItem::fromData(damaged(8, {0xFF})));
    EXPECT_FALSE(FSItem::fromData(damaged(17, {0, 0})));             // name length 0
    EXPECT_FALSE(FSItem::fromData(damaged(17, {0xFF, 0xFF})));       // name runs past the end
    // The smallest overrun: 11 bytes from offset 19 would end at 30, one past the 29 present.
    EXPECT_FALSE(FSItem::fromData(damaged(17, {11, 0})));
    // 0xC3 opens a two-byte UTF-8 sequence, but the name ends before the second byte.
    EXPECT_FALSE(FSItem::fromData(damaged(19, {0xC3})));             // not UTF-8
    // The counter is kept under the same key prefix as the records, so a walk over that prefix can
    // meet it. Its four bytes are too few for a record.
    EXPECT_FALSE(FSItem::fromData(Data{1, 0, 0, 0}));                // the id counter record
}

TEST(FSItemRecordTest, TheWriterRefusesWhatTheFormatCannotHold) {
    // Gives the code of the refusal, or 0 when the item was written. Both returns must deduce the
    // same type, hence 0L.
    auto codeOf = [](const FSItem& item) {
        try {
            item.asData();
        } catch (const Error& error) {
            EXPECT_EQ(error.domain(), FSItem::kErrorDomain);
            return error.code();
        }
        return 0L;
    };
    FSItem item = fileNamedA();
    // One above 0x7FFFFFFF, which the first test writes: the field has 32 bits, but the top one
    // may not be set. Parent ids have the same limit.
    item.fsid = 2147483648u;
    EXPECT_EQ(codeOf(item), FSItem::idOutOfRange);
    item = fileNamedA();
    item.parentID = 0xFFFFFFFF;
    EXPECT_EQ(codeOf(item), FSItem::idOutOfRange);
    item = fileNamedA();
    // The length field has two bytes, so 65535 is the longest name; 65536 would wrap round to 0.
    item.name = std::string(65536, 'n');
    EXPECT_EQ(codeOf(item), FSItem::nameOutOfRange);
    item.name = std::string(65535, 'n');
    EXPECT_EQ(FSItem::fromData(item.asData())->name.size(), 65535u);
    // The writer matches the reader here, which takes a name length of 0 as damage.
    item.name.clear();
    EXPECT_EQ(codeOf(item), FSItem::nameOutOfRange);

    item.name = "caf\xE9";  // Latin-1, not UTF-8
    // A wrong encoding does not stop the write as a wrong length does: a substitute name is
    // stored, so the record passes the reader's UTF-8 check.
    EXPECT_EQ(FSItem::fromData(item.asData())->name, "Unknown");
}

TEST(FSItemRecordTest, DatesAreWholeSecondsInTheSigned32BitRange) {
    using platform::Date;
    // 0 stands for no date, and values that cannot be stored fall back to it as well.
    EXPECT_EQ(FSItem::dateToInt32(std::nullopt), 0);
    EXPECT_EQ(FSItem::dateToInt32(Date(12.9)), 12);
    EXPECT_EQ(FSItem::dateToInt32(Date(-0.5)), -1);  // rounded down, before 2001 too
    EXPECT_EQ(FSItem::dateToInt32(Date(2147483647.0)), 2147483647);
    EXPECT_EQ(FSItem::dateToInt32(Date(-2147483647.0)), -2147483647);
    // The lowest value marks records whose words are not stored yet; no date gives it.
    EXPECT_EQ(FSItem::dateToInt32(Date(-2147483648.0)), 0);
    // Dates count from 2001, which is 978307200 seconds after the Unix epoch. This one becomes
    // 2177452800, above the maximum of 2147483647.
    EXPECT_EQ(FSItem::dateToInt32(Date::fromUnixTime(3155760000.0)), 0);  // 1 January 2070
    // NaN compares false with both bounds, and converting it to an integer is undefined, so it has
    // to be caught before the conversion.
    EXPECT_EQ(FSItem::dateToInt32(Date(std::nan(""))), 0);
}

TEST(RecordReaderTest, ReadsStayInsideTheValue) {
    const Data four = {1, 2, 3, 4};
    RecordReader reader(four);
    EXPECT_EQ(reader.read<std::uint32_t>(), 0x04030201u);
    EXPECT_EQ(reader.position(), 4u);
    EXPECT_FALSE(reader.read<std::uint8_t>());
    EXPECT_EQ(reader.bytes(0)->size(), 0u);  // an empty slice at the very end

    RecordReader offset(four);
    ASSERT_TRUE(offset.read<std::uint8_t>());
    // Three bytes are left, so four do not fit. The slice of three further down still succeeds
    // because the position stayed at 1.
    EXPECT_FALSE(offset.read<std::uint32_t>());
    EXPECT_EQ(offset.position(), 1u);  // a failed read does not move
    EXPECT_FALSE(offset.bytes(4));
    EXPECT_EQ(offset.bytes(3)->size(), 3u);
}

TEST(DocumentInfoTest, RoundTripsAndLeavesOutMissingOptionals) {
    ContentIndexDocumentInfo info;
    // Unset optionals are absent rather than null, and the keys come in alphabetical order, so the
    // whole text can be compared.
    EXPECT_EQ(info.jsonText(), R"({"isDirty":false,"lastIndexMode":0,"lastUpdated":-63114076800.0})");
    EXPECT_EQ(ContentIndexDocumentInfo::fromJSONText(info.jsonText()), info);

    info.suggestedTarget = platform::URL::fileURL("/home/me/Docs", true);
    // Fractions such as .25 and .5 are exact in binary, so the equality check after the round trip
    // does not depend on decimal rounding.
    info.lastUpdated = platform::Date(700000000.25);
    info.numberOfFSItems = 1234;
    info.lastIndexMode = ContentIndexMode::ocrAndTextDocuments;
    info.isDirty = true;
    info.diskKey = "disk-1";
    info.lastUpdateStarted = platform::Date(699999990.5);
    const std::string text = info.jsonText();
    EXPECT_NE(text.find(R"("suggestedTarget":"file:///home/me/Docs/")"), std::string::npos);
    EXPECT_NE(text.find(R"("lastUpdateStarted":699999990.5)"), std::string::npos);
    EXPECT_NE(text.find(R"("lastIndexMode":2)"), std::string::npos);
    EXPECT_EQ(ContentIndexDocumentInfo::fromJSONText(text), info);
}

TEST(DocumentInfoTest, DamagedDescriptionsAreDecodingErrors) {
    const std::string damaged[] = {
        "",
        "not json",
        "[]",
        R"({"lastIndexMode":0,"isDirty":false})",                      // lastUpdated missing
        R"({"lastUpdated":1,"isDirty":false})",                        // mode missing
        R"({"lastUpdated":1,"lastIndexMode":0})",                      // isDirty missing
        R"({"lastUpdated":1,"lastIndexMode":3,"isDirty":false})",      // unknown mode
        R"({"lastUpdated":1,"lastIndexMode":"1","isDirty":false})",
        R"({"lastUpdated":"x","lastIndexMode":0,"isDirty":false})",
        R"({"lastUpdated":1,"lastIndexMode":0,"isDirty":1})",
        R"({"lastUpdated":1,"lastIndexMode":0,"isDirty":false,"numberOfFSItems":1.5})",
        R"({"lastUpdated":1,"lastIndexMode":0,"isDirty":false,"suggestedTarget":"no scheme"})",
        R"({"lastUpdated":1,"lastIndexMode":0,"isDirty":false,"extra":)" + quorvel::testing::nestedJsonArrays(20000) + "}",
    };
    for (const auto& text : damaged) {
        try {
            ContentIndexDocumentInfo::fromJSONText(text);
            // Reached when the text was accepted. The failure is not fatal, so the remaining texts
            // are still tried.
            ADD_FAILURE() << text;
        } catch (const Error& error) {
            EXPECT_EQ(error.domain(), ContentIndexDocumentInfo::kErrorDomain);
        }
    }
    // An unknown key is ignored, so the nested case above fails for its depth and not for the key
    // "extra".
    EXPECT_EQ(ContentIndexDocumentInfo::fromJSONText(R"({"lastUpdated":1,"lastIndexMode":1,"isDirty":false,"extra":1})")
                  .lastIndexMode,
              ContentIndexMode::textDocuments);
}

}  // namespace
}  // namespace corvix
