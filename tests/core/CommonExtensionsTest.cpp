/*
 * Pins down the edge cases of small text, sequence, locale and file URL helpers. The text helpers
 * work on UTF-8 strings but count in user-perceived characters, so the tests mix ASCII with
 * characters of several scalars. characterIndices() gives the byte offset at which each character
 * starts, and the substring and range checks rest on the same counting. Failed lookups and
 * conversions are expected to give an empty optional, and offsets past the end are clamped.
 */
#include "Corvix/core/CommonExtensions.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace corvix;

namespace {
// Texts whose characters are more than one scalar: e + combining acute, a
// family emoji (four people joined by zero-width joiners) and a flag.
const std::string kDecomposedE = "e\xCC\x81";
// 25 bytes and seven scalars that must count as one character.
const std::string kFamily = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D\xF0\x9F\x91\xA6";
const std::string kFlag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";
}  // namespace

// One occurrence is removed at most, so two leading dots leave one. An affix that is empty or does
// not match leaves the text as it was.
TEST(TextHelpers, PrefixAndSuffix) {
    EXPECT_EQ(dropSuffix("report.txt", ".txt"), "report");
    EXPECT_EQ(dropSuffix("report.txt", ".pdf"), "report.txt");
    EXPECT_EQ(dropSuffix("report.txt", ""), "report.txt");
    EXPECT_EQ(dropPrefix(".pdf", "."), "pdf");
    EXPECT_EQ(dropPrefix("..pdf", "."), ".pdf");
    EXPECT_EQ(dropPrefix("pdf", "."), "pdf");
}

