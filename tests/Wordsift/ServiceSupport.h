#pragma once
// Starting the real service program from the tests, and files for it to read.

#include "Corvix/textextraction/ExtractionLimits.h"
#include "platform/foundation/URL.h"

#include <filesystem>
#include <string>

namespace wordsift::testing {

inline std::string serviceExecutable() { return WORDSIFT_EXECUTABLE; }

inline platform::URL url(const std::filesystem::path& path) { return platform::URL::fileURL(path.string(), false); }

// `count` words, "alpha beta gamma delta" repeated: each word count / 4 times.
std::string repeatedWords(std::size_t count);

}  // namespace wordsift::testing
