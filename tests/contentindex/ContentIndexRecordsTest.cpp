// An index's record groups on a real index file: child and dead-id lists, item
// writes, the folder-contents cache, the exact word lookup, item paths and the
// listings of the index viewer.

#include "Corvix/Language/QueryContainer.h"
#include "Corvix/contentindex/ContentIndex.h"
#include "Corvix/core/Error.h"
#include "Corvix/search/SearchLocation.h"
#include "Corvix/search/SearchResult.h"
#include "Corvix/core/NumberBuffer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace corvix {
namespace {

using lmdb::LMDBError;
using platform::Data;
using FSItem = ContentIndex::FSItem;

// SetUp opens the index, so tests can write through it or go straight to its store to check or
// damage the raw records. Items lie in group "F" and child lists in "C", both under the decimal
// text of an id; words lie in "W" under the word and the dead ids in "K". Ids come from the
// counter of "F", and parent 0 is the top level. Writing through the index keeps lists and cached
// folders in step, while a direct put changes one record and nothing else.
class ContentIndexRecordsTest : public ::testing::Test {
protected:
    void SetUp() override { index.open(); }
    // Tests leave different open counts behind, some having closed the index themselves, so this
    // closes until none is left.
    void TearDown() override {
        while (index.openCount() > 0) index.close();
    }

    // Takes the next id of group "F" and writes through the index, which also adds the item to its
    // parent's child list. The id is returned for later lookups.
    std::uint32_t add(std::uint32_t parent, const std::string& name, FSItem::types type = FSItem::types::file) {
        FSItem item;
        item.fsid = index.store()->newAutoIncrementedID("F");
        item.parentID = parent;
        item.type = type;
        item.name = name;
        index.write(item);
        return item.fsid;
    }
    std::uint32_t addFolder(std::uint32_t parent, const std::string& name) {
        return add(parent, name, FSItem::types::directory);
    }
    // The container is constructed with its first document, so the list must not be empty. Each
    // document is entered with a count of 1, and the packed result goes directly into the store.
    void storeWord(const std::string& word, std::initializer_list<std::uint32_t> documents) {
        auto first = documents.begin();
        WordContainer container(word, *first, 1);
        for (auto id = std::next(first); id != documents.end(); ++id) container.add(*id, 1);
        index.store()->put(container.dataToStore(), "W", word);
    }

