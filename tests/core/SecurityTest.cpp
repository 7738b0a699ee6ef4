/*
 * Checks how Security turns folders chosen by the user into bookmarks, keeps them in the
 * preferences under kBookmarksKey and loads them again at startup. Bookmarks are stored as path
 * bytes, and a new choice is left out when an existing bookmark already covers it. The tests work
 * on real folders, because links, missing paths and permissions are judged against the file
 * system.
 */
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/core/Security.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace corvix;
using platform::URL;
using quorvel::testing::TemporaryDirectory;

namespace {
// Builds an entry in the form the stored array uses: the path's bytes as a data value, not as a
// string value.
platform::PropertyValue pathBlob(const std::string& path) { return platform::PropertyValue(platform::dataFromString(path)); }

std::vector<std::string> paths(const std::vector<URL>& urls) {
    std::vector<std::string> result;
    for (const auto& url : urls) result.push_back(url.path());
    return result;
}

class SecurityTest : public ::testing::Test {
protected:
    // The preferences are shared between tests, so the key is cleared before each one against
    // leftovers and after it to leave none behind.
    void SetUp() override { Preferences::defaults().removeObject(Security::kBookmarksKey); }
    void TearDown() override { Preferences::defaults().removeObject(Security::kBookmarksKey); }
    URL folderURL(const std::string& name) const { return URL::fileURL(dir.makeFolder(name).string(), true); }

    TemporaryDirectory dir;
};
}  // namespace

TEST_F(SecurityTest, CoverageIsByWholeComponentsOfCanonicalPaths) {
    const auto a = folderURL("a");
    const auto ab = folderURL("ab");
    const auto inner = folderURL("a/b");
    // The link lies inside a but leads to ab, so judging by the unresolved path would wrongly
    // count it as covered by a.
    std::filesystem::create_symlink(dir.path() / "ab", dir.path() / "a" / "link");

    EXPECT_TRUE(Security::searchURLs({}, a).empty());
    EXPECT_EQ(paths(Security::searchURLs({a}, inner)), (std::vector<std::string>{a.path()}));
    EXPECT_TRUE(Security::searchURLs({a}, ab).empty());  // a sibling is not covered
    // Equal to the target: listed as equal and as covering.
    EXPECT_EQ(paths(Security::searchURLs({ab, a}, a)), (std::vector<std::string>{a.path(), a.path()}));
    // A link or ".." leading out of the bookmarked folder does not count as inside it.
    EXPECT_TRUE(Security::searchURLs({a}, URL::fileURL((dir.path() / "a" / "link").string(), true)).empty());
    EXPECT_TRUE(Security::searchURLs({a}, URL::fileURL((dir.path() / "a" / ".." / "ab").string(), true)).empty());
}

TEST_F(SecurityTest, OpenPanelChoicesAreBookmarkedUnlessCoveredAndSurviveALaunch) {
    const auto home = folderURL("me");
    const auto documents = folderURL("me/Documents");
    const auto other = folderURL("other");
    {
        Security security;
        security.startup();
        security.addScopedURLsSuppliedByOpenPanel({home});
        security.addScopedURLsSuppliedByOpenPanel({documents, other});
        // Both lists keep the order of choosing. Documents is in scope for this run, but home
        // already covers it, so it gets no bookmark of its own.
        EXPECT_EQ(paths(security.currentlyScoped()), (std::vector<std::string>{home.path(), documents.path(), other.path()}));
        EXPECT_EQ(paths(security.bookmarkedLocations()), (std::vector<std::string>{home.path(), other.path()}));
    }
    // The first Security is destroyed by now, so the next one can learn the bookmarks only from
    // the store.
    const auto stored = Preferences::defaults().arrayForKey(Security::kBookmarksKey);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, (platform::PropertyValue::Array{pathBlob(home.path()), pathBlob(other.path())}));

    Security relaunched;
    relaunched.startup();
    EXPECT_EQ(paths(relaunched.bookmarkedLocations()), (std::vector<std::string>{home.path(), other.path()}));

    Security reset;
    // Passing true removes the stored key itself, not only the bookmarks held in memory.
    reset.startup(true);  // Shift held at launch
    EXPECT_TRUE(reset.bookmarkedLocations().empty());
    EXPECT_FALSE(Preferences::defaults().storedObject(Security::kBookmarksKey));
}

