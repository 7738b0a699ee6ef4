#include "Corvix/contentindex/lmdb/Cursor.h"

#include <lmdb.h>

namespace corvix::lmdb {

namespace {

platform::Data copyOf(const MDB_val& value) {
    const auto* bytes = static_cast<const std::uint8_t*>(value.mv_data);
    return platform::Data(bytes, bytes + value.mv_size);
}

}  // namespace

CursorHandle::CursorHandle(std::shared_ptr<Database> database, Transaction transaction)
    : database_(std::move(database)), transaction_(std::move(transaction)) {
    if (mdb_cursor_open(transaction_.handle(), database_->handle(), &handle_) != 0) handle_ = nullptr;
}

CursorHandle::~CursorHandle() {
    // A read-only transaction's cursor is closed by hand, then the transaction ends.
    close();
    try {
        transaction_.commit();
    } catch (const LMDBError&) {
        // Ending a read-only transaction has nothing to keep; nothing is lost.
    }
}

void CursorHandle::close() {
    if (handle_) mdb_cursor_close(handle_);
    handle_ = nullptr;
}

Cursor::Cursor(std::shared_ptr<Database> database, Transaction transaction)
    : cursor_(std::move(database), std::move(transaction)) {}

Cursor::~Cursor() = default;

std::optional<Cursor::Element> Cursor::next() {
    if (!cursor_.get()) return std::nullopt;
    MDB_val key{};
    MDB_val value{};
    const int result = mdb_cursor_get(cursor_.get(), &key, &value, first_ ? MDB_FIRST : MDB_NEXT);
    first_ = false;
    if (result != 0) {
        cursor_.close();  // stays at the end: every later call answers none
        return std::nullopt;
    }
    return Element(copyOf(key), copyOf(value));
}

}  // namespace corvix::lmdb