    // Declared before the index, which takes its path from it; members are destroyed in reverse,
    // so the index goes before its folder is removed.
    quorvel::testing::TemporaryDirectory folder;
    ContentIndex index{folder.path() / "Docs.qvcache", platform::URL::fileURL("/home/me/Docs", true), "Docs"};
};

TEST_F(ContentIndexRecordsTest, ChildListsAreDeltaCodedAndPacked) {
    index.saveChildIds(1, {5, 6, 9});
    // The ids 5, 6, 9 are stored as the differences 5, 1, 3. Before them stand the width in bytes,
    // 1, and the number of values, 3. Below, 70000 is 0x011170, so it takes width 3 and is written
    // with the highest byte first.
    EXPECT_EQ(index.store()->get<Data>("C", "1"), (Data{0x01, 0x03, 0x05, 0x01, 0x03}));
    EXPECT_EQ(index.loadChildIds(1), (std::vector<std::uint32_t>{5, 6, 9}));
    index.saveChildIds(2, {70000});
    EXPECT_EQ(index.store()->get<Data>("C", "2"), (Data{0x03, 0x01, 0x01, 0x11, 0x70}));
    index.saveChildIds(3, {8, 3, 7});  // out of order from a caller: stored ascending
    // Differences between unsorted ids would be negative, so saving sorts first.
    EXPECT_EQ(index.loadChildIds(3), (std::vector<std::uint32_t>{3, 7, 8}));

    index.saveChildIds(4, {});
    // An empty list leaves a record without bytes, while id 99 has no record at all. Both read as
    // no children.
    EXPECT_EQ(index.store()->get<Data>("C", "4"), Data{});
    EXPECT_TRUE(index.loadChildIds(4).empty());
    EXPECT_TRUE(index.loadChildIds(99).empty());
}

TEST_F(ContentIndexRecordsTest, DamagedListsReadAsEmpty) {
    // The second entry announces five one-byte values and holds one. The third holds 0xFFFFFFFF
    // and 1, whose sum is 2^32 and no longer fits an id.
    const Data damaged[] = {
        {0x07, 0x01, 0x05},                           // width code 7
        {0x01, 0x05, 0x01},                           // group cut short
        {0x04, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1},  // running sum past 2^32 - 1
    };
    for (const Data& bytes : damaged) {
        index.store()->put(bytes, "C", "7");
        EXPECT_TRUE(index.loadChildIds(7).empty());
    }
    // The third entry is left out because it is damaged only as a list of differences. Dead ids
    // are stored as plain values, for which those bytes are a well-formed list of two.
    for (const Data& bytes : {damaged[0], damaged[1]}) {
        index.store()->put(bytes, "K", "dead");
        EXPECT_TRUE(index.loadDeadIds().empty());
    }
}

TEST_F(ContentIndexRecordsTest, DeadIdsAreKeptOnceEach) {
    EXPECT_TRUE(index.loadDeadIds().empty());
    index.saveDeadIds({4, 4, 7});
    auto dead = index.loadDeadIds();
    // Sorted before comparing, because the order of the loaded ids is not part of what is tested.
    std::sort(dead.begin(), dead.end());
    EXPECT_EQ(dead, (std::vector<std::uint32_t>{4, 7}));
    EXPECT_EQ(unpackStored(*index.store()->get<Data>("K", "dead")).size(), 2u);  // not delta-coded
}

// One write touches two records, the item's own and its parent's child list, and the second half
// of the test checks that a refused write touches neither.
TEST_F(ContentIndexRecordsTest, WritingAnItemStoresItsRecordAndItsParentsList) {
    const auto docs = addFolder(0, "Docs");
    const auto a = add(docs, "a.txt");
    const auto b = add(docs, "b.txt");
    EXPECT_EQ(index.loadChildIds(0), std::vector<std::uint32_t>{docs});
    EXPECT_EQ(index.loadChildIds(docs), (std::vector<std::uint32_t>{a, b}));
    EXPECT_EQ(index.store()->get<FSItem>("F", std::to_string(b))->name, "b.txt");

    // A record the format cannot hold stores nothing, not even the child list.
    FSItem tooLarge;
    // This is 2^31, one more than a signed 32-bit number can hold. The refusal has to come before
    // the child list is saved, or the list would name an item without a record.
    tooLarge.fsid = 2147483648u;
    tooLarge.parentID = docs;
    tooLarge.name = "c.txt";
    EXPECT_THROW(index.write(tooLarge), Error);
    EXPECT_EQ(index.loadChildIds(docs), (std::vector<std::uint32_t>{a, b}));
    EXPECT_FALSE(index.store()->get<Data>("F", "2147483648"));
}

TEST_F(ContentIndexRecordsTest, WritesToAClosedIndexFail) {
    index.close();
    EXPECT_EQ(index.openCount(), 0);
    EXPECT_EQ(index.store(), nullptr);
    FSItem item;
    item.fsid = 1;
    item.name = "x";
    // Gives the kind of error a write throws. A write that does not throw yields a different kind
    // and so fails the comparison, and any other exception leaves the lambda and fails the test.
    auto kindOf = [](const std::function<void()>& write) {
        try {
            write();
        } catch (const LMDBError& error) {
            return error.kind();
        }
        return LMDBError::Kind::problem;
    };
    EXPECT_EQ(kindOf([&] { index.write(item); }), LMDBError::Kind::storeNotOpen);
    EXPECT_EQ(kindOf([&] { index.saveChildIds(0, {1}); }), LMDBError::Kind::storeNotOpen);
    EXPECT_EQ(kindOf([&] { index.saveDeadIds({1}); }), LMDBError::Kind::storeNotOpen);
    // Reading a closed index gives empty results, while writing to it throws: a lost write must be
    // noticed.
    EXPECT_TRUE(index.loadChildIds(0).empty());
    EXPECT_FALSE(index.findExact("word"));
    EXPECT_FALSE(index.pathFor(1));
}

TEST_F(ContentIndexRecordsTest, OpeningIsCounted) {
    // SetUp has already opened the index, so this is the second open.
    index.open();
    EXPECT_EQ(index.openCount(), 2);
    // Keeps its own reference, so the store can still be asked whether it is open after the index
    // has let go of it.
    auto store = index.store();
    index.close();
    EXPECT_EQ(index.store(), store);  // still open for the other user
    index.close();
    index.close();  // one close too many changes nothing
    EXPECT_EQ(index.openCount(), 0);
    EXPECT_FALSE(store->isOpen());

    // The parent folder does not exist, so opening fails, and the failed open must not be counted.
    // The listings below open the index themselves, which is why they throw the same error and do
    // not come back empty.
    ContentIndex broken(folder.path() / "no such folder" / "x.qvcache");
    EXPECT_THROW(broken.open(), LMDBError);
    EXPECT_EQ(broken.openCount(), 0);
    EXPECT_EQ(broken.store(), nullptr);
    EXPECT_THROW(broken.allWords(), LMDBError);
    EXPECT_THROW(broken.allFSItemNames(), LMDBError);
    EXPECT_THROW(broken.pathsForFSItemName("x"), LMDBError);
}

TEST_F(ContentIndexRecordsTest, FolderContentsKeepTheFirstOfANameAndSkipUnreadableChildren) {
    const auto docs = addFolder(0, "Docs");
    const auto first = add(docs, "same");
    add(docs, "same");
    const auto other = add(docs, "other");
    // Consecutive adds get consecutive ids, so first + 1 is the second "same".
    index.saveChildIds(docs, {first, first + 1, other, 4000});  // 4000 has no record
    // Put into the store directly, which does not clear cached folders; it takes effect because
    // this folder has not been loaded yet.
    index.store()->put(Data{1, 2, 3}, "F", std::to_string(other));  // a damaged record
    auto contents = index.loadFolderContents(docs);
    // Of the four children listed, the second "same" loses to the first, "other" cannot be read
    // and 4000 has no record, which leaves one.
    ASSERT_EQ(contents->size(), 1u);
    EXPECT_EQ(contents->at("same").fsid, first);

    EXPECT_TRUE(index.loadFolderContents(777)->empty());  // no list: empty, and cached
    EXPECT_EQ(index.cachedFolderIDs().back(), 777u);
}

// A folder's stored children, read in key order (F10 before F9), come in the
// order of its list, each with its own record; a child without a readable
// record is left out.
TEST_F(ContentIndexRecordsTest, StoredChildrenComeInTheListsOrderWithTheirOwnRecords) {
    const auto docs = addFolder(0, "Docs");
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < 120; ++i) ids.push_back(add(docs, "child" + std::to_string(i)));
    // Ids of one, two and three digits, and two that sort among them as text.
    ASSERT_LT(ids.front(), 10u);
    // The range from one to three digits is what makes key order differ from list order, so the
    // test stops if the ids ever fall outside it.
    ASSERT_GE(ids.back(), 100u);
    index.store()->put(Data{1, 2, 3}, "F", std::to_string(ids[50]));  // a damaged record
    auto listed = ids;
    listed.push_back(4000);  // no record
    index.saveChildIds(docs, listed);
    const auto children = index.storedChildren(docs);
    // 121 ids are listed; the damaged record and the missing one drop out, leaving 119.
    ASSERT_EQ(children.size(), ids.size() - 1);
    // Counts the children returned while i runs over the ids, so it falls one behind after the
    // damaged child at position 50.
    std::size_t at = 0;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i == 50) continue;
        EXPECT_EQ(children[at].fsid, ids[i]);
        EXPECT_EQ(children[at].name, "child" + std::to_string(i));
        ++at;
    }
    EXPECT_TRUE(index.storedChildren(777).empty());
}

