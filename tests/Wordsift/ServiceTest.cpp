// The service program itself, started as the application starts it and spoken
// to through the interface's proxy: every message, the check of who started it,
// bad messages, and the limits every extraction runs under.

#include "Corvix/textextraction/CopyContentsImportsResult.h"
#include "Corvix/textextraction/NotifyDispatcher.h"
#include "Corvix/textextraction/WordsInFileProtocol.h"
#include "Corvix/textextraction/WordsiftCommunications.h"
#include "Corvix/textextraction/WordsiftServiceArguments.h"
#include "platform/foundation/FileBookmark.h"
#include "platform/notify/NotifyCenter.h"
#include "platform/xpc/ServiceProcess.h"
#include "tests/Wordsift/ServiceSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/textextraction/Fixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

using corvix::CopyContentsImportsResult;
using corvix::ImportOutcome;
using corvix::WordsInFileProtocol;
using corvix::WordsInFileProxy;
using platform::FileBookmark;
using platform::xpc::ConnectionFailure;
using platform::xpc::ServiceProcess;
using quorvel::testing::TemporaryDirectory;
using namespace wordsift::testing;

namespace {

TEST(ServiceTest, EveryMessageIsAnsweredAndEachRequestEndsWithExitProgress) {
    TemporaryDirectory folder;
    const auto text = folder.write("notes.txt", "alpha beta alpha");
    const auto picture = folder.path() / "picture.png";
    textextraction::testing::writeImage(picture, {"seen"}, {160, 60, false});

    std::atomic<int> exits{0};
    corvix::NotifyDispatcher listener;
    listener.registerForKey(corvix::WordsiftCommunications::kExitProgressName, [&](const std::string&) { ++exits; });

    auto service = launchService();
    ASSERT_TRUE(service);
    Client client(*service);

    bool started = false;
    client.proxy.start([&] { started = true; });
    EXPECT_TRUE(started);

    std::optional<std::string> reply;
    client.proxy.wordsift(url(text), std::nullopt, false, INT64_MAX, false, [&](std::string t) { reply = t; });
    EXPECT_EQ(reply, "alpha beta alpha");
    // With another file's bookmark the bookmark's file is read.
    const auto other = folder.write("other.txt", "gamma");
    client.proxy.wordsift(url(text), FileBookmark::create(url(other)), false, INT64_MAX, false,
                          [&](std::string t) { reply = t; });
    EXPECT_EQ(reply, "gamma");

    // Text recognition runs in the service too (under its memory limit where one applies).
    const auto scan = folder.path() / "scan.png";
    textextraction::testing::writeImage(scan, {"invoice total"});
    client.proxy.wordsift(url(scan), std::nullopt, false, INT64_MAX, true, [&](std::string t) { reply = t; });
    EXPECT_EQ(reply, "invoice total");

    std::optional<WordsInFileProtocol::WordsReply> words;
    client.proxy.wordsInFile(url(text), std::nullopt, false, [&](WordsInFileProtocol::WordsReply w) { words = w; });
    ASSERT_TRUE(words);
    EXPECT_EQ(words->words, (corvix::Wordsift::WordCounts{{"alpha", 2}, {"beta", 1}}));
    EXPECT_EQ(words->outcome, ImportOutcome::complete);
    // A file without words answers an empty map, not none.
    client.proxy.wordsInFile(url(folder.write("empty.txt", "")), std::nullopt, false,
                             [&](WordsInFileProtocol::WordsReply w) { words = w; });
    ASSERT_TRUE(words);
    EXPECT_TRUE(words->words.empty());

    auto copy = [&](const std::filesystem::path& path) {
        std::optional<CopyContentsImportsResult> record;
        client.proxy.copyContentsToClipboardImporter(*FileBookmark::create(url(path)), false, [&](platform::Data data) {
            record = CopyContentsImportsResult::decode(data, CopyContentsImportsResult::kArchivedClassName);
        });
        return record;
    };
    auto record = copy(text);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->text(), "alpha beta alpha");
    record = copy(picture);
    ASSERT_TRUE(record && record->image());
    EXPECT_EQ(record->image()->at(1), 'P');

