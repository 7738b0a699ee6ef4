// The LMDB layer on real environment files: typed values, batch writes that are
// all or nothing, error mapping, cursors, the batched prefix scan and reads in
// one transaction.

#include "Corvix/contentindex/lmdb/ContentIndexCursor.h"
#include "Corvix/contentindex/lmdb/Cursor.h"
#include "Corvix/contentindex/lmdb/Database.h"
#include "Corvix/contentindex/lmdb/Environment.h"
#include "Corvix/contentindex/lmdb/FileHeader.h"
#include "Corvix/contentindex/lmdb/LMDBError.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <lmdb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <stdexcept>

namespace corvix::lmdb {
namespace {

using platform::Data;

// Shared ground for the file-based tests. Members are destroyed in reverse order of declaration,
// so the environment reference goes before the folder that holds its file.
class LMDBLayerTest : public ::testing::Test {
protected:
    // The member is assigned only after the new environment has opened. A test that reopens the
    // same file must therefore drop the old environment and database first, or one process would
    // have the file open twice. If opening throws, the member keeps its former value.
    std::shared_ptr<Database> openStoreFile(const std::string& name = "store.qvcache",
                                            std::optional<std::int64_t> mapSize = std::int64_t(1) << 26) {
        // noSubDir makes the path name the data file itself instead of a directory, and noLock
        // keeps LMDB from creating a lock file beside it. The default map size is 1 << 26 =
        // 67108864 bytes, or 64 MiB.
        environment = Environment::open((folder.path() / name).string(),
                                        Environment::Flags::noLock | Environment::Flags::noSubDir, 32u, std::nullopt,
                                        mapSize);
        return environment->openDatabase(std::string("SimpleLMDB"), Database::Flags::create);
    }

    // Hands the caught error back by value so that a test can look at its kind and code.
    // Exceptions of other types pass through and fail the test by themselves.
    template <class F>
    static LMDBError errorOf(F&& body) {
        try {
            body();
        } catch (const LMDBError& error) {
            return error;
        }
        // ADD_FAILURE records the failure and goes on. The fatal gtest macros cannot be used here,
        // because they return without a value. The LMDBError(0) below only lets the caller's
        // comparison run.
        ADD_FAILURE() << "no LMDBError thrown";
        return LMDBError(0);
    }

