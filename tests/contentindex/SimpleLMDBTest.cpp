// The grouped key store on real index files: the key scheme, the id counter,
// batched prefix scans, writes to a closed store, and compaction that keeps every
// record and every write made meanwhile.

#include "Corvix/contentindex/SimpleLMDB.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <set>
#include <thread>

namespace corvix {
namespace {

using lmdb::LMDBError;
using platform::Data;

// Each test gets a store opened on a new file in its own temporary folder. The order of the
// members matters: file is built from folder, and since members are destroyed in reverse, the
// store goes before the folder that holds its file.
class SimpleLMDBTest : public ::testing::Test {
protected:
    void SetUp() override { store.open(file); }

    // Runs the body and returns the kind of the LMDBError it throws; exceptions of other types
    // pass through to the test. As problem also means that nothing was thrown, only a comparison
    // with another kind tells a failure from a success.
    static LMDBError::Kind errorKind(const std::function<void()>& body) {
        try {
            body();
        } catch (const LMDBError& error) {
            return error.kind();
        }
        return LMDBError::Kind::problem;  // stands for "nothing thrown"
    }

    quorvel::testing::TemporaryDirectory folder;
    std::filesystem::path file = folder.path() / "Docs.qvcache";
    SimpleLMDB store;
};

TEST_F(SimpleLMDBTest, GroupAndKeyFormOneKey) {
    EXPECT_EQ(store.id().rfind("LMDB ", 0), 0u);
    // Five characters of "LMDB " and six more that differ between stores.
    EXPECT_EQ(store.id().size(), 11u);
    EXPECT_NE(store.id(), SimpleLMDB().id());

    store.put(std::string("report.pdf"), "F", "17");
    // Group "F" with key "17" and group "F1" with key "7" both give the stored key "F17", so a
    // group name that extends another one shares its records.
    EXPECT_EQ(store.get<std::string>("F1", "7"), "report.pdf");  // no separator between the two
    EXPECT_EQ(SimpleLMDB::makeKey("W", "total"), "Wtotal");
    store.put(std::vector<lmdb::ValueGroupKey>{{Data{1}, "C", "0"}, {Data{2}, "C", "5"}});
    EXPECT_EQ(store.get<Data>("C", "5"), Data{2});
    store.deleteValue("C", "5");
    // Deleting a key that was never stored is no error.
    store.deleteValue("C", "never stored");
    EXPECT_FALSE(store.get<Data>("C", "5"));
    EXPECT_FALSE(store.get<std::uint32_t>("C", "0"));  // one byte is no UInt32
}

TEST_F(SimpleLMDBTest, AutoIncrementedIDsStartAtOneAndAreStored) {
    EXPECT_EQ(store.newAutoIncrementedID("F"), 1u);
    // The counter is an ordinary record of its group and holds the last id given out, as four
    // bytes with the lowest first: 1 is stored as 1, 0, 0, 0.
    EXPECT_EQ(store.get<Data>("F", "private.lastAutoID"), (Data{1, 0, 0, 0}));
    EXPECT_EQ(store.newAutoIncrementedID("F"), 2u);
    EXPECT_EQ(store.newAutoIncrementedID("C"), 1u);  // each group counts on its own

    // The counter already stands at the highest 32-bit value. One more step would wrap to 0 and
    // start giving out used ids again, so the allocation must fail instead.
    store.put(std::uint32_t(0xFFFFFFFF), "X", SimpleLMDB::kAutoIncrementKey);
    EXPECT_EQ(errorKind([&] { store.newAutoIncrementedID("X"); }), LMDBError::Kind::counterExhausted);
}

TEST_F(SimpleLMDBTest, IDsStayUniqueUnderConcurrentAllocation) {
    constexpr int kThreads = 4, kEach = 200;
    // The outer vector has its full size before any thread starts, and each thread appends to its
    // own element, so the store is all that the threads share.
    std::vector<std::vector<std::uint32_t>> allocated(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) allocated[t].push_back(store.newAutoIncrementedID("F"));
        });
    }
    for (auto& thread : threads) thread.join();
    std::set<std::uint32_t> unique;
    for (const auto& ids : allocated) unique.insert(ids.begin(), ids.end());
    EXPECT_EQ(unique.size(), std::size_t(kThreads * kEach));
    // 4 threads with 200 ids each make 800. With 800 different ids counted from 1, a highest id of
    // 800 also proves that none was skipped.
    EXPECT_EQ(*unique.rbegin(), std::uint32_t(kThreads * kEach));
}

