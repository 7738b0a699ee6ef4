/*
 * Checks how a file gets its kind text, MIME type names and broad FileType from its extension, its
 * content and the useFinderKindField preference. UTIAssistant caches kinds by extension, and
 * looking up a real file can replace a cached entry, so the order of calls on one assistant
 * matters. The expected texts depend on the MIME database of the machine. Tests that set the
 * preference remove it at their end, because it is shared with other tests.
 */
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/core/UTIAssistant.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

using namespace corvix;
using platform::URL;
using quorvel::testing::TemporaryDirectory;

namespace {
// Taken from the key table, so the tests follow the name if it changes there.
const std::string kUseFinderKind(Preferences::keyName(Preferences::Keys::useFinderKindField));

// The default content is plain text, so a file whose extension says nothing is typed as text
// unless the test passes other bytes.
URL fileIn(const TemporaryDirectory& dir, const std::string& name, std::string_view content = "plain words\n") {
    return URL::fileURL(dir.write(name, content).string(), false);
}
}  // namespace

TEST(UTIAssistant, ExtensionKindsComeFromTheMimeDatabaseAndAbsenceIsCached) {
    UTIAssistant assistant;
    EXPECT_EQ(assistant.kindStringForExtension("pdf"), "PDF document");
    EXPECT_EQ(assistant.kindStringForExtension("txt"), "Plain text document");  // first letter upper-cased
    EXPECT_EQ(assistant.kindStringForExtension(""), std::nullopt);
    EXPECT_EQ(assistant.kindStringForExtension("zzqqx"), std::nullopt);
    // The repeat meets the absence remembered by the call before it and must still give nullopt,
    // not an empty text.
    EXPECT_EQ(assistant.kindStringForExtension("zzqqx"), std::nullopt);
}

TEST(UTIAssistant, FileKindsFallBackFromExtensionToContentToDocument) {
    TemporaryDirectory dir;
    UTIAssistant assistant;
    Preferences::defaults().set(kUseFinderKind, false);
    // The file is empty, so its kind can come only from the extension.
    EXPECT_EQ(assistant.kindStringForFile(fileIn(dir, "report.pdf", "")), "PDF document");
    // No extension: the file's own type, read from its content.
    EXPECT_EQ(assistant.kindStringForFile(fileIn(dir, "jotting")), "Plain text document");
    EXPECT_EQ(assistant.kindStringForFile(URL::fileURL(dir.path().string() + "/missing", false)), "Document");

    // The file's own kind replaces the extension's cached kind.
    const auto odd = fileIn(dir, "notes.zzqqy");
    // Puts the absence into the cache first. The file lookup then reads the content, and its
    // result must take that place, so the same question gets a different answer two lines on.
    EXPECT_EQ(assistant.kindStringForExtension("zzqqy"), std::nullopt);
    EXPECT_EQ(assistant.kindStringForFile(odd), "Plain text document");
    EXPECT_EQ(assistant.kindStringForExtension("zzqqy"), "Plain text document");

    Preferences::defaults().set(kUseFinderKind, true);
    // With the preference on, a missing file gets the general kind even though its extension is a
    // known one.
    EXPECT_EQ(assistant.kindStringForFile(URL::fileURL(dir.path().string() + "/gone.pdf", false)), "Document");
    EXPECT_EQ(assistant.kindStringForFile(fileIn(dir, "real.pdf", "")), "PDF document");
    Preferences::defaults().removeObject(kUseFinderKind);
}

// A name that is not UTF-8 is still the file's own: its type comes from its
// content, not from a file of a similar name.
TEST(UTIAssistant, FilesWhoseNamesAreNotUTF8AreTypedFromTheirOwnContent) {
    TemporaryDirectory dir;
    UTIAssistant assistant;
    Preferences::defaults().set(kUseFinderKind, false);
    // The length must be given because the data holds zero bytes: 8 for the signature, 4 for the
    // chunk length and 4 for the chunk name make 16. Without it the string would end after the
    // signature.
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    struct Case {
        std::string name, content, type, kind;
    };
    // The two names with the byte E9 hold different content, so a mix-up between similar names
    // would show as a wrong type.
    const std::vector<Case> cases = {
        {"jot\xff\xfe", "plain words\n", "text/plain", "Plain text document"},
        {"caf\xe9", png, "image/png", "PNG image"},
        {"caf\xe9.txt", "plain words\n", "text/plain", "Plain text document"},
        {"caf\xc3\xa9", png, "image/png", "PNG image"},  // UTF-8, as before
    };
    for (const auto& c : cases) {
        const auto url = fileIn(dir, c.name, c.content);
        const auto names = assistant.typeNamesForFile(url);
        // Stops the test here if there is no list, since front() below needs one.
        ASSERT_TRUE(names.has_value()) << c.name;
        EXPECT_EQ(names->front(), c.type) << c.name;
        EXPECT_EQ(assistant.kindStringForFile(url), c.kind) << c.name;
    }
    // Not a regular file: typed without being read.
    const std::string pipe = dir.path().string() + "/pipe\xff";
    // Opening a pipe for reading normally blocks until a writer opens it. None does here, so
    // trying to read its content would hang the test.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_TRUE(assistant.typeNamesForFile(URL::fileURL(pipe, false)).has_value());
    Preferences::defaults().removeObject(kUseFinderKind);
}

