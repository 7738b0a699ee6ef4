#pragma once
// Damage done to files the way it happens outside the program: bytes written
// over a stretch of a file by something else, a file cut short. The bytes come
// from a seeded generator, so a damage is the same on every run. And a folder
// of text files with many distinct words, whose index is big enough for the
// damage to land on its used pages. Failures throw std::runtime_error.

#include <cstdint>
#include <filesystem>
#include <string>

namespace quorvel::testing {

// Writes `length` bytes of the generator seeded with `seed` over `file` at
// `offset`, which must lie inside the file.
void overwriteWithSeededBytes(const std::filesystem::path& file, std::uint64_t offset, std::uint64_t length,
                              std::uint32_t seed);

// Cuts `file` to half its size.
void truncateToHalf(const std::filesystem::path& file);

// Writes `files` text files "bulk-N.txt" into `folder`, each of `wordsPerFile`
// distinct made-up words of ten letters (seeded, no word in two files).
void writeWordyFiles(const std::filesystem::path& folder, int files, int wordsPerFile, std::uint32_t seed);

}  // namespace quorvel::testing