TEST_F(ContentIndexRecordsTest, TheFolderCacheSwapsHitsToTheFrontAndDropsTheEnd) {
    // None of these folders has a record or a list, but their empty contents are cached all the
    // same. Loading 1 to 64 fills the cache in that order.
    for (std::uint32_t id = 1; id <= 64; ++id) index.loadFolderContents(id);
    EXPECT_EQ(index.cachedFolderIDs().size(), 64u);
    index.loadFolderContents(65);  // full: the end (64) gives way, the new folder is the end
    auto ids = index.cachedFolderIDs();
    EXPECT_EQ(ids.size(), 64u);
    EXPECT_EQ(ids.back(), 65u);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 64u), 0);

    index.loadFolderContents(10);  // a hit swaps with the front
    ids = index.cachedFolderIDs();
    // The order before the hit was 1 to 63 and then 65, so folder 10 stood at position 9. It
    // changes places with folder 1 and the others stay put. A second hit finds it already at the
    // front and moves nothing.
    EXPECT_EQ(ids[0], 10u);
    EXPECT_EQ(ids[9], 1u);
    index.loadFolderContents(10);
    EXPECT_EQ(index.cachedFolderIDs(), ids);

    // The last close empties the cache, so a later open cannot serve contents from before it.
    index.close();
    EXPECT_TRUE(index.cachedFolderIDs().empty());
}

