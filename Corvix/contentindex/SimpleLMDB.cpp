/*
 * Runs the operations on one LMDB file under the store's own lock, since the environment is opened
 * with LMDB's locking off. Most calls build a full key and hand a small body to withDatabase,
 * which takes the lock and deals with a closed store. Scans and group deletion take the lock anew
 * for each batch, so other threads get their turn in between, while compaction keeps it from the
 * copy to the reopening. The lock is not recursive: code that already holds it must call
 * openHoldingLock and not the public methods.
 */
#include "Corvix/contentindex/SimpleLMDB.h"

#include "Corvix/core/Error.h"
#include "Corvix/core/Logger.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/UUID.h"

#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace corvix {

namespace {

// Taken while the program starts, before anything can compact: the temporary
// name stays the same for the whole run.
const std::chrono::system_clock::time_point kLaunchTime = std::chrono::system_clock::now();

// Serves the log lines only, so a file that cannot be measured gives "unknown" instead of an
// exception that would stop a compaction.
std::string sizeText(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? std::string("unknown") : std::to_string(size) + " bytes";
}

std::string newStoreID() {
    const std::string uuid = platform::UUID().uuidString();
    return "LMDB " + uuid.substr(uuid.size() - 6);
}

}  // namespace

SimpleLMDB::SimpleLMDB() : id_(newStoreID()) {}

SimpleLMDB::~SimpleLMDB() = default;

// No separator is put between the parts, so "ab" + "c" and "a" + "bc" make the same key. Group
// texts must therefore be chosen so that none is the beginning of another; the prefix scans rely
// on this too.
std::string SimpleLMDB::makeKey(std::string_view group, std::string_view key) {
    std::string fullKey;
    fullKey.reserve(group.size() + key.size());
    fullKey.append(group);
    fullKey.append(key);
    return fullKey;
}

// The caller must hold lock_. The old handles go first, because LMDB must not have one file open
// twice in a process. The members are set only as the steps succeed, so a throw from either open
// call leaves database_ null, which is what the other methods take as closed.
void SimpleLMDB::openHoldingLock(const std::filesystem::path& file) {
    database_.reset();
    environment_.reset();
    auto environment = lmdb::Environment::open(
        file.string(), lmdb::Environment::Flags::noLock | lmdb::Environment::Flags::noSubDir, kMaxDBs, std::nullopt,
        kMapSize, lmdb::Environment::kDefaultFileMode);
    database_ = environment->openDatabase(std::string(kDatabaseName), lmdb::Database::Flags::create);
    environment_ = std::move(environment);
}

void SimpleLMDB::open(const std::filesystem::path& file, bool /*create*/) {
    LockHold hold(lock_);
    openHoldingLock(file);
}

void SimpleLMDB::openForReading(const std::filesystem::path& file) {
    LockHold hold(lock_);
    database_.reset();
    environment_.reset();
    auto environment = lmdb::Environment::open(file.string(),
                                               lmdb::Environment::Flags::readOnly | lmdb::Environment::Flags::noLock |
                                                   lmdb::Environment::Flags::noSubDir,
                                               kMaxDBs, std::nullopt, kMapSize, lmdb::Environment::kDefaultFileMode);
    database_ = environment->openDatabase(std::string(kDatabaseName), lmdb::Database::Flags{});
    environment_ = std::move(environment);
}

void SimpleLMDB::close() {
    LockHold hold(lock_);
    database_.reset();
    environment_.reset();
}

// The setting goes to the present environment and the store keeps no copy of it. open and compact
// make a new environment without passing it on, so it has to be set again after them.
void SimpleLMDB::setSyncsEachWrite(bool syncs) {
    LockHold hold(lock_);
    if (environment_) environment_->setSyncsEachCommit(syncs);
}

void SimpleLMDB::sync() {
    LockHold hold(lock_);
    if (environment_) environment_->sync();
}

bool SimpleLMDB::isOpen() const {
    LockHold hold(lock_);
    return database_ != nullptr;
}

void SimpleLMDB::put(const std::vector<lmdb::ValueGroupKey>& items, lmdb::PutFlags flags) {
    withDatabase(true, [&](lmdb::Database& database) { database.put(items, flags); });
}

void SimpleLMDB::deleteValue(std::string_view group, std::string_view key) {
    const std::string fullKey = makeKey(group, key);
    withDatabase(true, [&](lmdb::Database& database) { database.deleteValue(fullKey); });
}

void SimpleLMDB::update(const std::vector<std::string>& deletions, const std::vector<lmdb::ValueGroupKey>& items) {
    withDatabase(true, [&](lmdb::Database& database) { database.update(deletions, items); });
}

void SimpleLMDB::rewrite(const std::vector<std::string>& keys, const lmdb::Database::Rewrite& rewrite,
                         const std::vector<lmdb::ValueGroupKey>& items) {
    withDatabase(true, [&](lmdb::Database& database) { database.rewrite(keys, rewrite, items); });
}

void SimpleLMDB::replaceAll(const std::vector<lmdb::ValueGroupKey>& items) {
    withDatabase(true, [&](lmdb::Database& database) { database.replaceAll(items); });
}

