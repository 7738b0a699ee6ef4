#pragma once
// Starting the real service program from the tests, and files for it to read.

#include "Corvix/textextraction/ExtractionLimits.h"
#include "Corvix/textextraction/WordsiftXPC.h"
#include "platform/foundation/URL.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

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

}  // namespace wordsift::testing
