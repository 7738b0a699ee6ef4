/*
 * Turns a file URL into an archived dictionary of path, device and inode, and later turns that
 * data back into a URL. Resolving looks only at the stored path; the two numbers just tell whether
 * the same file is still there, so a moved file is not followed.
 */
#include "Corvix/textextraction/FileBookmark.h"

#include "platform/xpc/Archive.h"

#include <sys/stat.h>

#include <cerrno>

namespace corvix {
namespace {

// Both directions share these keys; data archived under other names is rejected with EINVAL.
constexpr const char* kPathKey = "path";
constexpr const char* kDeviceKey = "device";
constexpr const char* kInodeKey = "inode";

}  // namespace

std::optional<platform::Data> FileBookmark::make(const platform::URL& url, std::optional<Error>* error) {
    struct stat info{};
    const std::string path = url.path();
    // stat follows symbolic links, so the numbers are those of the target.
    if (!url.isFileURL() || ::stat(path.c_str(), &info) != 0) {
        if (error) *error = url.isFileURL() ? Error::POSIXerrno() : Error::posix(EINVAL);
        return std::nullopt;
    }
    platform::xpc::Value bookmark = platform::xpc::Value::dictionary();
    // The path travels as URL text: a Linux file name need not be UTF-8.
    bookmark.set(kPathKey, platform::URL::fileURL(path, S_ISDIR(info.st_mode)).absoluteString());
    bookmark.set(kDeviceKey, static_cast<std::uint64_t>(info.st_dev));
    bookmark.set(kInodeKey, static_cast<std::uint64_t>(info.st_ino));
    auto data = platform::xpc::archive(bookmark);
    if (!data && error) *error = Error::posix(ENAMETOOLONG);
    return data;
}

std::variant<FileBookmark::Resolved, Error> FileBookmark::resolve(const platform::Data& bookmark) {
    const auto value = platform::xpc::unarchive(bookmark);
    const auto* text = value ? value->find(kPathKey) : nullptr;
    const auto* device = value ? value->find(kDeviceKey) : nullptr;
    const auto* inode = value ? value->find(kInodeKey) : nullptr;
    const auto url = text && text->stringValue() ? platform::URL::fromString(*text->stringValue()) : std::nullopt;
    // These checks must precede the dereferences of the numbers below.
    if (!url || !url->isFileURL() || !device || !device->uint64Value() || !inode || !inode->uint64Value())
        return Error(Error::kPOSIXDomain, EINVAL, "The data is not a bookmark of a file.");
    struct stat info{};
    if (::stat(url->path().c_str(), &info) != 0) return Error::POSIXerrno();
    // A file replaced by another with inode 12 instead of 10 is stale, yet still resolves.
    const bool stale = static_cast<std::uint64_t>(info.st_dev) != *device->uint64Value() ||
                       static_cast<std::uint64_t>(info.st_ino) != *inode->uint64Value();
    return Resolved{*url, stale};
}

}  // namespace corvix
