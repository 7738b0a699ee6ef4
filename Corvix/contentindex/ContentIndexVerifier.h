#pragma once
// The check an index file gets before it becomes a local file: a copy that came
// from another place (the remote copy, an adopted file) may have been written by
// another program or another user, and the index trusts the records it reads.

#include <filesystem>
#include <optional>
#include <string>

namespace corvix {

// Has its pages read through in a child process (IndexFileCheck.h), then opens
// the file read-only and reads every file-item and child-list record. A file
// whose check cannot run or ends in no verdict is refused. None
// when the file is sound: an index file whose item records all decode, carry their
// own id, have names that stay inside their folder (no "/" or NUL, not "." or
// "..") and parent chains that end at the top, and whose child lists decode and
// name stored items only. Otherwise the first problem found, as a sentence. Any
// thread; the file must not be written meanwhile.
std::optional<std::string> problemInIndexFile(const std::filesystem::path& file);

}  // namespace corvix
