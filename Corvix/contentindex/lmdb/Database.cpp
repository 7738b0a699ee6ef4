/*
 * Reads and writes one LMDB database within an environment. Methods given a Transaction join the
 * caller's; the other writes open one through beginWrite and commit it as their last LMDB step, so
 * a failure before that leaves the whole group of changes unapplied. They share handle_, which the
 * constructor opens and the destructor closes unless a drop has done so. Cursors and iterators
 * outlive the call that makes them, so they take shared ownership of the database and a read-only
 * transaction of their own.
 */
#include "Corvix/contentindex/lmdb/Database.h"

#include "Corvix/contentindex/lmdb/ContentIndexCursor.h"
#include "Corvix/contentindex/lmdb/Cursor.h"

#include <cerrno>
#include <fcntl.h>
#include <lmdb.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvix::lmdb {

namespace {

// The result points at the caller's bytes, so these must stay alive and unmoved until the LMDB
// call returns.
MDB_val valueOf(ByteView bytes) {
    // LMDB never writes through a key or data argument of get, put or del.
    return MDB_val{bytes.size(), const_cast<std::uint8_t*>(bytes.data())};
}

}  // namespace

Stats Stats::fromStat(const MDB_stat& stat) {
    return Stats{stat.ms_psize,
                 stat.ms_depth,
                 static_cast<std::int64_t>(stat.ms_branch_pages),
                 static_cast<std::int64_t>(stat.ms_leaf_pages),
                 static_cast<std::int64_t>(stat.ms_overflow_pages),
                 static_cast<std::int64_t>(stat.ms_entries)};
}

Database::Database(std::shared_ptr<Environment> environment, const std::optional<std::string>& name, Flags flags)
    : environment_(std::move(environment)) {
    // LMDB keeps a new handle private to the transaction that opened it until the commit, so
    // handle_ is set after that. Without a name the environment's main database is opened.
    Transaction transaction(*environment_);
    MDB_dbi dbi = 0;
    check(mdb_dbi_open(transaction.handle(), name ? name->c_str() : nullptr, static_cast<unsigned>(flags.rawValue),
                       &dbi));
    transaction.commit();
    handle_ = dbi;
}

Database::~Database() {
    // A dropped database's handle was closed by LMDB; its slot may already serve
    // another database.
    if (handle_ != 0 && !dropped_) mdb_dbi_close(environment_->handle(), handle_);
}

Transaction Database::beginWrite() const { return Transaction(*environment_); }

Stats Database::stats() const {
    Transaction transaction(*environment_, nullptr, Transaction::Flags::readOnly);
    MDB_stat stat{};
    check(mdb_stat(transaction.handle(), handle_, &stat));
    transaction.commit();
    return Stats::fromStat(stat);
}

// An absent key gives false and the visitor is not called. An empty key is an error here, not an
// absent one, because LMDB refuses zero-length keys.
bool Database::readValue(ByteView key, void (*visitor)(void*, ByteView), void* context) const {
    Transaction transaction(*environment_, nullptr, Transaction::Flags::readOnly);
    MDB_val keyValue = valueOf(key);
    MDB_val found{};
    const int result = mdb_get(transaction.handle(), handle_, &keyValue, &found);
    if (result == MDB_NOTFOUND) {
        transaction.commit();
        return false;
    }
    check(result);
    // The visitor copies the bytes out before the transaction ends.
    visitor(context, ByteView(static_cast<const std::uint8_t*>(found.mv_data), found.mv_size));
    transaction.commit();
    return true;
}

void Database::putInTransaction(Transaction& transaction, ByteView key, ByteView value, PutFlags flags) {
    MDB_val keyValue = valueOf(key);
    MDB_val data = valueOf(value);
    // A failed put leaves the transaction unusable (a later commit would only say
    // MDB_BAD_TXN): report the put's own code; the caller's transaction aborts.
    check(mdb_put(transaction.handle(), handle_, &keyValue, &data, static_cast<unsigned>(flags.rawValue)));
}

void Database::putBytes(ByteView key, ByteView value, PutFlags flags) {
    Transaction transaction = beginWrite();
    putInTransaction(transaction, key, value, flags);
    transaction.commit();
}

// The stored key is group and key joined without a separator: group "W" with key "tea" is written
// under "Wtea". Groups must therefore be chosen so that two different pairs cannot join to the
// same bytes.
void Database::putItemsInTransaction(Transaction& transaction, const std::vector<ValueGroupKey>& items,
                                     PutFlags flags) {
    std::string key;
    for (const ValueGroupKey& item : items) {
        key.assign(item.group);
        key.append(item.key);
        putInTransaction(transaction, bytesOf(key), ByteView(item.value), flags);
    }
}

void Database::put(const std::vector<ValueGroupKey>& items, PutFlags flags) {
    Transaction transaction = beginWrite();
    putItemsInTransaction(transaction, items, flags);
    transaction.commit();
}

void Database::deleteBytes(ByteView key) {
    Transaction transaction = beginWrite();
    deleteInTransaction(transaction, key);
    transaction.commit();
}

void Database::deleteInTransaction(Transaction& transaction, ByteView key) {
    MDB_val keyValue = valueOf(key);
    // Only an absent key is no failure; anything else LMDB answers is reported.
    const int result = mdb_del(transaction.handle(), handle_, &keyValue, nullptr);
    if (result != MDB_NOTFOUND) check(result);
}

