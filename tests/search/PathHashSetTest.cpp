#include "Corvix/search/PathHashSet.h"

#include "Corvix/core/Hashes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using corvix::PathHashSet;

TEST(PathHashSet, KeepsPathsThatShareAHash) {
    PathHashSet set;
    const std::string a = "/home/me/a.txt";
    EXPECT_TRUE(set.insert(corvix::crc64(a), a));
    EXPECT_FALSE(set.insert(corvix::crc64(a), a));
    EXPECT_TRUE(set.contains(corvix::crc64(a), a));

    // Two paths under one hash, as a collision would give: both stay, each once.
    const std::int64_t shared = 42;
    EXPECT_TRUE(set.insert(shared, "/x/first"));
    EXPECT_TRUE(set.insert(shared, "/x/second"));
    EXPECT_TRUE(set.insert(shared, "/x/third"));
    EXPECT_FALSE(set.insert(shared, "/x/second"));
    EXPECT_FALSE(set.insert(shared, "/x/third"));
    EXPECT_TRUE(set.contains(shared, "/x/third"));
    EXPECT_FALSE(set.contains(shared, "/x/fourth"));
    EXPECT_FALSE(set.contains(7, "/x/first"));
    EXPECT_EQ(set.size(), 4u);
}

TEST(PathHashSet, KeepsEveryPathWhileItGrows) {
    PathHashSet set;
    std::vector<std::string> paths;
    for (int i = 0; i < 5000; ++i) paths.push_back("/data/folder-" + std::to_string(i % 97) + "/item-" + std::to_string(i));
    for (const auto& path : paths) EXPECT_TRUE(set.insert(corvix::crc64(path), path));
    EXPECT_EQ(set.size(), paths.size());
    for (const auto& path : paths) {
        EXPECT_TRUE(set.contains(corvix::crc64(path), path));
        EXPECT_FALSE(set.insert(corvix::crc64(path), path));
    }
    EXPECT_FALSE(set.contains(corvix::crc64("/data/folder-1/item-5000"), "/data/folder-1/item-5000"));
    EXPECT_FALSE(PathHashSet().contains(1, "/x"));
}

// The delivered paths are held as the filtered ones store them: one set may
// hold another's paths without their text, and a stored path stays in place
// while its set grows, whatever its length.
TEST(PathHashSet, HoldsPathsStoredByAnotherSet) {
    PathHashSet filtered;
    PathHashSet delivered;
    std::vector<PathHashSet::StoredPath> stored;
    std::vector<std::string> paths = {"", "/", "/a"};
    paths.push_back("/long/" + std::string(3 << 20, 'x'));  // longer than a block of paths
    for (int i = 0; i < 5000; ++i) paths.push_back("/data/item-" + std::to_string(i));
    for (const auto& path : paths) {
        const auto [isNew, kept] = filtered.insertKeeping(corvix::crc64(path), path);
        ASSERT_TRUE(isNew) << path.substr(0, 40);
        EXPECT_EQ(kept.text(), path);
        stored.push_back(kept);
    }
    const auto again = filtered.insertKeeping(corvix::crc64("/a"), std::string("/a"));
    EXPECT_FALSE(again.first);
    EXPECT_EQ(again.second.text().data(), stored[2].text().data());  // the one it held
    for (std::size_t i = 0; i < paths.size(); i += 2) EXPECT_TRUE(delivered.insert(corvix::crc64(paths[i]), stored[i]));
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(stored[i].text(), paths[i]);
        EXPECT_EQ(delivered.contains(corvix::crc64(paths[i]), paths[i]), i % 2 == 0) << paths[i].substr(0, 40);
        EXPECT_EQ(delivered.insert(corvix::crc64(paths[i]), stored[i]), i % 2 == 1);
    }
    // Moved, the set keeps its paths where they were.
    PathHashSet moved = std::move(filtered);
    EXPECT_EQ(stored[3].text(), paths[3]);
    EXPECT_TRUE(moved.contains(corvix::crc64(paths[3]), paths[3]));
}

// A mark rides on the stored text: set once, seen by look-ups of the same path
// (also one that shares its hash with another), never changing the text.
TEST(PathHashSet, MarksStoredPathsOnce) {
    PathHashSet set;
    const std::vector<std::pair<std::int64_t, std::string>> entries = {
        {7, "/same-hash/a"}, {7, "/same-hash/b"}, {corvix::crc64("/c"), "/c"}, {corvix::crc64(""), ""}};
    std::vector<PathHashSet::StoredPath> stored;
    for (const auto& [hash, path] : entries) stored.push_back(set.insertKeeping(hash, path).second);
    EXPECT_TRUE(PathHashSet::mark(stored[0]));
    EXPECT_FALSE(PathHashSet::mark(stored[0]));  // already marked
    EXPECT_TRUE(PathHashSet::mark(stored[3]));
    const std::vector<bool> marked = {true, false, false, true};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(set.containsMarked(entries[i].first, entries[i].second), marked[i]) << entries[i].second;
        EXPECT_EQ(stored[i].text(), entries[i].second);
        EXPECT_TRUE(set.contains(entries[i].first, entries[i].second));
        EXPECT_FALSE(set.insert(entries[i].first, entries[i].second));
    }
    EXPECT_FALSE(set.containsMarked(8, "/same-hash/a"));
    EXPECT_FALSE(PathHashSet().containsMarked(7, "/same-hash/a"));
}

// Enough paths to fill several blocks of text and grow the table many times:
// each stored path reads back as it was given, wherever its block, and a set
// moved from is left empty and still usable.
TEST(PathHashSet, KeepsPathsAcrossBlocksAndMoves) {
    PathHashSet set;
    std::vector<std::string> paths;
    std::vector<PathHashSet::StoredPath> stored;
    for (int i = 0; i < 120000; ++i) {
        // Lengths 1 to 60, so records of every size meet the ends of blocks.
        paths.push_back("/p/" + std::to_string(i) + std::string(static_cast<std::size_t>(i % 57), 'x'));
        const auto [isNew, kept] = set.insertKeeping(corvix::crc64(paths.back()), paths.back());
        ASSERT_TRUE(isNew);
        stored.push_back(kept);
    }
    for (std::size_t i = 0; i < paths.size(); ++i) {
        ASSERT_EQ(stored[i].text(), paths[i]);
        const auto again = set.insertKeeping(corvix::crc64(paths[i]), paths[i]);
        ASSERT_FALSE(again.first);
        ASSERT_EQ(again.second.text().data(), stored[i].text().data());
    }
    PathHashSet moved = std::move(set);
    EXPECT_EQ(moved.size(), paths.size());
    EXPECT_EQ(set.size(), 0u);  // NOLINT(bugprone-use-after-move): a moved-from set is empty
    EXPECT_FALSE(set.contains(corvix::crc64(paths[0]), paths[0]));
    EXPECT_TRUE(set.insert(corvix::crc64(paths[0]), paths[0]));
    EXPECT_TRUE(moved.contains(corvix::crc64(paths.back()), paths.back()));
    EXPECT_EQ(stored[0].text(), paths[0]);
}
