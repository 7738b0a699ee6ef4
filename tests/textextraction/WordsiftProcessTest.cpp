// The service's exported object, run in this process on the real engine: which
// file it reads, its cancel test, and the answers of every message but quit.

#include "Corvix/textextraction/CopyContentsImportsResult.h"
#include "Corvix/textextraction/WordsiftProcess.h"
#include "platform/foundation/FileBookmark.h"
#include "tests/support/TestSupport.h"
#include "tests/textextraction/ChannelSupport.h"
#include "tests/textextraction/Fixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using corvix::CopyContentsImportsResult;
using corvix::ImportOutcome;
using corvix::WordsiftCommunications;
using corvix::TypeIdentifier;
using corvix::WordsiftProcess;
using Message = corvix::WordsiftCommunications::PackedCancel::Message;
using platform::FileBookmark;
using quorvel::testing::TemporaryDirectory;
using namespace textextraction::testing;

namespace {

platform::URL url(const std::filesystem::path& path) { return platform::URL::fileURL(path.string(), false); }

class WordsiftProcessTest : public ::testing::Test {
protected:
    std::unique_ptr<platform::NotifyCenter> center = platform::NotifyCenter::makeTable();
    TestChannel channel{*center};
    TemporaryDirectory folder;

    std::string textOf(WordsiftProcess& process, const platform::URL& file, std::optional<platform::Data> bookmark = {},
                       bool raw = false) {
        std::optional<std::string> text;
        process.wordsift(file, bookmark, raw, INT64_MAX, false, [&](std::string reply) { text = std::move(reply); });
        EXPECT_TRUE(text.has_value()) << "the reply must come before the call returns";
        return text.value_or("<no reply>");
    }