    EXPECT_TRUE(client.failures.empty());
    // The service posts ExitProgress through the table we handed it (posts close
    // together may arrive as one delivery).
    EXPECT_TRUE(quorvel::testing::runMainUntil([&] { return exits.load() >= 1; }));

    client.proxy.quit();
    EXPECT_TRUE(exitedWith(service->end(platform::Seconds(10)), 0));
}

// The service shares the starting program's standard output, where a search
// prints its results: the line the PDF reader writes for each page must not
// end up there.
TEST(ServiceTest, WhatTheServiceWritesToStandardOutputReachesNoOne) {
    TemporaryDirectory folder;
    const auto pdf = folder.path() / "pages.pdf";
    textextraction::testing::writePDF(pdf, {{{"first page"}, {}}, {{"second page"}, {}}});
    int output[2];
    ASSERT_EQ(::pipe2(output, O_CLOEXEC | O_NONBLOCK), 0);
    std::fflush(stdout);
    const int ours = ::dup(STDOUT_FILENO);
    ASSERT_GE(ours, 0);
    ::dup2(output[1], STDOUT_FILENO);
    auto service = launchService();
    ::dup2(ours, STDOUT_FILENO);
    ::close(ours);
    ::close(output[1]);
    ASSERT_TRUE(service);
    Client client(*service);
    std::optional<std::string> reply;
    client.proxy.wordsift(url(pdf), std::nullopt, false, INT64_MAX, false, [&](std::string t) { reply = t; });
    ASSERT_TRUE(reply);
    EXPECT_NE(reply->find("second page"), std::string::npos);
    client.proxy.quit();
    EXPECT_TRUE(exitedWith(service->end(platform::Seconds(10)), 0));
    // The service has ended: whatever it wrote to the pipe is there now.
    char byte = 0;
    EXPECT_EQ(::read(output[0], &byte, 1), 0) << "the service wrote to standard output";
    ::close(output[0]);
}

// Poppler's libraries cost the service's start as much again as the rest of
// it: they are loaded with the first PDF, and a service that meets none never
// loads them, unless it was started for a search (WordsiftXPCPoolTest).
TEST(ServiceTest, PopplerIsLoadedAtTheFirstPdfAndNotBefore) {
    TemporaryDirectory folder;
    const auto page = folder.write("page.html", "<p>one page</p>");
    const auto damaged = folder.write("damaged.pdf", "%PDF-1.4\nnothing else");
    const auto pdf = folder.path() / "pages.pdf";
    textextraction::testing::writePDF(pdf, {{{"opening page"}, {}}, {{"second page"}, {}}});
    auto service = launchService();
    ASSERT_TRUE(service);
    const auto popplerIsLoaded = [&] { return wordsift::testing::popplerIsLoaded(service->pid()); };
    Client client(*service);
    std::optional<WordsInFileProtocol::TextReply> reply;
    const auto keep = [&](WordsInFileProtocol::TextReply answer) { reply = std::move(answer); };
    client.proxy.wordsift(url(page), std::nullopt, false, INT64_MAX, false, keep);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->text, "one page");
    EXPECT_FALSE(popplerIsLoaded());

    reply.reset();
    client.proxy.wordsift(url(damaged), std::nullopt, false, INT64_MAX, false, keep);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->unreadable, "the PDF is damaged or is no PDF");
    EXPECT_TRUE(popplerIsLoaded());

    reply.reset();
    client.proxy.wordsift(url(pdf), std::nullopt, false, INT64_MAX, false, keep);
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->unreadable);
    EXPECT_NE(reply->text.find("opening page"), std::string::npos) << reply->text;
    EXPECT_NE(reply->text.find("second page"), std::string::npos);
    EXPECT_TRUE(client.failures.empty());
    client.proxy.quit();
    EXPECT_TRUE(exitedWith(service->end(platform::Seconds(10)), 0));
}

