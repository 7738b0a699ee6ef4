#include "Corvix/contentindex/lmdb/Cursor.h"

#include <lmdb.h>

namespace corvix::lmdb {

namespace {

platform::Data copyOf(const MDB_val& value) {
    const auto* bytes = static_cast<const std::uint8_t*>(value.mv_data);
    return platform::Data(bytes, bytes + value.mv_size);
}

}  // namespace

Cursor::Cursor(std::shared_ptr<Database> database, Transaction transaction)
    : database_(std::move(database)), transaction_(std::move(transaction)) {
    if (mdb_cursor_open(transaction_.handle(), database_->handle(), &handle_) != 0) handle_ = nullptr;
}

Cursor::~Cursor() {
    // A read-only transaction's cursor is closed by hand, then the transaction ends.
    if (handle_) mdb_cursor_close(handle_);
    try {
        transaction_.commit();
    } catch (const LMDBError&) {
        // Ending a read-only transaction has nothing to keep; nothing is lost.
    }
}

std::optional<Cursor::Element> Cursor::next() {
    if (!handle_) return std::nullopt;
    MDB_val key{};
    MDB_val value{};
    const int result = mdb_cursor_get(handle_, &key, &value, first_ ? MDB_FIRST : MDB_NEXT);
    first_ = false;
    if (result != 0) {
        // Stay at the end: close the cursor so every later call answers none.
        mdb_cursor_close(handle_);
        handle_ = nullptr;
        return std::nullopt;
    }
    return Element(copyOf(key), copyOf(value));
}

}  // namespace corvix::lmdb
