#include "Corvix/search/DirectoryIterator.h"

#include "Corvix/core/Logger.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <string>

namespace corvix {
namespace {
FileSystemID fileSystemID(std::uint32_t deviceMajor, std::uint32_t deviceMinor) {
    FileSystemID id;
    id.val[0] = static_cast<std::int32_t>(deviceMajor);
    id.val[1] = static_cast<std::int32_t>(deviceMinor);
    return id;
}

// Folders are listed as given, "/" included; one trailing "/" is dropped elsewhere.
std::string_view folderPathOf(std::string_view path) {
    if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}
}  // namespace

DirectoryIterator::DirectoryIterator() : reader_(attrBufferSize) {}

DirectoryIterator::Listing DirectoryIterator::contentsOfDirectoryAtPath(std::string_view path, const std::function<bool()>&) {
    return filteredContentsOfDirectoryAtPath(path, [](std::string_view, bool) { return Need::attributes; });
}

DirectoryIterator::Listing DirectoryIterator::contentsOfDirectoryAtPath_galb(std::string_view path,
                                                                            const std::function<bool()>& hasCanceled) {
    return contentsOfDirectoryAtPath(path, hasCanceled);
}

DirectoryIterator::Listing DirectoryIterator::filteredContentsOfDirectoryAtPath(std::string_view path, const EntryTest& test,
                                                                              bool followSymlinkAtPath,
                                                                              const KnownContents* known) {
    Listing listing;
    const std::string folder(folderPathOf(path));
    if (folder.empty()) return listing;
    if (const int error = reader_.open(folder.c_str(), followSymlinkAtPath); error != 0) {
        LogFunc("open error: " + folder + " " + std::to_string(error));
        listing.error = error;
        return listing;
    }
    struct stat status {};
    const bool haveStatus = ::fstat(reader_.fd(), &status) == 0;
    if (haveStatus) listing.fileSystem = fileSystemID(major(status.st_dev), minor(status.st_dev));
    listing.items.reserve(128);

    const int fd = reader_.fd();
    // `name` is NUL-terminated; `inode` none for a known entry.
    const auto take = [&](std::string_view name, platform::EntryType type, std::optional<std::uint64_t> inode) {
        platform::EntryAttributes attributes;
        bool haveAttributes = false;
        if (type == platform::EntryType::unknown) {
            if (platform::statEntry(fd, name.data(), platform::kEntryAllAttributes, attributes) != 0) return;
            haveAttributes = true;
            type = attributes.type;
        }
        if (type != platform::EntryType::regularFile && type != platform::EntryType::directory) return;
        const bool isDirectory = type == platform::EntryType::directory;
        const Need need = test(name, isDirectory);
        if (need == Need::skip) return;
        if (need == Need::attributes && !haveAttributes) {
            const int error = platform::statEntry(fd, name.data(), platform::kEntryAllAttributes, attributes);
            if (error == ENOENT) return;  // gone since the listing was read
            // Refused (a folder readable but not searchable): the record keeps its defaults.
            haveAttributes = error == 0;
            if (haveAttributes && attributes.type != type) return;  // replaced by something else meanwhile
        }
        FSItemAndAttrs item;
        item.name.assign(name);
        item.fullPath = FSItemAndAttrs::makeFullPath(folder, name);
        item.isDirectory = isDirectory;
        item.object = inode;
        item.fileSystem = listing.fileSystem;
        if (need == Need::attributes && haveAttributes) {
            item.fileSize = isDirectory ? 0 : attributes.size;
            item.modifyTime = attributes.modifyTime;
            item.accessTime = attributes.accessTime;
            item.createTime = attributes.createTime;
            item.object = attributes.inode;
            item.fileSystem = fileSystemID(attributes.deviceMajor, attributes.deviceMinor);
        }
        listing.items.push_back(std::move(item));
    };
    if (known && known->modificationSeconds != 0 && haveStatus && S_ISDIR(status.st_mode) &&
        static_cast<std::int64_t>(status.st_mtim.tv_sec) == known->modificationSeconds) {
        for (const auto& entry : known->entries) {
            take(entry.name, entry.isDirectory ? platform::EntryType::directory : platform::EntryType::regularFile,
                 std::nullopt);
        }
    } else {
        listing.error = reader_.forEach(
            [&](const platform::DirectoryEntry& entry) { take(entry.name, entry.type, entry.inode); });
    }
    reader_.close();
    return listing;
}

DirectoryIterator::URLContents DirectoryIterator::urlContentsOfDirectory(const platform::URL& folder) {
    // On Linux the boot volume is "/" itself, so no path stands in for another here.
    URLContents contents;
    const std::string path(folderPathOf(folder.path()));
    if (path.empty()) return contents;
    platform::DirectoryReader reader(attrBufferSize);
    if (reader.open(path.c_str()) != 0) return contents;
    const int fd = reader.fd();
    reader.forEach([&](const platform::DirectoryEntry& entry) {
        platform::EntryType type = entry.type;
        if (type == platform::EntryType::unknown) {
            platform::EntryAttributes attributes;
            if (platform::statEntry(fd, entry.name.data(), platform::kEntryTypeOnly, attributes) != 0) return;  // unreadable: skipped
            type = attributes.type;
        }
        const bool isDirectory = type == platform::EntryType::directory;
        auto url = platform::URL::fileURL(FSItemAndAttrs::makeFullPath(path, entry.name), isDirectory);
        (isDirectory ? contents.directories : contents.files).push_back(std::move(url));
    });
    return contents;
}

}  // namespace corvix
