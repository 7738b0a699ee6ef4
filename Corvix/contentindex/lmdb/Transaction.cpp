/*
 * Holds one LMDB transaction handle and makes sure it is ended once. Commit, abort, move and
 * destruction each empty the handle as they take it, so a later call finds null and does nothing.
 */
#include "Corvix/contentindex/lmdb/Transaction.h"

#include "Corvix/contentindex/lmdb/Environment.h"

#include <lmdb.h>

namespace corvix::lmdb {

Transaction::Transaction(const Environment& environment, Transaction* parent, Flags flags) {
    // Added to the caller's flags, never replacing them.
    if (environment.isReadOnly()) flags = flags | Flags::readOnly;
    check(mdb_txn_begin(environment.handle(), parent ? parent->handle_ : nullptr, static_cast<unsigned>(flags.rawValue),
                        &handle_));
}

Transaction::~Transaction() { abort(); }

Transaction& Transaction::operator=(Transaction&& other) noexcept {
    if (this != &other) {
        // The transaction held so far is ended before the handle is overwritten, or it would leak.
        abort();
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

void Transaction::commit() {
    // LMDB frees the transaction whatever the commit answers.
    if (MDB_txn* handle = std::exchange(handle_, nullptr)) check(mdb_txn_commit(handle));
}

void Transaction::abort() noexcept {
    if (MDB_txn* handle = std::exchange(handle_, nullptr)) mdb_txn_abort(handle);
}

}  // namespace corvix::lmdb