TEST_F(ContentIndexRecordsTest, WritersDropTheFolderTheyChange) {
    const auto docs = addFolder(0, "Docs");
    // Both folders are cached first; otherwise the loads below would read from the store and pass
    // even if the writers dropped nothing.
    index.loadFolderContents(docs);
    index.loadFolderContents(0);
    const auto sub = addFolder(docs, "Sub");  // a folder record drops its parent
    EXPECT_EQ(index.loadFolderContents(docs)->count("Sub"), 1u);
    const auto file = add(docs, "new.txt");  // a file record too, or the parent would miss it
    EXPECT_EQ(index.loadFolderContents(docs)->count("new.txt"), 1u);
    // Saving a list directly must drop the cached folder too. The file's record still exists, but
    // it is no longer on the list.
    index.saveChildIds(docs, {sub});
    EXPECT_EQ(index.loadFolderContents(docs)->count("new.txt"), 0u);
    EXPECT_EQ(index.loadFolderContents(0)->count("Docs"), 1u);
    (void)file;
}

TEST_F(ContentIndexRecordsTest, ExactWordLookup) {
    storeWord("invoice", {4, 9});
    auto found = index.findExact("invoice");
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->isDecoded());
    EXPECT_EQ(found->documents(), (std::vector<std::uint32_t>{4, 9}));
    // The lookup takes the whole word: neither a shorter form nor a longer one may match.
    EXPECT_FALSE(index.findExact("inv"));
    EXPECT_FALSE(index.findExact("invoices"));
}

