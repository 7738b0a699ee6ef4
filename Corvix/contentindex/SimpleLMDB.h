#pragma once
// The grouped key store of one content-index file: one LMDB environment in one
// file (no folder, no lock file), holding the one database "SimpleLMDB", in which
// every key is a group text followed directly by a key text.
//
// LMDB's own locking is off in these files, so the store's lock is their only
// protection: every database operation holds it for exactly one transaction (a
// prefix scan for one batch at a time), and open, close and compact hold it too.
// Only the read-only transactions of read() share it: without LMDB's locking a
// reader only picks the latest meta page, so readers may run side by side as
// long as no writer runs beside them.
// Nothing guards a file against a second store or another process opening it.
// All calls may come from any thread.
//
// A read of a store that is not open answers none (a scan visits nothing); a
// write throws LMDBError::storeNotOpen, so no write is ever lost silently.

#include "Corvix/contentindex/lmdb/ContentIndexCursor.h"
#include "Corvix/contentindex/lmdb/DataConvertible.h"
#include "Corvix/contentindex/lmdb/Database.h"
#include "Corvix/contentindex/lmdb/Environment.h"
#include "Corvix/contentindex/lmdb/LMDBError.h"
#include "Corvix/contentindex/lmdb/ValueGroupKey.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace corvix {

class SimpleLMDB {
public:
    // The settings of every index file.
    static constexpr std::uint32_t kMaxDBs = 32;
    static constexpr std::int64_t kMapSize = 0x1FFFFFFFE;  // the largest the data file may grow
    static constexpr const char* kDatabaseName = "SimpleLMDB";
    static constexpr const char* kAutoIncrementKey = "private.lastAutoID";

    // A closed store with a new id ("LMDB " and six characters of a new UUID).
    SimpleLMDB();
    ~SimpleLMDB();
    SimpleLMDB(const SimpleLMDB&) = delete;
    SimpleLMDB& operator=(const SimpleLMDB&) = delete;

    const std::string& id() const { return id_; }

    // Opens, or creates (mode 0600) the store file at `file` and its database; the
    // file and the database are created whenever they are absent, whatever
    // `create` says. Throws LMDBError; the store is then closed.
    void open(const std::filesystem::path& file, bool create = true);
    // Opens the existing store file at `file` for reading only: writes fail, and
    // nothing is set aside for them (LMDB's write buffers, some 3 MiB). Throws
    // LMDBError (a missing file or database among them); the store is then closed.
    void openForReading(const std::filesystem::path& file);
    // Forgets the database and the environment; the file closes when nothing else
    // holds them.
    void close();
    bool isOpen() const;

    static std::string makeKey(std::string_view group, std::string_view key);

    // Stores one value under group + key. Throws LMDBError.
    template <lmdb::DataConvertible V>
    void put(const V& value, std::string_view group, std::string_view key, lmdb::PutFlags flags = {}) {
        const std::string fullKey = makeKey(group, key);
        withDatabase(true, [&](lmdb::Database& database) { database.put(value, fullKey, flags); });
    }

    // Stores all items in one transaction: all or nothing. Throws LMDBError.
    void put(const std::vector<lmdb::ValueGroupKey>& items, lmdb::PutFlags flags = {});

    // Whether each write waits until it is on the disk (so by default). A long
    // run of writes (an index build) turns it off and syncs once at its end: a
    // crash of the system meanwhile may lose or damage what it wrote, but the
    // file then has no clean mark and is checked before its next use. Both do
    // nothing to a closed store. Throw LMDBError.
    void setSyncsEachWrite(bool syncs);
    void sync();

    // The value under group + key; none when absent, not convertible, or the store
    // is not open. Throws LMDBError for other failures.
    template <lmdb::DataConvertible V>
    std::optional<V> get(std::string_view group, std::string_view key) {
        const std::string fullKey = makeKey(group, key);
        std::optional<V> result;
        withDatabase(false, [&](lmdb::Database& database) { result = database.get<V>(fullKey); });
        return result;
    }

    // Removes the record; an absent record is no failure. Throws LMDBError.
    void deleteValue(std::string_view group, std::string_view key);

    // Removes the records under the full keys `deletions` (makeKey; absent ones are
    // no failure), then stores `items`, in one transaction: all or nothing. Throws
    // LMDBError.
    void update(const std::vector<std::string>& deletions, const std::vector<lmdb::ValueGroupKey>& items);

    // Rewrites the records under the full keys `keys` (makeKey; ascending byte
    // order), each from its stored bytes (lmdb::Database::rewrite), and stores
    // `items`, in one transaction: all or nothing. Throws LMDBError.
    void rewrite(const std::vector<std::string>& keys, const lmdb::Database::Rewrite& rewrite,
                 const std::vector<lmdb::ValueGroupKey>& items);

