#pragma once
// Names for copies of damaged files and values that the program keeps aside
// instead of overwriting them: "<base>-YYYYMMDD-HHMMSS<extension>" in local time,
// so that each damaged copy is kept with the time it was found, and a second one
// never replaces the first.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The first dated name for now (the clock in use) that `isTaken` says is free:
// "<base>-YYYYMMDD-HHMMSS<extension>", then the same with "-2", "-3", ... after
// the time; none when the first kMaxAsideNamesPerSecond are all taken.
inline constexpr int kMaxAsideNamesPerSecond = 1000;
std::optional<std::string> freeAsideName(std::string_view base, std::string_view extension,
                          const std::function<bool(const std::string&)>& isTaken);

// Moves `file` to a free dated name in its folder built from `asideBase` (a file
// name) and `extension`, never replacing a file there. Answers the new path; none
// when the file could not be moved (gone, or the folder refuses).
std::optional<std::filesystem::path> setFileAside(const std::filesystem::path& file, std::string_view asideBase,
                                                  std::string_view extension = {});

}  // namespace platform
