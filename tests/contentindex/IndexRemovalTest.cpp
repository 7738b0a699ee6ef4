// Taking records out of an index, writing postings and the purge of dead ids, on
// records written straight into a real index file.

#include "Corvix/contentindex/ContentIndexVerifier.h"
#include "Corvix/core/NumberBuffer.h"
#include "tests/contentindex/ContentIndexTestSupport.h"

#include <sys/stat.h>

using namespace corvix;
using Item = ContentIndex::FSItem;

namespace {

class IndexRemovalTest : public ContentIndexTest {
protected:
    void SetUp() override {
        ContentIndexTest::SetUp();
        index = std::make_unique<ContentIndex>(support / "Records.qvcache");
        index->open();
    }
    // The reverse of SetUp: the index closes its file before the base fixture is taken down.
    void TearDown() override {
        index->close();
        ContentIndexTest::TearDown();
    }

    void setMode(ContentIndexMode mode) {
        // Reads the whole record and changes a single field, so the other values are written back
        // as they were. Removal goes by this mode when it decides whether ids are to be marked
        // dead.
        auto info = index->documentInfo();
        info.lastIndexMode = mode;
        index->setDocumentInfo(info);
    }
    static Item file(std::uint32_t id, std::uint32_t parent, std::string name) {
        return Item{id, parent, Item::types::file, std::move(name), 0, 0, 1, 0};
    }
    static Item folder(std::uint32_t id, std::uint32_t parent, std::string name) {
        return Item{id, parent, Item::types::directory, std::move(name), 0, 0, 1, 0};
    }
    // Looks in the store itself, under the id in decimal, so that a leftover record shows even
    // when no child list leads to it.
    bool stored(std::uint32_t id) { return index->store()->get<Item>("F", std::to_string(id)).has_value(); }
    std::set<std::uint32_t> dead() {
        const auto ids = index->loadDeadIds();
        // As a set, the result hides the order of the stored list and any repeats in it.
        return {ids.begin(), ids.end()};
    }
    // A word's postings as stored.
    std::vector<std::uint32_t> postings(const std::string& word) {
        // A word that is not stored gives an empty list, the same as one without documents. A test
        // that needs to tell them apart asks findExact() itself.
        auto container = index->findExact(word);
        return container ? container->documents() : std::vector<std::uint32_t>{};
    }
    void storeWord(const std::string& word, const std::vector<std::uint32_t>& ids) {
        WordContainer container(word, ids.front(), 1);
        for (std::size_t i = 1; i < ids.size(); ++i) container.add(ids[i], 1);
        std::vector<WordContainer> one{container};
        index->write(one, false);
    }

    std::unique_ptr<ContentIndex> index;
};

}  // namespace

TEST_F(IndexRemovalTest, RemovingAFolderTakesItsSubtreeAndMarksTheIdsDeadOnlyWhenWordsAreKept) {
    for (const auto mode : {ContentIndexMode::textDocuments, ContentIndexMode::off}) {
        SCOPED_TRACE(static_cast<int>(mode));
        // Both modes share one index file, so the store is emptied first. Otherwise the ids marked
        // dead in the first round would still be there in the second, which expects none.
        index->store()->replaceAll({});
        setMode(mode);
        // Writing an item also enters it in its parent's child list. This gives a folder 1 holding
        // 2 and 3, with 4 beside it at the root, 0.
        index->write(folder(1, 0, "docs"));
        index->write(file(2, 1, "a.txt"));
        index->write(file(3, 1, "b.txt"));
        index->write(file(4, 0, "keep.txt"));

        index->removeFSItem(1);
        for (std::uint32_t id : {1u, 2u, 3u}) EXPECT_FALSE(stored(id)) << id;
        EXPECT_TRUE(stored(4));
        EXPECT_EQ(index->loadChildIds(0), std::vector<std::uint32_t>{4});
        EXPECT_FALSE(index->store()->get<platform::Data>("C", "1"));  // no list is left naming removed items
        // Postings name documents by id, so with words kept the ids of removed items have to be
        // remembered until a purge. The folder's own id, 1, is among them. With the mode off there
        // are no postings to mind, and nothing is marked.
        const std::set<std::uint32_t> expectedDead =
            mode == ContentIndexMode::off ? std::set<std::uint32_t>{} : std::set<std::uint32_t>{1, 2, 3};
        EXPECT_EQ(dead(), expectedDead);
        EXPECT_EQ(index->loadFolderContents(0)->count("docs"), 0u);
        // The file is closed before it is checked from outside, and opened again for the next
        // round and for TearDown, which closes it.
        index->close();
        EXPECT_EQ(problemInIndexFile(index->localDBFile()), std::nullopt);
        index->open();
    }
}

