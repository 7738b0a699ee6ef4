// A pool against the real service: its clients share one service, which
// reads their requests side by side, each answered with its own file's text; a
// slow file holds up only its own caller; a service that ends costs no request
// (each that was running is sent again, alone), and a file that ends it again
// costs only itself; a service that cannot start is tried once for all the
// requests that share a record.

#include "Corvix/textextraction/WordsiftCommunications.h"
#include "Corvix/textextraction/WordsiftXPCPool.h"
#include "platform/foundation/MainRunLoop.h"
#include "tests/Wordsift/ServiceSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <set>
#include <thread>

using corvix::WordsiftCommunications;
using corvix::WordsiftXPC;
using corvix::WordsiftXPCPool;
using quorvel::testing::runMainUntil;
using quorvel::testing::TemporaryDirectory;
using namespace wordsift::testing;

namespace {

std::shared_ptr<WordsiftXPCPool> makePool(std::size_t maxClients, std::string executable = serviceExecutable(),
                                          corvix::ExtractionLimits limits = {}, std::uint64_t memoryLimitBytes = 0) {
    auto configuration = clientConfiguration(std::move(executable), limits);
    configuration.memoryLimitBytes = memoryLimitBytes;
    return WordsiftXPCPool::make(std::move(configuration), maxClients);
}

struct TextAnswer {
    bool called = false;
    std::optional<corvix::Error> error;
    std::optional<std::string> text;
};

TextAnswer textOf(WordsiftXPCPool& pool, const platform::URL& file,
                  const WordsiftXPC::StartFailures& failures = nullptr) {
    TextAnswer answer;
    pool.wordsift(file, false, INT64_MAX, false, {},
                  [&](const std::optional<corvix::Error>& error, const std::optional<std::string>& text) {
                      answer = {true, error, text};
                  },
                  failures);
    return answer;
}

template <class T>
bool ready(const std::future<T>& future) {
    return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

class WordsiftXPCPoolTest : public ::testing::Test {
protected:
    void TearDown() override { platform::MainRunLoop::shared().runPending(); }
    TemporaryDirectory folder;
};

std::set<pid_t> servicesOf(const WordsiftXPCPool& pool) {
    const auto pids = pool.servicePids();
    return std::set<pid_t>(pids.begin(), pids.end());
}

// A slow file (a cancel test at every byte of 11 MB, which only the cancel
// ends) is read while two callers have four pages each read beside it, by the
// same service; cancelled, it ends, and the pool's one service stays for the
// next search.
TEST_F(WordsiftXPCPoolTest, OneServiceReadsTheRequestsSideBySideAndASlowFileHoldsUpOnlyItsCaller) {
    corvix::ExtractionLimits limits;
    limits.rawTextChunkBytes = 1;
    auto pool = makePool(3, serviceExecutable(), limits);
    auto& comms = WordsiftCommunications::shared();
    comms.setCancel(WordsiftCommunications::PackedCancel::Message::none, std::nullopt);
    const auto slow = url(folder.write("slow.txt", repeatedWords(2'000'000)));  // above 1 MiB: read by the service
    std::vector<platform::URL> files;
    for (int i = 0; i < 8; ++i) {
        files.push_back(url(folder.write("page-" + std::to_string(i) + ".html",
                                         "<p>page <b>" + std::to_string(i) + "</b> text</p>")));
    }
    const auto expected = [](int i) { return "page " + std::to_string(i) + " text"; };

    offMain([&] { pool->first().startup(); });
    const pid_t service = pool->first().servicePid().value();
    auto held = std::async(std::launch::async, [&] { return textOf(*pool, slow); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!comms.getProgress(slow) && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_TRUE(comms.getProgress(slow));  // the service is reading it

    std::vector<std::future<std::vector<TextAnswer>>> callers;
    for (int caller = 0; caller < 2; ++caller) {
        callers.push_back(std::async(std::launch::async, [&, caller] {
            std::vector<TextAnswer> answers;
            for (int i = caller * 4; i < 4 + caller * 4; ++i) answers.push_back(textOf(*pool, files[i]));
            return answers;
        }));
    }
    ASSERT_TRUE(runMainUntil(
        [&] { return std::all_of(callers.begin(), callers.end(), [](const auto& caller) { return ready(caller); }); },
        platform::Seconds(120)));
    for (int caller = 0; caller < 2; ++caller) {
        const auto answers = callers[caller].get();
        for (int i = 0; i < 4; ++i) {
            const int file = caller * 4 + i;
            EXPECT_TRUE(answers[i].called) << file;
            EXPECT_FALSE(answers[i].error) << file;
            EXPECT_EQ(answers[i].text, expected(file)) << file;
        }
    }
    EXPECT_FALSE(ready(held));
    EXPECT_GE(pool->clientCount(), 2u);
    EXPECT_EQ(servicesOf(*pool), std::set<pid_t>{service});
    EXPECT_EQ(pool->startsAttempted(), 1u);

    std::atomic<bool> done{false};
    std::thread canceller([&] {
        while (!done) {
            comms.setCancel(WordsiftCommunications::PackedCancel::Message::cancelFile, slow);
            std::this_thread::yield();
        }
    });
    const bool ended = runMainUntil([&] { return ready(held); }, platform::Seconds(120));
    done = true;
    canceller.join();
    comms.setCancel(WordsiftCommunications::PackedCancel::Message::none, std::nullopt);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(held.get().called);
    EXPECT_EQ(servicesOf(*pool), std::set<pid_t>{service});
    EXPECT_EQ(pool->requestsSent(), 9u);
}

// Three requests are in flight when their service is killed: each is sent
// once more on its own, and answered. The pool's next request starts its one
// shared service again, and releasing the pool ends it.
TEST_F(WordsiftXPCPoolTest, AServiceThatEndsCostsNoRequestAndReleasingThePoolEndsItsService) {
    auto pool = makePool(3);
    std::vector<platform::URL> files;
    for (int i = 0; i < 3; ++i) {
        files.push_back(url(folder.write("page-" + std::to_string(i) + ".html",
                                         "<p>page <b>" + std::to_string(i) + "</b> text</p>")));
    }
    offMain([&] { pool->first().startup(); });
    const pid_t killed = pool->first().servicePid().value();
    // Three requests held by the stopped service: each needs a client of its own.
    ASSERT_EQ(::kill(killed, SIGSTOP), 0);
    std::vector<std::future<TextAnswer>> requests;
    for (const auto& file : files) requests.push_back(std::async(std::launch::async, [&, file] { return textOf(*pool, file); }));
    ASSERT_TRUE(runMainUntil([&] { return pool->requestsSent() == 3; }));
    ASSERT_EQ(::kill(killed, SIGCONT), 0);
    for (auto& request : requests) ASSERT_TRUE(runMainUntil([&] { return ready(request); }, platform::Seconds(120)));
    ASSERT_EQ(pool->clientCount(), 3u);
    EXPECT_EQ(servicesOf(*pool), std::set<pid_t>{killed});

    // Now the three at once, with the service stopped so that none is answered before it is killed.
    ASSERT_EQ(::kill(killed, SIGSTOP), 0);
    std::vector<std::future<TextAnswer>> inFlight;
    for (int i = 0; i < 3; ++i) inFlight.push_back(std::async(std::launch::async, [&, i] { return textOf(*pool, files[i]); }));
    ASSERT_TRUE(runMainUntil([&] { return pool->requestsSent() == 6; }));
    ASSERT_EQ(::kill(killed, SIGKILL), 0);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(runMainUntil([&] { return ready(inFlight[i]); }, platform::Seconds(120))) << i;
        const auto answer = inFlight[i].get();
        EXPECT_FALSE(answer.error) << i;
        EXPECT_EQ(answer.text, "page " + std::to_string(i) + " text") << i;
    }
    EXPECT_EQ(pool->requestsSent(), 9u);
    EXPECT_EQ(pool->startsAttempted(), 4u);  // the first, and one for each request sent again
    EXPECT_TRUE(servicesOf(*pool).empty());  // each of those served its one request

    EXPECT_EQ(textOf(*pool, files[0]).text, "page 0 text");
    const auto now = servicesOf(*pool);
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now.count(killed), 0u);
    const pid_t service = *now.begin();
    EXPECT_EQ(pool->startsAttempted(), 5u);

    offMain([&] { pool.reset(); });
    EXPECT_TRUE(runMainUntil([&] { return ::kill(service, 0) == -1; })) << "service " << service << " is still there";
}

// A file whose reader runs out of memory ends the service while two others
// are being read beside it; each is sent again alone: the two are answered,
// and the file that ends its service again fails alone.
using WordsiftXPCPoolMemoryLimit = WordsiftXPCPoolTest;
TEST_F(WordsiftXPCPoolMemoryLimit, AFileThatEndsTheServiceAgainCostsOnlyItself) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' shadow memory rules out a memory limit on the service";
#endif
    corvix::ExtractionLimits limits;
    limits.rawTextChunkBytes = 16;                         // the two are slow to read
    limits.maxInMemoryFileBytes = std::uint64_t(1) << 30;  // the culprit is read whole, at once
    // 128 MiB for each of the three readers: 384 MiB for the service.
    auto pool = makePool(3, serviceExecutable(), limits, std::uint64_t(128) << 20);
    const auto huge = folder.path() / "huge.rtf";  // 512 MB (sparse)
    std::filesystem::resize_file(folder.write("huge.rtf"), std::uintmax_t(512) << 20);
    const auto words = repeatedWords(2'000'000);  // above 1 MiB: read by the service
    const std::vector<platform::URL> others{url(folder.write("one.txt", words)), url(folder.write("two.txt", words))};
    auto& comms = WordsiftCommunications::shared();
    comms.setCancel(WordsiftCommunications::PackedCancel::Message::none, std::nullopt);

    offMain([&] { pool->first().startup(); });
    std::vector<std::future<TextAnswer>> requests;
    for (const auto& file : others) requests.push_back(std::async(std::launch::async, [&, file] { return textOf(*pool, file); }));
    // Both are being read (the progress state names the file whose reader reported last).
    std::set<std::string> reading;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (reading.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        for (const auto& file : others) {
            if (comms.getProgress(file)) reading.insert(file.path());
        }
        std::this_thread::yield();
    }
    ASSERT_EQ(reading.size(), 2u);
    requests.push_back(std::async(std::launch::async, [&] { return textOf(*pool, url(huge)); }));
    for (auto& request : requests) ASSERT_TRUE(runMainUntil([&] { return ready(request); }, platform::Seconds(300)));
    for (int i = 0; i < 2; ++i) {
        const auto answer = requests[i].get();
        EXPECT_FALSE(answer.error) << i;
        EXPECT_EQ(answer.text.value_or("").rfind("alpha beta", 0), 0u) << i;
    }
    const auto lost = requests[2].get();
    ASSERT_TRUE(lost.error);
    EXPECT_EQ(lost.error->code(), WordsiftXPC::connectionInterrupted);
    EXPECT_FALSE(lost.text);
    EXPECT_EQ(pool->requestsSent(), 6u);  // the three, and each once more alone
}

TEST_F(WordsiftXPCPoolTest, AFailedStartIsTriedOnceForAllTheCallersThatShareARecord) {
    for (const bool startedFirst : {true, false}) {
        auto pool = makePool(4, (folder.path() / "no-such-service").string());
        auto failures = std::make_shared<corvix::StartFailureRecord>();
        if (startedFirst) offMain([&] { pool->first().startup(failures); });
        std::vector<std::future<TextAnswer>> requests;
        for (int i = 0; i < 8; ++i) {
            const auto file = url(folder.write("page-" + std::to_string(i) + ".html", "<p>total</p>"));
            requests.push_back(std::async(std::launch::async, [&, file] { return textOf(*pool, file, failures); }));
        }
        ASSERT_TRUE(runMainUntil(
            [&] { return std::all_of(requests.begin(), requests.end(), [](const auto& r) { return ready(r); }); },
            platform::Seconds(120)));
        for (auto& request : requests) {
            const auto answer = request.get();
            ASSERT_TRUE(answer.called) << startedFirst;
            EXPECT_FALSE(answer.text) << startedFirst;
            ASSERT_TRUE(answer.error) << startedFirst;
            EXPECT_EQ(answer.error->code(), WordsiftXPC::connectionInvalid) << startedFirst;
        }
        EXPECT_EQ(pool->startsAttempted(), 1u) << startedFirst;
        EXPECT_EQ(pool->clientCount(), 1u) << startedFirst;
        EXPECT_EQ(pool->requestsSent(), 0u) << startedFirst;
    }
}

}  // namespace
