// A build killed with SIGKILL in the middle: the test runs this binary again as a
// child that builds an index of a large folder with the words of every document,
// kills it once it has written postings more than once, and then opens what the
// child left behind.

#include "tests/contentindex/IndexBuildSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

using namespace corvix;
using platform::URL;
using quorvel::testing::runMainUntil;
namespace fs = std::filesystem;

namespace {

constexpr const char* kIndexVariable = "QUORVEL_KILLED_BUILD_INDEX";
constexpr const char* kTargetVariable = "QUORVEL_KILLED_BUILD_TARGET";
constexpr const char* kMarkerVariable = "QUORVEL_KILLED_BUILD_MARKER";
constexpr int kFolders = 30;
constexpr int kFilesPerFolder = 40;
constexpr int kWordsPerFile = 400;  // the word cache is written about every 250 documents
constexpr std::uint64_t kDocumentsBeforeKill = 600;

std::string documentName(int folder, int file) { return "folder" + std::to_string(folder) + "/doc" + std::to_string(file) + ".txt"; }
std::string wordOf(int folder, int file, int k) {
    return "f" + std::to_string(folder) + "d" + std::to_string(file) + "w" + std::to_string(k);
}

}  // namespace

// The child: builds until it is killed. Run only by the test below.
TEST(IndexBuildKillChild, DISABLED_BuildsUntilKilled) {
    const char* file = std::getenv(kIndexVariable);
    const char* target = std::getenv(kTargetVariable);
    const char* marker = std::getenv(kMarkerVariable);
    ASSERT_TRUE(file && target && marker);
    auto index = ContentIndex::newIndex(URL::fileURL(target, true), file, std::nullopt);
    index->changeMode(ContentIndexMode::textDocuments);
    ContentIndex::indexBuildQueue().addOperation(
        [index] { index->build(index->targetFolders(), false, ContentIndexMode::textDocuments); });
    bool marked = false;
    runMainUntil(
        [&] {
            if (!marked && ContentIndexBuildReaders::documentsReadInProcess() >= kDocumentsBeforeKill) {
                std::ofstream(marker) << "reading\n";
                marked = true;
            }
            return index->state() == ContentIndexLMDBState::none && marked;
        },
        platform::Seconds(600));
    FAIL() << "the build ended before it was killed";
}

TEST_F(IndexBuildTest, AKilledBuildLeavesAnIndexThatOpensWithItsLastCommit) {
    for (int folder = 0; folder < kFolders; ++folder) {
        for (int file = 0; file < kFilesPerFolder; ++file) {
            std::string text = "common";
            for (int k = 0; k < kWordsPerFile; ++k) text += " " + wordOf(folder, file, k);
            tree.write(documentName(folder, file), text);
        }
    }
    const fs::path indexFile = support / "Killed.qvcache";
    quorvel::testing::TemporaryDirectory childTemp;
    const fs::path marker = childTemp.path() / "marker";
    const fs::path log = childTemp.path() / "child.log";

    // Everything the child needs is made before fork(): only async-signal-safe calls after it.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        if (std::string_view(*entry).starts_with("TMPDIR=")) continue;
        environment.emplace_back(*entry);
    }
    environment.push_back("TMPDIR=" + childTemp.path().string());  // the child's temporary home goes with it
    environment.push_back(std::string(kIndexVariable) + "=" + indexFile.string());
    environment.push_back(std::string(kTargetVariable) + "=" + tree.path().string());
    environment.push_back(std::string(kMarkerVariable) + "=" + marker.string());
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string program = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=IndexBuildKillChild.DISABLED_BuildsUntilKilled";
    std::string alsoDisabled = "--gtest_also_run_disabled_tests";
    std::vector<char*> argv{const_cast<char*>(program.c_str()), filter.data(), alsoDisabled.data(), nullptr};
    const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(logFd, 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(logFd, STDOUT_FILENO);
        ::dup2(logFd, STDERR_FILENO);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(logFd);
    int status = 0;
    const bool marked = runMainUntil(
        [&] { return fs::exists(marker) || ::waitpid(child, &status, WNOHANG) == child; }, platform::Seconds(600));
    const bool running = marked && fs::exists(marker);
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(running) << "the child did not get far enough:\n" << quorvel::testing::readFile(log);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << quorvel::testing::readFile(log);

    // The file opens and is sound.
    EXPECT_EQ(problemInIndexFile(indexFile), std::nullopt);
    auto index = std::make_shared<ContentIndex>(indexFile, targetURL(), std::nullopt, std::nullopt, std::nullopt,
                                                std::nullopt);
    EXPECT_EQ(index->documentInfo().lastIndexMode, ContentIndexMode::textDocuments);
    EXPECT_FALSE(index->documentInfo().numberOfFSItems);  // the build never completed

    // Every record names an item on disk; every document stored as settled has all
    // its words, and the ones still unsettled are the ones read after the last write.
    ContentIndex::Opened opened(*index);
    const auto stored = records(*index);
    std::size_t settled = 0;
    std::size_t unsettled = 0;
    for (const auto& [path, item] : stored) {
        EXPECT_TRUE(fs::exists(tree.path() / path)) << path;
        if (item.isDirectory()) continue;
        if (item.modificationDate == ContentIndex::FSItem::kUnsettledDate) {
            ++unsettled;
            continue;
        }
        ++settled;
        int folder = 0;
        int file = 0;
        ASSERT_EQ(std::sscanf(path.c_str(), "folder%d/doc%d.txt", &folder, &file), 2) << path;
        EXPECT_EQ(documentsFor(*index, wordOf(folder, file, 0)), std::set<std::string>{path});
        EXPECT_EQ(documentsFor(*index, wordOf(folder, file, kWordsPerFile - 1)), std::set<std::string>{path});
    }
    EXPECT_GE(settled, 250u);  // the cache was written at least once before the kill
    EXPECT_GT(stored.size(), settled + unsettled);  // folders too

    // The next build finishes the job: no document is left without its words.
    build(index, ContentIndexMode::textDocuments);
    EXPECT_EQ(index->documentInfo().numberOfFSItems, kFolders * kFilesPerFolder);
    EXPECT_EQ(documentsFor(*index, "common").size(), static_cast<std::size_t>(kFolders * kFilesPerFolder));
    for (int folder = 0; folder < kFolders; ++folder) {
        for (int file = 0; file < kFilesPerFolder; file += 7) {
            EXPECT_EQ(documentsFor(*index, wordOf(folder, file, kWordsPerFile / 2)),
                      std::set<std::string>{documentName(folder, file)});
        }
    }
    for (const auto& [path, item] : records(*index)) {
        EXPECT_NE(item.modificationDate, ContentIndex::FSItem::kUnsettledDate) << path;
    }
    EXPECT_EQ(problemInIndexFile(indexFile), std::nullopt);
    EXPECT_TRUE(shownErrors().empty());
}
