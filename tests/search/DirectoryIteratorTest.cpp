/*
 * Lists real folders in a temporary directory and compares the records with what the system's own
 * status calls say. A caller's test decides for each name whether it is skipped, kept by name or
 * given its attributes. Further tests hand the lister contents recorded earlier, which replace
 * reading the folder while its date still matches, and a look at that date which several threads
 * can share. Recorded names differ from those on disk, so a result shows by itself where it came
 * from. Checks of refused access run with lowered rights, and only count where the system enforces
 * permissions.
 */
#include "Corvix/search/DirectoryIterator.h"

#include "Corvix/core/AppFolders.h"
#include "Corvix/core/Logger.h"
#include "tests/support/TestSupport.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace {
namespace fs = std::filesystem;
using corvix::DirectoryIterator;
using corvix::FSItemAndAttrs;
using quorvel::testing::TemporaryDirectory;

// A name listed twice would fold into one entry here, since emplace keeps the first. Two of the
// tests below define a local byName that hides this function and is a filter instead.
std::map<std::string, FSItemAndAttrs> byName(const DirectoryIterator::Listing& listing) {
    std::map<std::string, FSItemAndAttrs> items;
    for (const auto& item : listing.items) items.emplace(item.name, item);
    return items;
}

// A folder with one entry of every kind.
class DirectoryIteratorTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = dir.makeFolder("folder");
        dir.write("folder/a.txt", "hello");
        dir.write("folder/.hidden", "x");
        dir.makeFolder("folder/sub");
        fs::create_directory_symlink(folder / "sub", folder / "link-to-sub");
        fs::create_symlink(folder / "a.txt", folder / "link-to-file");
        ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
        socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const auto socketPath = (folder / "sock").string();
        // Strictly smaller, so that at least one byte is left for the terminating zero: copy()
        // below writes none, and the zero comes from the cleared address.
        ASSERT_LT(socketPath.size(), sizeof address.sun_path);
        socketPath.copy(address.sun_path, socketPath.size());
        ASSERT_EQ(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    void TearDown() override { ::close(socketFd); }

    TemporaryDirectory dir;
    fs::path folder;
    // Stays -1 if SetUp stops before the socket is made; TearDown runs even then, and closing -1
    // merely fails.
    int socketFd = -1;
};

TEST_F(DirectoryIteratorTest, ListsRegularFilesAndFoldersWithTheirAttributes) {
    DirectoryIterator iterator;
    const auto listing = iterator.contentsOfDirectoryAtPath(folder.string());
    EXPECT_EQ(listing.error, 0);
    auto items = byName(listing);
    // Links (to folders too), fifos and sockets give no record; hidden entries do.
    ASSERT_EQ(items.size(), 3u);
    ASSERT_TRUE(items.contains("a.txt") && items.contains(".hidden") && items.contains("sub"));

    for (const auto& [name, item] : items) {
        // lstat describes the entry itself and would not follow a link, so a link wrongly listed
        // could not pass for its target.
        struct stat status {};
        ASSERT_EQ(::lstat((folder / name).c_str(), &status), 0);
        EXPECT_EQ(item.fullPath, (folder / name).string());
        EXPECT_EQ(item.isDirectory, S_ISDIR(status.st_mode)) << name;
        EXPECT_EQ(item.object, std::optional<std::uint64_t>(status.st_ino)) << name;  // the 64-bit file id
        EXPECT_EQ(item.modifyTime.tv_sec, status.st_mtim.tv_sec) << name;
        EXPECT_EQ(item.modifyTime.tv_nsec, status.st_mtim.tv_nsec) << name;
        EXPECT_EQ(item.accessTime.tv_sec, status.st_atim.tv_sec) << name;
        ASSERT_TRUE(item.fileSystem.has_value());
        // The file system id is the device number in two halves, major first and minor second; the
        // shared look test below builds its expected id the same way.
        EXPECT_EQ(item.fileSystem->val[0], static_cast<std::int32_t>(major(status.st_dev)));
        EXPECT_EQ(item.fileSystem->val[1], static_cast<std::int32_t>(minor(status.st_dev)));
    }
    EXPECT_EQ(items["a.txt"].fileSize, 5u);
    // A folder's size is given as 0, whatever size its status reports.
    EXPECT_EQ(items["sub"].fileSize, 0u);
    EXPECT_TRUE(items["sub"].isDirectory);
    EXPECT_TRUE(listing.fileSystem.has_value());

    // One trailing "/" changes nothing; the same listing under the other name too.
    const auto slashed = iterator.contentsOfDirectoryAtPath_galb(folder.string() + "/");
    ASSERT_EQ(slashed.items.size(), 3u);
    for (const auto& item : slashed.items) EXPECT_EQ(item.fullPath, (folder / item.name).string());
}

