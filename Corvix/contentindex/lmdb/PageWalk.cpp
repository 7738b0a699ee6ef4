/*
 * Vets an LMDB data file in stages that each lean on the one before. The header supplies the
 * number of used bytes and the last page; a plain sequential read then proves that those bytes can
 * be had, and only after that does LMDB map the file. One TreeWalk goes through the trees inside a
 * single read transaction and adds up their pages, and the sum is held against the header at the
 * end. The first problem found ends the check and is returned as a sentence.
 */
#include "Corvix/contentindex/lmdb/PageWalk.h"

#include "Corvix/contentindex/lmdb/FileHeader.h"
#include "Corvix/contentindex/lmdb/ReadOnlyFile.h"

#include <fcntl.h>
#include <lmdb.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace corvix::lmdb {

namespace {

constexpr std::size_t kReadChunkBytes = std::size_t(1) << 20;
constexpr MDB_dbi kFreePagesDBI = 0;  // LMDB's own handle of the free-page tree

// Deleters for unique_ptr, so that each early return releases its handle. Locals are destroyed in
// reverse order of declaration, so the cursor goes before its transaction and the transaction
// before its environment; LMDB wants both ended before mdb_env_close().
struct EnvironmentClose {
    void operator()(MDB_env* environment) const { mdb_env_close(environment); }
};
struct TransactionAbort {
    void operator()(MDB_txn* transaction) const { mdb_txn_abort(transaction); }
};
struct CursorClose {
    void operator()(MDB_cursor* cursor) const { mdb_cursor_close(cursor); }
};

// mdb_strerror() also covers system errno values, which LMDB returns through the same int.
std::string lmdbText(int code) { return mdb_strerror(code); }

// Every used byte once, in order: a page the disk cannot give back is found
// here, and the walk after it reads from the page cache.
std::optional<std::string> problemReadingBytes(const std::string& dataFile, std::uint64_t usedBytes) {
    const ReadOnlyFile file(dataFile);
    if (!file.isOpen()) return "the file cannot be opened: " + std::string(std::strerror(file.openError()));
    ::posix_fadvise(file.descriptor(), 0, 0, POSIX_FADV_SEQUENTIAL);
    std::vector<char> buffer(kReadChunkBytes);
    // The offset advances by what really came, so a short read is continued from where it stopped.
    for (std::uint64_t offset = 0; offset < usedBytes;) {
        // The last chunk is cut to the used bytes: 2,500,000 of them are read as 1,048,576,
        // 1,048,576 and 402,848. Whatever the file holds beyond them is not looked at.
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), usedBytes - offset));
        int error = 0;
        const long long count = file.readAt(buffer.data(), wanted, offset, error);
        if (count < 0) return "bytes at " + std::to_string(offset) + " cannot be read: " + std::strerror(error);
        // A file shorter than its header claims first yields a short count, then 0 here, so the
        // offset is its true length. In the mapping the same gap would be a fault instead of a
        // sentence.
        if (count == 0) return "the file ends at " + std::to_string(offset) + " bytes";
        offset += static_cast<std::uint64_t>(count);
    }
    return std::nullopt;
}

// One object serves all trees of a transaction, because the page totals are only meaningful summed
// over them. Each tree must be walked once; a second walk would count its pages twice.
class TreeWalk {
public:
    TreeWalk(MDB_txn* transaction, std::uint64_t lastPage) : transaction_(transaction), lastPage_(lastPage) {}

