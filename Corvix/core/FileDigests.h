#pragma once
// Digests of one file's contents, taken in a single pass: the file is read in
// 1 MiB pieces and every piece feeds every digest, so memory use stays the same
// for any file size and a file of 4 GiB or more gets a true digest. Any thread.

#include "Corvix/core/Hashes.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvix {

struct FileDigestsOutcome {
    // One lower-case hex digest per requested kind, in request order; empty on failure.
    std::vector<std::string> digests;
    // The time spent in read() alone (digesting is not counted), in seconds.
    double readSeconds = 0;
    // The reason the file could not be read ("No such file or directory"), none on success.
    std::optional<std::string> error;
};

class FileDigests {
public:
    static constexpr std::size_t kChunkBytes = std::size_t(1) << 20;

    // Reads the regular file at `path` once and digests it with every kind in
    // `types`. `afterChunk`, when given, is called after each piece with the
    // bytes read so far; returning false stops the pass, which then fails with
    // kCancelledText. Folders, devices and pipes are refused (a pipe would never end).
    static FileDigestsOutcome compute(const std::string& path, const std::vector<HashType>& types,
                                      const std::function<bool(std::uint64_t bytesRead)>& afterChunk = {});

    static constexpr const char* kCancelledText = "The calculation was cancelled.";
    static constexpr const char* kNotRegularFileText = "Only the contents of a regular file can be hashed.";
};

// The digest's usual name ("MD4", "MD5", "SHA-1", "SHA-224", "SHA-256", "SHA-384", "SHA-512").
const char* hashTypeLabel(HashType type);

}  // namespace corvix
