#pragma once
// The two meta pages at the start of an LMDB data file, read with plain reads
// before the file is mapped. LMDB trusts its header: a file shorter than the
// pages its header names is mapped anyway, and the first read past the end
// kills the process with SIGBUS; a page size of 0 divides by zero. The check
// here refuses such a file while refusing costs nothing.
//
// The layout is that of LMDB 0.9 on a 64-bit machine (page numbers, sizes and
// transaction ids 8 bytes), little-endian as written by this machine.

#include <cstdint>
#include <optional>
#include <string>

namespace corvix::lmdb {

// What LMDB keeps about one B-tree (its MDB_db), 48 bytes.
struct TreeRecord {
    std::uint32_t pad;            // the free-page tree keeps the page size here
    std::uint16_t flags;          // the free-page tree keeps the environment's flags here
    std::uint16_t depth;          // levels of the tree, 0 when empty
    std::uint64_t branchPages;    // internal pages
    std::uint64_t leafPages;      // leaf pages
    std::uint64_t overflowPages;  // pages of values too large for a leaf
    std::uint64_t entries;        // records
    std::uint64_t root;           // page number of the root, kNoPage when empty
};
static_assert(sizeof(TreeRecord) == 48);

// The start of every page (LMDB's MDB_page header), 16 bytes.
struct PageHeader {
    std::uint64_t pageNumber;  // the page's own number
    std::uint16_t pad;         // unused on meta pages
    std::uint16_t flags;       // kMetaPageFlag on meta pages
    std::uint32_t bounds;      // free-space bounds, or the page count of an overflow run
};
static_assert(sizeof(PageHeader) == 16);

// The body of a meta page (LMDB's MDB_meta), right after its page header.
// Pages 0 and 1 each hold one; the one with the larger transaction id is current.
struct MetaRecord {
    std::uint32_t magic;          // kMagic
    std::uint32_t version;        // kDataVersion
    std::uint64_t address;        // the fixed map address, 0 unless the writer asked for one
    std::uint64_t mapSize;        // the writer's map size in bytes
    TreeRecord freePages;         // the tree of free pages (also page size and flags, above)
    TreeRecord main;              // the main tree, holding the named databases
    std::uint64_t lastPage;       // the highest page number in use
    std::uint64_t transactionID;  // the transaction that wrote this page
};
static_assert(sizeof(MetaRecord) == 136);

struct MetaPage {
    PageHeader header;
    MetaRecord meta;
};
static_assert(sizeof(MetaPage) == 152);

inline constexpr std::uint32_t kMagic = 0xBEEFC0DE;
inline constexpr std::uint32_t kDataVersion = 1;
inline constexpr std::uint16_t kMetaPageFlag = 0x08;
inline constexpr std::uint64_t kNoPage = ~std::uint64_t(0);
inline constexpr std::uint32_t kMinPageSize = 512;
inline constexpr std::uint32_t kMaxPageSize = 0x10000;

// What the header of a sound file says.
struct FileHeader {
    std::uint32_t pageSize = 0;
    MetaRecord current{};        // the meta record LMDB opens with
    std::uint64_t usedBytes = 0;  // (current.lastPage + 1) * pageSize
    std::uint64_t fileBytes = 0;
};

// Reads both meta pages of the data file at `dataFile` with plain reads. The
// header, or the first problem found as a sentence: a file shorter than two
// pages or than the pages its meta records name, a meta page without LMDB's
// mark or version, a page size that is no power of two from 512 to 65536 or
// differs between the two, a tree root outside the used pages, a map smaller
// than the used pages. `unreadable` is set when the file cannot be opened or
// read at all (a permission, an I/O error): no verdict about its content.
// Any thread; it maps nothing.
std::optional<FileHeader> readFileHeader(const std::string& dataFile, std::string& problem, bool& unreadable);

}  // namespace corvix::lmdb
