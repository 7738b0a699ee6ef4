#pragma once
// One database of an environment, with typed reads and writes. Every operation
// opens its own transaction and ends it before returning (a cursor excepted,
// which owns its read-only transaction until it is released). Values handed out
// are copies, never views into the memory map.
//
// Reads use a read-only transaction; writes a write transaction, which LMDB
// refuses (accessViolation) on a read-only environment. A failed write stores
// nothing: its transaction is aborted. No locks are taken here.

#include "Corvix/contentindex/lmdb/DataConvertible.h"
#include "Corvix/contentindex/lmdb/Environment.h"
#include "Corvix/contentindex/lmdb/LMDBError.h"
#include "Corvix/contentindex/lmdb/OptionSet.h"
#include "Corvix/contentindex/lmdb/Stats.h"
#include "Corvix/contentindex/lmdb/Transaction.h"
#include "Corvix/contentindex/lmdb/ValueGroupKey.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace corvix::lmdb {

class Cursor;
class KeyPrefixCursor;

struct DatabaseFlags : OptionSet<DatabaseFlags> {
    using OptionSet::OptionSet;
    constexpr DatabaseFlags(OptionSet other) : OptionSet(other) {}
    static const DatabaseFlags reverseKey, duplicateSort, integerKey, duplicateFixed, integerDuplicate,
        reverseDuplicate, create;
};
inline constexpr DatabaseFlags DatabaseFlags::reverseKey{0x2};
inline constexpr DatabaseFlags DatabaseFlags::duplicateSort{0x4};
inline constexpr DatabaseFlags DatabaseFlags::integerKey{0x8};
inline constexpr DatabaseFlags DatabaseFlags::duplicateFixed{0x10};
inline constexpr DatabaseFlags DatabaseFlags::integerDuplicate{0x20};
inline constexpr DatabaseFlags DatabaseFlags::reverseDuplicate{0x40};
inline constexpr DatabaseFlags DatabaseFlags::create{0x40000};

struct PutFlags : OptionSet<PutFlags> {
    using OptionSet::OptionSet;
    constexpr PutFlags(OptionSet other) : OptionSet(other) {}
    static const PutFlags noOverwrite, noDuplicateData, reserve, append, appendDuplicate;
};
inline constexpr PutFlags PutFlags::noOverwrite{0x10};
inline constexpr PutFlags PutFlags::noDuplicateData{0x20};
inline constexpr PutFlags PutFlags::reserve{0x10000};
inline constexpr PutFlags PutFlags::append{0x20000};
inline constexpr PutFlags PutFlags::appendDuplicate{0x40000};

// One batch of a prefix scan: full key texts with copies of their values.
using KeyValueBatch = std::vector<std::pair<std::string, platform::Data>>;

class Database : public std::enable_shared_from_this<Database> {
public:
    using Flags = DatabaseFlags;

    // Use Environment::openDatabase. Opens the named database (null: the main
    // database) in its own transaction. Throws LMDBError.
    Database(std::shared_ptr<Environment> environment, const std::optional<std::string>& name, Flags flags);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    unsigned handle() const { return handle_; }
    const std::shared_ptr<Environment>& environment() const { return environment_; }

    // Throws LMDBError when the statistics cannot be read.
    Stats stats() const;
    std::int64_t count() const { return stats().entries; }

    // The value stored for `key` converted to V; none when the key is absent or the
    // bytes do not convert. Throws LMDBError for any other failure.
    template <DataConvertible V, DataConvertible K>
    std::optional<V> get(const K& key) const {
        platform::Data keyStorage;
        std::optional<V> result;
        auto convert = [&result](ByteView bytes) { result = DataCoder<V>::fromData(bytes); };
        readValue(viewOf(key, keyStorage), &visit<decltype(convert)>, &convert);
        return result;
    }

    template <DataConvertible K>
    bool exists(const K& key) const {
        platform::Data keyStorage;
        auto ignore = [](ByteView) {};
        return readValue(viewOf(key, keyStorage), &visit<decltype(ignore)>, &ignore);
    }

    // Stores one pair. Throws LMDBError (noOverwrite on a present key: keyExists).
    template <DataConvertible V, DataConvertible K>
    void put(const V& value, const K& key, PutFlags flags = {}) {
        platform::Data keyStorage, valueStorage;
        putBytes(viewOf(key, keyStorage), viewOf(value, valueStorage), flags);
    }

    // Stores every item under group + key in one transaction: all or nothing.
    void put(const std::vector<ValueGroupKey>& items, PutFlags flags = {});

    // Stores (values[i], keys[i]) in one transaction, up to the shorter list: all or
    // nothing.
    template <class Values, class Keys>
    void put(const Values& values, const Keys& keys, PutFlags flags = {}) {
        Transaction transaction = beginWrite();
        platform::Data keyStorage, valueStorage;
        auto value = std::begin(values);
        auto key = std::begin(keys);
        for (; value != std::end(values) && key != std::end(keys); ++value, ++key) {
            putInTransaction(transaction, viewOf(*key, keyStorage), viewOf(*value, valueStorage), flags);
        }
        transaction.commit();
    }

    // Removes the key; an absent key is no failure. Throws LMDBError.
    template <DataConvertible K>
    void deleteValue(const K& key) {
        platform::Data keyStorage;
        deleteBytes(viewOf(key, keyStorage));
    }

    // Removes the keys in one transaction; absent keys are no failure. Throws
    // LMDBError; then none is removed.
    void deleteValues(const std::vector<std::string>& keys);

