/*
 * Scans temporary trees with CatalogSearch and compares the delivered paths with lists written by
 * hand or read through std::filesystem. Many tests go through find(), which builds the parameters
 * and hands a new search to runToEnd(). That loop calls search() until the answer is no longer
 * EAGAIN and sorts what came, because several workers promise no order. Expected lists are sorted
 * the same way, so comparing whole vectors also catches missing and repeated items. Tests of
 * refusal, restart and stopping call search() and stop() directly.
 */
#include "platform/catalog/CatalogSearch.h"

#include "platform/catalog/DirectoryReader.h"

#include "tests/support/MountNamespace.h"
#include "tests/support/TestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace fs = std::filesystem;
using platform::CatalogBatch;
using platform::CatalogCriterion;
using platform::CatalogSearch;
using platform::CatalogSearchParameters;
using quorvel::testing::TemporaryDirectory;

struct Outcome {
    // Starts as neither 0 nor an errno value, so an Outcome that never went through runToEnd()
    // cannot pass for a finished scan.
    int result = -1;
    std::vector<std::string> paths;  // sorted
    // Counts each search() call, the one that ends the scan included.
    std::size_t calls = 0;
    std::size_t largestBatch = 0;
    // Stays empty unless runToEnd() is told to keep batches. These are copies, since the loop
    // hands the same CatalogBatch to each call.
    std::vector<CatalogBatch> batches;
};

// Drives one search to its final answer. The first call uses Mode::start and later ones
// Mode::resume, so a search that was already under way begins afresh here. EAGAIN means more is to
// come; 0 or an error ends the loop.
Outcome runToEnd(CatalogSearch& search, bool keepBatches = false) {
    Outcome outcome;
    CatalogBatch batch;
    auto mode = CatalogSearch::Mode::start;
    for (;;) {
        outcome.result = search.search(batch, mode);
        mode = CatalogSearch::Mode::resume;
        ++outcome.calls;
        outcome.largestBatch = std::max(outcome.largestBatch, batch.size());
        // Paths are read before the result is tested, because the final call may deliver matches
        // too. Each is copied into a string of its own, as the batch is used again by the next
        // call.
        for (const auto& match : batch) outcome.paths.emplace_back(batch.path(match));
        if (keepBatches) outcome.batches.push_back(batch);
        if (outcome.result != EAGAIN) break;
    }
    std::sort(outcome.paths.begin(), outcome.paths.end());
    return outcome;
}

// The default criterion lets every item through, folders included, which the restart and stop
// tests rely on. The default of 10,000 matches is more than any tree here holds, so batching
// matters only where a test asks for a smaller number.
CatalogSearchParameters parametersFor(const std::string& root, CatalogCriterion criterion = {},
                                      std::size_t maxMatches = 10'000, unsigned workers = 0) {
    CatalogSearchParameters parameters;
    parameters.root = root;
    parameters.criterion = std::move(criterion);
    parameters.maxMatches = maxMatches;
    parameters.workerCount = workers;
    return parameters;
}

Outcome find(const std::string& root, CatalogCriterion criterion, std::size_t maxMatches = 10'000, unsigned workers = 0) {
    CatalogSearch search(parametersFor(root, std::move(criterion), maxMatches, workers));
    return runToEnd(search);
}

// Builds the full paths that Outcome::paths is compared with. The sort must be the same plain
// string order as in runToEnd(), or equal sets would compare as different.
std::vector<std::string> under(const fs::path& root, std::vector<std::string> relatives) {
    for (auto& relative : relatives) relative = (root / relative).string();
    std::sort(relatives.begin(), relatives.end());
    return relatives;
}