// The service types files through QtCore's MIME database, which it loads from
// a module beside it only when it must type a file itself: a search sends each
// document's type whole, and the service takes it as sent. A copy of the
// service without the module, or beside a damaged one, says so once on
// standard error and answers as where the database is not there.
TEST(ServiceTest, TheTypeDatabaseIsLoadedOnlyForAFileTheServiceTypesItself) {
    TemporaryDirectory folder;
    const auto plain = folder.write("plain.txt", "<p>plain words</p>");
    const auto page = folder.write("page.html", "<html><body><p>page <b>words</b></p></body></html>");
    const corvix::TypeIdentifier sentOnly{"application/x-sent-only", {"text/html"}, false};
    const auto text = [](Client& client, const std::filesystem::path& file, const corvix::TypeIdentifier* type) {
        std::optional<std::string> reply;
        const auto keep = [&](WordsInFileProtocol::TextReply answer) { reply = std::move(answer.text); };
        if (type) client.proxy.wordsiftTypedAs(url(file), FileBookmark::create(url(file)), false, INT64_MAX, false, *type, keep);
        else client.proxy.wordsift(url(file), FileBookmark::create(url(file)), false, INT64_MAX, false, keep);
        return reply.value_or("<no reply>");
    };
    {
        auto service = launchService();
        ASSERT_TRUE(service);
        Client client(*service);
        EXPECT_FALSE(qtCoreIsLoaded(service->pid()));
        EXPECT_EQ(text(client, plain, &sentOnly), "plain words");  // read as HTML, the alias sent
        EXPECT_FALSE(qtCoreIsLoaded(service->pid()));
        EXPECT_EQ(text(client, plain, nullptr), "<p>plain words</p>");
        EXPECT_EQ(text(client, page, nullptr), "page words");
        EXPECT_TRUE(qtCoreIsLoaded(service->pid()));
        EXPECT_TRUE(client.failures.empty());
        client.proxy.quit();
        EXPECT_TRUE(exitedWith(service->end(platform::Seconds(10)), 0));
    }

    const std::string moduleName = "libquorvel-qt-core-services.so";
    const struct {
        const char* what;
        std::function<void(const std::filesystem::path& module)> make;
        const char* reason;  // a part of what the loader says
    } broken[] = {
        {"no module", [](const auto&) {}, "No such file or directory"},
        {"an empty file", [](const auto& module) { std::ofstream{module}; }, "file too short"},
    };
    for (const auto& c : broken) {
        TemporaryDirectory alone;
        const auto copy = alone.path() / "wordsift";
        std::filesystem::copy_file(serviceExecutable(), copy);
        c.make(alone.path() / moduleName);
        const auto said = alone.path() / "said";
        const int saidFile = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(saidFile, 0);
        std::fflush(stderr);
        const int ours = ::dup(STDERR_FILENO);
        ASSERT_GE(ours, 0);
        ::dup2(saidFile, STDERR_FILENO);
        auto service = launchService({}, copy.string());
        ::dup2(ours, STDERR_FILENO);
        ::close(ours);
        ::close(saidFile);
        ASSERT_TRUE(service) << c.what;
        Client client(*service);
        EXPECT_EQ(text(client, plain, &sentOnly), "plain words") << c.what;
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(text(client, plain, nullptr), "") << c.what;
            EXPECT_EQ(text(client, page, nullptr), "") << c.what;
        }
        EXPECT_EQ(text(client, page, &sentOnly), "page words") << c.what;
        EXPECT_TRUE(client.failures.empty()) << c.what;
        client.proxy.quit();
        EXPECT_TRUE(exitedWith(service->end(platform::Seconds(10)), 0)) << c.what;
        const std::string errors = quorvel::testing::readFile(said);
        const std::string line =
            "wordsift: file types, scripts and translations cannot be read: " + (alone.path() / moduleName).string();
        EXPECT_TRUE(errors.starts_with(line)) << c.what << "\n" << errors;
        EXPECT_NE(errors.find(c.reason), std::string::npos) << c.what << "\n" << errors;
        EXPECT_EQ(errors.find("cannot be read", line.size()), std::string::npos) << c.what << "\n" << errors;
    }
}