TEST_F(DirectoryIteratorTest, TheCallersTestComesFirstAndSparesTheStatusCalls) {
    DirectoryIterator iterator;
    std::set<std::string> asked;
    // The answers differ by kind: sub is kept by name only, a.txt gets its attributes and .hidden
    // is dropped, which leaves two records out of the three names asked about.
    const auto listing = iterator.filteredContentsOfDirectoryAtPath(folder.string(), [&](std::string_view name, bool isDirectory) {
        asked.emplace(name);
        if (isDirectory) return DirectoryIterator::Need::name;
        return name == "a.txt" ? DirectoryIterator::Need::attributes : DirectoryIterator::Need::skip;
    });
    EXPECT_EQ(asked, (std::set<std::string>{"a.txt", ".hidden", "sub"}));  // only files and folders are asked about
    auto items = byName(listing);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items["a.txt"].fileSize, 5u);
    EXPECT_NE(items["sub"].object.value_or(0), 0u);  // known from the listing itself
    EXPECT_EQ(items["sub"].modifyTime.tv_sec, 0);    // not read

    // In a folder that may be read but not searched no status call can succeed: a
    // listing that needs none still gives every name, one that needs them keeps the
    // records with their defaults.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec);
    // Read without execute permission lets the names be read but no entry be reached, so a status
    // call on a.txt fails while the listing itself succeeds.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::others_read);
    DirectoryIterator::Listing namesOnly, withAttributes;
    {
        // The block ends the lowered rights before the folder's permissions are put back. A
        // process that passes permission checks anyway would read the attributes, and the zero
        // size expected below would not come out.
        quorvel::testing::UnprivilegedScope unprivileged;
        if (!unprivileged.isEnforcing()) GTEST_SKIP() << "permissions are not enforced for this process";
        namesOnly = iterator.filteredContentsOfDirectoryAtPath(folder.string(),
                                                               [](std::string_view, bool) { return DirectoryIterator::Need::name; });
        withAttributes = iterator.contentsOfDirectoryAtPath(folder.string());
    }
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(namesOnly.error, 0);
    EXPECT_EQ(byName(namesOnly).size(), 3u);
    ASSERT_EQ(byName(withAttributes).size(), 3u);
    // The real size is 5, so 0 shows the default left in place when the status call failed. The
    // record is kept all the same, and so are the other two.
    EXPECT_EQ(byName(withAttributes)["a.txt"].fileSize, 0u);
}

