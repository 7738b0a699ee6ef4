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
