#pragma once
// A forward cursor over one database, owning the read-only transaction it lives
// in until it is released. It starts before the first pair, and after its first
// failed step it keeps answering none.

#include "Corvix/contentindex/lmdb/Database.h"

#include <memory>
#include <optional>
#include <utility>

typedef struct MDB_cursor MDB_cursor;

namespace corvix::lmdb {

// An LMDB cursor with the read-only transaction it lives in, both owned: the
// cursor opens on creation (a null handle when it cannot) and is closed, and its
// transaction ended, when this is released.
class CursorHandle {
public:
    CursorHandle(std::shared_ptr<Database> database, Transaction transaction);
    ~CursorHandle();
    CursorHandle(const CursorHandle&) = delete;
    CursorHandle& operator=(const CursorHandle&) = delete;

    MDB_cursor* get() const { return handle_; }
    // Closes the cursor early; the transaction lives on until release.
    void close();

private:
    MDB_cursor* handle_ = nullptr;
    std::shared_ptr<Database> database_;
    Transaction transaction_;
};

class Cursor {
public:
    using Element = std::pair<platform::Data, platform::Data>;  // key, value

    // Opens an LMDB cursor in `transaction`; a cursor that cannot open yields nothing.
    Cursor(std::shared_ptr<Database> database, Transaction transaction);
    ~Cursor();
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    // The next pair in key order, copied out; none at the end.
    std::optional<Element> next();

    MDB_cursor* handle() const { return cursor_.get(); }

private:
    CursorHandle cursor_;
    bool first_ = true;
};

class Database::Iterator {
public:
    using value_type = Cursor::Element;
    using difference_type = std::ptrdiff_t;

    Iterator() = default;
    explicit Iterator(std::shared_ptr<Cursor> cursor) : cursor_(std::move(cursor)) { ++*this; }

    const value_type& operator*() const { return *current_; }
    const value_type* operator->() const { return &*current_; }
    Iterator& operator++() {
        current_ = cursor_ ? cursor_->next() : std::nullopt;
        return *this;
    }
    void operator++(int) { ++*this; }
    bool operator==(std::default_sentinel_t) const { return !current_.has_value(); }

private:
    std::shared_ptr<Cursor> cursor_;
    std::optional<value_type> current_;
};

}  // namespace corvix::lmdb
