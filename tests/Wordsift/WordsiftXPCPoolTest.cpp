// Several clients against the real service: requests from several callers are
// answered at once, each with its own file's text, a service that hangs or is
// killed holds up only its own request, and a service that cannot start is
// tried once for all the requests that share a record.

#include "Corvix/textextraction/WordsiftXPCPool.h"
#include "platform/foundation/MainRunLoop.h"
#include "tests/Wordsift/ServiceSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <future>
#include <set>
#include <thread>

using corvix::WordsiftXPC;
using corvix::WordsiftXPCPool;
using quorvel::testing::runMainUntil;
using quorvel::testing::TemporaryDirectory;
using namespace wordsift::testing;

namespace {

std::shared_ptr<WordsiftXPCPool> makePool(std::size_t maxClients, std::string executable = serviceExecutable()) {
    return WordsiftXPCPool::make(clientConfiguration(std::move(executable)), maxClients);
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

bool ready(const std::future<TextAnswer>& future) {
    return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

class WordsiftXPCPoolTest : public ::testing::Test {
protected:
    void TearDown() override { platform::MainRunLoop::shared().runPending(); }
    TemporaryDirectory folder;
};

// The first request's service is stopped before the request reaches it, so it
// cannot answer until it is let go: every other request is answered meanwhile
// by services of their own, each with its own file's text. Killed, the stopped
// service costs its request one more try on a fresh service, nothing else.
TEST_F(WordsiftXPCPoolTest, OtherRequestsAreAnsweredWhileOneServiceHangsAndAKilledOneCostsOnlyItsRequest) {
    auto pool = makePool(3);
    std::vector<platform::URL> files;
    for (int i = 0; i < 9; ++i) {
        files.push_back(url(folder.write("page-" + std::to_string(i) + ".html",
                                         "<p>page <b>" + std::to_string(i) + "</b> text</p>")));
    }
    const auto expected = [](int i) { return "page " + std::to_string(i) + " text"; };

    offMain([&] { pool->first().startup(); });
    const pid_t hung = pool->first().servicePid().value();
    ASSERT_EQ(::kill(hung, SIGSTOP), 0);
    auto held = std::async(std::launch::async, [&] { return textOf(*pool, files[0]); });
    ASSERT_TRUE(runMainUntil([&] { return pool->requestsSent() == 1; }));

    // Two callers, four files each, while the first service is stopped.
    std::vector<std::future<std::vector<TextAnswer>>> callers;
    for (int caller = 0; caller < 2; ++caller) {
        callers.push_back(std::async(std::launch::async, [&, caller] {
            std::vector<TextAnswer> answers;
            for (int i = 1 + caller * 4; i < 5 + caller * 4; ++i) answers.push_back(textOf(*pool, files[i]));
            return answers;
        }));
    }
    ASSERT_TRUE(runMainUntil(
        [&] {
            return std::all_of(callers.begin(), callers.end(), [](const auto& caller) {
                return caller.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            });
        },
        platform::Seconds(120)));
    for (int caller = 0; caller < 2; ++caller) {
        const auto answers = callers[caller].get();
        for (int i = 0; i < 4; ++i) {
            const int file = 1 + caller * 4 + i;
            EXPECT_TRUE(answers[i].called) << file;
            EXPECT_FALSE(answers[i].error) << file;
            EXPECT_EQ(answers[i].text, expected(file)) << file;
        }
    }
    EXPECT_FALSE(ready(held));  // its service cannot have answered
    // The stopped one and one or two more (a caller may find the other's client free).
    EXPECT_GE(pool->clientCount(), 2u);
    EXPECT_LE(pool->clientCount(), 3u);
    const auto running = pool->servicePids();
    EXPECT_EQ(std::set<pid_t>(running.begin(), running.end()).size(), running.size());

    ASSERT_EQ(::kill(hung, SIGKILL), 0);
    ASSERT_TRUE(runMainUntil([&] { return ready(held); }, platform::Seconds(120)));
    const auto answer = held.get();
    EXPECT_FALSE(answer.error);
    EXPECT_EQ(answer.text, expected(0));
    EXPECT_EQ(pool->requestsSent(), 10u);  // nine files, and the stopped one once more
    const auto after = pool->servicePids();
    EXPECT_EQ(std::count(after.begin(), after.end(), hung), 0);
}

// Many callers at once against a service that cannot start: one start is
// tried, by one client; every request gets that failure; none is sent.
// Releasing the pool ends the services of all its clients (side by side) and
// reaps them: none is left running, and none of them is left a zombie.
TEST_F(WordsiftXPCPoolTest, ReleasingThePoolEndsEveryServiceItStarted) {
    auto pool = makePool(3);
    const auto first = url(folder.write("first.html", "<p>first</p>"));
    const auto second = url(folder.write("second.html", "<p>second</p>"));
    offMain([&] { pool->first().startup(); });
    // The first service is held while a second request comes, which so needs
    // a client (and a service) of its own.
    const pid_t held = pool->first().servicePid().value();
    ASSERT_EQ(::kill(held, SIGSTOP), 0);
    auto waiting = std::async(std::launch::async, [&] { return textOf(*pool, first); });
    ASSERT_TRUE(runMainUntil([&] { return pool->requestsSent() == 1; }));
    auto other = std::async(std::launch::async, [&] { return textOf(*pool, second); });
    ASSERT_TRUE(runMainUntil([&] { return ready(other); }));
    EXPECT_EQ(other.get().text, "second");
    ASSERT_EQ(::kill(held, SIGCONT), 0);
    ASSERT_TRUE(runMainUntil([&] { return ready(waiting); }));
    EXPECT_EQ(waiting.get().text, "first");

    const auto pids = pool->servicePids();
    ASSERT_EQ(pids.size(), 2u);
    offMain([&] { pool.reset(); });
    for (const pid_t pid : pids) EXPECT_EQ(::kill(pid, 0), -1) << "service " << pid << " is still there";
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
