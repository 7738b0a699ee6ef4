#pragma once
// One LMDB transaction, owned by this object: ended by commit() or abort(), and
// aborted when the object is released while still open. A transaction on a
// read-only environment is always read-only, so LMDB itself refuses writes in it.

#include "Corvix/contentindex/lmdb/LMDBError.h"
#include "Corvix/contentindex/lmdb/OptionSet.h"

#include <utility>

typedef struct MDB_txn MDB_txn;

namespace corvix::lmdb {

class Environment;

struct TransactionFlags : OptionSet<TransactionFlags> {
    using OptionSet::OptionSet;
    constexpr TransactionFlags(OptionSet other) : OptionSet(other) {}
    static const TransactionFlags readOnly;
};
inline constexpr TransactionFlags TransactionFlags::readOnly{0x20000};

class Transaction {
public:
    using Flags = TransactionFlags;
    // What a transaction body asks for when it returns.
    enum class Action { abort, commit };

    // Begins a transaction, nested in `parent` when given. Throws LMDBError.
    Transaction(const Environment& environment, Transaction* parent = nullptr, Flags flags = {});
    ~Transaction();
    Transaction(Transaction&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Transaction& operator=(Transaction&& other) noexcept;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Begins a transaction, runs `body(Transaction&)` and ends the transaction as
    // the body's Action asks. A body that throws aborts it; its exception passes on
    // unchanged. A failed commit throws LMDBError.
    template <class Body>
    static void run(const Environment& environment, Transaction* parent, Flags flags, Body&& body) {
        Transaction transaction(environment, parent, flags);
        const Action action = std::forward<Body>(body)(transaction);
        if (action == Action::commit) {
            transaction.commit();
        } else {
            transaction.abort();
        }
    }

    // The LMDB handle; null once the transaction has ended.
    MDB_txn* handle() const { return handle_; }

    // Throws LMDBError; the transaction has ended either way.
    void commit();
    void abort() noexcept;

private:
    MDB_txn* handle_ = nullptr;
};

}  // namespace corvix::lmdb