TEST_F(SimpleLMDBTest, AClosedStoreReadsNothingAndRefusesWrites) {
    store.put(std::uint32_t(5), "F", "private.lastAutoID");
    store.close();
    EXPECT_FALSE(store.isOpen());
    // On a closed store reads come back empty, while the writes below throw. An id allocation that
    // took this empty read for a missing counter would start again at 1 and give out ids already
    // in use.
    EXPECT_FALSE(store.get<std::uint32_t>("F", "private.lastAutoID"));
    int visited = 0;
    store.keyValuesWith("F", 2500, [&](const std::string&, const Data&) { ++visited; });
    EXPECT_EQ(visited, 0);
    EXPECT_EQ(store.keyPrefixCursor("F"), nullptr);

    const std::function<void()> writes[] = {
        [&] { store.put(std::string("x"), "F", "1"); },
        [&] { store.put(std::vector<lmdb::ValueGroupKey>{{Data{1}, "F", "1"}}); },
        [&] { store.deleteValue("F", "1"); },
        [&] { store.newAutoIncrementedID("F"); },
        [&] { store.deleteGroups({"F"}); },
        [&] { store.compact(file); },
    };
    for (const auto& write : writes) EXPECT_EQ(errorKind(write), LMDBError::Kind::storeNotOpen);

    store.open(file);
    EXPECT_EQ(store.newAutoIncrementedID("F"), 6u);  // the counter was never reset to 1
}

TEST_F(SimpleLMDBTest, OpeningSomethingThatIsNoIndexFailsAndLeavesTheStoreClosed) {
    const auto garbage = folder.write("garbage.qvcache", std::string(9000, 'x'));
    // SetUp has already opened the store on a good file, so the failed open must not leave that
    // earlier file open either.
    EXPECT_THROW(store.open(garbage), LMDBError);
    EXPECT_FALSE(store.isOpen());
    EXPECT_THROW(store.open(folder.path() / "missing-folder" / "x.qvcache"), LMDBError);
}

TEST_F(SimpleLMDBTest, PrefixScanVisitsEveryRecordInBatchesInKeyOrder) {
    std::vector<lmdb::ValueGroupKey> items;
    for (int i = 0; i < 6000; ++i) {
        char word[16];
        // The padding to five digits makes key order equal to number order. Without it "w10" would
        // sort before "w2".
        std::snprintf(word, sizeof word, "w%05d", i);
        items.push_back({platform::dataFromString(word), "W", word});
    }
    store.put(items);
    // This record sorts right behind the last "W" key, so a scan that misses the end of its prefix
    // would count 6001 records.
    store.put(std::string("after"), "X", "1");

    std::vector<std::string> keys;
    store.keyValuesWith("W", 2500, [&](const std::string& key, const Data& value) {
        // Each value repeats its own word, so this also catches a key delivered with the value of
        // another record.
        EXPECT_EQ("W" + platform::stringFromData(value), key);
        keys.push_back(key);
        // The handler runs outside the store's lock and may use the store.
        if (keys.size() == 1) {
            EXPECT_TRUE(store.get<Data>("W", "w00000"));
        }
    });
    ASSERT_EQ(keys.size(), 6000u);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));

    int batches = 0;
    // An empty key starts at the first record, and each call moves it on to where the next batch
    // begins. The 6000 records come as 2500, 2500 and 1000; the fourth call finds nothing and ends
    // the loop.
    Data last;
    while (store.nextKeyValueBatch(last, "W", 2500)) ++batches;
    EXPECT_EQ(batches, 3);

    int visited = 0;
    store.keyValuesWith("Q", 2500, [&](const std::string&, const Data&) { ++visited; });
    EXPECT_EQ(visited, 0);
}

TEST_F(SimpleLMDBTest, FailuresReleaseTheLock) {
    store.put(std::string("a"), "W", "a");
    store.put(std::string("b"), "W", "b");
    EXPECT_EQ(errorKind([&] { store.put(std::string("again"), "W", "a", lmdb::PutFlags::noOverwrite); }),
              LMDBError::Kind::keyExists);
    // With a batch size of 1 the handler throws on the first record while the second is still
    // unread, so the scan is left halfway.
    EXPECT_THROW(store.keyValuesWith("W", 1, [](const std::string&, const Data&) { throw std::runtime_error("stop"); }),
                 std::runtime_error);
    // This read would hang if either failure above had kept the lock. It also shows that the
    // refused put left the old value in place.
    EXPECT_EQ(store.get<std::string>("W", "a"), "a");
}

