#pragma once
// Writing a whole file so that readers see either the old or the new content:
// a temporary file beside it, fsync, rename over the old one, fsync of the folder.

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// How long a replacement written by writeFileAtomically must last.
enum class WriteDurability {
    // Flushed, file and folder: the new content survives a crash of the system.
    survivesSystemCrash,
    // Not flushed: readers still see the old or the new content, and the new one
    // outlives this process, but a crash of the system may lose it. For marks that
    // only speak of this process (a flush costs milliseconds on a busy disk).
    survivesProcessCrash,
};

// Replaces `path` with `content`, giving the file `mode`. On failure the old file
// is untouched, `error` (when given) says why, and the answer is false.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view content, unsigned mode = 0600,
                         std::string* error = nullptr,
                         WriteDurability durability = WriteDurability::survivesSystemCrash);

// Flushes a folder, so that a rename or a new name in it survives a crash. A
// failure only weakens durability and is not reported.
void syncFolder(const std::filesystem::path& folder);

// The whole content of a file; false when it cannot be read.
bool readWholeFile(const std::filesystem::path& path, std::string& content);

}  // namespace platform
