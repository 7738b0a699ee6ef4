#pragma once
// Reading a whole LMDB data file the way readers will: LMDB checks no page it
// maps, so a page overwritten by anything but LMDB sends its cursors through
// garbage, and they crash (SIGSEGV in mdb_cursor_get, the IS_LEAF assertion)
// rather than fail. The walk is therefore meant for a child process that is
// allowed to die of it; its parent reads the outcome from the exit status.

#include <cstdint>
#include <optional>
#include <string>

namespace corvix::lmdb {

// Reads the header (FileHeader.h), then every used byte in order, then opens
// the file read-only without a lock file and walks every tree with a cursor:
// the free-page tree, the main tree and each named database in it (at most
// `maxNamedDatabases`), touching every key and value byte. None when all of
// that holds together: keys in order, as many records as each tree's record
// says, free pages inside the used ones, no more pages in the trees than the
// file uses. Otherwise the first problem, as a sentence. May crash on a damaged
// file: call it only in a process that may die. `unreadable` as readFileHeader().
std::optional<std::string> problemInPages(const std::string& dataFile, std::uint32_t maxNamedDatabases,
                                          bool& unreadable);

}  // namespace corvix::lmdb
