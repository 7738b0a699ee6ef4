#include "Corvix/search/PathHashSet.h"

#include "Corvix/core/Hashes.h"

#include <gtest/gtest.h>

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