    // Walks one tree; `name` for the sentences. The keys of a tree named in the
    // main tree are collected in `names` when given.
    std::optional<std::string> walk(MDB_dbi dbi, const std::string& name, std::vector<std::string>* names = nullptr) {
        // Taken before the walk as the expected record count and, after it, as the source of the
        // page counts.
        MDB_stat stat{};
        if (const int rc = mdb_stat(transaction_, dbi, &stat); rc != 0) return name + " cannot be read: " + lmdbText(rc);
        unsigned flags = 0;  // LMDB tells no flags of its own free-page tree, which has no duplicates
        if (dbi != kFreePagesDBI) {
            if (const int rc = mdb_dbi_flags(transaction_, dbi, &flags); rc != 0) return name + ": " + lmdbText(rc);
        }
        const bool duplicates = (flags & MDB_DUPSORT) != 0;

        MDB_cursor* opened = nullptr;
        if (const int rc = mdb_cursor_open(transaction_, dbi, &opened); rc != 0) return name + ": " + lmdbText(rc);
        const std::unique_ptr<MDB_cursor, CursorClose> cursor(opened);

        MDB_val key{}, data{}, previousKey{}, previousData{};
        std::uint64_t records = 0;
        // MDB_NEXT stops at each duplicate value as a record of its own, which is also how
        // ms_entries counts them.
        for (MDB_cursor_op operation = MDB_FIRST;; operation = MDB_NEXT) {
            const int rc = mdb_cursor_get(cursor.get(), &key, &data, operation);
            if (rc == MDB_NOTFOUND) break;
            if (rc != 0) return name + " cannot be walked after " + std::to_string(records) + " records: " + lmdbText(rc);
            touch(key);
            touch(data);
            if (records > 0) {
                // mdb_cmp() compares by the tree's own key order, so trees with reversed or
                // integer keys are judged correctly. Equal neighbours pass only in a tree with
                // duplicates, and only when their values rise; mdb_dcmp() is valid for such trees
                // alone, hence the test of `duplicates` before it.
                const int order = mdb_cmp(transaction_, dbi, &previousKey, &key);
                const bool inOrder =
                    order < 0 || (duplicates && order == 0 && mdb_dcmp(transaction_, dbi, &previousData, &data) < 0);
                if (!inOrder) return name + " holds keys out of order";
            }
            if (dbi == kFreePagesDBI) {
                if (auto problem = problemInFreeList(data)) return problem;
            }
            // Database names go to mdb_dbi_open() as C strings, so an empty key or one with a zero
            // byte inside cannot be asked for: "ab\0c" would be looked up as "ab". Other keys are
            // merely candidates until they are opened.
            if (names && key.mv_size > 0 && !std::memchr(key.mv_data, 0, key.mv_size)) {
                names->emplace_back(static_cast<const char*>(key.mv_data), key.mv_size);
            }
            previousKey = key;  // pages stay mapped for the whole read transaction
            previousData = data;
            ++records;
        }
        if (records != stat.ms_entries) {
            return name + " holds " + std::to_string(records) + " records, its header says " +
                   std::to_string(stat.ms_entries);
        }
        // Reached only by a tree that passed, so a failed walk adds nothing to the total.
        treePages_ += stat.ms_branch_pages + stat.ms_leaf_pages + stat.ms_overflow_pages;
        return std::nullopt;
    }

    std::uint64_t pagesInUse() const { return treePages_ + freePages_ + 2; }  // the two meta pages

private:
    // A free-list record: a count, then that many page numbers.
    std::optional<std::string> problemInFreeList(const MDB_val& data) {
        constexpr std::size_t kWord = sizeof(std::uint64_t);
        // The record must have at least the count word, which numbers[0] below relies on. For
        // example, 24 bytes are three words: the count 2 and two page numbers.
        if (data.mv_size < kWord || data.mv_size % kWord != 0) return std::string("a free-page record has a bad size");
        std::vector<std::uint64_t> numbers(data.mv_size / kWord);
        // Copied rather than read in place, since LMDB does not promise 8-byte alignment for
        // values.
        std::memcpy(numbers.data(), data.mv_data, data.mv_size);
        if (numbers[0] != numbers.size() - 1) return std::string("a free-page record miscounts its pages");
        for (std::size_t i = 1; i < numbers.size(); ++i) {
            // Pages 0 and 1 are the meta pages and can never be free; the last used page itself is
            // still allowed.
            if (numbers[i] < 2 || numbers[i] > lastPage_) return std::string("a free page lies outside the used pages");
        }
        freePages_ += numbers[0];
        return std::nullopt;
    }

    // Reads every byte, so that a value on a page past the mapped file faults here.
    void touch(const MDB_val& value) {
        const auto* bytes = static_cast<const unsigned char*>(value.mv_data);
        unsigned sum = 0;
        for (std::size_t i = 0; i < value.mv_size; ++i) sum += bytes[i];
        // The volatile store gives the sum a use, so the compiler cannot drop the reads. The sum
        // may wrap; its value means nothing.
        sink_ = sink_ + sum;
    }