TEST_F(DirectoryIteratorTest, FoldersThatCannotBeListedSayWhy) {
    // The switch is shared by the whole program, so it is turned off again before the log is read.
    corvix::Logger::shouldLog = true;
    DirectoryIterator iterator;
    // An empty path is no error and gives an empty listing, while a missing folder and a plain
    // file each pass on the errno of the failed opening.
    const struct {
        std::string path;
        int expected;
    } cases[] = {
        {"", 0},
        {(folder / "missing").string(), ENOENT},
        {(folder / "a.txt").string(), ENOTDIR},
    };
    for (const auto& c : cases) {
        const auto listing = iterator.contentsOfDirectoryAtPath(c.path);
        EXPECT_EQ(listing.error, c.expected) << c.path;
        EXPECT_TRUE(listing.items.empty()) << c.path;
    }
    corvix::Logger::shouldLog = false;
    const auto log = quorvel::testing::readFile(fs::path(corvix::FileManager::appCachesDirectory().path()) / "Today's Log.txt");
    // The line holds the path and the error as a number, which for ENOENT on Linux is 2.
    EXPECT_NE(log.find("open error: " + (folder / "missing").string() + " " + std::to_string(ENOENT)), std::string::npos) << log;

    // A link is entered only when the caller allows it.
    const auto refused = iterator.filteredContentsOfDirectoryAtPath((folder / "link-to-sub").string(),
                                                                   [](std::string_view, bool) { return DirectoryIterator::Need::name; }, false);
    // Either code is right: Linux refuses a link with ELOOP under O_NOFOLLOW, but with ENOTDIR
    // when O_DIRECTORY is asked for as well.
    EXPECT_TRUE(refused.error == ELOOP || refused.error == ENOTDIR) << refused.error;
    // The plain listing call takes no such argument and does follow the link.
    EXPECT_EQ(iterator.contentsOfDirectoryAtPath((folder / "link-to-sub").string()).error, 0);

    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec);
    // Without any permission bits an ordinary user's opening fails with EACCES, but root's would
    // succeed, hence the lowered rights below.
    fs::permissions(folder / "sub", fs::perms::none);
    quorvel::testing::UnprivilegedScope unprivileged;
    if (!unprivileged.isEnforcing()) GTEST_SKIP() << "permissions are not enforced for this process";
    EXPECT_EQ(iterator.contentsOfDirectoryAtPath((folder / "sub").string()).error, EACCES);
}