TEST_F(ContentIndexRecordsTest, PathsRunFromTheTargetDownAndRefuseDamage) {
    const auto docs = addFolder(0, "Reports");
    const auto year = addFolder(docs, "2024");
    const auto file = add(year, "total.pdf");
    EXPECT_EQ(index.pathFor(file), "/home/me/Docs/Reports/2024/total.pdf");
    EXPECT_EQ(index.pathFor(docs), "/home/me/Docs/Reports");
    EXPECT_FALSE(index.pathFor(0));
    EXPECT_FALSE(index.pathFor(999));  // a removed item is no path, not the target folder

    // With the root as base, the joined path must begin with one slash and not two.
    index.setTargetURL(platform::URL::fileURL("/", true));
    EXPECT_EQ(index.pathFor(file), "/Reports/2024/total.pdf");
    index.setTargetURL(std::nullopt);
    EXPECT_FALSE(index.pathFor(file));  // no base: no path
    // The suggested target from the document information serves as the base when the index has no
    // target of its own.
    auto info = index.documentInfo();
    info.suggestedTarget = platform::URL::fileURL("/mnt/disk/Docs", true);
    index.setDocumentInfo(info);
    EXPECT_EQ(index.pathFor(file), "/mnt/disk/Docs/Reports/2024/total.pdf");

    // Writes a bare record without touching any child list, which allows parent chains that do not
    // lead to the top.
    auto storeItem = [&](std::uint32_t id, std::uint32_t parent, const std::string& name) {
        FSItem item;
        item.fsid = id;
        item.parentID = parent;
        item.name = name;
        index.store()->put(item, "F", std::to_string(id));
    };
    // 50 points to 51 and 51 back to 50, so following parents never arrives at 0. The lookup must
    // end and return no path.
    storeItem(50, 51, "loop");
    storeItem(51, 50, "back");
    EXPECT_FALSE(index.pathFor(50));  // a cycle of parents
    storeItem(52, 4000, "orphan");
    EXPECT_FALSE(index.pathFor(52));  // the chain does not reach the top
    // As path components these would stay in the folder, leave it or add a level, so the path
    // would no longer name the item.
    for (const char* unsafe : {"..", ".", "a/b"}) {
        storeItem(53, docs, unsafe);
        EXPECT_FALSE(index.pathFor(53)) << unsafe;
    }
    // The length 5 is given because a plain C string would end at the zero byte and store just
    // "nul".
    storeItem(54, docs, std::string("nul\0x", 5));
    EXPECT_FALSE(index.pathFor(54));
}

// The name search reads the records in ranges of ids on several threads and
// makes paths from the records it reads: it finds what a path lookup of every
// item finds, with ids of one, two and three digits, and none of the damage.
TEST_F(ContentIndexRecordsTest, TheNameSearchFindsEveryItemAPathLookupFinds) {
    std::vector<std::uint32_t> ids;
    std::uint32_t holder = 0;
    for (int i = 0; i < 260; ++i) {
        // A folder is made at 0, 40, 80 and so on up to 240, seven in all. Those at multiples of
        // 80 go to the top level and the others into the folder before them, so paths of different
        // depth occur.
        if (i % 40 == 0) ids.push_back(holder = addFolder(i % 80 == 0 ? 0 : holder, "item folder " + std::to_string(i)));
        ids.push_back(add(holder, "item " + std::to_string(i)));
        // These items do not match the query and are kept out of ids, so finding one would break
        // the comparison below.
        add(holder, "other " + std::to_string(i));
    }
    // The optional key stores a record under an id other than the one it holds, as the last call
    // below does with 1054 under 1055.
    auto storeItem = [&](std::uint32_t id, std::uint32_t parent, const std::string& name, std::string key = {}) {
        FSItem item;
        item.fsid = id;
        item.parentID = parent;
        item.name = name;
        index.store()->put(item, "F", key.empty() ? std::to_string(id) : key);
    };
    storeItem(1050, 1051, "item loop");
    storeItem(1051, 1050, "back");
    storeItem(1052, 4000, "item orphan");
    storeItem(1053, holder, "..");
    storeItem(1054, holder, "item under another key", "1055");
    std::set<std::string> expected;
    for (std::uint32_t id : ids) {
        const auto path = index.pathFor(id);
        ASSERT_TRUE(path) << id;
        expected.insert(*path);
    }
    // 260 items and 7 folders; a smaller set would mean that two of them share a path.
    ASSERT_EQ(expected.size(), 260u + 7u);

    const QueryContainer query("item", SearchLocation(std::vector<platform::URL>{*index.targetURL()}), false);
    // A multiset keeps duplicates, so an item reported twice, for example by two ranges that
    // overlap, makes the comparison fail.
    std::multiset<std::string> found;
    int calls = 0;
    index.searchForFSItemNames(query, [&](std::vector<SearchResult> batch) {
        ++calls;
        for (const auto& result : batch) found.insert(result.path());
    });
    EXPECT_EQ(found, std::multiset<std::string>(expected.begin(), expected.end()));
    // How the results are split into batches is left open, so just the lower bound is checked.
    EXPECT_GE(calls, 1);
}