// The readers of one service that type their files themselves all at once:
// the first of them loads the type database's module while the others wait
// for it or read, and the PDF reader loads beside them. Every answer is the
// one a lone reader gives, and the service, whose end takes the database down
// once its readers are done, ends cleanly.
TEST(ServiceTest, ReadersTypingTheirFilesAtOnceShareOneTypeDatabase) {
    TemporaryDirectory folder;
    const struct {
        std::filesystem::path file;
        std::string text;
    } files[] = {
        {folder.write("plain.txt", "<p>plain words</p>"), "<p>plain words</p>"},
        {folder.write("page.html", "<html><body><p>page <b>words</b></p></body></html>"), "page words"},
        {folder.write("untyped", "<html><body><p>untyped words</p></body></html>"), "untyped words"},
        {folder.write("notes.md", "# notes\n"), "# notes\n"},
    };
    constexpr std::size_t kReaders = 4;
    for (int round = 0; round < 5; ++round) {
        corvix::WordsiftServiceArguments arguments;
        arguments.notifyDescriptor = ServiceProcess::childDescriptor(0);
        arguments.readers = kReaders;
        arguments.moreConnectionsDescriptor = ServiceProcess::moreConnectionsDescriptor(1);
        ServiceProcess::Launch launch;
        launch.executable = serviceExecutable();
        launch.arguments = {"--pdf-reader-at-start", "1"};
        for (auto& argument : arguments.toArguments()) launch.arguments.push_back(std::move(argument));
        launch.inheritedDescriptors = {platform::NotifyCenter::shared().descriptor()};
        launch.connections = kReaders;
        std::string why;
        auto service = ServiceProcess::launch(launch, &why);
        ASSERT_TRUE(service) << why;
        std::vector<std::future<std::vector<std::string>>> readers;
        // Connection 0 is served on the service's main thread: QtCore's record
        // of that thread is left behind at the process's end, which the leak
        // checker of the sanitizer builds reports. The other readers type here.
        for (std::size_t reader = 1; reader < kReaders; ++reader) {
            readers.push_back(std::async(std::launch::async, [&, reader] {
                WordsInFileProxy proxy(service->connection(reader), [](const ConnectionFailure&) {});
                std::vector<std::string> texts;
                for (std::size_t i = 0; i < std::size(files); ++i) {
                    const auto& file = files[(i + reader) % std::size(files)].file;
                    std::optional<std::string> text;
                    proxy.wordsift(url(file), FileBookmark::create(url(file)), false, INT64_MAX, false,
                                   [&](WordsInFileProtocol::TextReply reply) { text = std::move(reply.text); });
                    texts.push_back(text.value_or("<no reply>"));
                }
                return texts;
            }));
        }
        for (std::size_t reader = 1; reader < kReaders; ++reader) {
            const auto texts = readers[reader - 1].get();
            for (std::size_t i = 0; i < std::size(files); ++i) {
                EXPECT_EQ(texts[i], files[(i + reader) % std::size(files)].text) << "round " << round << ", reader " << reader;
            }
        }
        EXPECT_TRUE(qtCoreIsLoaded(service->pid()));
        EXPECT_TRUE(exitedWith(service->end(platform::Seconds(30)), 0)) << "round " << round;
    }
}

// A service started for a search begins its PDF reader at once;
// one whose program is gone before it has served anything ends at once too,
// while that begun work still runs beside its end, and must end cleanly.
TEST(ServiceTest, AServiceStartedForASearchWhoseProgramIsGoneAtOnceEndsCleanly) {
    for (int round = 0; round < 100; ++round) {
        auto service = launchService({}, serviceExecutable(), {"--pdf-reader-at-start", "1"});
        ASSERT_TRUE(service);
        const int status = service->end(platform::Seconds(30));
        EXPECT_TRUE(exitedWith(status, 0)) << "round " << round << ": status " << status;
    }
}

TEST(ServiceTest, AServiceStartedByAnotherProcessRefusesToServe) {
    // The shell forks: the service's parent is the shell, while the socket
    // pair is ours.
    auto service = launchService({}, "/bin/sh", {"-c", "\"$0\" \"$@\"; exit $?", serviceExecutable()});
    ASSERT_TRUE(service);
    Client client(*service);
    bool started = false;
    client.proxy.start([&] { started = true; });
    EXPECT_FALSE(started);
    ASSERT_EQ(client.failures.size(), 1u);
    EXPECT_EQ(client.failures[0].kind, ConnectionFailure::Kind::interrupted);
    EXPECT_TRUE(exitedWith(service->end(platform::Seconds(10)), 1));
}