    quorvel::testing::TemporaryDirectory folder;
    std::shared_ptr<Environment> environment;
};

TEST(LMDBErrorTest, EveryReturnCodeMapsToItsCase) {
    // The rows cover LMDB's own negative codes, the errno values that have a kind, and two codes
    // without one, which must end up as other.
    const std::pair<int, LMDBError::Kind> table[] = {
        {MDB_KEYEXIST, LMDBError::Kind::keyExists},           {MDB_NOTFOUND, LMDBError::Kind::notFound},
        {MDB_PAGE_NOTFOUND, LMDBError::Kind::pageNotFound},   {MDB_CORRUPTED, LMDBError::Kind::corrupted},
        {MDB_PANIC, LMDBError::Kind::panic},                  {MDB_VERSION_MISMATCH, LMDBError::Kind::versionMismatch},
        {MDB_INVALID, LMDBError::Kind::invalid},              {MDB_MAP_FULL, LMDBError::Kind::mapFull},
        {MDB_DBS_FULL, LMDBError::Kind::dbsFull},             {MDB_READERS_FULL, LMDBError::Kind::readersFull},
        {MDB_TLS_FULL, LMDBError::Kind::tlsFull},             {MDB_TXN_FULL, LMDBError::Kind::txnFull},
        {MDB_CURSOR_FULL, LMDBError::Kind::cursorFull},       {MDB_PAGE_FULL, LMDBError::Kind::pageFull},
        {MDB_MAP_RESIZED, LMDBError::Kind::mapResized},       {MDB_INCOMPATIBLE, LMDBError::Kind::incompatible},
        {MDB_BAD_RSLOT, LMDBError::Kind::badReaderSlot},      {MDB_BAD_TXN, LMDBError::Kind::badTransaction},
        {MDB_BAD_VALSIZE, LMDBError::Kind::badValueSize},     {MDB_BAD_DBI, LMDBError::Kind::badDBI},
        {EPERM, LMDBError::Kind::operationNotPermitted},      {EIO, LMDBError::Kind::ioError},
        {ENOMEM, LMDBError::Kind::outOfMemory},               {EACCES, LMDBError::Kind::accessViolation},
        {EINVAL, LMDBError::Kind::invalidParameter},          {ENOSPC, LMDBError::Kind::outOfDiskSpace},
        {-30779, LMDBError::Kind::other}  /* MDB_PROBLEM */,                {2, LMDBError::Kind::other},
    };
    for (const auto& [code, kind] : table) {
        const LMDBError error(code);
        EXPECT_EQ(error.kind(), kind) << code;
        EXPECT_EQ(error.returnCode(), code);
        // The text has to contain the number, since for the kind other it is the only clue to what
        // happened.
        EXPECT_NE(std::string(error.what()).find(std::to_string(code)), std::string::npos);
    }
    EXPECT_EQ(LMDBError(-30779).returnCode(), -30779);
    // Equality must look at the code: a comparison of kinds alone could not tell apart two codes
    // that both map to other.
    EXPECT_FALSE(LMDBError(2) == LMDBError(3));
}

TEST(DataConvertibleTest, FixedFormsAndExactLengths) {
    // Numbers are stored with the lowest byte first: 0x01020304 becomes 04 03 02 01, and -2 in 16
    // bits is 0xFFFE, so FE FF.
    EXPECT_EQ(DataCoder<std::uint32_t>::asData(0x01020304u), (Data{4, 3, 2, 1}));
    EXPECT_EQ(DataCoder<std::int16_t>::asData(-2), (Data{0xFE, 0xFF}));
    EXPECT_EQ(DataCoder<std::int64_t>::fromData(DataCoder<std::int64_t>::asData(-5)), -5);
    EXPECT_EQ(DataCoder<std::uint64_t>::asData(1).size(), 8u);
    EXPECT_EQ(DataCoder<std::uint8_t>::fromData(Data{7}), 7);

    // Any other length is no value: 3 and 5 bytes for 4-byte numbers, empty buffers.
    EXPECT_FALSE(DataCoder<std::uint32_t>::fromData(Data{1, 2, 3}));
    EXPECT_FALSE(DataCoder<std::uint32_t>::fromData(Data{1, 2, 3, 4, 5}));
    EXPECT_FALSE(DataCoder<std::int8_t>::fromData(Data{}));
    EXPECT_FALSE(DataCoder<std::uint16_t>::fromData(Data{1}));

    // Reading a bool accepts a byte other than 0 or 1, here 2, as true, while writing true gives
    // exactly 1. The length rule still holds, so two bytes are no bool.
    EXPECT_EQ(DataCoder<bool>::fromData(Data{2}), true);
    EXPECT_EQ(DataCoder<bool>::fromData(Data{0}), false);
    EXPECT_FALSE(DataCoder<bool>::fromData(Data{1, 0}));
    EXPECT_EQ(DataCoder<bool>::asData(true), Data{1});

    // 1.0f has the bit pattern 0x3F800000, again stored lowest byte first.
    EXPECT_EQ(DataCoder<float>::asData(1.0f), (Data{0x00, 0x00, 0x80, 0x3F}));
    // The bits are carried over unchanged, so exact comparison is right here even though -0.1 has
    // no exact binary form.
    EXPECT_EQ(DataCoder<double>::fromData(DataCoder<double>::asData(-0.1)), -0.1);

    const platform::Date date(734567890.123456789);
    EXPECT_EQ(DataCoder<platform::Date>::fromData(DataCoder<platform::Date>::asData(date))->timeIntervalSinceReferenceDate,
              date.timeIntervalSinceReferenceDate);
    // Parentheses matter: Data(7) is a buffer of seven zero bytes, whereas Data{7} above is a
    // single byte of value 7. Seven and nine lie one either side of the eight bytes of a double.
    EXPECT_FALSE(DataCoder<platform::Date>::fromData(Data(7)));
    EXPECT_FALSE(DataCoder<platform::Date>::fromData(Data(9)));

    EXPECT_EQ(DataCoder<std::string>::fromData(platform::dataFromString("Grüße")), "Grüße");
    // Empty bytes are a proper empty string, unlike for the fixed-size types above, where they are
    // no value.
    EXPECT_EQ(DataCoder<std::string>::fromData(Data{}), "");
}

TEST(DataConvertibleTest, TextMustBeValidUTF8) {
    // The surrogate row encodes U+D800 and the row after it U+110000, each the first value of its
    // forbidden range. The last row hides its bad byte in ninth place, so a check that takes eight
    // bytes at a time must also look at the remainder.
    const std::pair<Data, bool> table[] = {
        {platform::dataFromString("plain ascii text, longer than eight"), true},
        {platform::dataFromString("\xF0\x9F\x98\x80 smile"), true},
        {Data{0xC3}, false},                    // cut inside a sequence
        {Data{0xC0, 0xAF}, false},              // overlong "/"
        {Data{0xED, 0xA0, 0x80}, false},        // surrogate
        {Data{0xF4, 0x90, 0x80, 0x80}, false},  // above U+10FFFF
        {Data{0x80}, false},                    // stray continuation
        {Data{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0xFF}, false},
    };
    for (const auto& [bytes, valid] : table) {
        // The validator and the string coder are held to the same verdict, so that neither can
        // change without the other.
        EXPECT_EQ(isValidUTF8(bytes), valid);
        EXPECT_EQ(DataCoder<std::string>::fromData(bytes).has_value(), valid);
    }
}

TEST_F(LMDBLayerTest, TypedReadsAnswerNoneForAbsentKeysAndForeignBytes) {
    auto database = openStoreFile();
    // The value comes first and the key second, in this and the other put calls. This stores the
    // number 7 under the key "short".
    database->put(std::uint16_t(7), std::string("short"));
    database->put(std::string("value"), std::string("text"));

    EXPECT_FALSE(database->get<std::uint32_t>(std::string("short")));  // 2 bytes are no UInt32
    // The same record that gave no UInt32 still gives its UInt16: a wrong type is a miss for that
    // read and leaves the record alone.
    EXPECT_EQ(database->get<std::uint16_t>(std::string("short")), 7);
    EXPECT_FALSE(database->get<Data>(std::string("absent")));
    EXPECT_EQ(database->get<std::string>(std::string("text")), "value");
    EXPECT_TRUE(database->exists(std::string("text")));
    EXPECT_FALSE(database->exists(std::string("absent")));
    // Numbers serve as keys too, in their byte form.
    database->put(std::string("by number"), std::uint32_t(17));
    // The key is the four bytes 11 00 00 00. In byte order such keys do not sort by number: 256
    // (00 01 00 00) comes before 1 (01 00 00 00).
    EXPECT_EQ(database->get<std::string>(std::uint32_t(17)), "by number");
}

TEST_F(LMDBLayerTest, ReadsLeaveNoReaderBehind) {
    // With LMDB's locking on and one reader slot, a read transaction left open
    // would make every later read fail.
    auto env = Environment::open((folder.path() / "locked.mdb").string(), Environment::Flags::noSubDir, 4u, 1u);
    // No name means the environment's main database instead of a named one inside it.
    auto database = env->openDatabase(std::nullopt, Database::Flags::create);
    // Each round goes through get, exists-free counting, a write and a cursor that is dropped at
    // the end of its statement. A slot kept by any of them shows up at the next read, at the
    // latest in the following round. The count is i because round i has not written its own record
    // yet.
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(database->get<Data>(std::string("absent")));
        EXPECT_EQ(database->count(), i);
        database->put(std::int32_t(i), std::string("k") + std::to_string(i));
        (void)database->cursor()->next();
    }
}

TEST_F(LMDBLayerTest, FailedWritesStoreNothing) {
    auto database = openStoreFile();
    database->put(std::string("old"), std::string("key"));

    // noOverwrite turns a put on an existing key into keyExists, and the stored value must be the
    // old one afterwards.
    EXPECT_EQ(errorOf([&] { database->put(std::string("new"), std::string("key"), PutFlags::noOverwrite); }).kind(),
              LMDBError::Kind::keyExists);
    EXPECT_EQ(database->get<std::string>(std::string("key")), "old");

    // The third pair has an empty key, which LMDB refuses: the first two are lost too.
    const std::vector<ValueGroupKey> items = {
        {Data{1}, "A", "1"}, {Data{2}, "A", "2"}, {Data{3}, "", ""}, {Data{4}, "A", "4"}};
    // The stored key is group followed by key, so "A" and "1" give "A1", and only two empty parts
    // give the forbidden empty key. Its error comes after two good puts, which the abort has to
    // undo.
    EXPECT_EQ(errorOf([&] { database->put(items); }).kind(), LMDBError::Kind::badValueSize);
    EXPECT_FALSE(database->exists(std::string("A1")));
    EXPECT_FALSE(database->exists(std::string("A2")));
    // Just the record "key" from the start of the test is left.
    EXPECT_EQ(database->count(), 1);

    const std::vector<std::string> values = {"x", "y", "z"};
    const std::vector<std::string> keys = {"k1", "", "k3"};
    // The overload with parallel lists must roll back too: "k1" was already put when the empty
    // second key failed.
    EXPECT_THROW(database->put(values, keys), LMDBError);
    EXPECT_FALSE(database->exists(std::string("k1")));
}

TEST_F(LMDBLayerTest, BatchWritesPairUpToTheShorterList) {
    auto database = openStoreFile();
    // Three values meet two keys, so v3 has no partner and is dropped without an error.
    database->put(std::vector<std::string>{"v1", "v2", "v3"}, std::vector<std::string>{"k1", "k2"});
    EXPECT_EQ(database->count(), 2);
    EXPECT_EQ(database->get<std::string>(std::string("k2")), "v2");

    database->put(std::vector<ValueGroupKey>{{platform::dataFromString("x"), "F", "17"}});
    EXPECT_EQ(database->get<std::string>(std::string("F17")), "x");
    database->put(std::vector<ValueGroupKey>{});  // an empty batch commits nothing
    // k1, k2 and F17; the empty batch added nothing.
    EXPECT_EQ(database->count(), 3);
}

TEST_F(LMDBLayerTest, RewritesSeeTheStoredValueAndAreAllOrNothing) {
    auto database = openStoreFile();
    database->put(std::string("1"), std::string("Wa"));
    database->put(std::string("2"), std::string("Wc"));
    const std::vector<std::string> keys = {"Wa", "Wb", "Wc"};
    // The callback gets the key's index and its stored bytes, or none when the key is absent, and
    // returns the new bytes. It copies the view into a string before changing it, since the view
    // does not own its bytes.
    const auto appendOne = [](std::size_t, std::optional<ByteView> stored) {
        std::string text = stored ? std::string(stored->begin(), stored->end()) : std::string("new");
        return platform::dataFromString(text + "+");
    };
    // Wa and Wc exist and become "1+" and "2+". Wb does not, so the callback starts from "new".
    // The extra record is written in the same call, under group plus key, as F9.
    database->rewrite(keys, appendOne, {{platform::dataFromString("record"), "F", "9"}});
    EXPECT_EQ(database->get<std::string>(std::string("Wa")), "1+");
    EXPECT_EQ(database->get<std::string>(std::string("Wb")), "new+");
    EXPECT_EQ(database->get<std::string>(std::string("Wc")), "2+");
    EXPECT_EQ(database->get<std::string>(std::string("F9")), "record");

    // A rewrite that fails half-way, and a failing item after good rewrites, store nothing.
    const auto failOnSecond = [&](std::size_t index, std::optional<ByteView> stored) {
        if (index == 1) throw std::runtime_error("no value");
        return appendOne(index, stored);
    };
    // The callback's own exception type must come through, not an LMDBError wrapped around it.
    EXPECT_THROW(database->rewrite(keys, failOnSecond, {}), std::runtime_error);
    // Here the three rewrites succeed and the item with the empty key fails afterwards, which must
    // undo them as well.
    EXPECT_EQ(errorOf([&] { database->rewrite(keys, appendOne, {{Data{3}, "", ""}}); }).kind(),
              LMDBError::Kind::badValueSize);
    EXPECT_EQ(database->get<std::string>(std::string("Wa")), "1+");
    EXPECT_EQ(database->get<std::string>(std::string("Wb")), "new+");
    EXPECT_EQ(database->count(), 4);
}

TEST_F(LMDBLayerTest, DeleteEmptyAndDrop) {
    auto database = openStoreFile();
    database->put(std::int32_t(1), std::string("a"));
    database->put(std::int32_t(2), std::string("b"));
    // LMDB reports deletion of a missing key as MDB_NOTFOUND; this method must treat it as done,
    // so no exception is expected.
    database->deleteValue(std::string("absent"));
    EXPECT_EQ(database->count(), 2);
    database->deleteValue(std::string("a"));
    EXPECT_EQ(database->count(), 1);
    // An absent key in the list must not keep "b" from being deleted.
    database->deleteValues({"b", "absent"});
    EXPECT_EQ(database->count(), 0);

    database->put(std::int32_t(3), std::string("c"));
    // empty() removes the records but leaves the database usable through the same object, as the
    // put after it shows. drop() below removes the database itself.
    database->empty();
    EXPECT_EQ(database->count(), 0);
    database->put(std::int32_t(4), std::string("d"));
    EXPECT_EQ(database->get<std::int32_t>(std::string("d")), 4);

    database->drop();
    // The object for the dropped database is released before the name is opened again. The create
    // flag then makes a fresh database, in which "d" is gone.
    database.reset();
    auto reopened = environment->openDatabase(std::string("SimpleLMDB"), Database::Flags::create);
    EXPECT_EQ(reopened->count(), 0);
    // Without the create flag, a name that is not in the file is an error and not an empty
    // database.
    EXPECT_THROW(environment->openDatabase(std::string("never made"), {}), LMDBError);
}

TEST_F(LMDBLayerTest, EveryWriteOnAReadOnlyEnvironmentIsRefused) {
    const std::string path = (folder.path() / "ro.qvcache").string();
    {
        // The inner block ends the writable environment before the same path is opened read-only.
        auto writable = Environment::open(path, Environment::Flags::noLock | Environment::Flags::noSubDir, 32u);
        writable->openDatabase(std::string("SimpleLMDB"), Database::Flags::create)->put(std::int32_t(1),
                                                                                      std::string("k"));
    }
    auto readOnly = Environment::open(
        path, Environment::Flags::noLock | Environment::Flags::noSubDir | Environment::Flags::readOnly, 32u);
    // No create flag here, since creating a database would itself be a write.
    auto database = readOnly->openDatabase(std::string("SimpleLMDB"), {});
    EXPECT_EQ(database->get<std::int32_t>(std::string("k")), 1);

    // Both batch forms and the destructive calls are listed beside the single put, because each
    // takes its own way into a write. The first would change the value 1 to 2, which the last line
    // of the test would notice.
    const std::function<void()> writes[] = {
        [&] { database->put(std::int32_t(2), std::string("k")); },
        [&] { database->put(std::vector<ValueGroupKey>{{Data{1}, "g", "k"}}); },
        [&] { database->put(std::vector<std::string>{"v"}, std::vector<std::string>{"k"}); },
        [&] { database->deleteValue(std::string("k")); },
        [&] { database->empty(); },
        [&] { database->drop(); },
    };
    // LMDB answers a write transaction on a read-only environment with EACCES, which the error
    // table maps to accessViolation.
    for (const auto& write : writes) EXPECT_EQ(errorOf(write).kind(), LMDBError::Kind::accessViolation);
    EXPECT_EQ(database->get<std::int32_t>(std::string("k")), 1);
}

TEST_F(LMDBLayerTest, AFullMapReportsMapFullAndKeepsEarlierRecords) {
    auto database = openStoreFile("small.qvcache", 64 * 1024);
    database->put(std::string("kept"), std::string("first"));
    // 256 KiB cannot fit a map of 64 KiB, however the pages are laid out. The reads below also
    // show that the environment still works after the failed write.
    const Data big(256 * 1024, 0xAB);
    EXPECT_EQ(errorOf([&] { database->put(big, std::string("big")); }).kind(), LMDBError::Kind::mapFull);
    EXPECT_FALSE(database->exists(std::string("big")));
    EXPECT_EQ(database->get<std::string>(std::string("first")), "kept");
}

TEST_F(LMDBLayerTest, TransactionBodiesCommitAbortOrThrow) {
    auto database = openStoreFile();
    // Writes through the C interface inside the transaction it is given, so nothing but the end of
    // that transaction decides whether the record stays. MDB_val has no const pointer, hence the
    // casts; a plain mdb_put only reads the bytes.
    auto putInBody = [&](Transaction& transaction, const char* key) {
        MDB_val k{std::strlen(key), const_cast<char*>(key)};
        MDB_val v{1, const_cast<char*>("1")};
        check(mdb_put(transaction.handle(), database->handle(), &k, &v, 0));
    };
    Transaction::run(*environment, nullptr, {}, [&](Transaction& transaction) {
        putInBody(transaction, "committed");
        return Transaction::Action::commit;
    });
    // An abort asked for by the body is a normal outcome: run returns without throwing, and only
    // the missing record tells.
    Transaction::run(*environment, nullptr, {}, [&](Transaction& transaction) {
        putInBody(transaction, "aborted");
        return Transaction::Action::abort;
    });
    // An exception must both undo the write and reach the caller with its own type.
    EXPECT_THROW(Transaction::run(*environment, nullptr, {},
                                  [&](Transaction& transaction) -> Transaction::Action {
                                      putInBody(transaction, "thrown");
                                      throw std::runtime_error("body failed");
                                  }),
                 std::runtime_error);
    EXPECT_TRUE(database->exists(std::string("committed")));
    EXPECT_FALSE(database->exists(std::string("aborted")));
    EXPECT_FALSE(database->exists(std::string("thrown")));
}

TEST_F(LMDBLayerTest, CursorsWalkInKeyOrderAndStayAtTheEnd) {
    auto database = openStoreFile();
    auto cursor = database->cursor();
    // The second call checks that a cursor that has reached the end stays there and does not start
    // over.
    EXPECT_FALSE(cursor->next());
    EXPECT_FALSE(cursor->next());
    // The cursor reads inside a transaction, and with noLock LMDB does not track readers. A writer
    // could reuse pages such a reader still needs, so the cursor has to go before the puts.
    cursor.reset();

    for (const char* key : {"F9", "C0", "F10", "W"}) database->put(std::string(key), std::string(key));
    std::vector<std::string> keys;
    for (const auto& [key, value] : *database) {
        keys.push_back(platform::stringFromData(key));
        EXPECT_EQ(key, value);
    }
    // Order is by bytes, not by number: "F10" comes before "F9" because '1' is less than '9'.
    EXPECT_EQ(keys, (std::vector<std::string>{"C0", "F10", "F9", "W"}));
}

TEST_F(LMDBLayerTest, FilesAreCreatedOwnerOnlyWhateverTheUmask) {
    // A mask of 0 takes no permission bits away, so the file shows exactly the mode it was created
    // with. The mask belongs to the whole process and is put back right after the file exists.
    const mode_t previous = ::umask(0);
    auto database = openStoreFile("private.qvcache");
    ::umask(previous);
    database->put(std::string("secret"), std::string("Wsalary"));
    struct stat info;
    ASSERT_EQ(::stat((folder.path() / "private.qvcache").c_str(), &info), 0);
    // 07777 strips the file type and keeps the permission bits along with setuid, setgid and
    // sticky.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "private.qvcache-lock"));
}

TEST_F(LMDBLayerTest, CompactCopyIsSmallerPrivateAndComplete) {
    auto database = openStoreFile();
    std::vector<std::string> keys;
    std::vector<Data> values;
    for (int i = 0; i < 4000; ++i) {
        keys.push_back("F" + std::to_string(i));
        values.push_back(Data(200, static_cast<std::uint8_t>(i)));
    }
    database->put(values, keys);
    std::vector<std::string> evenKeys;
    // Every second key goes. The rewritten and emptied pages are kept for reuse, and LMDB does not
    // shrink the file, so the store stays large. The compact copy leaves free pages out and must
    // therefore be smaller.
    for (int i = 0; i < 4000; i += 2) evenKeys.push_back(keys[i]);
    database->deleteValues(evenKeys);
    const auto copy = folder.path() / "copy.qvcache";
    database->copyCompact(copy);
    EXPECT_LT(std::filesystem::file_size(copy), std::filesystem::file_size(folder.path() / "store.qvcache"));
    struct stat info;
    ASSERT_EQ(::stat(copy.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // An existing target is refused instead of overwritten, so the copy checked below is still the
    // first one.
    EXPECT_EQ(errorOf([&] { database->copyCompact(copy); }).kind(), LMDBError::Kind::other);  // EEXIST

    auto copiedEnvironment = Environment::open(copy.string(), Environment::Flags::noLock | Environment::Flags::noSubDir, 32u);
    auto copied = copiedEnvironment->openDatabase(std::string("SimpleLMDB"), {});
    EXPECT_EQ(copied->count(), 2000);
    // Index 3999 is odd and was kept; index 0 is even and was deleted.
    EXPECT_EQ(copied->get<Data>(keys[3999]), values[3999]);
    EXPECT_FALSE(copied->exists(keys[0]));
}

// Adds a small database whose group "F" has neighbours on both sides, C0 before it and K after it,
// so a scan that starts too early or runs too far is seen.
class PrefixScanTest : public LMDBLayerTest {
protected:
    void SetUp() override {
        database = openStoreFile();
        std::vector<std::string> keys = {"C0", "Falpha", "Fbeta", "Fgamma", "Fdelta", "K", "Wword"};
        // The same list serves as values and keys, so each value can be checked against its key.
        // Fgamma is listed before Fdelta on purpose of order: the scans must return Fdelta first.
        database->put(keys, keys);
    }
    // Runs a whole scan the way a caller would. The key in last starts empty, is moved on by each
    // call and tells the next one where to resume; an answer of none ends the loop.
    std::vector<std::string> scanKeys(const std::string& prefix, int batchSize, int* batches = nullptr) {
        std::vector<std::string> keys;
        Data last;
        while (auto batch = database->nextKeyValueBatch(last, bytesOf(prefix), batchSize)) {
            EXPECT_LE(batch->size(), static_cast<std::size_t>(batchSize));
            for (const auto& [key, value] : *batch) {
                EXPECT_EQ(platform::dataFromString(key), value);
                keys.push_back(key);
            }
            if (batches) ++*batches;
        }
        return keys;
    }
    // As a member of the derived class it is destroyed before the fixture's environment reference.
    std::shared_ptr<Database> database;
};

TEST_F(PrefixScanTest, BatchesResumeAfterTheirLastKeyAndStopAtTheGroupEnd) {
    int batches = 0;
    // Four keys in batches of three come as 3 + 1. The call that then finds nothing returns none
    // and is not counted, so the count is 2.
    EXPECT_EQ(scanKeys("F", 3, &batches), (std::vector<std::string>{"Falpha", "Fbeta", "Fdelta", "Fgamma"}));
    EXPECT_EQ(batches, 2);
    EXPECT_EQ(scanKeys("F", 2500), (std::vector<std::string>{"Falpha", "Fbeta", "Fdelta", "Fgamma"}));
    EXPECT_EQ(scanKeys("Fb", 1), (std::vector<std::string>{"Fbeta"}));
    // A seek to "X" finds nothing at or after it, while "A" lands on C0. Neither may yield a key
    // from outside the prefix.
    EXPECT_TRUE(scanKeys("X", 10).empty());
    EXPECT_TRUE(scanKeys("A", 10).empty());

    // The resume key rests on the last key taken, not on the key after the group.
    Data last;
    ASSERT_TRUE(database->nextKeyValueBatch(last, bytesOf("F"), 100));
    EXPECT_EQ(platform::stringFromData(last), "Fgamma");
    EXPECT_FALSE(database->nextKeyValueBatch(last, bytesOf("F"), 100));
}

TEST_F(PrefixScanTest, EdgeCasesOfTheScan) {
    Data last;
    // A size of zero or less must give none. An empty batch would count as true in a loop like the
    // one in scanKeys, which would never end.
    EXPECT_FALSE(database->nextKeyValueBatch(last, bytesOf("F"), 0));
    EXPECT_FALSE(database->nextKeyValueBatch(last, bytesOf("F"), -1));
    EXPECT_FALSE(database->nextKeyValueBatch(last, bytesOf(""), 10));  // LMDB cannot seek to an empty key
    // The refused calls left the resume key untouched, so the scan below still starts at the
    // beginning.
    EXPECT_TRUE(last.empty());

    // A resume key deleted between two batches: the scan goes on with the next key.
    auto first = database->nextKeyValueBatch(last, bytesOf("F"), 2);
    ASSERT_TRUE(first);
    // The first batch was Falpha and Fbeta, so the resume key is now gone. Seeking to it lands on
    // Fdelta; a scan that always skipped the record it landed on would lose that key.
    database->deleteValue(std::string("Fbeta"));
    auto second = database->nextKeyValueBatch(last, bytesOf("F"), 10);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->front().first, "Fdelta");
    // Values are copies: they outlive their transaction and further writes.
    database->put(std::string("changed"), std::string("Fdelta"));
    EXPECT_EQ(platform::stringFromData(second->front().second), "Fdelta");
}

TEST_F(PrefixScanTest, AReadingVisitsAGroupUntilTheVisitorStops) {
    Database::Reading reading(*database);
    std::vector<std::string> keys;
    reading.eachWithPrefix(bytesOf("F"), [&](ByteView key, ByteView value) {
        EXPECT_TRUE(std::ranges::equal(key, value));
        // The views point into the transaction's data, so the key is copied to outlive the call.
        keys.emplace_back(textOf(key));
        return true;
    });
    EXPECT_EQ(keys, (std::vector<std::string>{"Falpha", "Fbeta", "Fdelta", "Fgamma"}));
    keys.clear();
    reading.eachWithPrefix(bytesOf("F"), [&](ByteView key, ByteView) {
        keys.emplace_back(textOf(key));
        // The key for which the visitor returns false has already been visited: Fbeta makes the
        // size 2, so the result has two keys, not one.
        return keys.size() < 2;
    });
    EXPECT_EQ(keys, (std::vector<std::string>{"Falpha", "Fbeta"}));
    reading.eachWithPrefix(bytesOf("X"), [](ByteView, ByteView) -> bool { ADD_FAILURE(); return true; });
    // An empty prefix visits nothing here, unlike keyPrefixCursor, which takes it as the whole
    // database.
    reading.eachWithPrefix(bytesOf(""), [](ByteView, ByteView) -> bool { ADD_FAILURE(); return true; });

    std::string found;
    EXPECT_TRUE(reading.value(bytesOf("K"), [&](ByteView bytes) { found.assign(textOf(bytes)); }));
    EXPECT_EQ(found, "K");
    // "Kmissing" begins with the stored key "K", so this also shows that the lookup wants the
    // exact key. The visitor runs only when there is a value.
    EXPECT_FALSE(reading.value(bytesOf("Kmissing"), [](ByteView) { ADD_FAILURE(); }));
    // A visitor that throws leaves no cursor open behind it (sanitizers see a leak).
    EXPECT_THROW(reading.eachWithPrefix(bytesOf("F"), [](ByteView, ByteView) -> bool { throw std::runtime_error("x"); }),
                 std::runtime_error);
}

TEST_F(LMDBLayerTest, AReadErrorInTheMiddleOfAScanIsAnErrorAndNotItsEnd) {
    const std::string path = (folder.path() / "damaged.qvcache").string();
    {
        auto database = openStoreFile("damaged.qvcache");
        std::vector<std::string> keys;
        // Starting at 100000 keeps the digits equally long, so byte order is number order. Keys of
        // 87 bytes, stored again as values, spread the records over many leaf pages, which gives
        // the tree the branch pages needed below.
        for (int i = 0; i < 4000; ++i) keys.push_back("F" + std::to_string(100000 + i) + std::string(80, 'x'));
        database->put(keys, keys);
        // The file is read and rewritten directly from here on, so the environment must let go of
        // it first.
        environment.reset();
    }
    // Point the second half of every branch page's children past the end of the file,
    // as a torn or damaged copy of an index might. (LMDB stops the process on a
    // page of the wrong type, so that kind of damage cannot be tested here.)
    const std::size_t pageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::string bytes = quorvel::testing::readFile(path);
    int branches = 0;
    for (std::size_t offset = 0; offset + pageSize <= bytes.size(); offset += pageSize) {
        char* const page = bytes.data() + offset;
        std::uint16_t flags, lower;
        std::memcpy(&flags, page + 10, sizeof flags);
        std::memcpy(&lower, page + 12, sizeof lower);
        if (flags != 0x01 || lower < 16) continue;  // P_BRANCH; node offsets start at byte 16
        ++branches;
        // lower marks the end of the array of two-byte node offsets that follows the 16-byte
        // header. A value of 36, for example, means (36 - 16) / 2 = 10 nodes, of which 5 to 9 are
        // damaged and 0 to 4 stay good.
        const std::size_t nodes = (lower - 16u) / 2u;
        for (std::size_t i = nodes / 2; i < nodes; ++i) {
            std::uint16_t node;
            std::memcpy(&node, page + 16 + 2 * i, sizeof node);
            std::memset(page + node, 0xFF, 6);  // the child's page number, in three 16-bit parts
        }
    }
    // Without a branch page nothing would have been damaged and the rest of the test would prove
    // nothing.
    ASSERT_GT(branches, 0);
    // The temporary stream is closed at the end of the statement, so the bytes are written out
    // before the file is opened again.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

    auto database = openStoreFile("damaged.qvcache");
    Data last;
    std::size_t seen = 0;
    // If the scan took the bad page for its end, the loop would finish quietly and errorOf would
    // report the missing exception.
    const auto error = errorOf([&] {
        while (auto batch = database->nextKeyValueBatch(last, bytesOf("F"), 500)) seen += batch->size();
    });
    EXPECT_NE(error.returnCode(), 0);
    EXPECT_LT(seen, 4000u);
}

TEST_F(PrefixScanTest, KeysThatAreNotUTF8AreSkipped) {
    // 0xFF never occurs in UTF-8, and 0xC3 opens a two-byte sequence that is cut off here.
    const std::vector<Data> badKeys = {Data{'B', 0xFF}, Data{'B', 0xC3}};
    database->put(badKeys, badKeys);
    EXPECT_TRUE(scanKeys("B", 10).empty());
    database->put(std::string("Bok"), std::string("Bok"));
    // With a batch size of 1, the scan resumes after Bok and meets only the two bad keys. It has
    // to pass over them to the end of the group and not return them or an empty batch.
    EXPECT_EQ(scanKeys("B", 1), (std::vector<std::string>{"Bok"}));

    // The key cursor answers none for a bad key and goes on after it.
    database->put(std::string("B\xC3\xA9"), std::string("B\xC3\xA9"));
    // In byte order the group is Bok, B C3, B C3 A9, B FF: 'o' is 0x6F, and a key comes before its
    // own extensions. None from this cursor can mean a bad key as well as the end, so the result
    // alone does not tell a caller which it was.
    auto cursor = database->keyPrefixCursor("B");
    EXPECT_EQ(cursor->next(), "Bok");
    EXPECT_FALSE(cursor->next());  // B C3
    EXPECT_EQ(cursor->next(), "B\xC3\xA9");
    EXPECT_FALSE(cursor->next());  // B FF
    EXPECT_FALSE(cursor->next());  // the end
}

TEST_F(PrefixScanTest, KeyPrefixCursorYieldsOneKeyPerCall) {
    auto cursor = database->keyPrefixCursor("F");
    std::vector<std::string> keys;
    while (auto key = cursor->next()) keys.push_back(*key);
    EXPECT_EQ(keys, (std::vector<std::string>{"Falpha", "Fbeta", "Fdelta", "Fgamma"}));
    EXPECT_FALSE(cursor->next());
    EXPECT_FALSE(database->keyPrefixCursor("Z")->next());
    // An empty prefix matches every key, so the cursor starts at the smallest one, C0.
    auto all = database->keyPrefixCursor("");
    EXPECT_EQ(all->next(), "C0");
}

// LMDB believes its meta pages: a page size of 0 divides by zero, a file cut
// short is read past its end. Such headers are refused with plain reads before
// the file is mapped; each case changes one field of a real file.
TEST_F(LMDBLayerTest, DamagedHeadersAreRefusedBeforeTheFileIsMapped) {
    const auto file = folder.path() / "store.qvcache";
    {
        auto database = openStoreFile();
        std::vector<ValueGroupKey> items;
        for (int i = 0; i < 2000; ++i) items.push_back({Data(300, std::uint8_t(i)), "K", std::to_string(i)});
        database->put(items);
        environment.reset();
    }
    std::string problem;
    bool unreadable = false;
    const auto sound = readFileHeader(file.string(), problem, unreadable);
    ASSERT_TRUE(sound) << problem;
    // The used pages fill the file exactly, which is why cutting off a single page in the cases
    // below must already be noticed.
    EXPECT_EQ(sound->usedBytes, std::filesystem::file_size(file));
    const std::uint32_t pageSize = sound->pageSize;
    const std::string original = quorvel::testing::readFile(file);

    // Writes `page` as meta page `number` of a copy of the sound file.
    auto withMeta = [&](int number, const std::function<void(MetaPage&)>& change) {
        // Each case starts from the untouched original, so it has just the one damage. The two
        // meta pages are pages 0 and 1, so number * pageSize is where the wanted one begins.
        std::string bytes = original;
        MetaPage page;
        std::memcpy(&page, bytes.data() + number * pageSize, sizeof page);
        change(page);
        std::memcpy(bytes.data() + number * pageSize, &page, sizeof page);
        return bytes;
    };
    // The damage falls on meta page 0 in some cases and on page 1 in others, so checking only one
    // of them would let some through. The root case uses lastPage + 1, the first number out of
    // range.
    const std::pair<const char*, std::string> cases[] = {
        {"page size 0", withMeta(0, [](MetaPage& page) { page.meta.freePages.pad = 0; })},
        {"page size 3000", withMeta(1, [](MetaPage& page) { page.meta.freePages.pad = 3000; })},
        {"no LMDB mark", withMeta(1, [](MetaPage& page) { page.meta.magic = 0x12345678; })},
        {"no meta page", withMeta(0, [](MetaPage& page) { page.header.flags = 0x02; })},
        {"a root past the last page", withMeta(1, [&](MetaPage& page) { page.meta.main.root = page.meta.lastPage + 1; })},
        {"more pages than the file",
         withMeta(0, [](MetaPage& page) { page.meta.lastPage = std::uint64_t(1) << 40; })},
        {"a map smaller than the pages", withMeta(1, [](MetaPage& page) { page.meta.mapSize = 4096; })},
        {"one page short", original.substr(0, original.size() - pageSize)},
        {"shorter than a meta page", original.substr(0, 100)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        {
            // The block closes the stream, and so flushes it, before the header is read.
            std::ofstream stream(file, std::ios::binary | std::ios::trunc);
            stream << bytes;
        }
        EXPECT_FALSE(readFileHeader(file.string(), problem, unreadable));
        // The file could be read and was found bad, which is a different answer from one that
        // could not be read at all.
        EXPECT_FALSE(unreadable);
        EXPECT_FALSE(problem.empty());
        // Opening throws before the fixture's member is assigned, so no environment holds the file
        // when the next case overwrites it.
        EXPECT_EQ(errorOf([&] { openStoreFile(); }).kind(), LMDBError::Kind::corrupted);
    }

    // An empty file is a new one; a missing file cannot be read, which is no verdict.
    std::ofstream(file, std::ios::trunc).close();
    EXPECT_NO_THROW(openStoreFile());
    EXPECT_FALSE(readFileHeader((folder.path() / "missing").string(), problem, unreadable));
    EXPECT_TRUE(unreadable);
}

}  // namespace
}  // namespace corvix::lmdb