// Each round reads a batch from the group's start and deletes its keys in a second hold of the
// lock. A group of 6000 records takes deletions of 2500, 2500 and 1000, then a fourth read finds
// none. A failure part way leaves the earlier batches deleted. The group's id counter has the same
// prefix and goes too, so its ids begin again at 1.
void SimpleLMDB::deleteGroups(const std::vector<std::string>& groups) {
    withDatabase(true, [](lmdb::Database&) {});  // a closed store fails here, not silently
    for (const std::string& group : groups) {
        platform::Data last;
        while (auto batch = nextKeyValueBatch(last, group, 2500)) {
            std::vector<std::string> keys;
            keys.reserve(batch->size());
            for (auto& pair : *batch) keys.push_back(std::move(pair.first));
            withDatabase(true, [&](lmdb::Database& database) { database.deleteValues(keys); });
            last.clear();  // the batch is gone: start again at the group's first key
        }
    }
}

std::uint32_t SimpleLMDB::newAutoIncrementedID(std::string_view group) {
    const std::string fullKey = makeKey(group, kAutoIncrementKey);
    std::uint32_t next = 0;
    withDatabase(true, [&](lmdb::Database& database) {
        // Reading and storing the counter share one hold of the lock; in two holds, two threads
        // could read the same number. A group without a counter starts from 0, so its first id is
        // 1.
        const std::uint32_t current = database.get<std::uint32_t>(fullKey).value_or(0);
        // Tested before the addition, which would wrap to 0 and hand out used ids again. The
        // stored counter stays as it is.
        if (current == std::numeric_limits<std::uint32_t>::max()) throw lmdb::LMDBError::counterExhausted();
        next = current + 1;
        database.put(next, fullKey);
    });
    return next;
}

std::optional<lmdb::KeyValueBatch> SimpleLMDB::nextKeyValueBatch(platform::Data& last, std::string_view prefix,
                                                                 int batchSize) {
    std::optional<lmdb::KeyValueBatch> batch;
    withDatabase(false, [&](lmdb::Database& database) {
        batch = database.nextKeyValueBatch(last, lmdb::bytesOf(prefix), batchSize);
    });
    return batch;
}

void SimpleLMDB::keyValuesWith(std::string_view prefix, int batchSize, const KeyValueHandler& handler) {
    platform::Data last;
    lmdb::KeyValueBatch batch;  // one buffer for the whole scan
    for (;;) {
        bool found = false;
        withDatabase(false, [&](lmdb::Database& database) {
            found = database.nextKeyValueBatch(last, lmdb::bytesOf(prefix), batchSize, batch);
        });
        if (!found) return;
        // The batch was copied out under the lock, so a handler that changes a record further on
        // in the same batch still gets its old bytes. The next batch reuses the buffer: a handler
        // must copy what it wants to keep after it returns.
        for (const auto& [key, value] : batch) handler(key, value);
    }
}

std::unique_ptr<SimpleLMDB::HeldKeyPrefixCursor> SimpleLMDB::keyPrefixCursor(const std::string& prefix) {
    // A unique_lock, since a lock_guard could not be moved into the cursor. If there is no
    // database or making the cursor throws, the lock is released on the way out.
    std::unique_lock<std::shared_mutex> hold(lock_);
    if (!database_) return nullptr;
    auto cursor = database_->keyPrefixCursor(prefix);
    return std::make_unique<HeldKeyPrefixCursor>(std::move(hold), std::move(cursor));
}

// Only the extension changes, so the copy lies in the folder of `db`, where rename can replace the
// file in one step. With a launch 86400.7 seconds after the reference date, "index.db" gives
// "index.db_tmp86400".
std::filesystem::path SimpleLMDB::compactionTemporaryPath(const std::filesystem::path& db) {
    const double launchSeconds =
        std::chrono::duration<double>(kLaunchTime.time_since_epoch()).count() - platform::Date::kReferenceDateUnixSeconds;
    std::filesystem::path temporary = db;
    temporary.replace_extension("db_tmp" + std::to_string(static_cast<long long>(std::floor(launchSeconds))));
    return temporary;
}

void SimpleLMDB::copyTo(const std::filesystem::path& destination) {
    LockHold hold(lock_);
    if (!database_) throw lmdb::LMDBError::storeNotOpen();
    database_->copyCompact(destination);
}

void SimpleLMDB::compact(const std::filesystem::path& db) {
    const std::filesystem::path temporary = compactionTemporaryPath(db);
    std::error_code ignored;
    // An earlier compaction in this run used the same name, and the copy needs a destination that
    // does not exist.
    std::filesystem::remove(temporary, ignored);
    LogFunc("Compacting " + db.string() + ", size " + sizeText(db));

    LockHold hold(lock_);
    if (!database_) throw lmdb::LMDBError::storeNotOpen();
    database_->copyCompact(temporary);
    LogFunc("Compacted copy " + temporary.string() + ", size " + sizeText(temporary));

    // The environment has to go before the rename: it would stay tied to the replaced file, and
    // later writes would land in a file that no longer has a name.
    database_.reset();
    environment_.reset();
    if (::rename(temporary.c_str(), db.c_str()) != 0) {
        // Taken at once, because the removal and the reopening below can change errno.
        const Error failure = Error::POSIXerrno();
        std::filesystem::remove(temporary, ignored);
        openHoldingLock(db);  // the old file is untouched: go on with it
        throw failure;
    }
    // The rename changed the folder, not the file, so the folder is synced for the new entry to
    // outlast a system crash.
    platform::syncFolder(db.parent_path());
    openHoldingLock(db);
}

}  // namespace corvix
