#pragma once
// One entry of a folder listing with the attributes searches filter on, as the
// directory enumeration hands it over. A plain value: copy it freely.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace corvix {

// Identifier of the mounted file system that holds an item (on Linux the
// device's major and minor numbers).
struct FileSystemID {
    std::int32_t val[2] = {0, 0};
    bool operator==(const FileSystemID&) const = default;
};

struct FSItemAndAttrs {
    std::string fullPath;     // the listed folder's path without a trailing "/", "/", then `name`
    std::string name;         // the item's name in its folder, as the file system reports it
    bool isDirectory = false; // a folder; other records are regular files or of unknown type
    std::uint64_t fileSize = 0;      // logical size of a file in bytes; folders keep 0
    std::timespec modifyTime{0, 0};  // last change of the contents (since 1970-01-01 UTC)
    std::timespec createTime{0, 0};  // creation; 0 where the file system keeps none
    std::timespec accessTime{0, 0};  // last access
    std::optional<FileSystemID> fileSystem;  // none when not reported
    std::optional<std::uint64_t> object;     // the file number (inode) on its volume

    // The `fullPath` of an entry `name` of the folder `folderPath`: one trailing
    // "/" of the folder is dropped before joining, so "/a/" and "/a" give "/a/x"
    // and the root gives "/x".
    static std::string makeFullPath(std::string_view folderPath, std::string_view name) {
        if (folderPath.ends_with('/')) folderPath.remove_suffix(1);
        std::string path;
        path.reserve(folderPath.size() + 1 + name.size());
        path.append(folderPath).append(1, '/').append(name);
        return path;
    }
};

}  // namespace corvix
