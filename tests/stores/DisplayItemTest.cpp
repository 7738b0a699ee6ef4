// A group's rows: identity, shown text, and equality and hashing by kind and payload.

#include "Corvix/stores/DisplayItem.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace corvix;
using platform::URL;
using platform::UUID;

TEST(DisplayItemTest, RowsAreKnownByIdShowTheirPathOrNameAndCompareByKindAndPayload) {
    const URLID member{UUID(), URL::fileURL("/media/backup/Photos", true), "disk-1"};
    auto index = std::make_shared<ContentIndex>(UUID(), "Documents", std::vector<URL>{URL::fileURL("/home/ann", true)}, "disk-2");
    const auto folderRow = DisplayItem::url(member);
    const auto indexRow = DisplayItem::cache(index);

    EXPECT_EQ(folderRow.id(), member.id);
    EXPECT_EQ(indexRow.id(), index->id());
    EXPECT_EQ(folderRow.displayPath(), "/media/backup/Photos") << "a mounted disk's path is shown whole";
    EXPECT_EQ(indexRow.displayPath(), "Documents");

    // Same id and URL but another disk key: folder rows compare their whole payload, so this one
    // is unequal.
    URLID otherDisk = member;
    otherDisk.diskKey = "disk-9";
    // Borrows the index's id, so that the last case shows that a shared id does not make rows of
    // different kinds equal.
    URLID sameIdAsIndex{index->id(), member.url, member.diskKey};
    // Shares only the id with the first index. Name, folders and disk key differ, yet the rows are
    // equal, so index rows compare by id.
    auto sameIndex = std::make_shared<ContentIndex>(index->id(), "Renamed", std::vector<URL>{}, "x");
    struct Case {
        DisplayItem left, right;
        bool equal;
    };
    const std::vector<Case> cases = {
        {folderRow, DisplayItem::url(member), true},
        {folderRow, DisplayItem::url(otherDisk), false},
        {indexRow, DisplayItem::cache(sameIndex), true},
        {DisplayItem::url(sameIdAsIndex), indexRow, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cases[i].left == cases[i].right, cases[i].equal);
        if (cases[i].equal) {
            // Equal rows must hash alike or a hash set could keep both. Unequal rows may collide,
            // so their hashes are not compared.
            EXPECT_EQ(cases[i].left.hash(), cases[i].right.hash());
        }
    }
    std::unordered_set<DisplayItem> set{folderRow, DisplayItem::url(member), indexRow, DisplayItem::url(otherDisk)};
    // Four rows go in, and the second repeats the first.
    EXPECT_EQ(set.size(), 3u);
}
