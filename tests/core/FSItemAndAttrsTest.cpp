/*
 * Checks that a default-constructed item has empty text, zero size and times and unset handles,
 * and that makeFullPath puts one slash between folder and name.
 */
#include "Corvix/core/FSItemAndAttrs.h"

#include <gtest/gtest.h>

using namespace corvix;

TEST(FSItemAndAttrs, DefaultsAndFullPaths) {
    const FSItemAndAttrs item;
    EXPECT_TRUE(item.fullPath.empty());
    EXPECT_TRUE(item.name.empty());
    EXPECT_FALSE(item.isDirectory);
    EXPECT_EQ(item.fileSize, 0u);
    for (const auto& time : {item.modifyTime, item.createTime, item.accessTime}) {
        EXPECT_EQ(time.tv_sec, 0);
        EXPECT_EQ(time.tv_nsec, 0);
    }
    EXPECT_FALSE(item.fileSystem);
    EXPECT_FALSE(item.object);

    EXPECT_EQ(FSItemAndAttrs::makeFullPath("/home/me", "a.txt"), "/home/me/a.txt");
    // A folder already ending in a slash, as the root does, gets no second one.
    EXPECT_EQ(FSItemAndAttrs::makeFullPath("/home/me/", "a.txt"), "/home/me/a.txt");
    EXPECT_EQ(FSItemAndAttrs::makeFullPath("/", "etc"), "/etc");
}
