// The application's client against the real service: what it reads itself,
// every request through the service, progress, cancel, the idle quit and a
// service that dies in the middle of a request.

#include "Corvix/textextraction/WordsiftCommunications.h"
#include "Corvix/textextraction/WordsiftXPC.h"
#include "platform/foundation/MainRunLoop.h"
#include "platform/notify/NotifyCenter.h"
#include "tests/Wordsift/ServiceSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/textextraction/Fixtures.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

using corvix::WordsiftCommunications;
using corvix::WordsiftXPC;
using quorvel::testing::runMainUntil;
using quorvel::testing::TemporaryDirectory;
using namespace wordsift::testing;

namespace {

std::shared_ptr<WordsiftXPC> makeClient(corvix::ExtractionLimits limits = {},
                                        std::string executable = serviceExecutable()) {
    return WordsiftXPC::make(clientConfiguration(std::move(executable), limits));
}

struct TextAnswer {
    bool called = false;
    std::optional<corvix::Error> error;
    std::optional<std::string> text;
};

TextAnswer textOf(WordsiftXPC& client, const platform::URL& file, bool raw = false,
                  const WordsiftXPC::ProgressHandler& progress = {}) {
    TextAnswer answer;
    client.wordsift(file, raw, INT64_MAX, false, progress,
                    [&](const std::optional<corvix::Error>& error, const std::optional<std::string>& text) {
                        answer = {true, error, text};
                    });
    return answer;
}

bool processIsGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

class WordsiftXPCTest : public ::testing::Test {
protected:
    void TearDown() override { platform::MainRunLoop::shared().runPending(); }
    TemporaryDirectory folder;
};

TEST_F(WordsiftXPCTest, SmallPlainTextIsReadInProcess) {
    auto client = makeClient();
    struct Case {
        const char* name;
        std::string content;
        bool inProcess;
        std::optional<std::string> text;
    };
    const std::string limit(WordsiftXPC::kPlainSmallTextLimit, 'a');
    const Case cases[] = {
        {"exactly 1 MiB", limit, true, limit},
        {"one byte more", limit + "a", false, limit + "a"},
        {"not UTF-8", "caf\xE9 au lait", true, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::uint64_t sentBefore = client->requestsSent();
        const auto answer = offMain([&] { return textOf(*client, url(folder.write("plain.txt", c.content))); });
        EXPECT_TRUE(answer.called) << c.name;
        EXPECT_FALSE(answer.error) << c.name;
        EXPECT_EQ(answer.text, c.text) << c.name;
        EXPECT_EQ(client->requestsSent() - sentBefore, c.inProcess ? 0u : 1u) << c.name;
    }
}

TEST_F(WordsiftXPCTest, FilesWithoutAnImporterNeverReachTheService) {
    auto client = makeClient();
    const auto png = folder.path() / "scan.png";
    textextraction::testing::writeImage(png, {"words"}, {200, 80, false});
    EXPECT_FALSE(textOf(*client, url(png)).called);
    const auto words = client->wordsInFile(url(png), false, {});
    EXPECT_FALSE(words.error || words.words);
    EXPECT_EQ(client->requestsSent(), 0u);
    EXPECT_FALSE(client->servicePid());
}

TEST_F(WordsiftXPCTest, EveryRequestWorksThroughTheServiceWithoutTheMainThread) {
    auto client = makeClient();
    const auto notes = folder.write("notes.html", "<p>alpha <b>beta</b> alpha</p>");
    const auto png = folder.path() / "picture.png";
    textextraction::testing::writeImage(png, {"seen"}, {160, 60, false});

    // The main thread is not pumped while these run: nothing in a request waits for it.
    auto requests = std::async(std::launch::async, [&] {
        const auto text = textOf(*client, url(notes));
        const auto words = client->wordsInFile(url(notes), false, {});
        std::optional<corvix::CopyContentsImportsResult> picture;
        client->copyContentsToClipboardImporter(url(png), false, [](float) {},
                                                [&](const corvix::CopyContentsImportsResult& r) { picture = r; });
        return std::make_tuple(text, words, picture);
    });
    ASSERT_EQ(requests.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    const auto [text, words, picture] = requests.get();
    EXPECT_TRUE(text.called);
    EXPECT_EQ(text.text, "alpha beta alpha");
    EXPECT_FALSE(words.error);
    ASSERT_TRUE(words.words);
    EXPECT_EQ(words.words->at("alpha"), 2u);
    ASSERT_TRUE(picture && picture->image());
    EXPECT_TRUE(client->servicePid());
}

TEST_F(WordsiftXPCTest, ProgressReachesTheCallerOnlyForItsFileAndAtMostEvery200ms) {
    platform::ScopedManualClock clock;
    auto client = makeClient();
    const auto big = folder.write("big.txt", repeatedWords(300'000));  // above 1 MiB: read by the service
    const auto other = url(folder.path() / "other.txt");
    offMain([&] { client->startup(); });
    const pid_t pid = client->servicePid().value();
    // Stopped, the service holds our request unanswered for as long as we like.
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);

    std::mutex mutex;
    std::vector<float> forwarded;
    auto request = std::async(std::launch::async, [&] {
        return textOf(*client, url(big), false, [&](float percentage) {
            EXPECT_TRUE(platform::MainRunLoop::isMainThread());
            std::lock_guard lock(mutex);
            forwarded.push_back(percentage);
        });
    });
    ASSERT_TRUE(runMainUntil([&] { return client->requestsSent() == 1; }));

    // Reports as the service makes them: the state, then a post of the name.
    platform::NotifyCenter::Token progress = 0;
    auto& center = platform::NotifyCenter::shared();
    ASSERT_EQ(center.registerCheck(WordsiftCommunications::kProgressName, progress), platform::NotifyStatus::ok);
    auto report = [&](float percentage, const platform::URL& file) {
        const auto handled = client->progressNotificationsHandled();
        center.setState(progress, WordsiftCommunications::PackedProgress(percentage, file).value());
        center.post(WordsiftCommunications::kProgressName);
        EXPECT_TRUE(runMainUntil([&] { return client->progressNotificationsHandled() > handled; }));
        platform::MainRunLoop::shared().runPending();
        std::lock_guard lock(mutex);
        return forwarded;
    };
    EXPECT_EQ(report(50, other), std::vector<float>{});         // another file's progress
    EXPECT_EQ(report(60, url(big)), std::vector<float>{60});
    EXPECT_EQ(report(70, url(big)), std::vector<float>{60});    // within 0.2 s: dropped, not deferred
    clock.advance(platform::Seconds(0.25));
    EXPECT_EQ(report(80, url(big)), (std::vector<float>{60, 80}));

    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    const auto answer = offMain([&] { return request.get(); });
    EXPECT_TRUE(answer.called);
    EXPECT_FALSE(answer.error);
    EXPECT_EQ(answer.text->size(), std::filesystem::file_size(big));
}

TEST_F(WordsiftXPCTest, ACancelStopsItsOwnFileOnly) {
    corvix::ExtractionLimits limits;
    limits.rawTextChunkBytes = 64;  // a cancel test every 64 bytes
    auto client = makeClient(limits);
    const auto file = folder.write("words.txt", repeatedWords(40'000));
    auto& comms = WordsiftCommunications::shared();
    const auto uncancelled = offMain([&] { return client->wordsInFile(url(file), false, {}); });
    ASSERT_TRUE(uncancelled.words);

    struct Case {
        const char* name;
        platform::URL cancelled;
        bool stops;
    };
    for (const auto& c : {Case{"another file", url(folder.path() / "other.txt"), false}, Case{"this file", url(file), true}}) {
        // The service clears the cancel state when a request starts; the request
        // is cancelled while it reads, so the state is set again and again.
        std::atomic<bool> done{false};
        std::thread canceller([&] {
            while (!done) {
                comms.setCancel(WordsiftCommunications::PackedCancel::Message::cancelFile, c.cancelled);
                std::this_thread::yield();
            }
        });
        const auto answer = offMain([&] { return client->wordsInFile(url(file), false, {}); });
        done = true;
        canceller.join();
        comms.setCancel(WordsiftCommunications::PackedCancel::Message::none, std::nullopt);
        if (c.stops) {
            ASSERT_TRUE(answer.error) << c.name;
            EXPECT_EQ(answer.error->code(), WordsiftXPC::cancelled) << c.name;
            EXPECT_FALSE(answer.words) << c.name;  // part of the words is not the file's words
        } else {
            EXPECT_FALSE(answer.error) << c.name;
            ASSERT_TRUE(answer.words) << c.name;
            EXPECT_EQ(*answer.words, *uncancelled.words) << c.name;
        }
    }
}

// Several services share the one cancel state: a request that starts in one of
// them must not clear a cancel meant for another's running request, and a
// cancel left for a file is no cancel of the next request for that file.
TEST_F(WordsiftXPCTest, ACancelSurvivesAnotherServicesRequestAndIsNotLeftForTheNextOne) {
    corvix::ExtractionLimits limits;
    limits.rawTextChunkBytes = 16;  // a cancel test every 16 bytes: the read takes a while
    auto reading = makeClient(limits);
    auto other = makeClient(limits);
    const auto file = folder.write("words.txt", repeatedWords(600'000));
    const auto small = folder.write("small.txt", repeatedWords(300'000));  // above 1 MiB: read by the service
    auto& comms = WordsiftCommunications::shared();
    comms.setCancel(WordsiftCommunications::PackedCancel::Message::none, std::nullopt);
    offMain([&] { reading->startup(); });
    const pid_t pid = reading->servicePid().value();

    auto request = std::async(std::launch::async, [&] { return reading->wordsInFile(url(file), false, {}); });
    // The service names the file in the progress state once its request has
    // begun (after it looked at the cancel state); stopped then, it stays inside it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!comms.getProgress(url(file)) && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    ASSERT_TRUE(comms.getProgress(url(file)));
    comms.setCancel(WordsiftCommunications::PackedCancel::Message::cancelFile, url(file));

    // Another service's whole request, meanwhile.
    const auto meanwhile = offMain([&] { return other->wordsInFile(url(small), false, {}); });
    EXPECT_FALSE(meanwhile.error);
    EXPECT_TRUE(meanwhile.words);
    EXPECT_EQ(comms.didCancel().message, WordsiftCommunications::PackedCancel::Message::cancelFile);

    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    ASSERT_EQ(request.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    const auto cancelled = request.get();
    ASSERT_TRUE(cancelled.error);
    EXPECT_EQ(cancelled.error->code(), WordsiftXPC::cancelled);
    EXPECT_FALSE(cancelled.words);

    // The cancel came after that request: the next one for the file reads it whole.
    const auto again = offMain([&] { return other->wordsInFile(url(file), false, {}); });
    EXPECT_FALSE(again.error);
    EXPECT_TRUE(again.words);
    EXPECT_EQ(comms.didCancel().message, WordsiftCommunications::PackedCancel::Message::none);
}

TEST_F(WordsiftXPCTest, AnIdleServiceIsToldToQuitAfterMoreThan59Seconds) {
    const auto file = folder.write("notes.txt", "alpha beta");
    struct Case {
        const char* name;
        double lastUse;  // seconds after the connection was made; the first tick is at 60
        bool quits;
    };
    for (const auto& c : {Case{"idle exactly 59 s", 1.0, false}, Case{"idle 59.5 s", 0.5, true}}) {
        platform::ScopedManualClock clock;
        auto client = makeClient();
        offMain([&] { client->startup(); });
        platform::MainRunLoop::shared().runPending();  // the timer starts on the main thread
        const pid_t pid = client->servicePid().value();
        clock.advance(platform::Seconds(c.lastUse));
        ASSERT_TRUE(offMain([&] { return client->wordsInFile(url(file), false, {}); }).words) << c.name;
        clock.advance(platform::Seconds(60.0 - c.lastUse));  // the tick
        platform::MainRunLoop::shared().runPending();
        if (c.quits) {
            EXPECT_TRUE(runMainUntil([&] { return !client->servicePid(); })) << c.name;
            EXPECT_TRUE(processIsGone(pid)) << c.name;  // and reaped
        }
        // The next request runs on the old service, or starts a new one.
        ASSERT_TRUE(offMain([&] { return client->wordsInFile(url(file), false, {}); }).words) << c.name;
        EXPECT_EQ(client->servicePid().value() == pid, !c.quits) << c.name;
    }
}

TEST_F(WordsiftXPCTest, AServiceKilledInARequestCostsThatRequestOnly) {
    const auto file = folder.write("notes.html", "<p>alpha beta alpha</p>");  // not read in process
    const auto marker = folder.path() / "started-once";
    // A service that starts once; started again, it fails at once, as a service
    // that crashes on every try would.
    const auto once = folder.write("wordsift-once",
                                   "#!/bin/sh\nif [ -e '" + marker.string() + "' ]; then exit 1; fi\n: > '" +
                                       marker.string() + "'\nexec '" + serviceExecutable() + "' \"$@\"\n");
    std::filesystem::permissions(once, std::filesystem::perms::owner_all);

    struct Case {
        const char* name;
        std::string executable;
        bool answered;
    };
    for (const auto& c : {Case{"killed once: sent again to a new service", serviceExecutable(), true},
                          Case{"the new service fails too: the error", once.string(), false}}) {
        auto client = makeClient({}, c.executable);
        offMain([&] { client->startup(); });
        const pid_t pid = client->servicePid().value();
        ASSERT_EQ(::kill(pid, SIGSTOP), 0);
        auto request = std::async(std::launch::async, [&] { return textOf(*client, url(file), true); });
        ASSERT_TRUE(runMainUntil([&] { return client->requestsSent() == 1; })) << c.name;
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        const auto answer = offMain([&] { return request.get(); });
        EXPECT_TRUE(answer.called) << c.name;  // never silence: text, or the reason there is none
        EXPECT_EQ(client->requestsSent(), 2u) << c.name;
        if (c.answered) {
            EXPECT_EQ(answer.text, "alpha beta alpha") << c.name;
            EXPECT_NE(client->servicePid().value_or(pid), pid) << c.name;
        } else {
            EXPECT_FALSE(answer.text) << c.name;
            ASSERT_TRUE(answer.error) << c.name;
            EXPECT_EQ(answer.error->code(), WordsiftXPC::connectionInterrupted) << c.name;
            // The next call starts a new process, and the old error is not its error.
            std::filesystem::remove(marker);
            const auto next = offMain([&] { return client->wordsInFile(url(file), false, {}); });
            EXPECT_FALSE(next.error) << c.name;
            EXPECT_TRUE(next.words) << c.name;
            EXPECT_NE(client->servicePid().value_or(pid), pid) << c.name;
        }
        EXPECT_TRUE(processIsGone(pid)) << c.name;
    }
}

TEST_F(WordsiftXPCTest, AServiceThatCannotStartIsAnErrorForEveryRequest) {
    auto client = makeClient({}, (folder.path() / "no-such-service").string());
    const auto file = folder.write("page.html", "<p>text</p>");
    const auto words = offMain([&] { return client->wordsInFile(url(file), false, {}); });
    ASSERT_TRUE(words.error);
    EXPECT_EQ(words.error->code(), WordsiftXPC::connectionInvalid);
    std::optional<corvix::CopyContentsImportsResult> record;
    offMain([&] {
        client->copyContentsToClipboardImporter(url(file), false, [](float) {},
                                                [&](const corvix::CopyContentsImportsResult& r) { record = r; });
    });
    ASSERT_TRUE(record && record->error());
    EXPECT_EQ(record->error()->code(), WordsiftXPC::connectionInvalid);
}


// One content search shares one record: after a failed start its other files
// get that failure at once, with no start tried for each of them; clearing the
// record (the next search) tries again.
TEST_F(WordsiftXPCTest, OneFailedStartIsEnoughForTheRequestsThatShareARecord) {
    std::vector<platform::URL> files;
    for (int i = 0; i < 5; ++i) files.push_back(url(folder.write("page-" + std::to_string(i) + ".html", "<p>total</p>")));
    const auto starts = folder.path() / "starts";
    const auto dying = folder.write("wordsift-dies", "#!/bin/sh\necho started >> '" + starts.string() + "'\nexit 1\n");
    std::filesystem::permissions(dying, std::filesystem::perms::owner_all);

    struct Case {
        const char* name;
        std::string executable;
        std::string reason;  // in the error every request gets
    };
    for (const auto& c : {Case{"no such program", (folder.path() / "no-such-service").string(), "No such file"},
                          Case{"a program that ends before it answers", dying.string(), "ended before it answered"},
                          Case{"none found", "", "QUORVEL_WORDSIFT_PATH"}}) {
        std::filesystem::remove(starts);
        auto client = makeClient({}, c.executable);
        auto failures = std::make_shared<corvix::StartFailureRecord>();
        offMain([&] { client->startup(failures); });
        ASSERT_TRUE(failures->error()) << c.name;
        for (const auto& file : files) {
            TextAnswer answer;
            offMain([&] {
                client->wordsift(file, false, INT64_MAX, false, {},
                                 [&](const std::optional<corvix::Error>& error, const std::optional<std::string>& text) {
                                     answer = {true, error, text};
                                 },
                                 failures);
            });
            ASSERT_TRUE(answer.called) << c.name;
            EXPECT_FALSE(answer.text) << c.name;
            ASSERT_TRUE(answer.error) << c.name;
            EXPECT_EQ(answer.error->code(), WordsiftXPC::connectionInvalid) << c.name;
            EXPECT_NE(std::string(answer.error->what()).find(c.reason), std::string::npos) << answer.error->what();
        }
        EXPECT_EQ(client->startsAttempted(), 1u) << c.name;
        EXPECT_EQ(client->requestsSent(), 0u) << c.name;
        if (c.executable == dying.string()) {
            EXPECT_EQ(quorvel::testing::readFile(starts), "started\n") << c.name;
        }

        failures->clear();
        offMain([&] { return textOf(*client, files.front()); });
        EXPECT_GT(client->startsAttempted(), 1u) << c.name;
    }
}

// A service that went away while idle is replaced at the next search's start,
// not taken for one that cannot be started.
TEST_F(WordsiftXPCTest, AServiceGoneWhileIdleIsNoFailedStart) {
    auto client = makeClient();
    offMain([&] { client->startup(); });
    const pid_t pid = client->servicePid().value();
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    auto failures = std::make_shared<corvix::StartFailureRecord>();
    offMain([&] { client->startup(failures); });
    EXPECT_FALSE(failures->error()) << failures->error()->what();
    ASSERT_TRUE(client->servicePid());
    EXPECT_NE(*client->servicePid(), pid);
    const auto answer = offMain([&] { return textOf(*client, url(folder.write("page.html", "<p>total</p>"))); });
    EXPECT_EQ(answer.text, "total");
}

}  // namespace
