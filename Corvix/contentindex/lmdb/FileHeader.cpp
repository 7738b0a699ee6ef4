/*
 * Checks the two meta pages of an LMDB data file against themselves, each other and the file's
 * length, using plain reads. Page 0 comes first because it names the page size, which is the
 * offset of page 1. Each page must pass problemInMeta() before its numbers are used in arithmetic.
 * The first failed test ends the check with its sentence in `problem`; success clears that text
 * and returns the header.
 */
#include "Corvix/contentindex/lmdb/FileHeader.h"

#include "Corvix/contentindex/lmdb/ReadOnlyFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace corvix::lmdb {

namespace {

// Reads exactly `size` bytes at `offset`; false at the end of the file (error 0) or on an error.
bool readFully(const ReadOnlyFile& file, void* buffer, std::size_t size, std::uint64_t offset, int& error) {
    error = 0;
    return file.readAt(buffer, size, offset, error) == static_cast<long long>(size);
}

// Subtracting 1 clears the lowest set bit and sets those below it: 4096 & 4095 is 0, but 6144 &
// 6143 leaves 4096. Zero would pass that test, so it is excluded first.
bool isPowerOfTwo(std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// The problem with meta page `number` on its own, or empty.
std::string problemInMeta(const MetaPage& page, std::uint64_t number) {
    if (page.header.pageNumber != number || (page.header.flags & kMetaPageFlag) == 0) {
        return "page " + std::to_string(number) + " is no meta page";
    }
    if (page.meta.magic != kMagic) return "meta page " + std::to_string(number) + " lacks the LMDB mark";
    if (page.meta.version != kDataVersion) return "meta page " + std::to_string(number) + " has an unknown version";
    // The size is checked before the division below, which a 0 would break.
    const std::uint32_t pageSize = page.meta.freePages.pad;
    if (!isPowerOfTwo(pageSize) || pageSize < kMinPageSize || pageSize > kMaxPageSize) {
        return "meta page " + std::to_string(number) + " names a page size of " + std::to_string(pageSize);
    }
    const std::uint64_t lastPage = page.meta.lastPage;
    // Pages 0 and 1 are the meta pages, so the last page is at least 1. The upper bound keeps
    // (lastPage + 1) * pageSize within 64 bits, here and in readFileHeader().
    if (lastPage < 1 || lastPage >= std::numeric_limits<std::uint64_t>::max() / pageSize) {
        return "meta page " + std::to_string(number) + " names " + std::to_string(lastPage) + " as its last page";
    }
    for (const TreeRecord* tree : {&page.meta.freePages, &page.meta.main}) {
        // An empty tree has root kNoPage, the largest 64-bit number, so it must be let through
        // before the range test. Roots 0 and 1 would point at meta pages.
        if (tree->root != kNoPage && (tree->root < 2 || tree->root > lastPage)) {
            return "meta page " + std::to_string(number) + " names a tree root outside the used pages";
        }
    }
    if (page.meta.mapSize < (lastPage + 1) * pageSize) {
        return "meta page " + std::to_string(number) + " names a map smaller than its used pages";
    }
    return {};
}

}  // namespace

std::optional<FileHeader> readFileHeader(const std::string& dataFile, std::string& problem, bool& unreadable) {
    unreadable = false;
    const ReadOnlyFile file(dataFile);
    struct stat status {};
    if (!file.isOpen() || ::fstat(file.descriptor(), &status) != 0) {
        unreadable = true;
        problem = "the file cannot be opened: " + std::string(std::strerror(file.isOpen() ? errno : file.openError()));
        return std::nullopt;
    }
    FileHeader header;
    header.fileBytes = static_cast<std::uint64_t>(status.st_size);

    MetaPage pages[2];
    int error = 0;
    // Reads just the 152 bytes of the record, since the page size is not known yet.
    if (!readFully(file, &pages[0], sizeof(MetaPage), 0, error)) {
        problem = error ? "the first page cannot be read: " + std::string(std::strerror(error))
                        : "the file is shorter than one meta page";
        return std::nullopt;
    }
    if (problem = problemInMeta(pages[0], 0); !problem.empty()) return std::nullopt;
    header.pageSize = pages[0].meta.freePages.pad;
    if (header.fileBytes < 2 * std::uint64_t(header.pageSize)) {
        problem = "the file is shorter than its two meta pages";
        return std::nullopt;
    }
    if (!readFully(file, &pages[1], sizeof(MetaPage), header.pageSize, error)) {
        problem = "the second meta page cannot be read: " + std::string(error ? std::strerror(error) : "end of file");
        return std::nullopt;
    }
    if (problem = problemInMeta(pages[1], 1); !problem.empty()) return std::nullopt;
    // Page 1 was found with the size from page 0, and all byte counts below use that one size, so
    // both must agree.
    if (pages[1].meta.freePages.pad != header.pageSize) {
        problem = "the two meta pages name different page sizes";
        return std::nullopt;
    }

    // Both must fit: LMDB opens with the newer one, and the next writer starts
    // from it and writes over the older one.
    for (const MetaPage& page : pages) {
        // With 4096-byte pages and last page 9, 40960 bytes are used: a file of 40000 is refused,
        // a longer one passes.
        const std::uint64_t used = (page.meta.lastPage + 1) * header.pageSize;
        if (used > header.fileBytes) {
            problem = "the file holds " + std::to_string(header.fileBytes) + " bytes, its header names " +
                      std::to_string(used);
            return std::nullopt;
        }
    }
    // Transaction ids 7 and 8 select page 1; on equal ids page 0 is taken.
    header.current = pages[1].meta.transactionID > pages[0].meta.transactionID ? pages[1].meta : pages[0].meta;
    header.usedBytes = (header.current.lastPage + 1) * header.pageSize;
    problem.clear();
    return header;
}

}  // namespace corvix::lmdb