TEST_F(SecurityTest, StoredEntriesThatDoNotResolveAreSkippedAndKept) {
    const auto kept = folderURL("kept");
    const platform::PropertyValue::Array stored = {
        pathBlob(kept.path()), "not data", pathBlob("/no/such/folder/now"), pathBlob("relative/path"),
        pathBlob(kept.path()),  // the same place twice: one location
    };
    // Only the first entry gives a location. The rest are text instead of data, a folder that does
    // not exist, a relative path and a repeat. Skipping them must not rewrite the array, so an
    // entry that fails now can still be tried at a later launch.
    Preferences::defaults().set(Security::kBookmarksKey, stored);
    Security security;
    security.startup();
    EXPECT_EQ(paths(security.bookmarkedLocations()), (std::vector<std::string>{kept.path()}));
    EXPECT_EQ(Preferences::defaults().arrayForKey(Security::kBookmarksKey), stored);

    // A new bookmark is appended to the stored array as it is.
    security.addScopedURLsSuppliedByOpenPanel({folderURL("new")});
    // Five entries become six. Writing back only the resolved locations would leave two.
    EXPECT_EQ(Preferences::defaults().arrayForKey(Security::kBookmarksKey)->size(), stored.size() + 1);
}

TEST_F(SecurityTest, StartupOpensAccessOnlyForABookmarkedRoot) {
    // An ordinary bookmark is loaded at startup but not put in scope; the one for "/" below is.
    Preferences::defaults().set(Security::kBookmarksKey, platform::PropertyValue::Array{pathBlob(folderURL("x").path())});
    Security security;
    security.startup();
    EXPECT_TRUE(security.currentlyScoped().empty());

    Preferences::defaults().set(Security::kBookmarksKey, platform::PropertyValue::Array{pathBlob("/")});
    Security rooted;
    rooted.startup();
    EXPECT_EQ(paths(rooted.currentlyScoped()), (std::vector<std::string>{"/"}));
}

TEST_F(SecurityTest, AccessIsCheckedForReal) {
    Security security;
    const auto readable = folderURL("readable");
    const auto file = URL::fileURL(dir.write("readable/file.txt", "x").string(), false);
    // With no locations there is nothing to refuse, so the answer is yes.
    EXPECT_TRUE(security.accessLocations({}, "open", true));
    EXPECT_TRUE(security.accessLocations({readable, file}, "open", true));
    // One location that fails refuses the whole call, even beside a readable one.
    EXPECT_FALSE(security.accessLocations({readable, URL::fileURL("/no/such/place", true)}, "open", true));
    EXPECT_FALSE(security.accessLocations({URL::fromString("https://example.com/").value()}, "open", true));
}

TEST_F(SecurityTest, AFolderTheUserMayNotReadIsRefused) {
    Security security;
    const auto open = folderURL("open");
    const auto locked = folderURL("locked");
    // Both this folder and "open" must admit other users; otherwise a refusal would say nothing
    // about the mode 0 folder, which is the case under test.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(open.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(locked.path().c_str(), 0), 0);
    // Root reads everything: judge as an unprivileged user for the moment (the
    // check uses the effective ids).
    const bool asRoot = ::geteuid() == 0;
    // Only the effective id changes. The real id stays root, which is what allows the switch back.
    const bool switched = asRoot && ::seteuid(65534) == 0;
    // Results are kept in variables and asserted later, because an assertion that returned here
    // would leave the process running as the unprivileged user.
    const bool openAllowed = security.accessLocations({open}, "open", true);
    const bool lockedAllowed = security.accessLocations({locked}, "open", true);
    const bool restored = !switched || ::seteuid(0) == 0;
    ::chmod(locked.path().c_str(), 0700);
    ASSERT_TRUE(restored);
    // Run as root, the switch must have worked; run as another user, both values are false and the
    // check passes.
    ASSERT_EQ(switched, asRoot) << "could not take an unprivileged user's ids";
    if (asRoot && !openAllowed) GTEST_SKIP() << "the temporary folder is closed to unprivileged users: " << dir.path();
    EXPECT_TRUE(openAllowed);
    EXPECT_FALSE(lockedAllowed);
}
