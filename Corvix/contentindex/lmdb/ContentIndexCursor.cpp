#include "Corvix/contentindex/lmdb/ContentIndexCursor.h"

#include "Corvix/core/Logger.h"

#include <algorithm>
#include <memory>
#include <lmdb.h>

namespace corvix::lmdb {

namespace {

ByteView viewOf(const MDB_val& value) {
    return ByteView(static_cast<const std::uint8_t*>(value.mv_data), value.mv_size);
}

bool startsWith(ByteView key, ByteView prefix) {
    return key.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), key.begin());
}

bool equal(ByteView a, ByteView b) { return std::ranges::equal(a, b); }

// True when `key` sorts after every key that begins with `prefix`, in LMDB's
// default byte order.
bool isPastPrefix(ByteView key, ByteView prefix) {
    return !startsWith(key, prefix) && std::ranges::lexicographical_compare(prefix, key);
}

}  // namespace

std::optional<KeyValueBatch> Database::nextKeyValueBatch(platform::Data& last, ByteView prefix, int batchSize) const {
    KeyValueBatch batch;
    if (!nextKeyValueBatch(last, prefix, batchSize, batch)) return std::nullopt;
    return batch;
}

bool Database::nextKeyValueBatch(platform::Data& last, ByteView prefix, int batchSize, KeyValueBatch& batch) const {
    batch.clear();
    const ByteView start = last.empty() ? prefix : ByteView(last);
    if (start.empty() || batchSize <= 0) return false;  // LMDB cannot seek to an empty key
    Transaction transaction(*environment_, nullptr, Transaction::Flags::readOnly);
    MDB_cursor* cursor = nullptr;
    // A cursor that cannot open, or a read error half-way (a damaged copy of an
    // index), is an error and not the end of the scan: the caller would take a
    // part of the keys for all of them.
    if (const int opened = mdb_cursor_open(transaction.handle(), handle_, &cursor); opened != 0) {
        throw LMDBError(opened);
    }

    MDB_val key{start.size(), const_cast<std::uint8_t*>(start.data())};
    MDB_val value{};
    int result = mdb_cursor_get(cursor, &key, &value, MDB_SET_RANGE);
    bool firstKey = true;
    ByteView lastExamined;  // inside the map: copied into `last` before the transaction ends
    while (result == 0 && batch.size() < static_cast<std::size_t>(batchSize)) {
        const ByteView found = viewOf(key);
        const bool isResumeKey = firstKey && !last.empty() && equal(found, last);
        firstKey = false;
        if (!isResumeKey) {
            if (isPastPrefix(found, prefix)) break;  // the prefix's keys are consecutive
            if (startsWith(found, prefix)) {
                lastExamined = found;
                if (isValidUTF8(found)) {
                    const ByteView bytes = viewOf(value);
                    batch.emplace_back(std::string(textOf(found)), platform::Data(bytes.begin(), bytes.end()));
                }
            }
        }
        result = mdb_cursor_get(cursor, &key, &value, MDB_NEXT);
    }
    if (!lastExamined.empty()) last.assign(lastExamined.begin(), lastExamined.end());
    mdb_cursor_close(cursor);
    if (result != 0 && result != MDB_NOTFOUND) throw LMDBError(result);
    transaction.commit();
    return !batch.empty();
}

Database::Reading::Reading(const Database& database)
    : database_(database), transaction_(*database.environment_, nullptr, Transaction::Flags::readOnly) {}

Database::Reading::~Reading() = default;  // a read-only transaction has nothing to commit

bool Database::Reading::readValue(ByteView key, void (*visitor)(void*, ByteView), void* context) {
    MDB_val keyValue{key.size(), const_cast<std::uint8_t*>(key.data())};
    MDB_val found{};
    const int result = mdb_get(transaction_.handle(), database_.handle_, &keyValue, &found);
    if (result == MDB_NOTFOUND) return false;
    if (result != 0) throw LMDBError(result);
    visitor(context, viewOf(found));
    return true;
}

