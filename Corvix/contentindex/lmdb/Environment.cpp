/*
 * Opens LMDB environments and closes them when the last owner lets go. open() creates the handle,
 * sets its limits, has the header of an existing data file checked, and only then lets LMDB map
 * the file; file modes come last, when the files exist. Databases made by openDatabase() share
 * ownership of the environment, so its destructor runs after theirs.
 */
#include "Corvix/contentindex/lmdb/Environment.h"

#include "Corvix/contentindex/lmdb/Database.h"
#include "Corvix/contentindex/lmdb/FileHeader.h"
#include "Corvix/contentindex/lmdb/LMDBError.h"

#include <lmdb.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvix::lmdb {

namespace {

bool exists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// LMDB maps an existing file as its header describes it: a file cut short
// would be read past its end. An empty file is a new one, which LMDB writes.
void refuseDamagedHeader(const std::string& dataPath) {
    struct stat info;
    if (::stat(dataPath.c_str(), &info) != 0 || info.st_size == 0) return;
    std::string problem;
    bool unreadable = false;
    // An unreadable file gives no verdict on its content, so it passes here and is left to
    // mdb_env_open.
    if (!readFileHeader(dataPath, problem, unreadable) && !unreadable) throw LMDBError::damagedFile(dataPath, problem);
}

}  // namespace

std::shared_ptr<Environment> Environment::open(const std::string& path, Flags flags,
                                               std::optional<std::uint32_t> maxDBs,
                                               std::optional<std::uint32_t> maxReaders,
                                               std::optional<std::int64_t> mapSize, mode_t mode) {
    // Ownership starts before the handle exists: when a later step throws, the destructor closes
    // whatever mdb_env_create made.
    std::shared_ptr<Environment> environment(new Environment(flags));
    check(mdb_env_create(&environment->handle_));
    // LMDB accepts the database and reader limits only before mdb_env_open.
    if (maxDBs) check(mdb_env_set_maxdbs(environment->handle_, *maxDBs));
    if (maxReaders) check(mdb_env_set_maxreaders(environment->handle_, *maxReaders));
    if (mapSize) check(mdb_env_set_mapsize(environment->handle_, static_cast<std::size_t>(*mapSize)));

    const bool noSubDir = flags.contains(Flags::noSubDir);
    const std::string dataPath = noSubDir ? path : path + "/data.mdb";
    const std::string lockPath = noSubDir ? path + "-lock" : path + "/lock.mdb";
    // Noted before mdb_env_open, which creates missing files; afterwards new and old ones look
    // alike, and existing files must keep their mode.
    const bool dataIsNew = !exists(dataPath);
    const bool lockIsNew = !flags.contains(Flags::noLock) && !exists(lockPath);
    if (!dataIsNew) refuseDamagedHeader(dataPath);

    check(mdb_env_open(environment->handle_, path.c_str(), static_cast<unsigned>(flags.rawValue), mode));

    // LMDB creates its files through the umask; set the mode we asked for exactly.
    if (!environment->isReadOnly()) {
        mdb_filehandle_t descriptor;
        if (dataIsNew && mdb_env_get_fd(environment->handle_, &descriptor) == 0 && ::fchmod(descriptor, mode) != 0) {
            throw LMDBError(errno);
        }
        if (lockIsNew && ::chmod(lockPath.c_str(), mode) != 0) throw LMDBError(errno);
    }
    return environment;
}

Environment::~Environment() {
    if (handle_) mdb_env_close(handle_);
}

// The last argument is nonzero to set MDB_NOSYNC and zero to clear it, hence the inversion.
void Environment::setSyncsEachCommit(bool syncs) { check(mdb_env_set_flags(handle_, MDB_NOSYNC, syncs ? 0 : 1)); }

// The 1 forces the flush; with 0, LMDB would skip it while MDB_NOSYNC is set.
void Environment::sync() { check(mdb_env_sync(handle_, 1)); }

std::shared_ptr<Database> Environment::openDatabase(const std::optional<std::string>& name, DatabaseFlags flags) {
    return std::make_shared<Database>(shared_from_this(), name, flags);
}

}  // namespace corvix::lmdb
