#pragma once
// The immutable flag of files (chattr +i), what the other platform calls the
// user-immutable ("locked") flag: an immutable item cannot be changed, renamed
// or deleted, not even by its owner. Symbolic links are followed. Any thread.

#include <optional>
#include <string>

namespace platform {

// Whether the item is immutable; none when the item cannot be examined or its
// file system does not report the flag.
std::optional<bool> isImmutable(const std::string& path);

}  // namespace platform