// Sets access and modification time to the same whole second. With AT_SYMLINK_NOFOLLOW a link's
// own time changes, not its target's. A failed ASSERT returns only from this helper; the calling
// test goes on, marked as failed.
void setModificationTime(const fs::path& path, std::time_t seconds) {
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// A small tree with an item of every kind, hidden and deep ones, and a link to a
// folder outside it whose contents would match.
class CatalogTree : public ::testing::Test {
protected:
    // Seven items have "invoice" in their names, in either case: one folder, three regular files,
    // two links and a FIFO. Eight items are not folders, since notes.txt and march.pdf join those
    // six. Later tests use these counts, so an item added here changes their numbers.
    void SetUp() override {
        root = dir.makeFolder("root");
        dir.write("root/Invoice-2023.pdf", "12345");
        dir.write("root/notes.txt");
        dir.makeFolder("root/docs/INVOICES");
        dir.write("root/docs/INVOICES/march.pdf");
        dir.write("root/docs/a/b/c/d/e/deep-invoice.txt");
        dir.write("root/.hidden/invoice.secret");
        dir.write("outside/invoice-outside.txt");
        fs::create_directory_symlink(dir.path() / "outside", root / "invoice-folder-link");
        fs::create_symlink(root / "notes.txt", root / "invoice-file-link");
        // A FIFO is neither file, folder nor link. Opening one for reading normally blocks until a
        // writer comes, so it also shows up a scan that opens the items it lists.
        ASSERT_EQ(::mkfifo((root / "invoice.fifo").c_str(), 0600), 0);
    }

    TemporaryDirectory dir;
    fs::path root;
};

// Only an item's own name counts: march.pdf is not expected although its folder INVOICES matches.
// The file in the outside folder must stay away too, while the link that leads there is itself a
// match.
TEST_F(CatalogTree, NameCriterionFindsEveryKindOfItemAtEveryDepthWithoutFollowingLinks) {
    const auto expected = under(root, {"Invoice-2023.pdf", "docs/INVOICES", "docs/a/b/c/d/e/deep-invoice.txt",
                                       ".hidden/invoice.secret", "invoice-folder-link", "invoice-file-link",
                                       "invoice.fifo"});
    for (unsigned workers : {1u, 4u}) {
        auto outcome = find(root.string(), CatalogCriterion::nameContaining("invoice"), 10'000, workers);
        EXPECT_EQ(outcome.result, 0);
        EXPECT_EQ(outcome.paths, expected) << workers << " workers";
    }
    // A root written with a trailing "/" gives the same paths, one "/" between names.
    EXPECT_EQ(find(root.string() + "/", CatalogCriterion::nameContaining("invoice")).paths, expected);
}

// Trees deeper than a path can be long: the kernel refuses PATH_MAX bytes or
// more in one call, so a scan by paths would lose everything past that depth.
TEST(CatalogDeepTree, FoldersPastPathMaxAreReadAndTheirItemsFound) {
    TemporaryDirectory dir;
    constexpr int kDepth = 3000;  // 2 bytes a level: about 6,000 bytes at the bottom
    const std::string deepest = quorvel::testing::makeFolderChain(dir.path(), "d", kDepth, "bottom-d.txt");
    // PATH_MAX is 4096 on Linux, so the path of about 6,000 bytes cannot be handed to the kernel
    // in one piece. Without this check a shorter chain would let the test pass without trying
    // anything.
    ASSERT_GT(deepest.size(), static_cast<std::size_t>(PATH_MAX));

    platform::DirectoryReader reader(4096);
    ASSERT_EQ(reader.open(deepest, false), 0);
    std::vector<std::string> names;
    // The comparison below is exact, so forEach() must also leave out the "." and ".." entries
    // that every folder has.
    EXPECT_EQ(reader.forEach([&](const platform::DirectoryEntry& entry) { names.emplace_back(entry.name); }), 0);
    EXPECT_EQ(names, std::vector<std::string>{"bottom-d.txt"});
    // A link at the end of a long path is still refused when links are not followed.
    ASSERT_EQ(::symlinkat(".", reader.fd(), "link"), 0);
    // The link was made relative to the reader's descriptor, because its full path is too long for
    // one system call. It points to ".", the deepest folder itself, so only the second argument
    // decides between ENOTDIR here and success on the next line.
    EXPECT_EQ(reader.open(deepest + "/link", false), ENOTDIR);
    EXPECT_EQ(reader.open(deepest + "/link", true), 0);
    EXPECT_EQ(reader.open(deepest + "/missing", true), ENOENT);
    reader.close();

    // The word "d" matches each folder of the chain and the file at its end: 3,000 + 1 = 3,001
    // paths, from "/d" and "/d/d" downwards. The link made above has no "d" in its name and so
    // stays out of the result.
    std::vector<std::string> expected;
    std::string path = dir.path().string();
    // The += extends path in place and push_back() copies its present value, so each round adds
    // the path one level deeper.
    for (int level = 0; level < kDepth; ++level) expected.push_back(path += "/d");
    expected.push_back(deepest + "/bottom-d.txt");
    std::sort(expected.begin(), expected.end());
    for (unsigned workers : {1u, 4u}) {
        auto outcome = find(dir.path().string(), CatalogCriterion::nameContaining("d"), 10'000, workers);
        EXPECT_EQ(outcome.result, 0);
        EXPECT_EQ(outcome.paths, expected) << workers << " workers";
    }
}

// Links and the FIFO count as files here. Without directories, the seven matches lose only
// INVOICES and six remain; with directories alone, even the link that leads to a folder is left
// out.
TEST_F(CatalogTree, FilesOrFoldersAloneMayBeAskedFor) {
    auto criterion = CatalogCriterion::nameContaining("invoice");
    criterion.matchDirectories = false;
    auto files = find(root.string(), criterion);
    EXPECT_EQ(std::count(files.paths.begin(), files.paths.end(), (root / "docs/INVOICES").string()), 0);
    EXPECT_EQ(files.paths.size(), 6u);

    criterion.matchDirectories = true;
    criterion.matchFiles = false;
    EXPECT_EQ(find(root.string(), criterion).paths, under(root, {"docs/INVOICES"}));
}

TEST_F(CatalogTree, MatchesCarryTheirAttributesAndTypes) {
    CatalogSearchParameters parameters;
    parameters.root = root.string();
    parameters.criterion = CatalogCriterion::nameContaining("invoice");
    CatalogSearch search(parameters);
    auto outcome = runToEnd(search, true);
    ASSERT_EQ(outcome.result, 0);
    std::size_t seen = 0;
    for (const auto& batch : outcome.batches) {
        for (const auto& match : batch) {
            const std::string path(batch.path(match));
            // lstat() describes a link itself, as the match must. With stat() the two links would
            // be compared with the inode and size of their targets.
            struct stat status {};
            ASSERT_EQ(::lstat(path.c_str(), &status), 0) << path;
            EXPECT_TRUE(match.hasAttributes);
            EXPECT_EQ(match.fileId, status.st_ino) << path;
            EXPECT_EQ(match.modifyTime.tv_sec, status.st_mtim.tv_sec) << path;
            EXPECT_EQ(match.isDirectory(), S_ISDIR(status.st_mode)) << path;
            // A folder must report size 0, whatever st_size the file system gives for it.
            EXPECT_EQ(match.size, S_ISDIR(status.st_mode) ? 0u : static_cast<std::uint64_t>(status.st_size)) << path;
            if (path.ends_with("-link")) {
                EXPECT_EQ(match.type, platform::EntryType::symbolicLink) << path;
            }
            if (path.ends_with(".fifo")) {
                EXPECT_EQ(match.type, platform::EntryType::other) << path;
            }
            ++seen;
        }
    }
    // The checks above sit inside loops and would all pass on an empty result, so the number of
    // matches is checked as well.
    EXPECT_EQ(seen, 7u);

    // Without attributes nothing is read beyond the listing, but the inode is known.
    parameters.returnAttributes = false;
    CatalogSearch bare(parameters);
    auto bareOutcome = runToEnd(bare, true);
    for (const auto& match : bareOutcome.batches.at(0)) {
        EXPECT_FALSE(match.hasAttributes);
        EXPECT_NE(match.fileId, 0u);
    }
}

TEST_F(CatalogTree, SizeAndDateCriteriaJudgeByStatus) {
    dir.write("root/sizes/ten", std::string(10, 'x'));
    dir.write("root/sizes/hundred", std::string(100, 'x'));
    dir.write("root/sizes/thousand", std::string(1000, 'x'));
    // Both bounds belong to the range: 10 and 100 bytes match, 1,000 does not.
    auto sized = find((root / "sizes").string(), CatalogCriterion::sizeBetween(10, 100));
    EXPECT_EQ(sized.paths, under(root / "sizes", {"ten", "hundred"}));

    // Directories never match a size, even when allowed to.
    auto criterion = CatalogCriterion::sizeBetween(0, 1 << 30);
    criterion.matchDirectories = true;
    // SetUp() makes eight items that are not folders and this test adds three, so 8 + 3 = 11.
    // Links and the FIFO are judged by their own size and count too.
    EXPECT_EQ(find(root.string(), criterion).paths.size(), 11u);  // every non-directory

    const std::time_t january2020 = 1577836800;
    setModificationTime(root / "notes.txt", january2020);
    // The upper bound of the search below is this very second, so the folder tests that the end of
    // the range is included. Its time is set after its contents were written, because adding an
    // entry to a folder changes the folder's modification time.
    setModificationTime(root / "docs/INVOICES", january2020 + 86400);
    setModificationTime(root / "invoice-file-link", january2020);  // the link itself, not its target
    // Everything else in the tree was written during this run and lies far beyond the range, so
    // only the three items with a set time may come back.
    auto dated = find(root.string(), CatalogCriterion::modifiedBetween(january2020, january2020 + 86400));
    EXPECT_EQ(dated.paths, under(root, {"notes.txt", "docs/INVOICES", "invoice-file-link"}));
    // Bounds are inclusive whole seconds.
    EXPECT_EQ(find(root.string(), CatalogCriterion::modifiedBetween(january2020 + 1, january2020 + 86400)).paths,
              under(root, {"docs/INVOICES"}));

    // The tree was made moments ago, so an hour on either side leaves ample room for coarse time
    // stamps.
    const std::time_t now = std::time(nullptr);
    auto created = find(root.string(), CatalogCriterion::createdBetween(now - 3600, now + 3600));
    if (created.paths.empty()) GTEST_SKIP() << "this file system keeps no creation times";
    // The iterator does not count the root itself and by default does not enter linked folders,
    // which are the same limits the scan keeps.
    const auto everything = std::distance(fs::recursive_directory_iterator(root), fs::recursive_directory_iterator());
    EXPECT_EQ(created.paths.size(), static_cast<std::size_t>(everything));
    // Setting the modification time of notes.txt to January 2020 does not move its creation time,
    // so a search that mixed up the two would find items here.
    EXPECT_TRUE(find(root.string(), CatalogCriterion::createdBetween(0, january2020)).paths.empty());
}

TEST_F(CatalogTree, RootsThatCannotBeScannedAreRefused) {
    // A path must be absolute, must exist and must be a folder, each with an errno of its own.
    // /proc and /sys are folders as well, but are refused as ENOTSUP.
    const struct {
        std::string root;
        int expected;
    } cases[] = {
        {"relative/path", EINVAL},
        {"", EINVAL},
        {(root / "missing").string(), ENOENT},
        {(root / "notes.txt").string(), ENOTDIR},
        {"/proc", ENOTSUP},
        {"/sys/kernel", ENOTSUP},
    };
    for (const auto& c : cases) {
        CatalogSearchParameters parameters;
        parameters.root = c.root;
        CatalogSearch search(parameters);
        CatalogBatch batch;
        // Constructing a search with a bad root reports nothing; the error is the answer to the
        // first search() call, and the batch stays empty.
        EXPECT_EQ(search.search(batch, CatalogSearch::Mode::start), c.expected) << c.root;
        EXPECT_TRUE(batch.empty());
    }
    CatalogSearchParameters parameters;
    parameters.root = root.string();
    CatalogSearch notStarted(parameters);
    CatalogBatch batch;
    // Resuming needs a scan that was started, even when the root itself is good.
    EXPECT_EQ(notStarted.search(batch, CatalogSearch::Mode::resume), EINVAL);
}

TEST_F(CatalogTree, UnreadableFoldersAreSkippedAndCounted) {
    // The temporary folder and all folders in the tree are opened to other users first, so that
    // docs/a is the only place the unprivileged scan cannot enter.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // Links are left out because fs::permissions() follows them and would change the folder
        // outside the tree.
        if (entry.is_directory() && !entry.is_symlink()) fs::permissions(entry.path(), fs::perms::all);
    }
    fs::permissions(root, fs::perms::all);
    // Closed only after the loop above, which still had to walk through docs/a to reach the
    // folders below it.
    fs::permissions(root / "docs/a", fs::perms::none);
    Outcome outcome;
    CatalogSearch::Progress progress;
    std::vector<CatalogSearch::UnreadableDirectory> unreadable;
    {
        // Privileges are reduced for this block only. The results are copied into variables
        // outside it, so the checks run after the scope has ended.
        quorvel::testing::UnprivilegedScope unprivileged;
        if (!unprivileged.isEnforcing()) GTEST_SKIP() << "permissions are not enforced for this process";
        CatalogSearchParameters parameters;
        parameters.root = root.string();
        parameters.criterion = CatalogCriterion::nameContaining("invoice");
        CatalogSearch search(parameters);
        outcome = runToEnd(search);
        progress = search.progress();
        unreadable = search.unreadableDirectories();
    }
    EXPECT_EQ(outcome.result, 0);
    // docs/a has no "invoice" in its own name, so of the seven matches only deep-invoice.txt is
    // lost.
    EXPECT_EQ(outcome.paths.size(), 6u);  // all but the deep one
    EXPECT_EQ(progress.directoriesUnreadable, 1u);
    // One entry, not one for each level: the folders below docs/a were never reached, so they are
    // not counted. The list and the counter in progress must agree.
    ASSERT_EQ(unreadable.size(), 1u);
    EXPECT_EQ(unreadable.front().path, (root / "docs/a").string());
    EXPECT_EQ(unreadable.front().error, EACCES);
}

// A wider tree, for the batching and the parallel scan.
class CatalogWideTree : public ::testing::Test {
protected:
    // 60 folders of 25 files make 1,500 files. With six group folders, four level folders in each
    // group and the 60 folders themselves, the tree holds 1,590 items below its root.
    static constexpr int kFolders = 60;
    static constexpr int kFilesPerFolder = 25;

    void SetUp() override {
        root = dir.makeFolder("wide");
        for (int folder = 0; folder < kFolders; ++folder) {
            // Some deep chains, some flat folders, so workers have to take work from each other.
            fs::path parent = root / ("group" + std::to_string(folder % 6));
            // Folder 7, for example, becomes group1/level0/level1/folder7, because 7 % 6 is 1 and
            // 7 % 5 is 2. Folder 10 lies directly in group4.
            for (int level = 0; level < folder % 5; ++level) parent /= "level" + std::to_string(level);
            parent /= "folder" + std::to_string(folder);
            fs::create_directories(parent);
            for (int file = 0; file < kFilesPerFolder; ++file) {
                // The unnamed stream creates an empty file and closes it at once. Files 0, 5, 10,
                // 15 and 20 get the report name, five in each folder and 300 in all.
                std::ofstream((parent / ("file" + std::to_string(file) + (file % 5 == 0 ? "-report.txt" : ".dat"))).string());
            }
        }
        // The expected lists are read back from the disk through the standard library, which
        // brings in the folders made on the way and stays independent of CatalogSearch.
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            all.push_back(entry.path().string());
            if (entry.path().filename().string().find("report") != std::string::npos) reports.push_back(entry.path().string());
        }
        std::sort(all.begin(), all.end());
        std::sort(reports.begin(), reports.end());
    }

    TemporaryDirectory dir;
    fs::path root;
    std::vector<std::string> all;
    std::vector<std::string> reports;
};

TEST_F(CatalogWideTree, BatchesNeverExceedTheirSizeAndEveryItemComesOnce) {
    for (std::size_t maxMatches : {std::size_t(1), std::size_t(7), std::size_t(100), std::size_t(100'000)}) {
        auto outcome = find(root.string(), CatalogCriterion::everything(), maxMatches, 4);
        EXPECT_EQ(outcome.result, 0);
        EXPECT_LE(outcome.largestBatch, maxMatches);
        EXPECT_EQ(outcome.paths, all) << "batches of " << maxMatches;
        if (maxMatches < all.size()) {
            // The division rounds down and so gives a lower bound: 1,590 items in batches of 7
            // need at least 227 calls, in batches of 1 at least 1,590. The limit of 100,000
            // exceeds the tree and is left out.
            EXPECT_GE(outcome.calls, all.size() / maxMatches);
        }
    }
    EXPECT_EQ(find(root.string(), CatalogCriterion::nameContaining("REPORT"), 10, 8).paths, reports);
}

TEST_F(CatalogWideTree, StartingAgainRestartsTheScan) {
    CatalogSearch search(parametersFor(root.string(), {}, 50, 3));
    CatalogBatch batch;
    // With 1,590 items and room for 50, the first call cannot finish the scan, so it must fill the
    // batch and announce more.
    ASSERT_EQ(search.search(batch, CatalogSearch::Mode::start), EAGAIN);
    ASSERT_EQ(batch.size(), 50u);
    // The restarted scan delivers everything again, the first batch's items included.
    auto outcome = runToEnd(search);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.paths, all);
    // After the end, resuming gives nothing more.
    EXPECT_EQ(search.search(batch, CatalogSearch::Mode::resume), 0);
    EXPECT_TRUE(batch.empty());
}

TEST_F(CatalogWideTree, StopEndsTheScanFromAnotherThread) {
    CatalogSearch search(parametersFor(root.string(), {}, 10, 4));
    CatalogBatch batch;
    ASSERT_EQ(search.search(batch, CatalogSearch::Mode::start), EAGAIN);
    // The workers now wait for room in the next batch; stopping must release them.
    std::thread stopper([&] { search.stop(); });
    // Joining first makes sure that stop() has returned, so ECANCELED is the only right answer
    // below.
    stopper.join();
    EXPECT_EQ(search.search(batch, CatalogSearch::Mode::resume), ECANCELED);
    // Stopping is final for this object: even Mode::start, which restarts a finished scan, does
    // not revive it.
    EXPECT_EQ(search.search(batch, CatalogSearch::Mode::start), ECANCELED);
}

TEST_F(CatalogWideTree, StopReleasesACallWaitingForMatches) {
    CatalogSearchParameters parameters;
    parameters.root = root.string();
    parameters.criterion = CatalogCriterion::nameContaining("no such name anywhere");
    // No name matches, so no batch ever fills up and the call can return only when the scan ends,
    // when it is stopped or after this hour.
    parameters.timeLimit = platform::Seconds(3600);
    CatalogSearch search(parameters);
    // progress() and stop() are called here while search() runs on the main thread, so all three
    // must work on one object at the same time. Waiting for the first scanned directory keeps
    // stop() from coming before the scan has begun.
    std::thread stopper([&] {
        // Whether the call already waits or has finished: it must not wait an hour.
        while (search.progress().directoriesScanned == 0) std::this_thread::yield();
        search.stop();
    });
    CatalogBatch batch;
    const int result = search.search(batch, CatalogSearch::Mode::start);
    // The thread must be joined before it is destroyed, as a std::thread that is still joinable
    // ends the process.
    stopper.join();
    // Either side may win the race: 0 if the scan finished before the stop, ECANCELED if it did
    // not.
    EXPECT_TRUE(result == 0 || result == ECANCELED) << result;
    EXPECT_TRUE(batch.empty());
}

TEST_F(CatalogWideTree, ATimeLimitAnswersWithWhatIsThere) {
    CatalogSearchParameters parameters;
    parameters.root = root.string();
    // With no time to wait, a call may come back with few matches or none and still answer EAGAIN.
    // A caller must go by the result and not by an empty batch; runToEnd() does, and so gathers
    // the whole tree.
    parameters.timeLimit = platform::Seconds(0);
    CatalogSearch search(parameters);
    auto outcome = runToEnd(search);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.paths, all);
}

// The scan must stop at a mount point below its root. A child process mounts a
// file system inside a tree in a mount namespace of its own, then runs the
// CatalogMountChild test of this binary, which scans the tree.
constexpr const char* kMountRootVariable = "QUORVEL_CATALOG_MOUNT_ROOT";

// In an ordinary run the variable is not set and the test skips itself. The folder "sub" lies on
// the outer file system and must still be entered, so a scan that stopped at every subfolder would
// fail as well.
TEST(CatalogMountChild, ScanDoesNotEnterTheMountedFileSystem) {
    const char* rootText = std::getenv(kMountRootVariable);
    if (rootText == nullptr) GTEST_SKIP() << "runs only in the child of DoesNotEnterOtherMounts";
    const fs::path root(rootText);
    auto outcome = find(root.string(), CatalogCriterion::nameContaining("invoice"));
    EXPECT_EQ(outcome.result, 0);
    // The mount point itself is an entry of the outer file system; nothing inside it is.
    EXPECT_EQ(outcome.paths, under(root, {"invoice-top.txt", "invoice-mount", "sub/invoice-below.txt"}));
    // Scanning the mounted file system itself is allowed.
    EXPECT_EQ(find((root / "invoice-mount").string(), CatalogCriterion::nameContaining("invoice")).paths,
              under(root / "invoice-mount", {"invoice-inside.txt"}));
}

TEST(CatalogMount, DoesNotEnterOtherMounts) {
    // The filter picks only the child test. This test does not match it, so the child does not
    // start a child of its own.
    const int status = quorvel::testing::runTestsWithMountedTree(kMountRootVariable, "CatalogMountChild.*");
    if (status == quorvel::testing::kNoMountNamespace) GTEST_SKIP() << "no mount namespace could be made here";
    EXPECT_EQ(status, 0) << "the scan in the child failed (see its output above)";
}

}  // namespace
