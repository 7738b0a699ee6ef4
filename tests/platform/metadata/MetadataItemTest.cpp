#include "platform/foundation/ExtendedAttributes.h"
#include "platform/metadata/DesktopEntry.h"
#include "platform/metadata/MetadataItem.h"
#include "platform/metadata/MetadataPredicate.h"
#include "tests/support/MetadataFixtures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <taglib/id3v2tag.h>
#include <taglib/wavfile.h>

#include <cstdint>
#include <fstream>

using platform::MetadataAttribute;
using platform::MetadataItem;
using platform::MetadataValue;

namespace {

// Gives "<absent>" for a value of another type too, since get_if returns null for a list or a
// number just as it does for a missing value.
std::string text(MetadataItem& item, MetadataAttribute attribute) {
    const auto* value = std::get_if<std::string>(&item.value(attribute));
    return value ? *value : "<absent>";
}
// An attribute that can hold several values must be stored as a vector even when it has one entry;
// a plain string here gives the "<absent>" list and fails the comparison.
std::vector<std::string> texts(MetadataItem& item, MetadataAttribute attribute) {
    const auto* value = std::get_if<std::vector<std::string>>(&item.value(attribute));
    return value ? *value : std::vector<std::string>{"<absent>"};
}
// Numbers are held as double, whether they are counts, sizes or flags. The -1 for a missing value
// cannot be mistaken for a result, because the tests here expect values above zero.
double number(MetadataItem& item, MetadataAttribute attribute) {
    const auto* value = std::get_if<double>(&item.value(attribute));
    return value ? *value : -1;
}
bool isAbsent(MetadataItem& item, MetadataAttribute attribute) {
    return std::holds_alternative<std::monostate>(item.value(attribute));
}
// A text that does not parse records a failure here and returns false without evaluating. A caller
// that expects false therefore still fails when its predicate has a typing error.
bool matches(MetadataItem& item, const std::string& predicateText) {
    const auto predicate = platform::MetadataPredicate::parse(predicateText);
    EXPECT_TRUE(predicate) << predicateText;
    return predicate && predicate->evaluate(item);
}

// One second of 8 kHz mono silence, then tags written by TagLib itself.
void writeTaggedWav(const std::filesystem::path& path) {
    // 8000 samples at 8000 per second last exactly one second, which the duration check relies on.
    // At two bytes each they make 16000 bytes of data.
    const std::uint32_t samples = 8000;
    const std::uint32_t dataSize = samples * 2;
    std::string wav = "RIFF";
    // Appends the lowest bytes of the value, least significant first, because RIFF numbers are
    // little-endian whatever the host uses. For example put(8000, 4) appends 40 1F 00 00.
    auto put = [&](std::uint32_t value, int bytes) {
        for (int index = 0; index < bytes; ++index) wav.push_back(char((value >> (8 * index)) & 0xFF));
    };
    // The RIFF size leaves out the first eight bytes of the file. What follows is 4 bytes for
    // "WAVE", 24 for the format chunk and 8 for the data chunk header, so 36 + 16000 = 16036.
    put(36 + dataSize, 4);
    wav += "WAVEfmt ";
    // Length of the format chunk's body: 2 + 2 + 4 + 4 + 2 + 2 = 16 bytes. Adding a field below
    // would change this number and the 36 above.
    put(16, 4);
    put(1, 2);         // PCM
    put(1, 2);         // channels
    put(8000, 4);      // sample rate
    put(16000, 4);     // byte rate
    put(2, 2);         // block align
    put(16, 2);        // bits per sample
    wav += "data";
    put(dataSize, 4);
    wav.append(dataSize, '\0');
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // TagLib opens the same path.
    std::ofstream(path, std::ios::binary).write(wav.data(), std::streamsize(wav.size()));

    TagLib::RIFF::WAV::File file(path.c_str());
    // A fatal assertion leaves only this function, not the test that called it; the caller goes on
    // and its own tag checks then fail as well.
    ASSERT_TRUE(file.isValid());
    auto* tag = file.ID3v2Tag();
    tag->setTitle("Night Train");
    tag->setArtist("Mara Quell");
    tag->setAlbum("Stations");
    tag->setGenre("Jazz");
    tag->setYear(1999);
    tag->setTrack(4);
    // The setters change the tag in memory; only save puts it into the file, so it has to succeed
    // before an item reads the path.
    ASSERT_TRUE(file.save());
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own folder
// and equal file names in different tests do not meet.
class MetadataItemTest : public ::testing::Test {
protected:
    quorvel::testing::TemporaryDirectory folder_;
};

// The authors go in as one string and come back as a list split at the semicolon, the keywords as
// one split at the comma, both without the space after the separator. Creator and producer are not
// passed in here; the fixture writer supplies them.
TEST_F(MetadataItemTest, ReadsPdfDocumentInformationAndText) {
    const auto path = folder_.path() / "budget.pdf";
    quorvel::testing::writePdf(path, {"Quarterly Budget", "Mara Quell; Joe Smith", "Finance", "budget, plan",
                                      "Invoice paid in full"});
    MetadataItem item(path.string());
    EXPECT_EQ(text(item, MetadataAttribute::ContentType), "application/pdf");
    EXPECT_EQ(texts(item, MetadataAttribute::Authors), (std::vector<std::string>{"Mara Quell", "Joe Smith"}));
    EXPECT_EQ(text(item, MetadataAttribute::Title), "Quarterly Budget");
    EXPECT_EQ(text(item, MetadataAttribute::Subject), "Finance");
    EXPECT_EQ(texts(item, MetadataAttribute::Keywords), (std::vector<std::string>{"budget", "plan"}));
    EXPECT_EQ(text(item, MetadataAttribute::Creator), "Quorvel tests");
    EXPECT_EQ(text(item, MetadataAttribute::Producer), "Quorvel fixture writer");
    EXPECT_EQ(number(item, MetadataAttribute::NumberOfPages), 1);
    EXPECT_EQ(number(item, MetadataAttribute::PageWidth), 612);
    EXPECT_EQ(text(item, MetadataAttribute::Version), "1.4");
    // Looks for a fragment rather than the whole text, so line ends or spaces that extraction adds
    // around it do not matter.
    EXPECT_NE(text(item, MetadataAttribute::TextContent).find("Invoice paid"), std::string::npos);
    // A list attribute matches as soon as one entry does: only the second author fits this
    // pattern, and [cd] lets the lower-case pattern match the capital letter.
    EXPECT_TRUE(matches(item, R"(kMDItemAuthors like[cd] "*smith*")"));
    EXPECT_FALSE(matches(item, R"(kMDItemAuthors like[cd] "*jones*")"));
    EXPECT_TRUE(matches(item, R"(kMDItemTextContent like[cd] "*invoice*" and kMDItemTextContent like[cd] "*full*")"));
}

// The artist comes back under Authors as a list of one. Duration, sample rate and channel count
// are not in the tag but follow from the audio header: 16000 data bytes at 16000 bytes per second
// give 1 second.
TEST_F(MetadataItemTest, ReadsAudioTagsAndProperties) {
    const auto path = folder_.path() / "track.wav";
    writeTaggedWav(path);
    MetadataItem item(path.string());
    EXPECT_EQ(text(item, MetadataAttribute::Title), "Night Train");
    EXPECT_EQ(texts(item, MetadataAttribute::Authors), std::vector<std::string>{"Mara Quell"});
    EXPECT_EQ(text(item, MetadataAttribute::Album), "Stations");
    EXPECT_EQ(text(item, MetadataAttribute::MusicalGenre), "Jazz");
    EXPECT_EQ(number(item, MetadataAttribute::RecordingYear), 1999);
    EXPECT_EQ(number(item, MetadataAttribute::AudioTrackNumber), 4);
    EXPECT_EQ(number(item, MetadataAttribute::DurationSeconds), 1);
    EXPECT_EQ(number(item, MetadataAttribute::AudioSampleRate), 8000);
    EXPECT_EQ(number(item, MetadataAttribute::AudioChannelCount), 1);
    EXPECT_TRUE(matches(item, R"(kMDItemAuthors like[cd] "*quell*" && kMDItemDurationSeconds < 2)"));
}

// The pixel count is derived from the two sides, 640 * 480 = 307200, and the alpha flag comes back
// as the number 1. The last predicate uses a width equal to its bound, so it also checks that >=
// includes 4000.
TEST_F(MetadataItemTest, ReadsImageHeadersAndCameraFacts) {
    const auto png = folder_.path() / "shot.png";
    quorvel::testing::writePngHeader(png, 640, 480, true);
    MetadataItem pngItem(png.string());
    EXPECT_EQ(number(pngItem, MetadataAttribute::PixelWidth), 640);
    EXPECT_EQ(number(pngItem, MetadataAttribute::PixelHeight), 480);
    EXPECT_EQ(number(pngItem, MetadataAttribute::PixelCount), 640 * 480);
    EXPECT_EQ(number(pngItem, MetadataAttribute::HasAlphaChannel), 1);

    const auto jpeg = folder_.path() / "camera.jpg";
    quorvel::testing::writeJpeg(jpeg, 4000, 3000, "Canon", "EOS R6");
    MetadataItem jpegItem(jpeg.string());
    EXPECT_EQ(number(jpegItem, MetadataAttribute::PixelWidth), 4000);
    EXPECT_EQ(number(jpegItem, MetadataAttribute::PixelHeight), 3000);
    EXPECT_EQ(text(jpegItem, MetadataAttribute::AcquisitionMake), "Canon");
    EXPECT_EQ(text(jpegItem, MetadataAttribute::AcquisitionModel), "EOS R6");
    EXPECT_TRUE(matches(jpegItem, R"(kMDItemAcquisitionMake like[cd] "*canon*" && kMDItemPixelWidth >= 4000)"));
}

// Only the [Desktop Entry] group counts: the Name in the action group further down must not
// replace the title. The comment line ahead of the first group has to be skipped.
TEST_F(MetadataItemTest, ReadsDesktopEntries) {
    const auto path = folder_.write("applications/org.example.Tetris.desktop",
                                    "# a game\n[Desktop Entry]\nType=Application\nName=Tetris\n"
                                    "Categories=Game;ArcadeGame;\nExec=tetris\n[Desktop Action New]\nName=Other\n");
    MetadataItem item(path.string());
    EXPECT_EQ(text(item, MetadataAttribute::ContentType), "application/x-desktop");
    // The semicolon after the last category ends the list and must not add an empty third entry.
    EXPECT_EQ(texts(item, MetadataAttribute::AppStoreCategoryType), (std::vector<std::string>{"Game", "ArcadeGame"}));
    EXPECT_EQ(text(item, MetadataAttribute::Title), "Tetris");

    const auto entry = platform::readDesktopEntry(path.string());
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->isVisibleApplication());
    EXPECT_TRUE(entry->isGame());
    // Without a group header there is no entry at all, so the reader returns an empty result
    // rather than a partly filled one.
    EXPECT_FALSE(platform::readDesktopEntry(folder_.write("plain.desktop", "Name=x\n").string()));
    // NoDisplay=true does not make the entry unreadable; it is still returned, and only
    // isVisibleApplication turns false.
    const auto hidden = platform::readDesktopEntry(
        folder_.write("hidden.desktop", "[Desktop Entry]\nType=Application\nNoDisplay=true\nCategories=Utility\n").string());
    ASSERT_TRUE(hidden);
    EXPECT_FALSE(hidden->isVisibleApplication());
    EXPECT_FALSE(hidden->isGame());
}

TEST(DesktopEntryFolders, ApplicationsFoldersFromTheXDGVariables) {
    // Copied into a string because the setenv call that follows may invalidate the pointer getenv
    // returned.
    const std::string dataHome = std::getenv("XDG_DATA_HOME");
    ::setenv("XDG_DATA_HOME", "/home/u/.local/share", 1);
    ::setenv("XDG_DATA_DIRS", "/usr/share/:/opt/apps:relative:/usr/share", 1);
    // The list is taken while the variables are changed and checked only after they are put back,
    // so a failed expectation cannot leave the test values in place.
    const auto folders = platform::xdgApplicationFolders();
    ::unsetenv("XDG_DATA_DIRS");
    ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    // The data home comes first, then the data folders in their order. The relative entry is
    // dropped, and "/usr/share/" and "/usr/share" count as one once the trailing slash is gone.
    // The Flatpak and Snap folders are added although neither variable names them.
    EXPECT_EQ(folders, (std::vector<std::string>{"/home/u/.local/share/applications", "/usr/share/applications",
                                                 "/opt/apps/applications", "/var/lib/flatpak/exports/share/applications",
                                                 "/var/lib/snapd/desktop/applications"}));
    // A path is inside when it lies below a listed folder at any depth with no hidden folder on
    // the way. The folder itself does not count, and the comparison must end at a separator, or
    // "applications2" would pass for "applications".
    const std::vector<std::string> listed = {"/usr/share/applications", "/opt/x/applications"};
    EXPECT_TRUE(platform::isInsideApplicationsFolder("/usr/share/applications/gimp.desktop", listed));
    EXPECT_TRUE(platform::isInsideApplicationsFolder("/usr/share/applications/kde/okular.desktop", listed));
    EXPECT_FALSE(platform::isInsideApplicationsFolder("/usr/share/applications/.hidden/x.desktop", listed));
    EXPECT_FALSE(platform::isInsideApplicationsFolder("/usr/share/applications", listed));
    EXPECT_FALSE(platform::isInsideApplicationsFolder("/usr/share/applications2/x.desktop", listed));
    EXPECT_FALSE(platform::isInsideApplicationsFolder("/home/u/Desktop/x.desktop", listed));
}

// Whatever is wrong with the content, the item must still be usable: attributes come back absent
// and predicates evaluate to false, with no exception.
TEST_F(MetadataItemTest, DamagedFilesGiveNoAttributesAndNoFailure) {
    // Contents with a zero byte are given an explicit length, because a string built from the bare
    // literal would end at that byte.
    const std::pair<const char*, std::string> files[] = {
        {"broken.pdf", "%PDF-1.4\n1 0 obj << /Type /Catalog"},
        {"broken.png", "\x89PNG\r\n"},
        {"broken.jpg", std::string("\xFF\xD8\xFF\xE1\x00\x04", 6)},
        {"broken.mp3", std::string(300, '\x7F')},
        {"broken.tif", std::string("II*\0\xFF\xFF\xFF\x7F", 8)},
    };
    for (const auto& [name, content] : files) {
        MetadataItem item(folder_.write(name, content).string());
        EXPECT_TRUE(isAbsent(item, MetadataAttribute::Authors)) << name;
        EXPECT_TRUE(isAbsent(item, MetadataAttribute::PixelWidth)) << name;
        EXPECT_TRUE(isAbsent(item, MetadataAttribute::DurationSeconds)) << name;
        // The pattern "*" fits any title, so false here can only mean that the title is absent.
        EXPECT_FALSE(matches(item, R"(kMDItemTitle == "*")")) << name;
    }
    // An item can be built for a path that does not exist. Its status is empty, and even the
    // content type stays absent, although the .pdf ending could suggest one.
    MetadataItem missing((folder_.path() / "gone.pdf").string());
    EXPECT_FALSE(missing.status());
    EXPECT_TRUE(isAbsent(missing, MetadataAttribute::FSSize));
    EXPECT_TRUE(isAbsent(missing, MetadataAttribute::ContentType));
}

// A folder's size is absent rather than zero, so a size comparison cannot match it by accident.
// The count of 2 comes from the two files written into the box.
TEST_F(MetadataItemTest, FoldersHaveNoSizeButCountTheirItems) {
    folder_.write("box/a.txt");
    folder_.write("box/b.txt");
    MetadataItem item((folder_.path() / "box").string());
    EXPECT_TRUE(item.isDirectory());
    EXPECT_TRUE(isAbsent(item, MetadataAttribute::FSSize));
    EXPECT_EQ(number(item, MetadataAttribute::FSNodeCount), 2);
    EXPECT_EQ(text(item, MetadataAttribute::ContentType), "inode/directory");
}

// Uses a folder under the build directory instead of the fixture's, because the file must lie on a
// file system that accepts user extended attributes.
TEST(MetadataItemAttributes, ReadsTagsAndCommentsFromExtendedAttributes) {
    quorvel::testing::TemporaryDirectory folder(quorvel::testing::buildDirectory());
    const auto path = folder.write("notes.txt", "x").string();
    // This first write doubles as a probe: if it is refused, the test is skipped. Once it has
    // worked, a refusal of the later writes to the same file is a real failure.
    if (platform::writeTagNames(path, {"Red", "Project X"}) != 0)
        GTEST_SKIP() << "the file system under the build folder refuses user extended attributes";
    ASSERT_EQ(platform::writeExtendedAttribute(path, "user.xdg.comment", "for the tax office"), 0);
    ASSERT_EQ(platform::writeExtendedAttribute(path, "user.xdg.origin.url", "https://example.org/notes.txt"), 0);
    MetadataItem item(path);
    EXPECT_EQ(texts(item, MetadataAttribute::UserTags), (std::vector<std::string>{"Red", "Project X"}));
    EXPECT_EQ(text(item, MetadataAttribute::FinderComment), "for the tax office");
    EXPECT_EQ(texts(item, MetadataAttribute::WhereFroms), std::vector<std::string>{"https://example.org/notes.txt"});
    // The c after the closing quote ignores case for that literal, as [c] does after an operator,
    // so 'red' matches the tag "Red".
    EXPECT_TRUE(matches(item, "kMDItemUserTags == 'red'c && kMDItemFinderComment like[cd] '*TAX*'"));
    EXPECT_FALSE(matches(item, "kMDItemUserTags == 'Blue'"));
    // On a list, != holds only when no entry equals the value. 'Blue' is in neither tag, so this
    // is true; != 'Red' below is false although the other tag differs.
    EXPECT_TRUE(matches(item, "kMDItemUserTags != 'Blue'"));
    EXPECT_FALSE(matches(item, "kMDItemUserTags != 'Red'"));
}

}  // namespace