    // Removes the keys (absent ones are no failure), then stores every item under
    // group + key, all in one transaction: all or nothing. Throws LMDBError.
    void update(const std::vector<std::string>& deletions, const std::vector<ValueGroupKey>& items,
                PutFlags flags = {});

    // Rewrites the values of `keys`, which must be in ascending byte order, in one
    // write transaction walked by one cursor: `rewrite(i, stored)` gets the index
    // of the key and its stored bytes (none when absent; valid only during the
    // call) and answers the new value. Then stores `items` in the same
    // transaction. All or nothing. Throws LMDBError, or what `rewrite` throws.
    using Rewrite = std::function<platform::Data(std::size_t index, std::optional<ByteView> stored)>;
    void rewrite(const std::vector<std::string>& keys, const Rewrite& rewrite, const std::vector<ValueGroupKey>& items);

    // Removes every pair and stores the items, in one transaction: all or nothing.
    // Throws LMDBError.
    void replaceAll(const std::vector<ValueGroupKey>& items);

    // Removes every pair and keeps the database. Throws LMDBError.
    void empty();
    // Removes every pair and deletes the database from the environment; the object
    // must not be used for anything else afterwards. Throws LMDBError.
    void drop();

    // Writes a compacted copy of the whole environment to `destination`, a new file
    // of mode 0600 that is synced to disk before this returns. The file must not
    // exist. Throws LMDBError; no copy is left behind then.
    void copyCompact(const std::filesystem::path& destination) const;

    // A forward cursor inside a new read-only transaction, which it owns.
    // Requires: no writer runs on the environment while it lives (the index files
    // are opened without LMDB's locking). Throws LMDBError.
    std::unique_ptr<Cursor> cursor();

    // One batch of a prefix scan (see ContentIndexCursor.h).
    std::optional<KeyValueBatch> nextKeyValueBatch(platform::Data& last, ByteView prefix, int batchSize) const;
    // The same into `batch` (cleared first, its storage reused); false for none.
    // Both throw LMDBError when the cursor cannot open or a read fails.
    bool nextKeyValueBatch(platform::Data& last, ByteView prefix, int batchSize, KeyValueBatch& batch) const;
    // The same requirement as cursor(). Throws LMDBError.
    std::unique_ptr<KeyPrefixCursor> keyPrefixCursor(const std::string& prefix);

    // The database as a sequence of (key, value) pairs in key order, walked by
    // cursor() (same requirement; begin() throws LMDBError when its transaction
    // cannot begin).
    class Iterator;
    Iterator begin();
    std::default_sentinel_t end() const { return {}; }

    // Several reads in one read-only transaction, which it owns until released:
    // one snapshot, one transaction's cost. The bytes it hands to a visitor lie in
    // the memory map and are valid only during the call.
    // Requires: the same as cursor(). Throws LMDBError when the transaction
    // cannot begin.
    class Reading;

private:
    template <class F>
    static void visit(void* function, ByteView bytes) {
        (*static_cast<F*>(function))(bytes);
    }

    Transaction beginWrite() const;
    // Calls `visitor` with the value's bytes inside the transaction; false when the
    // key is absent.
    bool readValue(ByteView key, void (*visitor)(void*, ByteView), void* context) const;
    void putBytes(ByteView key, ByteView value, PutFlags flags);
    void putInTransaction(Transaction& transaction, ByteView key, ByteView value, PutFlags flags);
    void putItemsInTransaction(Transaction& transaction, const std::vector<ValueGroupKey>& items, PutFlags flags);
    void deleteBytes(ByteView key);
    void deleteInTransaction(Transaction& transaction, ByteView key);
    void dropDatabase(bool deleteIt);

    std::shared_ptr<Environment> environment_;
    unsigned handle_ = 0;
    bool dropped_ = false;
};

class Database::Reading {
public:
    explicit Reading(const Database& database);
    ~Reading();
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;

    // Calls `visitor(ByteView)` with the value stored for `key`; false when the key
    // is absent. Throws LMDBError for any other failure.
    template <class F>
    bool value(ByteView key, F&& visitor) {
        return readValue(key, &Database::visit<std::remove_reference_t<F>>, &visitor);
    }
    // Calls `visitor(std::size_t index, ByteView)` with the value stored for each
    // of `keys` that is there (index: its place in `keys`), in the keys' byte
    // order: one cursor goes from each to the next, and finds a key on the page
    // of the one before without searching from the top of the tree again.
    // Throws LMDBError for a failure other than an absent key.
    template <class F>
    void values(std::span<const ByteView> keys, F&& visitor) {
        readValues(keys, &visitIndexed<std::remove_reference_t<F>>, &visitor);
    }
    // Calls `visitor(ByteView key, ByteView value)` for every pair whose key
    // begins with `prefix`, in key order, until the visitor answers false. A
    // failed cursor step throws LMDBError (a part of the keys is not all of them).
    template <class F>
    void eachWithPrefix(ByteView prefix, F&& visitor) {
        eachPair(prefix, &visitPair<std::remove_reference_t<F>>, &visitor);
    }

private:
    template <class F>
    static bool visitPair(void* function, ByteView key, ByteView value) {
        return (*static_cast<F*>(function))(key, value);
    }
    template <class F>
    static void visitIndexed(void* function, std::size_t index, ByteView value) {
        (*static_cast<F*>(function))(index, value);
    }
    bool readValue(ByteView key, void (*visitor)(void*, ByteView), void* context);
    void readValues(std::span<const ByteView> keys, void (*visitor)(void*, std::size_t, ByteView), void* context);
    void eachPair(ByteView prefix, bool (*visitor)(void*, ByteView, ByteView), void* context);

    const Database& database_;
    Transaction transaction_;
};

}  // namespace corvix::lmdb