TEST_F(IndexRemovalTest, RemovalCopesWithMissingRecordsRepeatedEntriesAndCycles) {
    setMode(ContentIndexMode::textDocuments);
    index->removeFSItem(42);  // no record: nothing, no error
    EXPECT_TRUE(dead().empty());

    // A damaged file: the folder's child list names the folder above it.
    index->write(folder(1, 0, "outer"));
    index->write(folder(2, 1, "inner"));
    // The list names the folder itself as well as its parent, so following it leads back to 1 and
    // to 2. Removal has to take each id once, or it would not come to an end.
    index->saveChildIds(2, {1, 2});
    // Both entries for 1 must go, not just the first. 5 has no record either, but it is not part
    // of the removal and stays in the list.
    index->saveChildIds(0, {1, 1, 5});  // the same id twice
    index->removeFSItem(1);
    EXPECT_FALSE(stored(1));
    EXPECT_FALSE(stored(2));
    EXPECT_EQ(index->loadChildIds(0), std::vector<std::uint32_t>{5});
    EXPECT_EQ(dead(), (std::set<std::uint32_t>{1, 2}));
}

TEST_F(IndexRemovalTest, WritingPostingsLeavesOutOverlongWordsAndDeadIds) {
    setMode(ContentIndexMode::textDocuments);
    index->saveDeadIds({7});
    // The limit is inclusive: a word of 256 bytes is stored, one of 257 is dropped, and the other
    // words of the same call are written all the same.
    const std::string longest(256, 'x');
    const std::string tooLong(257, 'y');
    std::vector<WordContainer> containers{WordContainer(longest, 3, 1), WordContainer(tooLong, 3, 1),
                                          WordContainer("mixed", 3, 1)};
    // The container now names 3 and the dead 7. Writing with true filters out the 7 and keeps the
    // word for the sake of 3.
    containers[2].add(7, 4);
    index->write(containers, true);
    EXPECT_EQ(postings(longest), std::vector<std::uint32_t>{3});
    EXPECT_FALSE(index->findExact(tooLong));
    EXPECT_EQ(postings("mixed"), std::vector<std::uint32_t>{3});

    // Without purging the dead id stays.
    std::vector<WordContainer> again{WordContainer("kept", 7, 1)};
    index->write(again, false);
    EXPECT_EQ(postings("kept"), std::vector<std::uint32_t>{7});
}

TEST_F(IndexRemovalTest, ThePurgeSweepsPostingsOnlyPastTheThresholdAndAlwaysCompacts) {
    setMode(ContentIndexMode::textDocuments);
    std::vector<std::uint32_t> deadIDs;
    // Exactly as many ids as the threshold, starting at 100. That id is the dead one in the words
    // below, while 1 stays alive.
    for (std::uint32_t id = 100; id < 100 + ContentIndex::kPurgeThreshold; ++id) deadIDs.push_back(id);
    index->saveDeadIds(deadIDs);
    // More word records than one flush holds, each naming a dead and a live id.
    std::vector<WordContainer> words;
    for (std::size_t i = 0; i < ContentIndex::kPurgeFlushSize + 2500; ++i) {
        WordContainer container("word" + std::to_string(i), 1, 1);
        container.add(100, 1);
        words.push_back(std::move(container));
    }
    index->write(words, false);

    struct stat before {};
    // The inode tells a file that was replaced from one rewritten in place, which a comparison of
    // sizes could not do.
    ASSERT_EQ(::stat(index->localDBFile().c_str(), &before), 0);
    index->purge();  // exactly 25000 dead ids: no sweep
    // Reaching the threshold is not enough, it has to be passed. The dead 100 is therefore still
    // in the postings, and the list of dead ids keeps its full length.
    EXPECT_EQ(postings("word0"), (std::vector<std::uint32_t>{1, 100}));
    EXPECT_EQ(dead().size(), ContentIndex::kPurgeThreshold);
    struct stat after {};
    ASSERT_EQ(::stat(index->localDBFile().c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);  // compacted into a new file all the same

    // No word names 99. It just brings the count to one above the threshold, and the sweep that
    // follows has to clear 100 out of every word.
    deadIDs.push_back(99);
    index->saveDeadIds(deadIDs);
    index->purge();
    // The first word, the two on either side of a flush of 10000, and the last of 12500. A sweep
    // that lost its place between two flushes, or left out the final, smaller one, would show
    // here.
    for (const char* word : {"word0", "word9999", "word10000", "word12499"}) {
        EXPECT_EQ(postings(word), std::vector<std::uint32_t>{1}) << word;
    }
    EXPECT_TRUE(dead().empty());  // swept everywhere: the list starts afresh
    EXPECT_TRUE(shownErrors().empty());
    index->close();
    EXPECT_EQ(problemInIndexFile(index->localDBFile()), std::nullopt);
    index->open();
}
