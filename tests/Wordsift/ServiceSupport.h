#pragma once
// Starting the real service program from the tests, and files for it to read.

#include "Corvix/textextraction/ExtractionLimits.h"
#include "Corvix/textextraction/WordsInFileProtocol.h"
#include "Corvix/textextraction/WordsiftServiceArguments.h"
#include "Corvix/textextraction/WordsiftXPC.h"
#include "Corvix/textextraction/WordsiftXPCPool.h"
#include "platform/foundation/URL.h"
#include "platform/xpc/ServiceProcess.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wordsift::testing {

inline std::string serviceExecutable() { return WORDSIFT_EXECUTABLE; }

inline platform::URL url(const std::filesystem::path& path) { return platform::URL::fileURL(path.string(), false); }

// A client's configuration for the tests: `executable` as its service, no memory limit.
inline corvix::WordsiftXPC::Configuration clientConfiguration(std::string executable = serviceExecutable(),
                                                              corvix::ExtractionLimits limits = {}) {
    corvix::WordsiftXPC::Configuration configuration;
    configuration.serviceExecutable = std::move(executable);
    configuration.limits = limits;
    configuration.memoryLimitBytes = 0;
    return configuration;
}

// Runs `work` on another thread and pumps the main run loop until it is done,
// as the application's main thread goes on while a search waits for the client.
template <class F>
auto offMain(F&& work) {
    auto future = std::async(std::launch::async, std::forward<F>(work));
    EXPECT_TRUE(quorvel::testing::runMainUntil(
        [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, platform::Seconds(120)));
    return future.get();
}

// `count` words, "alpha beta gamma delta" repeated: each word count / 4 times.
std::string repeatedWords(std::size_t count);

// True when the process has poppler's library mapped.
bool popplerIsLoaded(pid_t process);
// True when the process has QtCore's library mapped.
bool qtCoreIsLoaded(pid_t process);

// The service program started directly, with these limits, `before` its own
// arguments and a memory limit (the service's default unless given).
std::unique_ptr<platform::xpc::ServiceProcess> launchService(
    const corvix::ExtractionLimits& limits = {}, const std::string& executable = serviceExecutable(),
    std::vector<std::string> before = {},
    std::uint64_t memoryLimitBytes = corvix::WordsiftServiceArguments::kDefaultMemoryLimitBytes);

// The proxy of a service started so, with its failures collected.
struct Client {
    explicit Client(platform::xpc::ServiceProcess& service)
        : proxy(service.connection(),
                [this](const platform::xpc::ConnectionFailure& failure) { failures.push_back(failure); }) {}
    std::vector<platform::xpc::ConnectionFailure> failures;
    corvix::WordsInFileProxy proxy;
};

inline bool exitedWith(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

// A pool of at most `maxClients` clients of the service at `executable`.
std::shared_ptr<corvix::WordsiftXPCPool> makePool(std::size_t maxClients, std::string executable = serviceExecutable(),
                                                  corvix::ExtractionLimits limits = {},
                                                  std::uint64_t memoryLimitBytes = 0);

// What a pool answered for one file.
struct TextAnswer {
    bool called = false;
    std::optional<corvix::Error> error;
    std::optional<std::string> text;
};
TextAnswer textOf(corvix::WordsiftXPCPool& pool, const platform::URL& file,
                  const corvix::WordsiftXPC::StartFailures& failures = nullptr);

template <class T>
bool ready(const std::future<T>& future) {
    return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

}  // namespace wordsift::testing
