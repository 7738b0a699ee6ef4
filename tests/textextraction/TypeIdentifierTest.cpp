// A file's type: by its name where the name decides, by its content where it
// does not, and never an earlier answer for a file that has changed since.

#include "Corvix/textextraction/TypeIdentifier.h"
#include "platform/metadata/MimeTypes.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QMimeDatabase>
#include <QMimeType>
#include <QString>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvix {
namespace {

std::string typeOf(const std::filesystem::path& path) {
    const auto type = TypeIdentifier::forFile(platform::URL::fileURL(path.string(), false));
    return type ? type->name : "none";
}

TEST(TypeIdentifier, NameDecidesOnlyWhereTheDatabaseWouldNotLookInside) {
    struct Case {
        const char* name;
        std::optional<std::string> byName;
    };
    const Case cases[] = {
        {"notes.txt", "text/plain"},
        {"Notes.TXT", "text/plain"},
        {"CMakeLists.txt", std::nullopt},  // a literal name of its own
        {"README", std::nullopt},
        {"no-extension", std::nullopt},
        {"archive.unknownsuffixzz", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::mimeTypeByNameAlone(c.name), c.byName) << c.name;
}

TEST(TypeIdentifier, AChangedFileIsTypedAfresh) {
    quorvel::testing::TemporaryDirectory folder;
    // The same name and size, other content: only the content can tell them apart.
    const auto path = folder.write("data", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n");
    EXPECT_EQ(typeOf(path), "application/pdf");
    folder.write("data", "plain words\n\n");
    EXPECT_EQ(typeOf(path), "text/plain");
    std::filesystem::remove(path);
    EXPECT_EQ(typeOf(path), "none");
    // Two files one after the other never share an answer.
    const auto text = folder.write("a.txt", "words\n");
    const auto html = folder.write("b.html", "<html><body>words</body></html>\n");
    EXPECT_EQ(typeOf(text), "text/plain");
    EXPECT_EQ(typeOf(html), "text/html");
    EXPECT_EQ(typeOf(text), "text/plain");
    // A path too long to be kept for the next question is typed each time.
    std::filesystem::path deep = folder.path();
    for (int level = 0; level < 6; ++level) deep /= std::string(200, static_cast<char>('a' + level));
    std::filesystem::create_directories(deep);
    const auto far = deep / "data";
    std::ofstream(far) << "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    EXPECT_EQ(typeOf(far), "application/pdf");
    EXPECT_EQ(typeOf(far), "application/pdf");
    std::ofstream(far) << "plain words\n\n";
    EXPECT_EQ(typeOf(far), "text/plain");
}

// A file's own look goes with its type where its path ends in no link; through
// a link the type and status are the file's, and the look says it was a link.
TEST(TypeIdentifier, ALinkIsTypedAsItsFileAndToldApart) {
    quorvel::testing::TemporaryDirectory folder;
    const auto file = folder.write("report.pdf", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n");
    const auto page = folder.write("page.html", "<html><body>words</body></html>\n");
    std::filesystem::create_symlink(file, folder.path() / "shortcut.txt");
    std::filesystem::create_symlink(page, folder.path() / "link.html");
    std::filesystem::create_symlink(folder.path() / "missing.pdf", folder.path() / "dangling.pdf");
    std::filesystem::create_symlink(folder.path(), folder.path() / "folder.pdf");
    const struct {
        const char* name;
        std::optional<std::string> type;
        bool isLink;
        std::filesystem::path statusOf;
    } cases[] = {
        {"report.pdf", "application/pdf", false, file},
        {"page.html", "text/html", false, page},
        {"shortcut.txt", "text/plain", true, file},  // named as text, its size the file's
        {"link.html", "text/html", true, page},
        {"dangling.pdf", std::nullopt, false, {}},
        {"folder.pdf", std::nullopt, false, {}},
    };
    for (const auto& each : cases) {
        struct stat status {};
        int readError = -1;
        bool itemIsNoLink = false;
        const auto type = TypeIdentifier::forFile(
            platform::URL::fileURL((folder.path() / each.name).string(), false), &status, &readError, &itemIsNoLink);
        EXPECT_EQ(type ? std::optional(type->name) : std::nullopt, each.type) << each.name;
        EXPECT_EQ(readError, 0) << each.name;
        if (!type) continue;
        EXPECT_EQ(itemIsNoLink, !each.isLink) << each.name;
        struct stat expected {};
        ASSERT_EQ(::stat(each.statusOf.c_str(), &expected), 0);
        EXPECT_EQ(status.st_ino, expected.st_ino) << each.name;
        EXPECT_EQ(status.st_size, expected.st_size) << each.name;
    }
}

// Pages named .html or .htm fit HTML and XHTML; where their start decides
// plainly for HTML they are typed without the database. The answer is the
// database's own in every case, those it is left to decide included.
TEST(TypeIdentifier, PagesFittingHTMLAndXHTMLGetTheDatabasesType) {
    quorvel::testing::TemporaryDirectory folder;
    const std::string far(300, ' ');
    const struct {
        const char* what;
        std::string content;
    } cases[] = {
        {"a document type", "<!DOCTYPE html>\n<html><body>words</body></html>\n"},
        {"an html tag", "<html><head><title>t</title></head></html>"},
        {"a script first", "<script>var a;</script><p>x</p>"},
        {"no HTML tag near the start", "<p>just a paragraph</p>"},
        {"an HTML tag beyond the first 256 bytes", far + "<html><body>x</body></html>"},
        {"an XML declaration", "<?xml version=\"1.0\"?>\n<html><body>x</body></html>"},
        {"an XHTML document type", "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
                                   "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n<html><body>x</body></html>"},
        {"the XHTML name space", "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body>x</body></html>"},
        {"an XML declaration and an HTML document type", "<?xml version=\"1.0\"?><!DOCTYPE html><html></html>"},
        {"empty", ""},
        {"plain words", "no markup at all\n"},
        {"binary", std::string("\x00\x01\x02\x03<html>", 10)},
    };
    const QMimeDatabase database;
    for (const char* extension : {".html", ".htm", ".HTML"}) {
        for (const auto& c : cases) {
            const auto path = folder.write(std::string("page") + extension, c.content);
            std::string expected;
            {
                const auto held = platform::lockMimeDatabase();
                expected = database.mimeTypeForFile(QString::fromStdString(path.string())).name().toStdString();
            }
            EXPECT_EQ(typeOf(path), expected) << c.what << " in " << extension;
            std::filesystem::remove(path);
        }
    }
}

// The types asked for by name are kept once for the process: threads that ask
// for them at once, each for the first time, every one get the database's own
// answer, aliases and names no type has included.
TEST(TypeIdentifier, ThreadsAskingForTypesByNameAtOnceGetTheDatabasesAnswers) {
    const std::vector<std::string> names{"text/x-c++src", "application/xml", "image/svg+xml", "text/csv",
                                         "application/x-pdf", "no/such-type", "application/rtf", "text/markdown"};
    constexpr std::size_t kThreads = 8;
    std::vector<std::vector<std::optional<TypeIdentifier>>> answers(kThreads);
    {
        std::promise<void> go;
        const std::shared_future<void> start = go.get_future().share();
        std::vector<std::thread> threads;
        for (std::size_t index = 0; index < kThreads; ++index) {
            threads.emplace_back([&, index, start] {
                start.wait();
                for (std::size_t n = 0; n < names.size(); ++n) {
                    answers[index].push_back(TypeIdentifier::named(names[(n + index) % names.size()]));
                }
            });
        }
        go.set_value();
        for (auto& thread : threads) thread.join();
    }
    const QMimeDatabase database;
    for (std::size_t index = 0; index < kThreads; ++index) {
        ASSERT_EQ(answers[index].size(), names.size());
        for (std::size_t n = 0; n < names.size(); ++n) {
            const std::string& name = names[(n + index) % names.size()];
            QMimeType expected;
            {
                const auto held = platform::lockMimeDatabase();
                expected = database.mimeTypeForName(QString::fromStdString(name));
            }
            const auto& answer = answers[index][n];
            ASSERT_EQ(answer.has_value(), expected.isValid()) << name;
            if (!answer) continue;
            EXPECT_EQ(answer->name, expected.name().toStdString()) << name;
            EXPECT_EQ(answer->conformsToPlainText, expected.inherits(QStringLiteral("text/plain"))) << name;
        }
    }
}

// The text service loads its PDF reader on a thread of its own while its
// readers type their first documents, and the loader holds its lock for all of
// that load. A thread's first type must not wait for the loader (as a look at
// a thread-local object with a destructor does), whether the type is the one
// another look found or the file is typed here by its name or its start:
// here the loader is held by a library's constructor until the file has been
// typed, or for ten seconds.
TEST(TypeIdentifier, AFreshThreadTypesAFileWhileTheLoaderIsBusy) {
    quorvel::testing::TemporaryDirectory folder;
    const auto pdf = platform::URL::fileURL(folder.write("report.pdf", "%PDF-1.4\n").string(), false);
    const auto page =
        platform::URL::fileURL(folder.write("page.html", "<!DOCTYPE html><html><body>words</body></html>\n").string(), false);
    struct Case {
        const char* what;
        std::function<std::optional<TypeIdentifier>()> type;
        const char* expected;
    };
    // The database is loaded before, as a look that typed the files has it.
    const auto pdfType = TypeIdentifier::named("application/pdf");
    ASSERT_TRUE(pdfType);
    ASSERT_TRUE(TypeIdentifier::named("text/html"));
    const std::vector<Case> cases = {
        {"typed as another look found", [&] { return TypeIdentifier::forFileTypedAs(pdf, *pdfType); },
         "application/pdf"},
        {"typed by its name", [&] { return TypeIdentifier::forFile(pdf); }, "application/pdf"},
        {"typed by its start", [&] { return TypeIdentifier::forFile(page); }, "text/html"},
    };
    for (const auto& [what, typeIt, expected] : cases) {
        SCOPED_TRACE(what);
        int started[2];
        int release[2];
        ASSERT_EQ(::pipe(started), 0);
        ASSERT_EQ(::pipe(release), 0);
        ::setenv("QUORVEL_TEST_LOADER_STARTED_FD", std::to_string(started[1]).c_str(), 1);
        ::setenv("QUORVEL_TEST_LOADER_RELEASE_FD", std::to_string(release[0]).c_str(), 1);

        // Both threads are made first: making a thread may itself need the loader.
        std::promise<void> loaderHeld;
        std::optional<TypeIdentifier> typed;
        std::promise<void> typedDone;
        auto done = typedDone.get_future();
        std::thread typing([&, held = loaderHeld.get_future()]() mutable {
            held.wait();
            typed = typeIt();
            typedDone.set_value();
        });
        bool loaded = false;
        std::thread loading([&] {
            void* library = ::dlopen(QUORVEL_TEST_HOLDS_THE_LOADER, RTLD_NOW | RTLD_LOCAL);
            loaded = library != nullptr;
            if (library) ::dlclose(library);
        });
        char byte = 0;
        const bool holding = ::read(started[0], &byte, 1) == 1;
        loaderHeld.set_value();
        const bool answeredMeanwhile = holding && done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        EXPECT_EQ(::write(release[1], &byte, 1), 1);
        loading.join();
        typing.join();
        ::unsetenv("QUORVEL_TEST_LOADER_STARTED_FD");
        ::unsetenv("QUORVEL_TEST_LOADER_RELEASE_FD");
        for (const int descriptor : {started[0], started[1], release[0], release[1]}) ::close(descriptor);

        ASSERT_TRUE(holding && loaded) << ::dlerror();
        EXPECT_TRUE(answeredMeanwhile) << "the type waited for the loader";
        ASSERT_TRUE(typed);
        EXPECT_EQ(typed->name, expected);
    }
}

}  // namespace
}  // namespace corvix