TEST(UTIAssistant, KindWordsMatchKindsSubstitutesAndMimeInformation) {
    TemporaryDirectory dir;
    UTIAssistant assistant;
    struct Case {
        std::string file, word;
        bool matches;
    };
    // All these files hold the same plain words, so a match on "video" or "image" comes from the
    // extension. For "app" the case of the extension counts: a.app matches and a.APP does not. An
    // empty word gives no match.
    const std::vector<Case> cases = {
        {"a.app", "app", true},        {"a.APP", "app", false},       {"a.desktop", "app", true},
        {"a.txt", "app", false},       {"a.mp4", "video", true},      {"a.mp3", "music", true},
        {"a.mp3", "sound", true},      {"a.mp3", "mpeg", true},       // only in the MIME name audio/mpeg
        {"a.jpg", "image", true},      {"a.jpg", "jpe", true},        // a suffix of the type
        {"a.pdf", "pdf", true},        {"a.txt", "pdf", false},       {"a.json", "plain", true},  // an ancestor
        {"a.txt", "", false},          {"a.zzqqz", "text", true},     // content kind of an unknown extension
        {"a.zzqqw", "image", false},
        // Old names of the type count when they are of its own media type, not of another
        // ("image/pdf", the icon's "text/ico").
        {"a.pdf", "x-pdf", true},      {"a.pdf", "image", false},     {"a.ico", "text", false},
    };
    for (const auto& c : cases) {
        const auto url = fileIn(dir, c.file);
        EXPECT_EQ(assistant.utiInformationIncludesWord(url.pathExtension(), url, c.word), c.matches)
            << c.file << " / " << c.word;
    }
}

TEST(UTIAssistant, FileTypesChooseTheNarrowestClass) {
    TemporaryDirectory dir;
    struct Case {
        std::string name;
        FileType type;
    };
    // HTML is also a kind of text, yet page.html must give web: the narrower class wins over the
    // wider one.
    const std::vector<Case> cases = {
        {"page.html", FileType::web}, {"doc.pdf", FileType::pdf},    {"notes.txt", FileType::text},
        {"data.json", FileType::text}, {"song.mp3", FileType::av},   {"clip.mp4", FileType::av},
        {"pic.png", FileType::image}, {"archive.zip", FileType::unknown},
    };
    for (const auto& c : cases) EXPECT_EQ(fileType(fileIn(dir, c.name)), c.type) << c.name;
    EXPECT_EQ(fileType(URL::fileURL(dir.makeFolder("folder").string(), true)), FileType::unknown);
    // The .txt extension alone is not enough; a file that does not exist has no class.
    EXPECT_EQ(fileType(URL::fileURL(dir.path().string() + "/missing.txt", false)), FileType::unknown);
}

TEST(UTIAssistant, CacheIsSafeFromManyThreads) {
    UTIAssistant assistant;
    const std::vector<std::string> extensions = {"txt", "pdf", "mp3", "zzqqv", "jpg", "html"};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // All four threads ask for the same extensions in the same order, so first lookups of one
        // entry are likely to overlap. The lambda captures by reference, which relies on the join
        // below happening before assistant and extensions go out of scope.
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) assistant.kindStringForExtension(extensions[static_cast<std::size_t>(i) % extensions.size()]);
        });
    }
    for (auto& thread : threads) thread.join();
    // Asked again after the threads have ended, to show that the shared cache still holds the
    // right kind.
    EXPECT_EQ(assistant.kindStringForExtension("mp3"), "MP3 audio");
}