TEST_F(SimpleLMDBTest, KeyPrefixCursorHoldsTheLockUntilReleased) {
    store.put(std::string("1"), "F", "1");
    store.put(std::string("2"), "F", "2");
    store.put(std::string("w"), "W", "w");
    {
        // The braces end the cursor's life before the next put, which would otherwise wait for the
        // lock the cursor holds. The cursor returns whole keys, group included, and ends at the
        // first key outside its prefix, here "Ww".
        auto cursor = store.keyPrefixCursor("F");
        ASSERT_NE(cursor, nullptr);
        EXPECT_EQ(cursor->next(), "F1");
        EXPECT_EQ(cursor->next(), "F2");
        EXPECT_FALSE(cursor->next());
    }
    store.put(std::string("3"), "F", "3");  // released: writers go on
    EXPECT_EQ(store.get<std::string>("F", "3"), "3");
}

TEST_F(SimpleLMDBTest, DeleteGroupsRemovesOnlyThoseGroups) {
    std::vector<lmdb::ValueGroupKey> items;
    for (int i = 0; i < 3000; ++i) items.push_back({Data{1}, "W", std::to_string(i)});
    items.push_back({Data{2}, "F", "1"});
    store.put(items);
    store.deleteGroups({"W"});
    int remaining = 0;
    store.keyValuesWith("W", 2500, [&](const std::string&, const Data&) { ++remaining; });
    EXPECT_EQ(remaining, 0);
    EXPECT_EQ(store.get<Data>("F", "1"), Data{2});
}

TEST_F(SimpleLMDBTest, CompactionShrinksTheFileAndKeepsEveryRecord) {
    std::vector<lmdb::ValueGroupKey> items;
    for (int i = 0; i < 5000; ++i) {
        // Every tenth record goes to "F", so 500 stay and 4500 are deleted with "D". The value is
        // 300 copies of the low byte of i, for example 4 for i = 260, and can be worked out again
        // from the key alone.
        items.push_back({Data(300, static_cast<std::uint8_t>(i)), i % 10 ? "D" : "F", std::to_string(i)});
    }
    store.put(items);
    store.deleteGroups({"D"});
    // Taken after the deletion, because LMDB keeps freed pages in the file for reuse and does not
    // shrink it. The difference measured below is therefore the work of compact().
    const auto sizeBefore = std::filesystem::file_size(file);

    store.compact(file);
    EXPECT_TRUE(store.isOpen());
    EXPECT_LT(std::filesystem::file_size(file), sizeBefore / 2);
    struct stat info;
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask keeps the special bits as well as the permissions: after compaction the file must
    // be readable and writable by its owner and nothing else.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    int kept = 0;
    store.keyValuesWith("F", 2500, [&](const std::string& key, const Data& value) {
        // Drops the group letter, so "F4990" gives 4990.
        const int i = std::stoi(key.substr(1));
        EXPECT_EQ(i % 10, 0);
        EXPECT_EQ(value, Data(300, static_cast<std::uint8_t>(i)));
        ++kept;
    });
    EXPECT_EQ(kept, 500);

    // Again in the same run: the same temporary name, removed first, no leftovers.
    store.compact(file);
    EXPECT_EQ(store.get<Data>("F", "0"), Data(300, 0));
    EXPECT_FALSE(std::filesystem::exists(SimpleLMDB::compactionTemporaryPath(file)));
    // The temporary name is made from the stem of the index file, "Docs", then ".db_tmp" and a
    // further part that must not be empty.
    const auto temporary = SimpleLMDB::compactionTemporaryPath(file).filename().string();
    EXPECT_EQ(temporary.rfind("Docs.db_tmp", 0), 0u);
    EXPECT_GT(temporary.size(), std::string("Docs.db_tmp").size());
}

TEST_F(SimpleLMDBTest, NoWriteIsLostWhileAnotherThreadCompacts) {
    constexpr int kWrites = 400;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < kWrites; ++i) {
            store.put(std::uint32_t(i), "W", std::to_string(i));
            if (i % 3 == 0) store.newAutoIncrementedID("F");
        }
        done = true;
    });
    int compactions = 0;
    // Compacts for as long as the writer runs, and at least twice even if it finishes early. A put
    // that reached the old file after its records were copied would be missing from the checks
    // below.
    while (!done || compactions < 2) {
        store.compact(file);
        ++compactions;
    }
    writer.join();
    for (int i = 0; i < kWrites; ++i) EXPECT_EQ(store.get<std::uint32_t>("W", std::to_string(i)), std::uint32_t(i)) << i;
    // The writer allocates an id at i = 0, 3, ... 399, which is 134 times: 400 / 3 gives 133, plus
    // one for i = 0.
    EXPECT_EQ(store.get<std::uint32_t>("F", SimpleLMDB::kAutoIncrementKey), std::uint32_t(kWrites / 3 + 1));
}

}  // namespace
}  // namespace corvix
