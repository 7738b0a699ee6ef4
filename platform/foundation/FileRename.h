#pragma once
// Giving a file or folder a new name in its own folder, never replacing an item
// that already has that name. Any thread; no shared state.

#include <string>
#include <string_view>

namespace platform {

enum class FileNameProblem {
    none,
    empty,
    containsSlash,     // would name an item in another folder
    containsNul,       // cannot be passed to the system at all
    dotOrDotDot,       // "." and ".." name the folder itself and its parent
    tooLong,           // more than NAME_MAX (255) bytes of UTF-8
};

// Whether `name` can be the name of an item in a folder.
FileNameProblem fileNameProblem(std::string_view name);

// Renames the item at `path` (an absolute path) to `newName` in the same folder.
// Answers 0, or the errno: EEXIST when an item of that name is there already
// (it is left as it was), EINVAL for a name with a problem (see above). A name
// equal to the item's own changes nothing and answers 0.
int renameItem(const std::string& path, const std::string& newName);

// The rename where the file system does not support RENAME_NOREPLACE: a file
// (or link) gets its new name as a second hard link, then loses the old one; a
// folder, or a file where hard links are not supported, is renamed after a
// check that the new name is free (a name taken between the check and the
// rename is then replaced, which only this fallback can miss). `folderFd` is
// the open folder of both names. Answers as renameItem().
int renameWithoutReplacing(int folderFd, const char* oldName, const char* newName);

}  // namespace platform
