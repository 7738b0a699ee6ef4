#pragma once
// Writing a whole file so that readers see either the old or the new content:
// a temporary file beside it, fsync, rename over the old one, fsync of the folder.

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// Replaces `path` with `content`, giving the file `mode`. On failure the old file
// is untouched, `error` (when given) says why, and the answer is false.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view content, unsigned mode = 0600,
                         std::string* error = nullptr);

// Flushes a folder, so that a rename or a new name in it survives a crash. A
// failure only weakens durability and is not reported.
void syncFolder(const std::filesystem::path& folder);

// The whole content of a file; false when it cannot be read.
bool readWholeFile(const std::filesystem::path& path, std::string& content);

}  // namespace platform