TEST_F(DirectoryIteratorTest, KnownContentsStandForAFolderOnlyWhileItKeepsTheirDate) {
    dir.write("folder/sub/on disk.txt", "x");
    const auto sub = (folder / "sub").string();
    struct stat status {};
    ASSERT_EQ(::stat(sub.c_str(), &status), 0);
    // Neither name exists on disk, where the folder holds only "on disk.txt". A listing with these
    // names can therefore only have come from the records.
    const std::vector<DirectoryIterator::KnownEntry> recorded{{"inner", true}, {"recorded.txt", false}};
    const DirectoryIterator::KnownContents known{status.st_mtim.tv_sec, recorded};
    // The date is compared in whole seconds; ten seconds earlier is certain to differ from the
    // folder's own, which makes these records out of date.
    const DirectoryIterator::KnownContents older{status.st_mtim.tv_sec - 10, recorded};
    // Full paths are collected, so the joining of folder and recorded name is checked too.
    const auto names = [](const DirectoryIterator::Listing& listing) {
        std::set<std::string> found;
        for (const auto& item : listing.items) found.insert(item.fullPath);
        return found;
    };
    const auto byName = [](std::string_view, bool) { return DirectoryIterator::Need::name; };
    const std::set<std::string> fromRecords{sub + "/inner", sub + "/recorded.txt"};
    // Checked by the whole path, below an open ancestor, and with an anchor
    // that does not hold the folder (its own path is no ancestor of itself).
    const int ancestor = ::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int itself = ::open(sub.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(ancestor, 0);
    ASSERT_GE(itself, 0);
    // The -1 stands for no anchor and skips the call below. Each round makes a new iterator, so
    // that an anchor set in one round cannot serve the next.
    for (const auto& [anchor, anchorPath] : {std::pair{-1, std::string()}, std::pair{ancestor, dir.path().string()},
                                             std::pair{itself, sub}}) {
        DirectoryIterator iterator;
        if (anchor >= 0) iterator.checkKnownFoldersBelow(anchor, anchorPath);
        EXPECT_EQ(names(iterator.filteredContentsOfDirectoryAtPath(sub, byName, false, &known)), fromRecords) << anchorPath;
        // With the older date the records must be dropped entirely: the file on disk is listed
        // alone, with neither "inner" nor "recorded.txt" mixed in.
        EXPECT_EQ(names(iterator.filteredContentsOfDirectoryAtPath(sub, byName, false, &older)),
                  std::set<std::string>{sub + "/on disk.txt"})
            << anchorPath;
        // A link to the folder, with its date, is neither the folder nor entered.
        const auto link = iterator.filteredContentsOfDirectoryAtPath((folder / "link-to-sub").string(), byName, false, &known);
        EXPECT_NE(link.error, 0) << anchorPath;
        EXPECT_TRUE(link.items.empty()) << anchorPath;
    }

    // A user who may not read the folder (someone other than its owner, root)
    // gets no records for it.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::others_exec);
    fs::permissions(sub, fs::perms::owner_all);
    DirectoryIterator::Listing refused;
    bool enforced = false;
    // Run by an ordinary user, the process made the folder itself and may read it, so the refusal
    // can only be tried when starting as root.
    const bool owner = ::geteuid() != 0;
    {
        quorvel::testing::UnprivilegedScope unprivileged;
        enforced = !owner && unprivileged.isEnforcing();
        if (enforced) {
            DirectoryIterator iterator;
            // The anchor was opened before the rights were lowered. It helps to reach the folder,
            // but must not stand in for the permission to read it.
            iterator.checkKnownFoldersBelow(ancestor, dir.path().string());
            refused = iterator.filteredContentsOfDirectoryAtPath(sub, byName, false, &known);
        }
    }
    fs::permissions(dir.path(), fs::perms::owner_all);
    ::close(ancestor);
    ::close(itself);
    // Where nothing was enforced this listing was never filled and the check holds trivially; the
    // error code is compared only when the attempt was really made.
    EXPECT_TRUE(refused.items.empty());
    if (enforced) {
        EXPECT_EQ(refused.error, EACCES);
    }
}

// A look shared with other threads: whoever claims it looks and publishes,
// what was seen current goes (without a look), what was seen stale sends the
// lister to the folder itself, and a look claimed but not yet published
// leaves the lister to look for itself.
TEST_F(DirectoryIteratorTest, ASharedLookIsTakenByOneAndGoneByByAll) {
    dir.write("folder/sub/on disk.txt", "x");
    const auto sub = (folder / "sub").string();
    struct stat status {};
    ASSERT_EQ(::stat(sub.c_str(), &status), 0);
    // The id expected from a look that finds the folder current, built from the device number of
    // the folder's status.
    corvix::FileSystemID subFileSystem;
    subFileSystem.val[0] = static_cast<std::int32_t>(major(status.st_dev));
    subFileSystem.val[1] = static_cast<std::int32_t>(minor(status.st_dev));
    const std::vector<DirectoryIterator::KnownEntry> recorded{{"inner", true}, {"recorded.txt", false}};
    const std::set<std::string> fromRecords{sub + "/inner", sub + "/recorded.txt"};
    const std::set<std::string> fromDisk{sub + "/on disk.txt"};
    using Freshness = DirectoryIterator::Freshness;
    // What another lister has done with the look before this one comes: nothing, claimed it
    // without publishing, or published one of the two outcomes.
    enum class Before { nothing, claimed, seenCurrent, seenStale };
    struct Case {
        const char* what;
        bool recordedDate;  // else a date the folder does not have
        Before before;
        std::set<std::string> listed;
        Freshness after;
    };
    // The date and the look are varied separately. In the "seen current by another" case the date
    // is ten seconds off, yet the records are used, which proves that the published answer was
    // taken without a new look. A claimed look stays unchecked afterwards, because a lister that
    // did not claim it does not publish.
    const std::vector<Case> cases = {
        {"looked at and published", true, Before::nothing, fromRecords, Freshness::current},
        {"changed since, published stale", false, Before::nothing, fromDisk, Freshness::stale},
        // Opened then, and gone by as its date on opening says.
        {"seen stale by another, dated as recorded", true, Before::seenStale, fromRecords, Freshness::stale},
        {"seen stale by another, changed since", false, Before::seenStale, fromDisk, Freshness::stale},
        {"seen current by another", false, Before::seenCurrent, fromRecords, Freshness::current},
        {"claimed by another, looked at again", true, Before::claimed, fromRecords, Freshness::unchecked},
        {"claimed by another, changed since", false, Before::claimed, fromDisk, Freshness::unchecked},
    };
    const auto byName = [](std::string_view, bool) { return DirectoryIterator::Need::name; };
    for (const auto& each : cases) {
        DirectoryIterator::SharedLook look;
        if (each.before != Before::nothing) {
            // The first claim on a new look must succeed; the test then plays the other lister.
            ASSERT_TRUE(look.claim()) << each.what;
        }
        // Publishing a file system id says the folder is current, and publishing nullopt says it
        // is stale.
        if (each.before == Before::seenCurrent) look.publish(subFileSystem);
        if (each.before == Before::seenStale) look.publish(std::nullopt);
        // The known contents hold only pointers to the look, which is made anew for each case and
        // must outlive the listing.
        const DirectoryIterator::KnownContents known{status.st_mtim.tv_sec - (each.recordedDate ? 0 : 10), recorded, &look};
        DirectoryIterator iterator;
        std::set<std::string> listed;
        for (const auto& item : iterator.filteredContentsOfDirectoryAtPath(sub, byName, false, &known).items) {
            listed.insert(item.fullPath);
        }
        EXPECT_EQ(listed, each.listed) << each.what;
        corvix::FileSystemID seen;
        EXPECT_EQ(static_cast<int>(known.seen(seen)), static_cast<int>(each.after)) << each.what;
        // The id is compared only for a current folder, as the other outcomes promise none.
        if (each.after == Freshness::current) {
            EXPECT_EQ(seen, subFileSystem) << each.what;
        }
        // A look can be claimed once. Here it is already spent, by the test itself or, in the
        // cases that begin with nothing, by the lister.
        EXPECT_FALSE(look.claim()) << each.what;
    }

    // Many threads at one folder: each gets the same answer, one looks for all.
    DirectoryIterator::SharedLook shared;
    const DirectoryIterator::KnownContents known{status.st_mtim.tv_sec, recorded, &shared};
    std::vector<std::optional<corvix::FileSystemID>> answers(8);
    {
        // The jthreads join when this block ends, so all answers are complete before they are
        // read. Each thread writes its own element of a vector that no longer grows, which needs
        // no lock.
        std::vector<std::jthread> threads;
        for (auto& answer : answers) {
            threads.emplace_back([&] { answer = DirectoryIterator().lookAtKnown(sub, known); });
        }
    }
    for (const auto& answer : answers) {
        // A thread arriving between another's claim and its publishing has to look for itself, and
        // must still come to the same id.
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, subFileSystem);
    }
    corvix::FileSystemID seen;
    EXPECT_EQ(static_cast<int>(known.seen(seen)), static_cast<int>(Freshness::current));
}

