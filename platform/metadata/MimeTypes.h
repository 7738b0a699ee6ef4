#pragma once
// The type of a file from the shared MIME database (through QtCore), by its name
// alone, as desktop metadata indexes type files: typing never opens a file, so
// a walk never blocks on a FIFO or reads through a link to learn a type. Any
// thread.

#include "platform/foundation/MimeDatabaseLock.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct MimeFacts {
    std::string name;               // "application/pdf"; "inode/directory" for folders
    std::vector<std::string> tree;  // the name, then every type it inherits from
    std::string comment;            // "PDF document", in the user's language
};

// A file whose name matches no pattern is "application/octet-stream".
MimeFacts mimeFactsOfFile(const std::string& path, bool isDirectory);

// The one type whose patterns match the name, when only "*.ext" patterns can
// match it and all that do belong to that type: the database then decides by
// the name alone, whatever the file holds. None otherwise (the content
// decides). Any thread.
std::optional<std::string> mimeTypeByNameAlone(std::string_view name);

// Every type whose patterns match the name, each once, when only "*.ext"
// patterns can match it (as above, where there may be several); none when
// other patterns may, or the patterns are not known by type. Any thread.
std::optional<std::vector<std::string>> mimeTypesByNameAlone(std::string_view name);

// Loads the shared MIME database now. Static objects are destroyed in the
// reverse order of their making, so an object that lives to the end of the
// program and walks with metadata queries (the applications listing) calls this
// before it is made complete: the database then outlives its last query.
void loadMimeDatabase();

}  // namespace platform
