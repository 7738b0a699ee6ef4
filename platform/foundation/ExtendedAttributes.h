#pragma once
// Extended attributes of files, and the tag list other Linux file managers keep
// in the attribute "user.xdg.tags" (names separated by commas). Symbolic links
// are followed everywhere. Any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr const char* kTagsAttribute = "user.xdg.tags";

// The attribute names of the item in the order the file system lists them; names
// that are not valid UTF-8 are left out. Empty on any failure.
std::vector<std::string> listExtendedAttributes(const std::string& path);

// The value of one attribute; none when it cannot be read, with `error` (when
// given) set to the errno (ENODATA: the item has no such attribute).
std::optional<std::string> readExtendedAttribute(const std::string& path, const char* name, int* error = nullptr);
// Sets one attribute; 0, or the errno of the failure (ENOTSUP where the file
// system keeps no user attributes, as tmpfs).
int writeExtendedAttribute(const std::string& path, const char* name, std::string_view value);

// The item's tag names in stored order, blanks around each name removed, empty
// and non-UTF-8 names left out. An item without the attribute, or on a file
// system without user attributes, has no tags: the empty list. None only when
// the item cannot be read, with `error` (when given) set to the errno.
std::optional<std::vector<std::string>> readTagNames(const std::string& path, int* error = nullptr);
// Stores the tag names (removes the attribute for an empty list); 0 or the errno.
// Requires: no name contains a comma.
int writeTagNames(const std::string& path, const std::vector<std::string>& tags);

// True when `text` is well-formed UTF-8.
bool isValidUTF8(std::string_view text);

}  // namespace platform
