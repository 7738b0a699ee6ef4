// Steps on threads: a failure in one part stops the later steps on every part
// without leaving one waiting at a barrier, and so does a thread that cannot be
// started.

#include "Corvix/contentindex/PartsOnThreads.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace corvix {
namespace {

using Step = std::function<void(std::size_t part, std::size_t parts)>;

TEST(PartsOnThreadsTest, AStepThatThrowsEndsTheStepsOnEveryPart) {
    std::atomic<int> first{0};
    std::atomic<int> later{0};
    const std::vector<Step> steps{
        [&](std::size_t part, std::size_t) {
            ++first;
            if (part == 2) throw std::runtime_error("part 2");
        },
        [&](std::size_t, std::size_t) { ++later; },
    };
    EXPECT_THROW(inSteps(4, steps), std::runtime_error);
    // A part that comes to the step after the failure may leave it out.
    EXPECT_GE(first.load(), 1);
    EXPECT_EQ(later.load(), 0);
    std::vector<int> ran(4, 0);
    inSteps(4, {[&](std::size_t part, std::size_t parts) { ran[part] = static_cast<int>(parts); }});
    EXPECT_EQ(ran, std::vector<int>(4, 4));
}

// The threads of this process now.
long threadsNow() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("Threads:")) return std::stol(line.substr(8));
    }
    return -1;
}

// In a child under a user of its own, allowed one thread more than it has: the
// steps on four threads start one helper, fail to start the next, and must end
// with that failure (0) rather than wait for the missing threads (killed by the
// alarm).
[[noreturn]] void stepsWithOneThreadToSpare() {
    alarm(20);
    // A user no other process runs as: the limit counts that user's threads.
    const auto user = static_cast<uid_t>(3000000000U + static_cast<unsigned>(getpid()));
    if (setresgid(user, user, user) != 0 || setresuid(user, user, user) != 0) std::_Exit(3);
    const long threads = threadsNow();
    const rlimit limit{static_cast<rlim_t>(threads + 1), static_cast<rlim_t>(threads + 1)};
    if (threads < 1 || setrlimit(RLIMIT_NPROC, &limit) != 0) std::_Exit(4);
    std::atomic<int> later{0};
    try {
        inSteps(4, {[](std::size_t, std::size_t) {}, [&](std::size_t, std::size_t) { ++later; }});
    } catch (const std::system_error&) {
        std::_Exit(later.load() == 0 ? 0 : 2);
    }
    std::_Exit(1);
}

TEST(PartsOnThreadsTest, AThreadThatCannotStartLeavesNoPartWaiting) {
    // Only root may run as another user (its own threads are not limited).
    if (geteuid() != 0) GTEST_SKIP() << "needs root to take a user of its own";
    // A container may map only a few users: try the change in a child first.
    const pid_t trial = fork();
    ASSERT_GE(trial, 0);
    if (trial == 0) {
        const auto user = static_cast<uid_t>(3000000000U + static_cast<unsigned>(getpid()));
        std::_Exit(setresgid(user, user, user) == 0 && setresuid(user, user, user) == 0 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(trial, &status, 0), trial);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) GTEST_SKIP() << "this system gives no user of its own";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(stepsWithOneThreadToSpare(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace corvix