TEST(TextHelpers, UTF8ChecksAndCStrings) {
    EXPECT_TRUE(utf8Data("caf\xC3\xA9"));
    EXPECT_EQ(utf8Data("ab")->size(), 2u);
    // In order: a byte that UTF-8 does not use, a lead byte without its continuation, an overlong
    // form, a surrogate, a value above U+10FFFF and a stray continuation byte.
    for (const char* bad : {"\xFF", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\x80"}) {
        EXPECT_FALSE(utf8Data(bad)) << bad;
        EXPECT_FALSE(UTF8PtrToString(bad));
    }
    EXPECT_EQ(UTF8PtrToString("disk1"), "disk1");
    EXPECT_FALSE(UTF8PtrToString(nullptr));

    // Reading ends at the first zero, so the x and y behind it are ignored. A zero in first place
    // gives no value instead of an empty string, and a byte above 127 ends the text just as a zero
    // does.
    const char disk[10] = {'d', 'i', 's', 'k', '1', 0, 'x', 'y', 0, 0};
    EXPECT_EQ(TupleOfInt8sToString(disk), "disk1");
    const char leadingZero[4] = {0, 'a', 'b', 0};
    EXPECT_FALSE(TupleOfInt8sToString(leadingZero));
    const char highByte[4] = {'a', static_cast<char>(0xC3), 'b', 0};
    EXPECT_EQ(TupleOfInt8sToString(highByte), "a");
    const char full[3] = {'a', 'b', 'c'};  // no terminator: stops at the end of the array
    EXPECT_EQ(TupleOfInt8sToString(full), "abc");
}

TEST(TextHelpers, StrippingCharactersWholeCharactersOnly) {
    const std::vector<const CharacterSet*> digitsAndBlanks = {&decimalDigitCharacterSet(), &whitespaceCharacterSet()};
    EXPECT_EQ(strippingCharactersIn("a 1b 2", digitsAndBlanks), "ab");
    EXPECT_EQ(strippingCharactersIn("a 1b 2", {}), "a 1b 2");
    EXPECT_EQ(strippingCharactersIn("x\xD9\xA3y", digitsAndBlanks), "xy");  // ARABIC-INDIC DIGIT THREE
    // The plain whitespace set holds no line breaks, so the newline stays until the wider set is
    // used.
    EXPECT_EQ(strippingCharactersIn("a\nb", digitsAndBlanks), "a\nb");
    EXPECT_EQ(strippingCharactersIn("a\nb", {&whitespaceAndNewlineCharacterSet()}), "ab");

    // A digit with a combining mark is one character whose scalars lie in two
    // sets, so no single set holds it all: it stays.
    icu::UnicodeString pattern(u"[\\u0301]");
    UErrorCode status = U_ZERO_ERROR;
    const CharacterSet accents(pattern, status);
    ASSERT_TRUE(U_SUCCESS(status));
    EXPECT_EQ(strippingCharactersIn("1\xCC\x81x", {&decimalDigitCharacterSet(), &accents}), "1\xCC\x81x");
}

TEST(TextHelpers, CharacterOffsetsCountGraphemeClusters) {
    const std::string text = "a" + kDecomposedE + kFamily + "b" + kFlag + "\r\nz";
    // a, é, family, b, flag, CR LF, z
    const auto indices = characterIndices(text);
    ASSERT_EQ(indices.size(), 7u);
    EXPECT_EQ(indices[1], 1u);
    EXPECT_EQ(indices[2], 1u + kDecomposedE.size());
    EXPECT_EQ(characterIndices("ab\r\nc"), (std::vector<std::size_t>{0, 1, 2, 4}));
    EXPECT_TRUE(characterIndices("").empty());

    EXPECT_EQ(substringFrom(text, 2), kFamily + "b" + kFlag + "\r\nz");
    EXPECT_EQ(substringTo(text, 2), "a" + kDecomposedE);
    EXPECT_EQ(substringWithRange(text, {2, 3}), kFamily + "b" + kFlag);
    // Offsets count characters, not bytes: b is character 3 although it starts at byte 29, after 1
    // + 3 + 25 bytes. CR LF counts as one, which puts z at 6.
    EXPECT_EQ(location(text, "b"), 3u);
    EXPECT_EQ(location(text, "z"), 6u);
    EXPECT_EQ(nsrange(text, kFamily + "b"), (CharacterRange{2, 2}));

    const std::string accentedWorld = kDecomposedE + " world";
    EXPECT_EQ(nsrange(accentedWorld, "world"), (CharacterRange{2, 5}));
    // A match that starts or ends inside a character has no character range.
    EXPECT_FALSE(nsrange(accentedWorld, "e"));
    EXPECT_FALSE(nsrange(accentedWorld, "\xCC\x81 "));
    // Unlike nsrange(), location() accepts a match that starts inside a character and gives the
    // index of the character around it, here 0.
    EXPECT_EQ(location(accentedWorld, "\xCC\x81"), 0u);
}

TEST(TextHelpers, SubstringsOfASCIIAndOutOfRangeOffsets) {
    EXPECT_EQ(substringFrom("hello", 1), "ello");
    EXPECT_EQ(substringFrom("hello", 5), "");
    EXPECT_EQ(substringTo("hello", 5), "hello");
    EXPECT_EQ(substringWithRange("hello", {1, 4}), "ello");
    EXPECT_EQ(nsrange("hello world", "world"), (CharacterRange{6, 5}));
    EXPECT_FALSE(location("hello", "x"));
    EXPECT_FALSE(nsrange("hello", ""));
    // Past the end: clamped, never a fault.
    EXPECT_EQ(substringFrom("hello", 9), "");
    EXPECT_EQ(substringTo("hello", 9), "hello");
    // Only two characters remain from offset 3, so the length of 10 is cut to 2. A start past the
    // end gives an empty text.
    EXPECT_EQ(substringWithRange("hello", {3, 10}), "lo");
    EXPECT_EQ(substringWithRange("hello", {8, 2}), "");
}

TEST(TextHelpers, ReplaceRangeWithRepeatedCharacter) {
    const std::string text = "ab" + kDecomposedE + "cd";
    const auto indices = characterIndices(text);  // a b é c d
    // The bounds are byte offsets with the end excluded, but the repeat count is in characters:
    // bytes 1 to 5 hold b, é and c, so five bytes become three asterisks.
    EXPECT_EQ(replaceRangeWithRepeatedCharacter(text, indices[1], indices[4], "*"), "a***d");
    EXPECT_EQ(replaceRangeWithRepeatedCharacter("", 0, 0, "*"), "");
    EXPECT_EQ(replaceRangeWithRepeatedCharacter("abc", 1, 1, "*"), "abc");
}

TEST(TextHelpers, ReplacementListsAndXMLEscaping) {
    EXPECT_EQ(simpleReplace("banana", {{"a", "b"}}), "bbnbnb");
    EXPECT_EQ(simpleReplace("banana", {{"x", "y"}}), "banana");
    EXPECT_EQ(simpleReplace("banana", {{"", "y"}}), "banana");
    // Matches are taken from the left without overlap: the first two letters become b and the last
    // a is left over.
    EXPECT_EQ(simpleReplace("aaa", {{"aa", "b"}}), "ba");
    EXPECT_EQ(simpleReplace("abc", {{"a", "b"}, {"b", "c"}}), "ccc");  // each pair works on the last result

    // Ampersands put in by the escaping must not be escaped again, or the second entity would
    // begin with &amp;. Text that already holds an entity is escaped once more.
    EXPECT_EQ(xmlSimpleEscape("&<)"), "&amp;&lt;&#41;");
    EXPECT_EQ(xmlSimpleEscape("\"'>("), "&quot;&#x27;&gt;&#40;");
    EXPECT_EQ(xmlSimpleEscape("&amp;"), "&amp;amp;");
    EXPECT_EQ(FileNameStripEscapables("a&b\"c'd>e<f(g)h"), "abcdefgh");
}

TEST(SequenceHelpers, IndexingRemovalAndSearch) {
    const std::vector<int> three = {10, 20, 30};
    EXPECT_EQ(indexAfterWrapping(three, 0), 1);
    EXPECT_EQ(indexAfterWrapping(three, 1), 2);
    EXPECT_EQ(indexAfterWrapping(three, 2), 0);
    // An empty list has no valid index; 0 comes back without a division by its size.
    EXPECT_EQ(indexAfterWrapping(std::vector<int>{}, 0), 0);
    EXPECT_EQ(safeElement(three, 2), 30);
    EXPECT_FALSE(safeElement(three, 3));
    EXPECT_FALSE(safeElement(three, -1));

    std::vector<int> list = {2, 1, 2, 2, 3};
    // Gives a new list and leaves the argument at five elements, whereas remove() below edits in
    // place.
    EXPECT_EQ(arrayRemoving(list, 2), (std::vector<int>{1, 3}));
    EXPECT_EQ(list.size(), 5u);
    remove(list, 2);
    EXPECT_EQ(list, (std::vector<int>{1, 3}));

    struct Volume {
        std::string name;
        int number;
    };
    const std::vector<Volume> volumes = {{"Data", 1}, {"Backup", 2}, {"Data", 3}};
    // The key may be a member pointer or a callable. Of the two volumes named Data, the first is
    // found.
    EXPECT_EQ(findElement(&Volume::name, std::string("Data"), volumes)->number, 1);
    EXPECT_EQ(findElement([](const Volume& v) { return v.number; }, 2, volumes)->name, "Backup");
    EXPECT_FALSE(findElement(&Volume::name, std::string("None"), volumes));
}

TEST(LocaleHelpers, SortAndDecimalFollowTheLocale) {
    const auto sorted = localizedSort({"b", "A", "a"}, icu::Locale("en_US"));
    ASSERT_EQ(sorted.size(), 3u);
    // The order of A and a is left open; the test fixes just that b comes last.
    EXPECT_EQ(sorted[2], "b");
    EXPECT_EQ(localizedSort({"z", "\xC3\xA4", "a"}, icu::Locale("de_DE")),
              (std::vector<std::string>{"a", "\xC3\xA4", "z"}));  // ä sorts with a in German
    EXPECT_EQ(localizedSort({"z", "\xC3\xA4", "a"}, icu::Locale("sv_SE")),
              (std::vector<std::string>{"a", "z", "\xC3\xA4"}));  // and after z in Swedish

    EXPECT_EQ(decimal(1234567, icu::Locale("en_US")), "1,234,567");
    EXPECT_EQ(decimal(1234567, icu::Locale("de_DE")), "1.234.567");
    EXPECT_EQ(decimal(-42, icu::Locale("en_US")), "-42");
    EXPECT_EQ(LSFK("Untranslated key"), "Untranslated key");
}

TEST(URLHelpers, DisplayNamesAndExistingFiles) {
    quorvel::testing::TemporaryDirectory folder;
    const auto file = folder.write("Notes.txt", "x");

    const auto url = platform::URL::fileURL(file.string());
    EXPECT_EQ(displayName(url), "Notes.txt");
    // The name comes from the path, so the file need not exist.
    EXPECT_EQ(displayName(platform::URL::fileURL("/no/such/Thing.pdf", false)), "Thing.pdf");
    EXPECT_EQ(displayPath(platform::URL::fileURL("/home/me/Docs", true)), "/home/me/Docs");
    EXPECT_EQ(displayPath(platform::URL::fileURL("/Volumes/Backup/Docs", true)), "/Volumes/Backup/Docs");

    EXPECT_EQ(URLForFileWhichExists(file.string()), url);
    EXPECT_FALSE(URLForFileWhichExists((folder.path() / "missing").string()));
    EXPECT_FALSE(URLForFileWhichExists(""));

    // "~" is the test's own temporary home.
    std::filesystem::create_directories(quorvel::testing::testHome() / "Documents");
    const auto home = URLForFileWhichExists("~/Documents");
    ASSERT_TRUE(home);
    EXPECT_EQ(home->path(), (quorvel::testing::testHome() / "Documents").string());
    EXPECT_FALSE(URLForFileWhichExists("~/Nothing here"));
    // An unknown user's home cannot be resolved, which gives no URL instead of a literal path.
    EXPECT_FALSE(URLForFileWhichExists("~no-such-user-here/x"));
}
