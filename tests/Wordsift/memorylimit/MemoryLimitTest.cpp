// The service's memory limit, which only a build without the sanitizers can
// try (their shadow memory is far larger than any limit): a reader that runs
// out of memory costs its own file and nothing else.

#include "Corvix/textextraction/WordsiftCommunications.h"
#include "Corvix/textextraction/WordsiftXPCPool.h"
#include "platform/foundation/MainRunLoop.h"
#include "tests/Wordsift/ServiceSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

using corvix::WordsiftCommunications;
using corvix::WordsiftXPC;
using platform::xpc::ConnectionFailure;
using quorvel::testing::runMainUntil;
using quorvel::testing::TemporaryDirectory;
using namespace wordsift::testing;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

class MemoryLimit : public ::testing::Test {
protected:
    void SetUp() override {
        if (kSanitized) GTEST_SKIP() << "the sanitizers' shadow memory rules out a memory limit on the service";
    }
    void TearDown() override { platform::MainRunLoop::shared().runPending(); }
    TemporaryDirectory folder;
};

TEST_F(MemoryLimit, AReaderThatRunsOutOfMemoryCostsItsFileAndNotTheApplication) {
    // 300 MB of text (a sparse file: NUL is text too) against a limit of 256 MiB.
    const auto huge = folder.path() / "huge.txt";
    std::filesystem::resize_file(folder.write("huge.txt"), std::uintmax_t(300) << 20);
    auto service = launchService({}, serviceExecutable(), {}, std::uint64_t(256) << 20);
    ASSERT_TRUE(service);
    Client client(*service);
    bool replied = false;
    client.proxy.wordsift(url(huge), std::nullopt, true, INT64_MAX, false, [&](std::string) { replied = true; });
    EXPECT_FALSE(replied);
    ASSERT_EQ(client.failures.size(), 1u);
    EXPECT_EQ(client.failures[0].kind, ConnectionFailure::Kind::interrupted);
    const int status = service->end(platform::Seconds(10));
    EXPECT_FALSE(exitedWith(status, 0)) << status;
}

// A file whose reader runs out of memory ends the service while two others
// are being read beside it by a pool; each is sent again alone: the two are
// answered, and the file that ends its service again fails alone.
TEST_F(MemoryLimit, AFileThatEndsThePoolsServiceAgainCostsOnlyItself) {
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

}  // namespace
