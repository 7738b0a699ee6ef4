#pragma once
// Moves a file or folder to the user's trash (the freedesktop trash: the home
// trash for items on the home folder's volume, else that volume's own), so the
// file manager can put it back. Any thread.

#include <filesystem>
#include <optional>
#include <string>

namespace corvix {

// None when the item is in the trash; else why it stayed where it was.
std::optional<std::string> moveItemToTrash(const std::filesystem::path& path);

}  // namespace corvix