void Database::deleteValues(const std::vector<std::string>& keys) {
    Transaction transaction = beginWrite();
    for (const std::string& key : keys) deleteInTransaction(transaction, bytesOf(key));
    transaction.commit();
}

// Deletions run first, so a key named in both lists ends with its new value. One commit covers
// both steps.
void Database::update(const std::vector<std::string>& deletions, const std::vector<ValueGroupKey>& items,
                      PutFlags flags) {
    Transaction transaction = beginWrite();
    for (const std::string& key : deletions) deleteInTransaction(transaction, bytesOf(key));
    putItemsInTransaction(transaction, items, flags);
    transaction.commit();
}

// Replaces the value of each key with what the callback makes of the old one, in list order; an
// absent key is passed as none and then inserted. A key listed twice is rewritten twice, the
// second time from the first result. The view handed to the callback lies in LMDB's memory and is
// valid only until the next write, so the callback must not keep it.
void Database::rewrite(const std::vector<std::string>& keys, const Rewrite& rewrite,
                       const std::vector<ValueGroupKey>& items) {
    Transaction transaction = beginWrite();
    MDB_cursor* cursor = nullptr;
    check(mdb_cursor_open(transaction.handle(), handle_, &cursor));
    // Closed before the transaction ends on every way out: a write transaction's
    // commit frees its cursors itself.
    std::unique_ptr<MDB_cursor, void (*)(MDB_cursor*)> closing(cursor, mdb_cursor_close);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        MDB_val keyValue = valueOf(bytesOf(keys[i]));
        MDB_val found{};
        const int result = mdb_cursor_get(cursor, &keyValue, &found, MDB_SET_KEY);
        if (result != 0 && result != MDB_NOTFOUND) check(result);
        std::optional<ByteView> stored;
        if (result == 0) stored = ByteView(static_cast<const std::uint8_t*>(found.mv_data), found.mv_size);
        const platform::Data value = rewrite(i, stored);
        // MDB_SET_KEY has pointed keyValue at the key inside the map when it was found; the put
        // gets the caller's own bytes again.
        keyValue = valueOf(bytesOf(keys[i]));
        MDB_val data = valueOf(ByteView(value));
        check(mdb_cursor_put(cursor, &keyValue, &data, 0));
    }
    closing.reset();
    // These come after the rewrites, so an item with the same key as a rewritten one replaces that
    // result.
    putItemsInTransaction(transaction, items, {});
    transaction.commit();
}

void Database::replaceAll(const std::vector<ValueGroupKey>& items) {
    Transaction transaction = beginWrite();
    // Zero empties the database but keeps its handle open for the puts below. Sharing their
    // transaction means a failed put also undoes the emptying.
    check(mdb_drop(transaction.handle(), handle_, 0));
    putItemsInTransaction(transaction, items, {});
    transaction.commit();
}

// With deleteIt the handle is given up too, so the object must not be used for reads or writes
// afterwards. For the main database, handle 1, LMDB only empties it even then.
void Database::dropDatabase(bool deleteIt) {
    Transaction transaction = beginWrite();
    check(mdb_drop(transaction.handle(), handle_, deleteIt ? 1 : 0));
    transaction.commit();
    if (deleteIt && handle_ > 1) dropped_ = true;  // handles 0 and 1 are LMDB's own and stay
}

void Database::empty() { dropDatabase(false); }
void Database::drop() { dropDatabase(true); }

void Database::copyCompact(const std::filesystem::path& destination) const {
    // Our own descriptor, so the copy gets mode 0600 rather than LMDB's 0666
    // through the umask.
    const int descriptor = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // O_EXCL makes an existing destination fail here, before the unlink below could remove a file
    // this call did not create.
    if (descriptor < 0) throw LMDBError(errno);
    int result = ::fchmod(descriptor, 0600) == 0 ? 0 : errno;
    if (result == 0) result = mdb_env_copyfd2(environment_->handle(), descriptor, MDB_CP_COMPACT);
    // Flushed before closing, so that a write error surfaces while the copy can still be reported
    // as failed. The first error is the one kept.
    if (result == 0 && ::fsync(descriptor) != 0) result = errno;
    if (::close(descriptor) != 0 && result == 0) result = errno;
    if (result != 0) {
        ::unlink(destination.c_str());
        throw LMDBError(result);
    }
}

// shared_from_this needs the Database to be owned by a shared_ptr already; otherwise it throws
// std::bad_weak_ptr.
std::unique_ptr<Cursor> Database::cursor() {
    return std::make_unique<Cursor>(shared_from_this(),
                                    Transaction(*environment_, nullptr, Transaction::Flags::readOnly));
}

// Copies of the iterator share one cursor, so advancing one copy moves the position the others
// continue from. Creating it already reads the first pair.
Database::Iterator Database::begin() { return Iterator(std::shared_ptr<Cursor>(cursor())); }

std::unique_ptr<KeyPrefixCursor> Database::keyPrefixCursor(const std::string& prefix) {
    return std::make_unique<KeyPrefixCursor>(prefix, shared_from_this(),
                                             Transaction(*environment_, nullptr, Transaction::Flags::readOnly));
}

}  // namespace corvix::lmdb
