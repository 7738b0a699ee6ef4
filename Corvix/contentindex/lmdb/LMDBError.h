#pragma once
// The one error type of the LMDB layer and the stores built on it: every LMDB or
// system return code maps to one case, and two cases belong to the store itself
// (a write to a store that is not open, a record counter that has run out).

#include <stdexcept>
#include <string>

namespace corvix::lmdb {

class LMDBError : public std::runtime_error {
public:
    enum class Kind {
        other,  // any code without a case of its own; returnCode() holds it
        keyExists,
        notFound,
        pageNotFound,
        corrupted,
        panic,
        versionMismatch,
        invalid,
        mapFull,
        dbsFull,
        readersFull,
        tlsFull,
        txnFull,
        cursorFull,
        pageFull,
        mapResized,
        incompatible,
        badReaderSlot,
        badTransaction,
        badValueSize,
        badDBI,
        problem,  // kept for completeness; no return code maps to it
        operationNotPermitted,
        invalidParameter,
        outOfDiskSpace,
        outOfMemory,
        ioError,
        accessViolation,
        // Not LMDB codes: raised by the store instead of pretending a write worked.
        storeNotOpen,
        counterExhausted,
    };

    // The case of an LMDB or errno return code (MDB_PROBLEM and unknown codes: other).
    explicit LMDBError(int returnCode);
    static LMDBError storeNotOpen();
    static LMDBError counterExhausted();
    // A file refused before LMDB maps it (kind corrupted): `problem` says why.
    static LMDBError damagedFile(const std::string& file, const std::string& problem);

    Kind kind() const { return kind_; }
    // The code passed in; 0 for the store's own cases.
    int returnCode() const { return returnCode_; }

    static Kind kindFor(int returnCode);

    bool operator==(const LMDBError& other) const {
        return kind_ == other.kind_ && (kind_ != Kind::other || returnCode_ == other.returnCode_);
    }

private:
    LMDBError(Kind kind, std::string message) : std::runtime_error(std::move(message)), kind_(kind) {}

    Kind kind_;
    int returnCode_ = 0;
};

// Throws the LMDBError of `returnCode` unless it is 0 (MDB_SUCCESS).
inline void check(int returnCode) {
    if (returnCode != 0) throw LMDBError(returnCode);
}

}  // namespace corvix::lmdb