    MDB_txn* const transaction_;
    // Highest page number that a free-list record may name.
    const std::uint64_t lastPage_;
    std::uint64_t treePages_ = 0;
    std::uint64_t freePages_ = 0;
    volatile unsigned sink_ = 0;
};

}  // namespace

std::optional<std::string> problemInPages(const std::string& dataFile, std::uint32_t maxNamedDatabases,
                                          bool& unreadable) {
    std::string headerProblem;
    // `unreadable` goes to this call alone; problems found later leave it as it was set here.
    const auto header = readFileHeader(dataFile, headerProblem, unreadable);
    if (!header) return headerProblem;
    // Must come before mdb_env_open(): a failed read is an error code here, but a signal once the
    // page is reached through the mapping.
    if (auto problem = problemReadingBytes(dataFile, header->usedBytes)) return problem;

    MDB_env* created = nullptr;
    if (const int rc = mdb_env_create(&created); rc != 0) return "no LMDB environment: " + lmdbText(rc);
    const std::unique_ptr<MDB_env, EnvironmentClose> environment(created);
    // LMDB accepts this limit only between creating and opening the environment.
    mdb_env_set_maxdbs(environment.get(), maxNamedDatabases);
    // MDB_NOSUBDIR makes the path the data file itself instead of a directory. MDB_NOLOCK leaves
    // out the lock file, so nothing here holds off a writer.
    if (const int rc = mdb_env_open(environment.get(), dataFile.c_str(), MDB_RDONLY | MDB_NOLOCK | MDB_NOSUBDIR, 0);
        rc != 0) {
        return "LMDB does not open it: " + lmdbText(rc);
    }
    MDB_envinfo info{};
    mdb_env_info(environment.get(), &info);
    // The header was read separately, before LMDB opened the file. If the last page differs now,
    // the bytes already read and the bound for free pages belong to another state of the file.
    if (info.me_last_pgno != header->current.lastPage) return std::string("the file changed while it was read");

    MDB_txn* begun = nullptr;
    if (const int rc = mdb_txn_begin(environment.get(), nullptr, MDB_RDONLY, &begun); rc != 0) {
        return "no read transaction: " + lmdbText(rc);
    }
    // A read transaction has nothing to commit, so aborting is its normal end.
    const std::unique_ptr<MDB_txn, TransactionAbort> transaction(begun);

    TreeWalk walk(transaction.get(), header->current.lastPage);
    if (auto problem = walk.walk(kFreePagesDBI, "the free-page tree")) return problem;
    MDB_dbi main = 0;
    // A null name stands for the main tree.
    if (const int rc = mdb_dbi_open(transaction.get(), nullptr, 0, &main); rc != 0) {
        return "the main tree does not open: " + lmdbText(rc);
    }
    std::vector<std::string> names;
    if (auto problem = walk.walk(main, "the main tree", &names)) return problem;
    // The names were collected first, so the main tree's cursor is closed before the first named
    // database is opened.
    for (const auto& name : names) {
        MDB_dbi named = 0;
        const int rc = mdb_dbi_open(transaction.get(), name.c_str(), 0, &named);
        if (rc == MDB_INCOMPATIBLE) continue;  // a plain record of the main tree
        if (rc == MDB_DBS_FULL) break;         // more than the caller's files hold: what was walked stands
        if (rc != 0) return "the database " + name + " does not open: " + lmdbText(rc);
        if (auto problem = walk.walk(named, "the database " + name)) return problem;
    }
    // Pages are numbered from 0, so a last page of 9 means 10 pages: 5 in trees, 3 free and the 2
    // meta pages just fit. Only an excess is a problem; a smaller sum is accepted.
    if (walk.pagesInUse() > header->current.lastPage + 1) {
        return "the trees name " + std::to_string(walk.pagesInUse()) + " pages, the file uses " +
               std::to_string(header->current.lastPage + 1);
    }
    return std::nullopt;
}

}  // namespace corvix::lmdb
