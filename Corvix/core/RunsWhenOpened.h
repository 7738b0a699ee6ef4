#pragma once
// Whether opening a file with its default application would run it: a program
// or script (any execute bit) or a desktop entry (".desktop"). Such files are
// shown in the file manager instead of opened, wherever the request comes from
// (a double click, a command, another program). Any thread.

#include <filesystem>

namespace corvix {

// False for folders and for paths that cannot be read (nothing runs then).
bool runsWhenOpened(const std::filesystem::path& path);

}  // namespace corvix
