#pragma once
// Walking one key group of an index database in key order.
//
// Database::nextKeyValueBatch(last, prefix, batchSize) reads the next batch of
// pairs whose keys begin with `prefix`, in its own read-only transaction:
// - it starts at the first key not below `last` (not below `prefix` while `last`
//   is empty), passing over `last` itself, and stops at `batchSize` pairs or at
//   the first key past the prefix's keys;
// - `last` is updated to a copy of the last key taken, so the next call resumes
//   after it; a key that is not valid UTF-8 is passed over;
// - none means no pair was taken: the end of the scan (also for a batch size
//   below 1, and for an empty prefix with an empty `last`, which LMDB cannot
//   position on);
// - it throws LMDBError only when its transaction cannot begin (`last` is then
//   unchanged); any other failed cursor step ends the batch.
// Batches are not one snapshot: records written between two calls are seen when
// they lie after `last`.
//
// Requires: the caller serialises the call with every other use of the
// environment (the store's lock, SimpleLMDB).

#include "Corvix/contentindex/lmdb/Cursor.h"
#include "Corvix/contentindex/lmdb/Database.h"

#include <memory>
#include <optional>
#include <string>

typedef struct MDB_cursor MDB_cursor;

namespace corvix::lmdb {

// The keys that begin with a prefix, as text, one per call, from a read-only
// transaction the cursor owns for its whole life. Since the index files are
// opened without LMDB's locking, nobody may write the environment while such a
// cursor lives: SimpleLMDB::keyPrefixCursor hands one out together with its lock.
class KeyPrefixCursor {
public:
    KeyPrefixCursor(std::string prefix, std::shared_ptr<Database> database, Transaction transaction);
    ~KeyPrefixCursor();
    KeyPrefixCursor(const KeyPrefixCursor&) = delete;
    KeyPrefixCursor& operator=(const KeyPrefixCursor&) = delete;

    // The next key with the prefix, in key order; none at the end, when the cursor
    // could not open, and for a key that is not valid UTF-8 (logged; the next call
    // goes on after it).
    std::optional<std::string> next();

    MDB_cursor* handle() const { return cursor_.get(); }
    const std::string& prefix() const { return prefix_; }

private:
    CursorHandle cursor_;
    bool first_ = true;
    bool ended_ = false;
    std::string prefix_;
};

}  // namespace corvix::lmdb
