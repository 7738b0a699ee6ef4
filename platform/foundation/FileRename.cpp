/*
 * Renames an item inside its own folder and refuses to replace another one. renameItem checks the
 * new name, splits the path and asks the kernel for a no-replace rename, which tests and renames
 * in one step. Where that flag is refused with EINVAL, renameWithoutReplacing links and unlinks
 * instead, or hands folders and unlinkable files to renameAfterCheck. Both names are resolved
 * against one open folder, so moving that folder meanwhile cannot separate them.
 */
#include "platform/foundation/FileRename.h"

#include "platform/foundation/FileDescriptor.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

FileNameProblem fileNameProblem(std::string_view name) {
    if (name.empty()) return FileNameProblem::empty;
    if (name.find('\0') != std::string_view::npos) return FileNameProblem::containsNul;
    if (name.find('/') != std::string_view::npos) return FileNameProblem::containsSlash;
    if (name == "." || name == "..") return FileNameProblem::dotOrDotDot;
    // Counts bytes, not letters: 128 letters of two bytes each make 256 and are too long, while
    // 255 bytes still pass.
    if (name.size() > NAME_MAX) return FileNameProblem::tooLong;
    return FileNameProblem::none;
}

namespace {

bool sameItem(int folderFd, const char* first, const char* second) {
    struct stat a {}, b {};
    return ::fstatat(folderFd, first, &a, AT_SYMLINK_NOFOLLOW) == 0 &&
           ::fstatat(folderFd, second, &b, AT_SYMLINK_NOFOLLOW) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int renameAfterCheck(int folderFd, const char* oldName, const char* newName) {
    struct stat existing {};
    if (::fstatat(folderFd, newName, &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        // A file system that ignores case finds the item itself under its new
        // spelling: that rename replaces nothing.
        if (!sameItem(folderFd, oldName, newName)) return EEXIST;
    } else if (errno != ENOENT) {
        // Only ENOENT shows that the name is free; after another error that is unknown, so nothing
        // is renamed.
        return errno;
    }
    return ::renameat(folderFd, oldName, folderFd, newName) == 0 ? 0 : errno;
}

}  // namespace

int renameWithoutReplacing(int folderFd, const char* oldName, const char* newName) {
    struct stat item {};
    if (::fstatat(folderFd, oldName, &item, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    // Folders cannot be hard-linked. The status call did not follow links, so a link to a folder
    // goes on to linkat like a file.
    if (S_ISDIR(item.st_mode)) return renameAfterCheck(folderFd, oldName, newName);
    // linkat fails with EEXIST by itself when the name is taken, with no window.
    if (::linkat(folderFd, oldName, folderFd, newName, 0) != 0) {
        // Kept now, because the status calls in sameItem may overwrite errno.
        const int error = errno;
        if (error == EEXIST && sameItem(folderFd, oldName, newName)) return renameAfterCheck(folderFd, oldName, newName);
        if (error == EPERM || error == EOPNOTSUPP || error == EMLINK || error == ENOSYS) {
            return renameAfterCheck(folderFd, oldName, newName);  // no hard links here
        }
        return error;
    }
    // Until this succeeds the item has both names, so an interruption here never leaves it with
    // none.
    if (::unlinkat(folderFd, oldName, 0) != 0) {
        const int error = errno;
        ::unlinkat(folderFd, newName, 0);  // the new link goes again: the item keeps its one name
        return error;
    }
    return 0;
}

int renameItem(const std::string& path, const std::string& newName) {
    if (fileNameProblem(newName) != FileNameProblem::none) return EINVAL;
    std::string_view trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
    const auto slash = trimmed.rfind('/');
    // "/" has nothing after its slash and is refused; "/a/b/" was trimmed to "/a/b" and gives "b"
    // in "/a".
    if (slash == std::string_view::npos || slash + 1 == trimmed.size()) return EINVAL;
    const std::string oldName(trimmed.substr(slash + 1));
    if (oldName == newName) return 0;
    const std::string folder = slash == 0 ? std::string("/") : std::string(trimmed.substr(0, slash));
    const FileDescriptor folderFd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd.isOpen()) return errno;
    if (::renameat2(folderFd.get(), oldName.c_str(), folderFd.get(), newName.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // EINVAL: the file system does not know the flag (the names are valid).
    if (errno == EINVAL) return renameWithoutReplacing(folderFd.get(), oldName.c_str(), newName.c_str());
    return errno;
}

}  // namespace platform
