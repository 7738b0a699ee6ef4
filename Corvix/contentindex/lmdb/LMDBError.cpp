/*
 * Turns LMDB and errno return codes into one exception type. The public constructor takes its kind
 * from kindFor() and its text from mdb_strerror; the three factories name their kind and message
 * directly and leave the return code at 0.
 */
#include "Corvix/contentindex/lmdb/LMDBError.h"

#include <cerrno>
#include <lmdb.h>

namespace corvix::lmdb {

// LMDB's own codes are negative and errno values positive, so one switch can hold both. A code
// that ends in `other` is still told apart by operator==, which then compares return codes too.
LMDBError::Kind LMDBError::kindFor(int returnCode) {
    switch (returnCode) {
    case MDB_KEYEXIST: return Kind::keyExists;
    case MDB_NOTFOUND: return Kind::notFound;
    case MDB_PAGE_NOTFOUND: return Kind::pageNotFound;
    case MDB_CORRUPTED: return Kind::corrupted;
    case MDB_PANIC: return Kind::panic;
    case MDB_VERSION_MISMATCH: return Kind::versionMismatch;
    case MDB_INVALID: return Kind::invalid;
    case MDB_MAP_FULL: return Kind::mapFull;
    case MDB_DBS_FULL: return Kind::dbsFull;
    case MDB_READERS_FULL: return Kind::readersFull;
    case MDB_TLS_FULL: return Kind::tlsFull;
    case MDB_TXN_FULL: return Kind::txnFull;
    case MDB_CURSOR_FULL: return Kind::cursorFull;
    case MDB_PAGE_FULL: return Kind::pageFull;
    case MDB_MAP_RESIZED: return Kind::mapResized;
    case MDB_INCOMPATIBLE: return Kind::incompatible;
    case MDB_BAD_RSLOT: return Kind::badReaderSlot;
    case MDB_BAD_TXN: return Kind::badTransaction;
    case MDB_BAD_VALSIZE: return Kind::badValueSize;
    case MDB_BAD_DBI: return Kind::badDBI;
    case EPERM: return Kind::operationNotPermitted;
    case EIO: return Kind::ioError;
    case ENOMEM: return Kind::outOfMemory;
    // Besides a denied file permission, LMDB returns this for a write transaction on a read-only
    // environment.
    case EACCES: return Kind::accessViolation;
    case EINVAL: return Kind::invalidParameter;
    case ENOSPC: return Kind::outOfDiskSpace;
    default: return Kind::other;
    }
}

LMDBError::LMDBError(int returnCode)
    : std::runtime_error(std::string("LMDB error ") + std::to_string(returnCode) + ": " + mdb_strerror(returnCode)),
      kind_(kindFor(returnCode)), returnCode_(returnCode) {}

LMDBError LMDBError::storeNotOpen() {
    return LMDBError(Kind::storeNotOpen, "The index store is not open");
}

LMDBError LMDBError::damagedFile(const std::string& file, const std::string& problem) {
    // Shares its kind with MDB_CORRUPTED, so a handler for `corrupted` covers both, and operator==
    // treats them as equal.
    return LMDBError(Kind::corrupted, "The file " + file + " is damaged: " + problem);
}

LMDBError LMDBError::counterExhausted() {
    return LMDBError(Kind::counterExhausted, "The record counter has no next id");
}

}  // namespace corvix::lmdb