void Database::Reading::readValues(std::span<const ByteView> keys, void (*visitor)(void*, std::size_t, ByteView),
                                   void* context) {
    std::vector<std::size_t> order(keys.size());
    for (std::size_t index = 0; index < order.size(); ++index) order[index] = index;
    std::sort(order.begin(), order.end(), [&keys](std::size_t left, std::size_t right) {
        return std::ranges::lexicographical_compare(keys[left], keys[right]);
    });
    MDB_cursor* opened = nullptr;
    if (const int failure = mdb_cursor_open(transaction_.handle(), database_.handle_, &opened); failure != 0) {
        throw LMDBError(failure);
    }
    // A read-only transaction's cursor is not freed with it: closed on every way out.
    const std::unique_ptr<MDB_cursor, void (*)(MDB_cursor*)> cursor(opened, mdb_cursor_close);
    for (const std::size_t index : order) {
        const ByteView wanted = keys[index];
        if (wanted.empty()) continue;  // LMDB cannot seek to an empty key
        MDB_val key{wanted.size(), const_cast<std::uint8_t*>(wanted.data())};
        MDB_val value{};
        const int result = mdb_cursor_get(cursor.get(), &key, &value, MDB_SET);
        if (result == MDB_NOTFOUND) continue;
        if (result != 0) throw LMDBError(result);
        visitor(context, index, viewOf(value));
    }
}

void Database::Reading::eachPair(ByteView prefix, bool (*visitor)(void*, ByteView, ByteView), void* context) {
    if (prefix.empty()) return;  // LMDB cannot seek to an empty key
    MDB_cursor* opened = nullptr;
    if (const int failure = mdb_cursor_open(transaction_.handle(), database_.handle_, &opened); failure != 0) {
        throw LMDBError(failure);
    }
    // A read-only transaction's cursor is not freed with it: closed on every way out.
    const std::unique_ptr<MDB_cursor, void (*)(MDB_cursor*)> cursor(opened, mdb_cursor_close);
    MDB_val key{prefix.size(), const_cast<std::uint8_t*>(prefix.data())};
    MDB_val value{};
    int result = mdb_cursor_get(cursor.get(), &key, &value, MDB_SET_RANGE);
    while (result == 0) {
        const ByteView found = viewOf(key);
        if (!startsWith(found, prefix)) break;  // the prefix's keys are consecutive
        if (!visitor(context, found, viewOf(value))) break;
        result = mdb_cursor_get(cursor.get(), &key, &value, MDB_NEXT);
    }
    if (result != 0 && result != MDB_NOTFOUND) throw LMDBError(result);
}

KeyPrefixCursor::KeyPrefixCursor(std::string prefix, std::shared_ptr<Database> database, Transaction transaction)
    : cursor_(std::move(database), std::move(transaction)), prefix_(std::move(prefix)) {}

KeyPrefixCursor::~KeyPrefixCursor() = default;

std::optional<std::string> KeyPrefixCursor::next() {
    MDB_cursor* const handle = cursor_.get();
    if (!handle || ended_) return std::nullopt;
    const ByteView prefixBytes = bytesOf(prefix_);
    MDB_val key{};
    MDB_val value{};
    int result;
    if (first_ && !prefix_.empty()) {
        key = MDB_val{prefixBytes.size(), const_cast<std::uint8_t*>(prefixBytes.data())};
        result = mdb_cursor_get(handle, &key, &value, MDB_SET_RANGE);
    } else {
        result = mdb_cursor_get(handle, &key, &value, first_ ? MDB_FIRST : MDB_NEXT);
    }
    first_ = false;
    while (result == 0 && !startsWith(viewOf(key), prefixBytes)) {
        if (isPastPrefix(viewOf(key), prefixBytes)) break;
        result = mdb_cursor_get(handle, &key, &value, MDB_NEXT);
    }
    if (result != 0 || !startsWith(viewOf(key), prefixBytes)) {
        ended_ = true;
        return std::nullopt;
    }
    if (!isValidUTF8(viewOf(key))) {
        LogFunc("KeyPrefixCursor bad key. " + std::to_string(key.mv_size) + " bytes");
        return std::nullopt;
    }
    return std::string(textOf(viewOf(key)));
}

}  // namespace corvix::lmdb