    std::optional<CopyContentsImportsResult> copyOf(WordsiftProcess& process, const platform::Data& bookmark,
                                                    bool useOCR = false) {
        std::optional<platform::Data> archive;
        process.copyContentsToClipboardImporter(bookmark, useOCR, [&](platform::Data reply) { archive = reply; });
        return archive ? CopyContentsImportsResult::decode(*archive, CopyContentsImportsResult::kArchivedClassName)
                       : std::nullopt;
    }
};

TEST_F(WordsiftProcessTest, TheBookmarkWinsOverTheURLAndABadOneFallsBack) {
    const auto a = folder.write("a.txt", "text of a");
    const auto b = folder.write("b.txt", "text of b");
    WordsiftProcess process({}, channel);
    EXPECT_FALSE(process.currentFile().has_value());
    EXPECT_EQ(textOf(process, url(a)), "text of a");
    EXPECT_EQ(textOf(process, url(a), FileBookmark::create(url(b))), "text of b");
    EXPECT_EQ(process.currentFile()->path(), b.string());
    // Through a linked folder the file keeps the path the application knows,
    // which is the path progress reports and cancels name.
    folder.write("inner/c.txt", "text of c");
    std::filesystem::create_directory_symlink(folder.path() / "inner", folder.path() / "linked");
    const auto linked = url(folder.path() / "linked/c.txt");
    EXPECT_EQ(textOf(process, url(a), FileBookmark::create(linked)), "text of c");
    EXPECT_EQ(process.currentFile(), linked);
    EXPECT_EQ(textOf(process, url(a), platform::Data{1, 2, 3}), "text of a");
    // A file the engine cannot read answers an empty text, after ExitProgress.
    EXPECT_EQ(textOf(process, url(folder.write("blob.xyz", std::string("\x00\x01\x02", 3)))), "");
}

// The application sends the type it has just found for the file it names: the
// service reads the file as that type without looking at its content again,
// and types a file itself where the name is no type, or where a bookmark leads
// to another file than the one the application typed.
TEST_F(WordsiftProcessTest, ATypeSentWithARequestIsTakenForTheFileItNames) {
    const auto page = folder.write("page.html", "<html><body><p>page <b>words</b></p></body></html>\n");
    const auto plain = folder.write("plain.txt", "<p>plain words</p>");
    // A search sends each file's own bookmark: the service takes the status its
    // resolving read, and must still refuse what is no regular file (a FIFO
    // opened as a PDF would block the reader) and ask whether it may read.
    const auto fifo = folder.path() / "pipe.pdf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto locked = folder.write("locked.html", "<html><body>locked words</body></html>");
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    WordsiftProcess process({}, channel);
    const auto typedText = [&](const std::filesystem::path& file, const TypeIdentifier& type,
                               std::optional<platform::Data> bookmark = {}) {
        std::optional<std::string> text;
        process.wordsiftTypedAs(url(file), bookmark, false, INT64_MAX, false, type,
                                [&](std::string reply) { text = std::move(reply); });
        EXPECT_TRUE(text.has_value()) << "the reply must come before the call returns";
        return text.value_or("<no reply>");
    };
    const struct {
        const char* name;
        std::filesystem::path file;
        TypeIdentifier type;
        std::optional<platform::Data> bookmark;
        std::string expected;
    } cases[] = {
        {"HTML as typed", page, *TypeIdentifier::named("text/html"), std::nullopt, "page words"},
        {"a type without a name: the same as without a type", page, {}, std::nullopt, textOf(process, url(page))},
        {"plain text typed as HTML is read as HTML", plain, *TypeIdentifier::named("text/html"), std::nullopt,
         "plain words"},
        {"HTML typed as plain text keeps its tags", page, *TypeIdentifier::named("text/plain"), std::nullopt,
         "<html><body><p>page <b>words</b></p></body></html>\n"},
        // The type is taken as it was sent, not asked of the service's database.
        {"read by the reader of an alias sent", plain, {"application/x-sent-only", {"text/html"}, false}, std::nullopt,
         "plain words"},
        {"read as plain text as sent", page, {"application/x-sent-only", {}, true}, std::nullopt,
         "<html><body><p>page <b>words</b></p></body></html>\n"},
        {"a bookmark to another file: typed here", page, *TypeIdentifier::named("text/plain"), FileBookmark::create(url(plain)),
         "<p>plain words</p>"},
        {"a file that is gone", folder.path() / "gone.html", *TypeIdentifier::named("text/html"), std::nullopt, ""},
        {"HTML with its own bookmark", page, *TypeIdentifier::named("text/html"), FileBookmark::create(url(page)), "page words"},
        {"a FIFO with its own bookmark", fifo, *TypeIdentifier::named("application/pdf"), FileBookmark::create(url(fifo)), ""},
        {"an unreadable file with its own bookmark", locked, *TypeIdentifier::named("text/html"), FileBookmark::create(url(locked)),
         textOf(process, url(locked))},
    };
    for (const auto& each : cases) EXPECT_EQ(typedText(each.file, each.type, each.bookmark), each.expected) << each.name;
}

TEST_F(WordsiftProcessTest, TheCancelTestComparesTheFile) {
    const auto a = folder.write("a.txt", "a");
    WordsiftProcess process({}, channel);
    EXPECT_EQ(textOf(process, url(a)), "a");  // currentFile is now a
    platform::NotifyCenter::Token cancel = 0;
    ASSERT_EQ(center->registerCheck(WordsiftCommunications::kCancelName, cancel), platform::NotifyStatus::ok);
    struct Case {
        const char* name;
        std::uint64_t state;
        bool cancels;
    };
    const Case cases[] = {
        {"none", 0, false},
        {"this file", WordsiftCommunications::PackedCancel(Message::cancelFile, url(a)).value(), true},
        {"another file", WordsiftCommunications::PackedCancel(Message::cancelFile, url(folder.path() / "b")).value(),
         false},
        {"cancelFile without a file", 1, false},
        {"a message above cancelFile", 2, true},
        {"the highest message", 0xFF, true},
    };
    for (const auto& c : cases) {
        center->setState(cancel, c.state);
        EXPECT_EQ(process.didCancel(), c.cancels) << c.name;
    }
}

TEST_F(WordsiftProcessTest, ACancelDuringReadingStopsOnlyItsOwnFile) {
    const auto a = folder.write("a.txt", "first chunk second chunk third chunk");
    const auto other = url(folder.path() / "other.txt");
    corvix::ExtractionLimits limits;
    limits.rawTextChunkBytes = 6;  // a progress report and a cancel test between chunks
    platform::NotifyCenter::Token cancel = 0;
    ASSERT_EQ(center->registerCheck(WordsiftCommunications::kCancelName, cancel), platform::NotifyStatus::ok);

    struct Case {
        const char* name;
        std::uint64_t state;  // set while the engine reads, after the request cleared the state
        bool stops;
    };
    const Case cases[] = {
        {"cancel of another file", WordsiftCommunications::PackedCancel(Message::cancelFile, other).value(), false},
        {"cancel of this file", WordsiftCommunications::PackedCancel(Message::cancelFile, url(a)).value(), true},
        {"a message above cancelFile", 2, true},
    };
    for (const auto& c : cases) {
        channel.afterProgress = [&](float percentage) {
            if (percentage > 0) center->setState(cancel, c.state);
        };
        WordsiftProcess process(limits, channel);
        // Uncancelled, the pages are the 6-byte chunks, joined by a blank.
        EXPECT_EQ(textOf(process, url(a)), c.stops ? "" : "first  chunk  second  chunk  third  chunk") << c.name;

        std::optional<WordsiftProcess::WordsReply> words;
        process.wordsInFile(url(a), std::nullopt, false, [&](WordsiftProcess::WordsReply reply) { words = reply; });
        ASSERT_TRUE(words.has_value());
        EXPECT_EQ(words->outcome, c.stops ? ImportOutcome::cancelled : ImportOutcome::complete) << c.name;
        if (!c.stops) {
            EXPECT_EQ(words->words.at("chunk"), 3u) << c.name;
        }
    }
    channel.afterProgress = nullptr;
}

TEST_F(WordsiftProcessTest, CopyContentsAnswersTextPictureNothingOrTheError) {
    const auto text = folder.write("notes.txt", "clipboard text");
    const auto png = folder.path() / "picture.png";
    writeImage(png, {"seen"}, ImageOptions{120, 40, true});
    const auto unknown = folder.write("blob.xyz", std::string("\x00\x01\x02", 3));
    WordsiftProcess process({}, channel);

    auto record = copyOf(process, FileBookmark::create(url(text)).value());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->text(), "clipboard text");

    // Without OCR no text importer takes a PNG: the picture itself is the answer.
    record = copyOf(process, FileBookmark::create(url(png)).value());
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->text().has_value());
    ASSERT_TRUE(record->image().has_value());
    EXPECT_EQ(record->image()->at(1), 'P');

    record = copyOf(process, FileBookmark::create(url(unknown)).value());
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->text() || record->image() || record->error());

    const auto gone = FileBookmark::create(url(text)).value();
    std::filesystem::remove(text);
    record = copyOf(process, gone);
    ASSERT_TRUE(record && record->error());
    EXPECT_EQ(record->error()->code(), ENOENT);
}

TEST_F(WordsiftProcessTest, StartRepliesAtOnceAndTextFilesKeepTheirTextWithOCR) {
    WordsiftProcess process({}, channel);
    bool started = false;
    process.start([&] { started = true; });
    EXPECT_TRUE(started);
    std::optional<std::string> text;
    process.wordsift(url(folder.write("plain.txt", "no pixels here")), std::nullopt, false, INT64_MAX, true,
                     [&](std::string reply) { text = reply; });
    EXPECT_EQ(text, "no pixels here");
}

}  // namespace