TEST(ServiceTest, BadOrOversizedMessagesEndTheServiceWithoutACrash) {
    struct Case {
        const char* name;
        platform::xpc::Value message;
    };
    platform::xpc::Value oversized = platform::xpc::Value::dictionary();
    oversized.set("selector", WordsInFileProtocol::kStartSelector);
    oversized.set("id", std::uint64_t(1));
    oversized.set("padding", std::string(std::size_t(2) << 20, 'x'));
    platform::xpc::Value unknown = platform::xpc::Value::dictionary();
    unknown.set("selector", "readAnyFile:");
    unknown.set("id", std::uint64_t(1));
    // A batch is refused whole when one of its documents is not a request, or
    // when it holds none or more than a batch may.
    auto batch = [](std::size_t documents, bool spoilt) {
        platform::xpc::Value message = platform::xpc::Value::dictionary();
        message.set("selector", WordsInFileProtocol::kWordsiftBatchSelector);
        message.set("id", std::uint64_t(1));
        platform::xpc::Value::Array list;
        for (std::size_t index = 0; index < documents; ++index) {
            platform::xpc::Value document = platform::xpc::Value::dictionary();
            document.set("url", "file:///nothing.html");
            document.set("importRawTextAllowed", false);
            document.set("maxLength", std::int64_t(100));
            document.set("useOCR", spoilt && index == documents - 1 ? platform::xpc::Value("no") : platform::xpc::Value(false));
            list.push_back(std::move(document));
        }
        message.set("documents", std::move(list));
        return message;
    };
    for (const auto& c : {Case{"not a request", platform::xpc::Value("hello")}, Case{"unknown selector", unknown},
                          Case{"larger than a request may be", oversized}, Case{"an empty batch", batch(0, false)},
                          Case{"a batch with a bad document", batch(3, true)},
                          Case{"a batch too long", batch(WordsInFileProtocol::kMaxBatchDocuments + 1, false)}}) {
        auto service = launchService();
        ASSERT_TRUE(service);
        const auto answer = service->connection().sendWithReplySync(c.message);
        EXPECT_TRUE(std::holds_alternative<ConnectionFailure>(answer)) << c.name;
        EXPECT_TRUE(exitedWith(service->end(platform::Seconds(10)), 1)) << c.name;
    }
}

