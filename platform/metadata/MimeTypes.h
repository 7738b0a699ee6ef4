#pragma once
// The type of a file from the shared MIME database (through QtCore): by its name
// first, by its content only where the name does not tell. Any thread.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct MimeFacts {
    std::string name;               // "application/pdf"; "inode/directory" for folders
    std::vector<std::string> tree;  // the name, then every type it inherits from
    std::string comment;            // "PDF document", in the user's language
};

enum class MimeFileKind { directory, regularFile, other };

// Only a regular file is ever opened: a FIFO, device or link is typed by its
// name alone, so that typing never blocks or reads through a link.
MimeFacts mimeFactsOfFile(const std::string& path, MimeFileKind kind);

// Loads the shared MIME database now. Static objects are destroyed in the
// reverse order of their making, so an object that lives to the end of the
// program and walks with metadata queries (the applications listing) calls this
// before it is made complete: the database then outlives its last query.
void loadMimeDatabase();

// Whether the facts' type is `type` or inherits from it.
bool mimeTypeInherits(const MimeFacts& facts, std::string_view type);

}  // namespace platform
