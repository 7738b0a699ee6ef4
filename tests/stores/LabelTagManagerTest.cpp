/*
 * Checks the list of known tag names that LabelTagManager gathers from the files it reads. Each
 * successful labels() call returns the tags in a file's extended attributes and merges them into
 * the front of the list; save() writes the list to the defaults, where a new manager finds it. The
 * files need a file system with user attributes, so the fixture tries one first and skips the test
 * if it is refused.
 */
#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/stores/LabelTagManager.h"
#include "platform/foundation/ExtendedAttributes.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace corvix;
using platform::URL;
using quorvel::testing::TemporaryDirectory;

namespace {
// Counts from 0: numbered("old", 50) runs from old0 to old49.
std::vector<std::string> numbered(const std::string& prefix, int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back(prefix + std::to_string(i));
    return names;
}

// Plants a list under the manager's own key; call it before building the manager that should start
// from it.
void storeKnownTags(const std::vector<std::string>& names) {
    platform::PropertyValue::Array stored;
    for (const auto& name : names) stored.emplace_back(name);
    Preferences::defaults().set(LabelTagManager::kDefaultsKey, std::move(stored));
}

// Tagged files under the build folder: tmpfs (/tmp) keeps no user attributes.
class LabelTagManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Cleared before the test as well as after, so a list left by an earlier run cannot leak
        // in.
        Preferences::defaults().removeObject(LabelTagManager::kDefaultsKey);
        const auto probe = dir.write("probe").string();
        // The result is an error number, 0 for success. Skipping in SetUp keeps the test body from
        // running.
        if (const int error = platform::writeTagNames(probe, {"x"}); error != 0) {
            GTEST_SKIP() << "the build folder's file system refuses user attributes: " << std::strerror(error);
        }
    }
    void TearDown() override { Preferences::defaults().removeObject(LabelTagManager::kDefaultsKey); }

    URL tagged(const std::string& name, const std::vector<std::string>& tags) const {
        const auto path = dir.write(name, "x").string();
        EXPECT_EQ(platform::writeTagNames(path, tags), 0);
        return URL::fileURL(path, false);
    }

    TemporaryDirectory dir{quorvel::testing::buildDirectory()};
};
}  // namespace

TEST_F(LabelTagManagerTest, ReadTagsMoveToTheFrontAndCarriedNamesAreCapped) {
    storeKnownTags(numbered("old", 50));
    LabelTagManager manager;
    // Red is new and old3 is known, so the list becomes Red, old3, old0, old1, old2, old4 and so
    // on: 51 names, cut to 50 at the end.
    EXPECT_EQ(manager.labels(tagged("a", {"Red", "old3"})), (std::vector<std::string>{"Red", "old3"}));
    auto known = manager.knownTags();
    ASSERT_EQ(known.size(), 50u);
    EXPECT_EQ(known[0], "Red");
    EXPECT_EQ(known[1], "old3");
    EXPECT_EQ(known[2], "old0");
    EXPECT_EQ(known.back(), "old48");  // old3 moved up, so only old49 fell off

    // A file's own tags are never cut, however many it has.
    const auto many = numbered("t", 60);
    // Sixty tags of its own already pass the limit of 50, so no older name is carried over and the
    // list equals the file's tags.
    manager.labels(tagged("b", many));
    EXPECT_EQ(manager.knownTags(), many);

    // No tags: the order stays, and at most 50 names remain.
    manager.labels(tagged("c", {}));
    EXPECT_EQ(manager.knownTags(), numbered("t", 50));
}

TEST_F(LabelTagManagerTest, UnreadableFilesLeaveTheListAloneAndTheListSurvivesSave) {
    LabelTagManager manager;
    manager.labels(tagged("a", {"work", "Home"}));
    EXPECT_TRUE(manager.labels(URL::fileURL(dir.path().string() + "/missing", false)).empty());
    EXPECT_EQ(manager.knownTags(), (std::vector<std::string>{"work", "Home"}));
    // knownTags keeps the order of reading; the list for display is sorted.
    EXPECT_EQ(manager.tagsForDisplay(), (std::vector<std::string>{"Home", "work"}));

    manager.save();
    EXPECT_EQ(LabelTagManager().knownTags(), (std::vector<std::string>{"work", "Home"}));
    manager.clearCache();
    // clearCache alone empties the manager's list; saving afterwards makes the empty list last.
    manager.save();
    EXPECT_TRUE(LabelTagManager().knownTags().empty());
}

TEST_F(LabelTagManagerTest, AStoredValueThatIsNotAListOfTextsLoadsEmpty) {
    // One number among the texts makes the whole list load empty; "Red" is not rescued.
    Preferences::defaults().set(LabelTagManager::kDefaultsKey, platform::PropertyValue::Array{"Red", 3});
    EXPECT_TRUE(LabelTagManager().knownTags().empty());
    Preferences::defaults().set(LabelTagManager::kDefaultsKey, "Red");
    EXPECT_TRUE(LabelTagManager().knownTags().empty());
}

TEST_F(LabelTagManagerTest, FilesOnFileSystemsWithoutAttributesAreUntagged) {
    LabelTagManager manager;
    // Puts a name in the list first, so a reading that emptied it would be noticed.
    manager.labels(tagged("a", {"Blue"}));
    // /proc keeps no user attributes: that is "no tags", and the list is merged as for an untagged file.
    EXPECT_TRUE(manager.labels(URL::fileURL("/proc/self/status", false)).empty());
    EXPECT_EQ(manager.knownTags(), (std::vector<std::string>{"Blue"}));
}

TEST_F(LabelTagManagerTest, ConcurrentReadsKeepEveryNameOnce) {
    LabelTagManager manager;
    std::vector<URL> files;
    for (int i = 0; i < 8; ++i) files.push_back(tagged("f" + std::to_string(i), {"tag" + std::to_string(i), "shared"}));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is copied because the loop goes on changing it while the threads run. The rest is
        // captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            // Each thread starts at another file, and 25 steps over 8 files visit every file at
            // least three times.
            for (int i = 0; i < 25; ++i) manager.labels(files[static_cast<std::size_t>(i + t) % files.size()]);
        });
    }
    for (auto& thread : threads) thread.join();
    auto known = manager.knownTags();
    // Eight names of single files plus "shared" make nine.
    EXPECT_EQ(known.size(), 9u);
    // The order depends on timing. Sorting brings equal names together, and unique returns the end
    // only if there are none.
    std::sort(known.begin(), known.end());
    EXPECT_EQ(std::unique(known.begin(), known.end()), known.end());
}
