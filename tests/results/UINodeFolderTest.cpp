// Folder listings as rows and the children of expanded folder rows, from the
// disk or, for a folder gone from disk, from the content index that covers it.

#include "Corvix/contentindex/ContentIndex.h"
#include "Corvix/contentindex/ContentIndexManager.h"
#include "Corvix/results/CachedFolderChildren.h"
#include "Corvix/results/UINode.h"
#include "tests/results/ResultsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using corvix::Column;
using corvix::UINode;
using corvix::UINodePtr;
using namespace quorvel::testing;

namespace {

// Takes the list by value and sorts that copy. The listing tests compare through it because they
// ask which entries come back, not in what order the disk hands them out.
std::vector<std::string> sortedCopy(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// Expands the row and waits until its children are stored.
void expand(const UINodePtr& row, Column column = Column::name, bool reversed = false) {
    // The completion callback sets this local by reference, which is why the helper pumps the main
    // queue until the callback has run. loadChildren() has to call it for rows without children
    // too, or the wait would time out.
    bool loaded = false;
    row->loadChildren(column, reversed, nullptr, [&] { loaded = true; });
    // A failed ASSERT_TRUE leaves only this helper; the calling test goes on with its next line.
    ASSERT_TRUE(runMainUntil([&] { return loaded; }));
}

}  // namespace

TEST(FolderContents, ListsEntriesWithOrWithoutHiddenOnes) {
    TemporaryDirectory folder;
    folder.write("b.txt", "b");
    folder.write(".hidden", "h");
    folder.makeFolder("sub");
    const auto url = platform::URL::fileURL(folder.path().string(), true);

    // The second argument decides about hidden entries: false gives "b.txt" and "sub", true adds
    // ".hidden". The third is the list of words each row is to highlight.
    const auto visible = UINode::nodesForContentsOfFolder(url, false, {"b"});
    EXPECT_EQ(sortedCopy(namesOf(visible)), (std::vector<std::string>{"b.txt", "sub"}));
    for (const auto& node : visible) {
        EXPECT_EQ(node->displayWordsToHighlight(), std::vector<std::string>{"b"});
        // Rows listed this way stand at the top level, unlike the children of an expanded row,
        // which point back to it.
        EXPECT_EQ(node->parent(), nullptr);
        if (node->displayName() == "sub") {
            EXPECT_EQ(node->kind(), UINode::Kind::folder);
        }
    }
    EXPECT_EQ(sortedCopy(namesOf(UINode::nodesForContentsOfFolder(url, true, {}))),
              (std::vector<std::string>{".hidden", "b.txt", "sub"}));

    // An empty folder and a missing one give the same answer, an empty list; the missing one must
    // not throw.
    TemporaryDirectory empty;
    EXPECT_TRUE(UINode::nodesForContentsOfFolder(platform::URL::fileURL(empty.path().string(), true), false, {})
                    .empty());
    EXPECT_TRUE(UINode::nodesForContentsOfFolder(platform::URL::fileURL("/nonexistent/folder", true), false, {})
                    .empty());
}

TEST(FolderChildren, FolderRowsListTheirEntriesSorted) {
    TemporaryDirectory folder;
    folder.write("b", "b");
    folder.write(".hidden", "h");
    // "a" gets two bytes and "b" one, so that sorting by name and sorting by size, largest first,
    // both begin with "a", while names reversed begin with "b".
    folder.write("a", "aa");
    auto row = nodeFor(folder.path(), true);
    expand(row);
    const auto children = row->children();
    EXPECT_EQ(namesOf(children), (std::vector<std::string>{"a", "b"}));
    for (const auto& child : children) {
        EXPECT_EQ(child->parent(), row);
        EXPECT_TRUE(child->displayWordsToHighlight().empty());
    }

    // Present children are only re-sorted, not listed again.
    std::filesystem::remove(folder.path() / "a");
    // "a" is gone from disk by now, so its presence in both results shows that the stored children
    // were used.
    expand(row, Column::size, true);
    EXPECT_EQ(namesOf(row->children()), (std::vector<std::string>{"a", "b"}));
    expand(row, Column::name, true);
    EXPECT_EQ(namesOf(row->children()), (std::vector<std::string>{"b", "a"}));

    // Collapsing forgets them: the next expansion lists the folder afresh.
    row->purgeChildren();
    EXPECT_TRUE(row->children().empty());
    expand(row);
    // Only now does the deletion of "a" show, because the purge left nothing to re-sort.
    EXPECT_EQ(namesOf(row->children()), (std::vector<std::string>{"b"}));
}

TEST(FolderChildren, OtherRowsAndMissingFoldersGetNone) {
    TemporaryDirectory folder;
    const auto file = folder.write("f.txt", "x");
    auto fileRow = nodeFor(file);
    expand(fileRow);
    EXPECT_TRUE(fileRow->children().empty());
    auto summary = UINode::makeSummaryLine("line", {}, platform::URL::fileURL(file.string(), false));
    expand(summary);
    EXPECT_TRUE(summary->children().empty());

    auto gone = nodeFor(folder.path() / "deleted", true);
    expand(gone);
    EXPECT_TRUE(gone->children().empty());
}

// Each fake child carries the display name of the index that supplied it, so the row names tell
// which of the four indexes was asked.
TEST(FolderChildren, AFolderGoneFromDiskTakesTheChildrenItsIndexRecorded) {
    TemporaryDirectory store;
    // "/mnt/Arch" is a textual prefix of "/mnt/Archive/x" without being a folder above it. A plain
    // string comparison would pick this index, which stands earlier in the list.
    auto archive = std::make_shared<corvix::ContentIndex>(store.path() / "arch.qvcache",
                                                          platform::URL::fileURL("/mnt/Arch", true), "Arch");
    auto archiveLong = std::make_shared<corvix::ContentIndex>(store.path() / "archive.qvcache",
                                                              platform::URL::fileURL("/mnt/Archive", true), "Archive");
    auto untargeted = std::make_shared<corvix::ContentIndex>(store.path() / "none.qvcache");
    // "/mnt" covers "/mnt/Archive/x" as well, so the position in the list decides between this
    // index and "Archive". Added before it, this one would supply the children.
    auto second = std::make_shared<corvix::ContentIndex>(store.path() / "second.qvcache",
                                                         platform::URL::fileURL("/mnt", true), "Disk");
    auto& manager = corvix::ContentIndexManager::shared();
    for (const auto& index : {untargeted, archive, archiveLong, second}) manager.add(index);

    corvix::setIndexFolderLister([](corvix::ContentIndex& index, const platform::URL& folder) {
        if (index.displayName() == "Broken") throw std::runtime_error("cannot open");
        // "z" is handed out before "a", so the expected order "a", "z" can only come from sorting
        // the children.
        return std::vector<platform::URL>{
            platform::URL::fileURL(folder.path() + "/from " + index.displayName() + " z", false),
            platform::URL::fileURL(folder.path() + "/from " + index.displayName() + " a", false)};
    });

    corvix::SearchResult found = resultFor("/mnt/Archive/x", true);
    found.searchResultSuppliedBy = corvix::SearchResultSupplier::CompactContentIndex;
    auto row = UINode::make(found, nullptr);
    expand(row);
    // "/mnt/Arch" does not hold "/mnt/Archive/x": the whole-component match is the
    // first covering index of the list; an index without a target holds nothing.
    EXPECT_EQ(namesOf(row->children()), (std::vector<std::string>{"from Archive a", "from Archive z"}));
    EXPECT_EQ(row->children().front()->parent(), row);

    // The same missing folder found by another engine has no children.
    found.searchResultSuppliedBy = corvix::SearchResultSupplier::fileSystem;
    auto other = UINode::make(found, nullptr);
    expand(other);
    EXPECT_TRUE(other->children().empty());

    // An index that cannot be read gives none.
    archiveLong->setDisplayName("Broken");
    // The lister now throws for this index, and the exception must end as an empty list. "Disk"
    // also covers the folder and would give two children, so the empty result shows that no later
    // index is tried.
    EXPECT_TRUE(corvix::loadChildrenFromCache(platform::URL::fileURL("/mnt/Archive/x", true)).empty());

    // The lister and the manager are shared by the whole process, so both are put back for the
    // tests that follow. The body uses only EXPECT checks, whose failure still reaches this
    // cleanup; a failed ASSERT would return before it.
    corvix::setIndexFolderLister(nullptr);
    for (const auto& index : {untargeted, archive, archiveLong, second}) manager.remove(index->id());
}