// Documents of one batch are read one after another, each as its own request;
// a cancel of one of them while the batch runs ends the document being read
// and leaves the rest unread, and the service goes on serving.
TEST(ServiceTest, ABatchIsReadDocumentByDocumentAndACancelEndsItMidWay) {
    TemporaryDirectory folder;
    // A cancel test at every byte of 11 MB: only a cancel ends it soon.
    corvix::ExtractionLimits limits;
    limits.rawTextChunkBytes = 1;
    auto service = launchService(limits);
    ASSERT_TRUE(service);
    Client client(*service);
    auto& comms = corvix::WordsiftCommunications::shared();
    comms.setCancel(corvix::WordsiftCommunications::PackedCancel::Message::none, std::nullopt);
    const auto slow = url(folder.write("slow.txt", repeatedWords(2'000'000)));
    std::vector<WordsInFileProtocol::TextRequest> pages;
    for (int i = 0; i < 3; ++i) {
        const auto page = url(folder.write("page-" + std::to_string(i) + ".html", "<p>page " + std::to_string(i) + "</p>"));
        pages.push_back({page, FileBookmark::create(page), false, INT64_MAX, false, std::nullopt});
    }
    auto read = [&client](const std::vector<WordsInFileProtocol::TextRequest>& requests) {
        std::optional<WordsInFileProtocol::BatchReply> texts;
        client.proxy.wordsiftBatch(requests, std::nullopt, [&](WordsInFileProtocol::BatchReply reply) { texts = std::move(reply); });
        return texts;
    };
    const auto answered = read(pages);
    ASSERT_TRUE(answered);
    ASSERT_EQ(answered->texts.size(), 3u);
    EXPECT_FALSE(answered->cancelled);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(answered->texts[i].text, "page " + std::to_string(i)) << i;
    // A batch as long as one may be is read whole (one longer is refused, above).
    std::vector<WordsInFileProtocol::TextRequest> longest;
    for (std::size_t i = 0; i < WordsInFileProtocol::kMaxBatchDocuments; ++i) longest.push_back(pages[i % pages.size()]);
    const auto whole = read(longest);
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->texts.size(), longest.size());
    for (std::size_t i = 0; i < longest.size(); ++i) EXPECT_EQ(whole->texts[i].text, "page " + std::to_string(i % 3)) << i;

    auto withSlow = pages;
    withSlow.insert(withSlow.begin(), {slow, std::nullopt, true, INT64_MAX, false, std::nullopt});
    auto batch = std::async(std::launch::async, [&] { return read(withSlow); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!comms.getProgress(slow) && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_TRUE(comms.getProgress(slow));  // the batch's first document is being read
    comms.setCancel(corvix::WordsiftCommunications::PackedCancel::Message::cancelFile, slow);
    ASSERT_EQ(batch.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    comms.setCancel(corvix::WordsiftCommunications::PackedCancel::Message::none, std::nullopt);
    const auto stopped = batch.get();
    ASSERT_TRUE(stopped);
    ASSERT_EQ(stopped->texts.size(), 1u);
    EXPECT_TRUE(stopped->cancelled);
    EXPECT_EQ(stopped->texts[0].text, "");

    // A cancel left over from before names no batch that starts after it.
    comms.setCancel(corvix::WordsiftCommunications::PackedCancel::Message::cancelFile, pages[1].url);
    const auto after = read(pages);
    comms.setCancel(corvix::WordsiftCommunications::PackedCancel::Message::none, std::nullopt);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->texts.size(), 3u);
    EXPECT_FALSE(after->cancelled);
    EXPECT_TRUE(client.failures.empty());
    client.proxy.quit();
    EXPECT_TRUE(exitedWith(service->end(platform::Seconds(10)), 0));

    // Texts that fill a reply end the batch too, uncancelled: the rest are
    // for requests of their own.
    auto roomy = launchService();
    ASSERT_TRUE(roomy);
    Client second(*roomy);
    const auto large = url(folder.write("large.txt", repeatedWords(WordsInFileProtocol::kMaxBatchTextBytes / 5)));
    auto withLarge = pages;
    withLarge.insert(withLarge.begin(), {large, std::nullopt, true, INT64_MAX, false, std::nullopt});
    std::optional<WordsInFileProtocol::BatchReply> full;
    second.proxy.wordsiftBatch(withLarge, std::nullopt, [&](WordsInFileProtocol::BatchReply reply) { full = std::move(reply); });
    ASSERT_TRUE(full);
    ASSERT_EQ(full->texts.size(), 1u);
    EXPECT_FALSE(full->cancelled);
    EXPECT_GE(full->texts[0].text.size(), WordsInFileProtocol::kMaxBatchTextBytes);
    EXPECT_TRUE(second.failures.empty());
}

TEST(ServiceTest, EveryExtractionRunsUnderTheLimitsItWasStartedWith) {
    TemporaryDirectory folder;
    const auto text = folder.write("words.txt", repeatedWords(400));

    corvix::ExtractionLimits noTime;
    noTime.timeLimit = platform::Seconds(0);
    auto service = launchService(noTime);
    ASSERT_TRUE(service);
    Client client(*service);
    std::optional<WordsInFileProtocol::WordsReply> words;
    client.proxy.wordsInFile(url(text), std::nullopt, false, [&](WordsInFileProtocol::WordsReply w) { words = w; });
    ASSERT_TRUE(words);
    EXPECT_EQ(words->outcome, ImportOutcome::timedOut);
    // No word, only the mark that the words do not stand for the whole text.
    EXPECT_EQ(words->words, (corvix::Wordsift::WordCounts{{corvix::Wordsift::kWordsLeftOutMarker, 1}}));

    corvix::ExtractionLimits littleText;
    littleText.maxTextBytes = 100;
    service = launchService(littleText);
    ASSERT_TRUE(service);
    Client second(*service);
    std::optional<std::string> reply;
    second.proxy.wordsift(url(text), std::nullopt, false, INT64_MAX, false, [&](std::string t) { reply = t; });
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->size(), 100u);
    EXPECT_TRUE(second.failures.empty());
}

}  // namespace