TEST_F(ContentIndexRecordsTest, ListingsOfWordsAndNames) {
    // Uses up the ids 1 to 9, so the next one is 10, the smallest id whose text sorts before "2".
    for (int i = 1; i <= 9; ++i) add(0, "filler" + std::to_string(i));
    const auto alpha = index.store()->newAutoIncrementedID("F");  // id 10
    FSItem item;
    item.fsid = 2;
    item.name = "alpha";
    // Replaces the record of "filler2", so the total below is nine items and the new one, ten in
    // all.
    index.store()->put(item, "F", "2");
    item.fsid = alpha;
    item.name = "beta";
    index.store()->put(item, "F", std::to_string(alpha));

    const auto names = index.allFSItemNames();
    EXPECT_EQ(names.size(), 10u);  // the id counter is no item
    const auto beta = std::find(names.begin(), names.end(), "beta");
    EXPECT_LT(beta - names.begin(), std::find(names.begin(), names.end(), "alpha") - names.begin());  // F10 < F2

    const auto one = addFolder(0, "one");
    const auto two = addFolder(0, "two");
    const auto first = add(one, "Report.txt");
    const auto second = add(two, "Report.txt");
    const auto allNames = index.allFSItemNames();
    EXPECT_EQ(std::count(allNames.begin(), allNames.end(), "Report.txt"), 2);
    EXPECT_EQ(index.pathsForFSItemName("Report.txt"),
              (std::vector<std::string>{"/home/me/Docs/one/Report.txt", "/home/me/Docs/two/Report.txt"}));
    // Names are matched with their case.
    EXPECT_TRUE(index.pathsForFSItemName("report.txt").empty());

    // The documents are entered with the later one first, yet the paths below are expected with
    // folder "one" before "two". The id without a record is skipped and does not fail the lookup.
    storeWord("invoice", {second, first, 4000});  // 4000 was removed: it has no record
    storeWord("total", {first});
    storeWord("\xC3\xA9t\xC3\xA9", {first});
    // The words come in byte order: the last one starts with 0xC3, which is above every ASCII
    // letter.
    EXPECT_EQ(index.allWords(), (std::vector<std::string>{"invoice", "total", "\xC3\xA9t\xC3\xA9"}));
    EXPECT_EQ(index.findDocumentsForWord("invoice"),
              (std::vector<std::string>{"/home/me/Docs/one/Report.txt", "/home/me/Docs/two/Report.txt"}));
    EXPECT_TRUE(index.findDocumentsForWord("inv").empty());
    // The count is back at the single open from SetUp.
    EXPECT_EQ(index.openCount(), 1);  // every listing closed what it opened
}

TEST(ContentIndexListingsTest, AnIndexWithoutRecordsListsNothing) {
    quorvel::testing::TemporaryDirectory folder;
    // This test has no fixture, so the index starts closed and its file does not exist. Each
    // listing has to open it and cope with missing groups, and the count of 0 at the end shows
    // that each closed it again.
    ContentIndex index(folder.path() / "Empty.qvcache", platform::URL::fileURL("/data", true));
    EXPECT_TRUE(index.allWords().empty());
    EXPECT_TRUE(index.allFSItemNames().empty());
    EXPECT_TRUE(index.pathsForFSItemName("x").empty());
    EXPECT_TRUE(index.findDocumentsForWord("x").empty());
    EXPECT_EQ(index.openCount(), 0);
}

}  // namespace
}  // namespace corvix
