#pragma once
// The shared MIME database's own answers, through QtCore, that MimeTypes builds
// its name-only typing on. Kept apart from it so that a program can reach
// QtCore only when it first types a file (quorvel-find loads them from a module
// beside it). Any thread; each call holds the database lock while it asks.

#include "platform/metadata/MimeTypes.h"

#include <string>
#include <vector>

namespace platform {

// The "mime/globs2" files of the data folders the database reads, most
// important first; none when there is no such file.
std::vector<std::string> mimeGlobFiles();

// Every name pattern of every type the database knows.
std::vector<std::string> mimeGlobPatterns();

// The type of that name ("inode/directory"); empty facts for a name it does not know.
MimeFacts mimeFactsOfTypeNamed(const std::string& typeName);

// The type the file name gives by its patterns alone (nothing is read):
// "application/octet-stream" where no pattern matches.
MimeFacts mimeFactsOfFileName(const std::string& fileName);

}  // namespace platform