TEST(DirectoryIterator, ListsTheRootFolder) {
    DirectoryIterator iterator;
    const auto listing = iterator.contentsOfDirectoryAtPath("/");
    EXPECT_EQ(listing.error, 0);
    auto items = byName(listing);
    ASSERT_TRUE(items.contains("proc") && items.contains("tmp"));
    // The root's path already ends in a slash, so joining must not give "//proc".
    EXPECT_EQ(items["proc"].fullPath, "/proc");
    EXPECT_TRUE(items["proc"].isDirectory);
}

// Unlike the records above, these lists leave nothing out: links, the fifo and the socket all
// count as files, even the link that leads to a folder.
TEST_F(DirectoryIteratorTest, URLListsSortFoldersFromEverythingElse) {
    const auto contents = DirectoryIterator::urlContentsOfDirectory(platform::URL::fileURL(folder.string(), true));
    std::set<std::string> files, directories;
    for (const auto& url : contents.files) files.insert(url.path());
    for (const auto& url : contents.directories) directories.insert(url.path());
    EXPECT_EQ(directories, (std::set<std::string>{(folder / "sub").string()}));
    // The set above would hide a folder listed twice, so the length of the list is checked as
    // well.
    ASSERT_EQ(contents.directories.size(), 1u);
    EXPECT_TRUE(contents.directories[0].hasDirectoryPath());
    std::set<std::string> expected;
    for (const char* name : {"a.txt", ".hidden", "link-to-sub", "link-to-file", "pipe", "sock"}) expected.insert((folder / name).string());
    EXPECT_EQ(files, expected);
    // A folder that is missing gives an empty list here, with no error code to ask for.
    EXPECT_TRUE(DirectoryIterator::urlContentsOfDirectory(platform::URL::fileURL((folder / "missing").string(), true)).files.empty());
}

}  // namespace
