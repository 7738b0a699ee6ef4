// Opening files below a shared folder: links and folders that lead out, files
// that are no regular file, and a link swapped while another thread opens it.

#include "platform/foundation/DescriptorLimits.h"
#include "platform/foundation/OpenBelow.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using platform::LinksBelow;
using platform::openRegularFileBelow;
using platform::pathBelow;
using quorvel::testing::TemporaryDirectory;
namespace fs = std::filesystem;

namespace {

// Sizes the buffer from the status taken at the open and cuts it to the bytes really read, so a
// short read shows up as shorter text. A read error gives a marker that equals none of the
// expected contents.
std::string contentOf(const platform::FileBelow& file) {
    std::string text(static_cast<std::size_t>(file.status.st_size), '\0');
    const auto got = platform::readFully(file.file.get(), text.data(), text.size());
    return got ? text.substr(0, *got) : std::string("<read error>");
}

// The result has three forms: a relative path, an empty string for the root itself, and nullopt
// for a path that is not below it. The second and third must not be confused, which is why the
// expected value is an optional and not a plain string.
TEST(OpenBelow, PathBelowTakesWholeComponentsAndNoSteps) {
    struct Case {
        const char* root;
        const char* path;
        std::optional<std::string> expected;
    };
    // Doubled and trailing slashes are dropped, so "/srv/music//sub/a.mp3" gives "sub/a.mp3".
    // "/srv/musicals" begins with the same characters as the root but is another component, so a
    // bare prefix comparison would fail here. Paths with "." or ".." are refused, not resolved.
    const std::vector<Case> cases = {
        {"/srv/music", "/srv/music/a.mp3", "a.mp3"},
        {"/srv/music/", "/srv/music//sub/a.mp3", "sub/a.mp3"},
        {"/srv/music", "/srv/music", ""},
        {"/", "/etc/hosts", "etc/hosts"},
        {"/srv/music", "/srv/musicals/a.mp3", std::nullopt},
        {"/srv/music", "/srv/music/../secret", std::nullopt},
        {"/srv/music", "/srv/music/./a.mp3", std::nullopt},
        {"/srv/music", "relative/a.mp3", std::nullopt},
        {"", "/srv/music/a.mp3", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(pathBelow(c.root, c.path), c.expected) << c.root << " " << c.path;
}

// Builds one share with links that stay inside and links that leave it, then opens each path under
// a link policy and compares either the content or the exact errno.
TEST(OpenBelow, OpensOnlyRegularFilesThatStayBelowTheRoot) {
    TemporaryDirectory dir;
    const auto share = dir.makeFolder("share");
    dir.write("share/song.mp3", "song");
    dir.write("share/sub/deep.mp3", "deep");
    dir.write("secret/key", "secret");
    fs::create_symlink("song.mp3", share / "inside-link.mp3");
    fs::create_symlink("sub", share / "inside-folder-link");
    // An absolute link whose target lies in the share: under keptInside it must open, so what
    // counts is where the link ends, not how it is written.
    fs::create_symlink(share / "sub/deep.mp3", share / "absolute-inside.mp3");
    fs::create_symlink(dir.path() / "secret/key", share / "absolute-out.mp3");
    fs::create_symlink("../secret/key", share / "relative-out.mp3");
    fs::create_symlink(dir.path() / "secret", share / "folder-out");
    // A plain open of a fifo for reading blocks until a writer comes, and none comes here. The
    // call under test has to return with EINVAL instead of hanging the test.
    ASSERT_EQ(::mkfifo((share / "fifo.mp3").c_str(), 0600), 0);

    struct Case {
        const char* relative;
        LinksBelow links;
        const char* content;  // null: refused
        int error;
    };
    // The errno tells the reasons apart: ELOOP for a link where links are refused, even one that
    // stays inside, EXDEV for a path that leads out by link, ".." or a leading slash, EINVAL for
    // something that is no regular file, and ENOENT for a missing one.
    const std::vector<Case> cases = {
        {"song.mp3", LinksBelow::refused, "song", 0},
        {"sub/deep.mp3", LinksBelow::refused, "deep", 0},
        {"inside-link.mp3", LinksBelow::keptInside, "song", 0},
        {"inside-folder-link/deep.mp3", LinksBelow::keptInside, "deep", 0},
        {"absolute-inside.mp3", LinksBelow::keptInside, "deep", 0},
        {"absolute-inside.mp3", LinksBelow::refused, nullptr, ELOOP},
        {"inside-link.mp3", LinksBelow::refused, nullptr, ELOOP},
        {"inside-folder-link/deep.mp3", LinksBelow::refused, nullptr, ELOOP},
        {"absolute-out.mp3", LinksBelow::keptInside, nullptr, EXDEV},
        {"relative-out.mp3", LinksBelow::keptInside, nullptr, EXDEV},
        {"folder-out/key", LinksBelow::keptInside, nullptr, EXDEV},
        {"../secret/key", LinksBelow::keptInside, nullptr, EXDEV},
        {"/etc/hostname", LinksBelow::keptInside, nullptr, EXDEV},
        {"fifo.mp3", LinksBelow::keptInside, nullptr, EINVAL},
        {"sub", LinksBelow::keptInside, nullptr, EINVAL},
        {"missing.mp3", LinksBelow::keptInside, nullptr, ENOENT},
    };
    for (const auto& c : cases) {
        // Cleared so that a value left by the case before cannot pass for this one's error.
        errno = 0;
        const auto file = openRegularFileBelow(share.string(), c.relative, c.links);
        if (c.content) {
            ASSERT_TRUE(file) << c.relative << ": " << std::strerror(errno);
            EXPECT_EQ(contentOf(*file), c.content) << c.relative;
            EXPECT_TRUE(S_ISREG(file->status.st_mode));
        } else {
            EXPECT_FALSE(file) << c.relative;
            EXPECT_EQ(errno, c.error) << c.relative << ": " << std::strerror(errno);
        }
    }
}

// A link swapped between a file inside and one outside, and a folder swapped for
// a link out, while the other thread opens: not once does it read the outside.
TEST(OpenBelow, ALinkOrFolderSwappedDuringTheOpenNeverLeadsOut) {
    TemporaryDirectory dir;
    const auto share = dir.makeFolder("share");
    dir.write("share/inside.mp3", "inside");
    dir.write("share/real/file.mp3", "inside");
    dir.write("outside/file.mp3", "outside");
    const auto link = share / "swapped.mp3";
    const auto folder = share / "folder";
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        const auto spareLink = share / ".spare-link";
        const auto spareFolder = share / ".spare-folder";
        // Each round builds both links under spare names and renames them over the live ones. The
        // rename replaces the old link in one step, so once the first round is over the opener
        // finds either the inside or the outside target, never a missing name.
        for (bool out = false; !stop.load(); out = !out) {
            fs::remove(spareLink);
            fs::create_symlink(out ? dir.path() / "outside/file.mp3" : share / "inside.mp3", spareLink);
            fs::rename(spareLink, link);
            fs::remove(spareFolder);
            fs::create_symlink(out ? dir.path() / "outside" : share / "real", spareFolder);
            fs::rename(spareFolder, folder);
        }
    });
    int opened = 0;
    int outside = 0;
    for (int attempt = 0; attempt < 20000; ++attempt) {
        for (const char* relative : {"swapped.mp3", "folder/file.mp3"}) {
            const auto file = openRegularFileBelow(share.string(), relative, LinksBelow::keptInside);
            // Refusals are expected, both while a link points outside and before the swapper has
            // made the links at all.
            if (!file) continue;
            ++opened;
            if (contentOf(*file) != "inside") ++outside;
        }
    }
    // The swapper uses the folder and the flag by reference, so it must be joined before either
    // goes out of scope.
    stop = true;
    swapper.join();
    EXPECT_EQ(outside, 0);
    // Without this the test would also pass if every open had been refused.
    EXPECT_GT(opened, 0);
}

// In a child, with a small limit: the raise and the reserve at its top.
TEST(DescriptorLimits, TheReserveIsTheTopOfTheLimitAndTheRaiseReachesTheHardLimit) {
    // Resource limits belong to the process, so the child can lower its own without starving the
    // tests that follow. It reports through its exit code, a different one for each check, and
    // leaves by _exit so that the test framework's cleanup does not run a second time.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        const rlim_t hard = limit.rlim_max;
        limit.rlim_cur = 64;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(10);
        if (platform::descriptorLimit() != 64 || platform::descriptorReserve() != 16) ::_exit(11);
        // With a limit of 64 and a reserve of 16 the reserve begins at 64 - 16 = 48, so 47 is the
        // last descriptor outside it.
        if (platform::descriptorInReserve(47) || !platform::descriptorInReserve(48)) ::_exit(12);
        const std::size_t raised = platform::raiseDescriptorLimit();
        if (raised != std::min<std::size_t>(hard, platform::kDescriptorLimitCeiling)) ::_exit(13);
        // The reserve moves up with the limit, so 47 is still outside it; -1 is no descriptor and
        // must not count as a high one.
        if (platform::descriptorInReserve(47) || platform::descriptorInReserve(-1)) ::_exit(14);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code to read, so that is ruled out first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