    // Removes every record, the id counter included, and stores `items`, in one
    // transaction: all or nothing. Throws LMDBError.
    void replaceAll(const std::vector<lmdb::ValueGroupKey>& items);

    // Removes every record of the given groups, one write transaction per batch of
    // at most 2500 records. Throws LMDBError.
    void deleteGroups(const std::vector<std::string>& groups);

    // The next id of `group` (the counter plus one), stored as the group's counter
    // before it is answered, in one step under the lock: ids are unique whichever
    // threads ask. Throws LMDBError (counterExhausted after 4294967295).
    std::uint32_t newAutoIncrementedID(std::string_view group);

    // Calls `handler` for every record whose key starts with `prefix`, in ascending
    // key order, with the full key text and the stored bytes. Each batch of
    // `batchSize` records is read in its own transaction under the lock; the
    // handler runs outside it, so it may use this store. Throws the first failure
    // of the scan or of the handler; later records are not visited.
    using KeyValueHandler = std::function<void(const std::string& key, const platform::Data& value)>;
    void keyValuesWith(std::string_view prefix, int batchSize, const KeyValueHandler& handler);

    // One batch of a prefix scan under the lock (Database::nextKeyValueBatch); none
    // at the end or when the store is not open. Throws LMDBError.
    std::optional<lmdb::KeyValueBatch> nextKeyValueBatch(platform::Data& last, std::string_view prefix,
                                                         int batchSize);

    // Runs `body(lmdb::Database::Reading&)`: reads in one read-only transaction,
    // under the lock for the body's whole run (keep it short: writers wait). False,
    // without running it, when the store is not open. Throws LMDBError, or what
    // the body throws.
    // Several read() calls run at once (the lock shared), never beside any other call.
    template <class Body>
    bool read(Body&& body) {
        std::shared_lock hold(lock_);
        if (!database_) return false;
        lmdb::Database::Reading reading(*database_);
        body(reading);
        return true;
    }

    // A key-prefix cursor that holds the store's lock for its whole life (its read
    // transaction must not see a writer): release it on the thread that made it,
    // before that thread uses the store again. Null when the store is not open.
    // Throws LMDBError.
    class HeldKeyPrefixCursor;
    std::unique_ptr<HeldKeyPrefixCursor> keyPrefixCursor(const std::string& prefix);

    // Rewrites the store file `db` compactly: a compacting copy to a temporary file
    // beside it (mode 0600, synced), renamed over `db`, then reopened. The lock is
    // held from the copy through the reopening, so other threads' operations wait
    // rather than finding no database. A failed copy leaves the store open and
    // unchanged; a failed rename leaves it open on the old file; a failed reopen
    // leaves it closed. Throws LMDBError, or corvix::Error for a file failure.
    void compact(const std::filesystem::path& db);

    // Writes a consistent compact copy of the open store to `destination` (which
    // must not exist; mode 0600, synced), holding the lock so no write lands in
    // the middle. Throws LMDBError (storeNotOpen when the store is closed).
    void copyTo(const std::filesystem::path& destination);

    // "<db without extension>.db_tmp<N>", N the whole seconds since 2001 at launch.
    static std::filesystem::path compactionTemporaryPath(const std::filesystem::path& db);

private:
    using LockHold = std::lock_guard<std::shared_mutex>;

    // Runs `body(Database&)` under the lock; with no database open, a write throws
    // storeNotOpen and a read does nothing.
    template <class Body>
    void withDatabase(bool isWrite, Body&& body) {
        LockHold hold(lock_);
        if (!database_) {
            if (isWrite) throw lmdb::LMDBError::storeNotOpen();
            return;
        }
        body(*database_);
    }

    void openHoldingLock(const std::filesystem::path& file);

    const std::string id_;
    std::shared_ptr<lmdb::Environment> environment_;
    std::shared_ptr<lmdb::Database> database_;
    // A lock rather than a semaphore: with no waiter it costs no system call, and
    // it is taken once per record read on the search paths. Shared by read() only.
    mutable std::shared_mutex lock_;
};

class SimpleLMDB::HeldKeyPrefixCursor {
public:
    // Takes over the store's lock, released with the cursor.
    HeldKeyPrefixCursor(std::unique_lock<std::shared_mutex> lock, std::unique_ptr<lmdb::KeyPrefixCursor> cursor)
        : lock_(std::move(lock)), cursor_(std::move(cursor)) {}
    HeldKeyPrefixCursor(const HeldKeyPrefixCursor&) = delete;
    HeldKeyPrefixCursor& operator=(const HeldKeyPrefixCursor&) = delete;

    std::optional<std::string> next() { return cursor_->next(); }

private:
    std::unique_lock<std::shared_mutex> lock_;  // released after the cursor (declared first)
    std::unique_ptr<lmdb::KeyPrefixCursor> cursor_;
};

}  // namespace corvix
