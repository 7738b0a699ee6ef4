#include "platform/foundation/FileBookmark.h"

#include "platform/foundation/BlockDevices.h"
#include "platform/foundation/Json.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <tuple>

namespace platform {
namespace {
namespace fs = std::filesystem;

constexpr const char* kKind = "quorvel.bookmark";
constexpr int kVersion = 1;

struct Identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool isDirectory = false;
};

Identity identityFrom(const struct stat& info) {
    return Identity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                    S_ISDIR(info.st_mode)};
}

std::optional<Identity> identityOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return identityFrom(info);
}

void setError(BookmarkError* error, int code, std::string description) {
    if (error) *error = BookmarkError{code, std::move(description)};
}

std::shared_ptr<const MountTable> tableOf(const BookmarkEnvironment& environment) {
    return environment.mountTable ? environment.mountTable : MountTable::shared();
}

struct Located {
    std::string realPath;
    Identity identity;
};

// The real path and identity of an existing item. The kernel names the item an
// open descriptor leads to in one step, where resolving the path's links by
// hand reads every folder of it (a bookmark goes with every text request, so
// this is on a search's path); without /proc the links are resolved by hand.
std::optional<Located> locate(const std::string& path, int& failure) {
    const int descriptor = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (descriptor < 0) {
        failure = errno;
        return std::nullopt;
    }
    struct stat info {};
    const bool examined = ::fstat(descriptor, &info) == 0;
    if (!examined) failure = errno;
    char name[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
    const ssize_t length = examined ? ::readlink(link.c_str(), name, sizeof name) : -1;
    ::close(descriptor);
    if (!examined) return std::nullopt;
    // A name the kernel cut, marked as gone or outside this root is left to the walk below.
    if (length > 0 && static_cast<std::size_t>(length) < sizeof name && name[0] == '/') {
        std::string realPath(name, static_cast<std::size_t>(length));
        if (!realPath.ends_with(" (deleted)")) return Located{std::move(realPath), identityFrom(info)};
    }
    std::error_code canonicalError;
    const fs::path resolved = fs::canonical(path, canonicalError);
    if (canonicalError) {
        failure = canonicalError.value();
        return std::nullopt;
    }
    const auto identity = identityOf(resolved.string());
    if (!identity) {
        failure = errno;
        return std::nullopt;
    }
    return Located{resolved.string(), *identity};
}

// As locate(), where no folder of `path` is a link: an item that is no link
// itself is its own real path. `itemStatus`: the item's lstat status where the
// caller has it.
std::optional<Located> locateInRealFolder(const std::string& path, int& failure, const struct stat* itemStatus) {
    struct stat info {};
    if (itemStatus) {
        info = *itemStatus;
    } else if (::lstat(path.c_str(), &info) != 0) {
        failure = errno;
        return std::nullopt;
    }
    if (S_ISLNK(info.st_mode)) return locate(path, failure);
    return Located{path, identityFrom(info)};
}

// A character JSON writes as it is: printable ASCII other than the quote and
// the backslash.
bool isPlainJsonCharacter(char ch) { return ch >= 0x20 && ch <= 0x7E && ch != '"' && ch != '\\'; }

bool isPlainJsonString(std::string_view text) {
    return std::all_of(text.begin(), text.end(), isPlainJsonCharacter);
}

// The UUID of a mount's file system, looked up once per mount table: finding it
// resolves every udev link of the folder. A file system keeps its UUID while it
// is mounted; a new mount table (any mount or unmount) starts afresh.
std::optional<std::string> cachedFileSystemUUID(const std::shared_ptr<const MountTable>& table, const MountEntry& mount,
                                                const std::string& linksFolder) {
    struct Cache {
        std::mutex mutex;
        std::shared_ptr<const MountTable> table;  // held, so its address is not another table's
        std::map<std::tuple<int, std::string, std::string>, std::optional<std::string>> uuids;
    };
    // Never destroyed: threads may still ask while the program exits.
    static Cache* const cache = new Cache;
    const auto key = std::make_tuple(mount.mountId, mount.mountPoint, linksFolder);
    {
        std::lock_guard lock(cache->mutex);
        if (cache->table != table) {
            cache->table = table;
            cache->uuids.clear();
        }
        if (const auto known = cache->uuids.find(key); known != cache->uuids.end()) return known->second;
    }
    auto uuid = fileSystemUUID(mount, linksFolder);
    std::lock_guard lock(cache->mutex);
    if (cache->table == table) cache->uuids.emplace(key, uuid);
    return uuid;
}

// The path below the mount point ("" for the mount point itself).
std::string relativeTo(const std::string& path, const std::string& mountPoint) {
    if (mountPoint == "/") return path.size() > 1 ? path.substr(1) : std::string();
    if (path.size() <= mountPoint.size()) return {};
    return path.substr(mountPoint.size() + 1);
}

std::string joined(const std::string& mountPoint, const std::string& relative) {
    if (relative.empty()) return mountPoint;
    return mountPoint == "/" ? "/" + relative : mountPoint + "/" + relative;
}

struct Record {
    std::string path;
    Identity identity;
    std::optional<std::string> fileSystemUUID;
    std::string relativePath;
};

// Reads the text bookmarkOf() writes where every string is plain, field by
// field in its order; none for any other text, which the JSON library reads.
class OwnFormReader {
public:
    explicit OwnFormReader(std::string_view text) : rest_(text) {}

    std::optional<Record> read() {
        Record record;
        std::string_view path, relative, kind;
        if (!take("{\"device\":") || !number(record.identity.device)) return std::nullopt;
        if (take(",\"fileSystemUUID\":")) {
            std::string_view uuid;
            if (!string(uuid)) return std::nullopt;
            record.fileSystemUUID = std::string(uuid);
        }
        if (!take(",\"inode\":") || !number(record.identity.inode) || !take(",\"isDirectory\":")) return std::nullopt;
        if (take("true")) record.identity.isDirectory = true;
        else if (!take("false")) return std::nullopt;
        if (!take(",\"kind\":") || !string(kind) || !take(",\"path\":") || !string(path) ||
            !take(",\"relativePath\":") || !string(relative) || !take(",\"version\":")) {
            return std::nullopt;
        }
        std::uint64_t version = 0;
        if (!number(version) || !take("}") || !rest_.empty() || kind != kKind) return std::nullopt;
        auto decodedPath = URL::percentDecode(path);
        auto decodedRelative = URL::percentDecode(relative);
        if (!decodedPath || !decodedRelative) return std::nullopt;
        record.path = std::move(*decodedPath);
        record.relativePath = std::move(*decodedRelative);
        return record;
    }

private:
    bool take(std::string_view expected) {
        if (!rest_.starts_with(expected)) return false;
        rest_.remove_prefix(expected.size());
        return true;
    }
    // Digits as JSON writes a number: no sign, no leading zero.
    bool number(std::uint64_t& value) {
        if (rest_.size() > 1 && rest_[0] == '0' && rest_[1] >= '0' && rest_[1] <= '9') return false;
        const auto [end, error] = std::from_chars(rest_.data(), rest_.data() + rest_.size(), value);
        if (error != std::errc() || end == rest_.data()) return false;
        rest_.remove_prefix(static_cast<std::size_t>(end - rest_.data()));
        return true;
    }
    // A string of characters JSON writes as they are: anything else is the library's to read.
    bool string(std::string_view& value) {
        if (!take("\"")) return false;
        const auto end = std::find_if_not(rest_.begin(), rest_.end(), isPlainJsonCharacter);
        if (end == rest_.end() || *end != '"') return false;
        const auto length = static_cast<std::size_t>(end - rest_.begin());
        value = rest_.substr(0, length);
        rest_.remove_prefix(length + 1);
        return true;
    }

    std::string_view rest_;
};

std::optional<Record> decode(const Data& bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // A text request carries a bookmark we made: read without the library's objects.
    auto record = OwnFormReader(text).read();
    if (!record) {
        try {
            const Json object = parseJson(text);
            if (!object.is_object() || object.value("kind", std::string()) != kKind) return std::nullopt;
            record.emplace();
            // Paths are kept percent-encoded: file names are bytes, JSON text is UTF-8.
            auto path = URL::percentDecode(object.at("path").get<std::string>());
            auto relative = URL::percentDecode(object.at("relativePath").get<std::string>());
            if (!path || !relative) return std::nullopt;
            record->path = std::move(*path);
            record->relativePath = std::move(*relative);
            record->identity.device = object.at("device").get<std::uint64_t>();
            record->identity.inode = object.at("inode").get<std::uint64_t>();
            record->identity.isDirectory = object.at("isDirectory").get<bool>();
            if (auto uuid = object.find("fileSystemUUID"); uuid != object.end() && uuid->is_string()) {
                record->fileSystemUUID = uuid->get<std::string>();
            }
        } catch (const Json::exception&) {
            return std::nullopt;
        }
    }
    if (record->path.empty() || record->path.front() != '/') return std::nullopt;
    return record;
}

BookmarkResolution found(const std::string& path, bool isDirectory, bool isStale) {
    return BookmarkResolution{URL::fileURL(path, isDirectory), isStale, std::nullopt};
}

// The entry of `folder` that is the remembered inode (a rename inside the folder).
std::optional<std::string> renamedEntry(const std::string& folder, const Identity& identity) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return std::nullopt;
    for (const auto& entry : entries) {
        const std::string candidate = entry.path().string();
        const auto other = identityOf(candidate);
        if (other && other->device == identity.device && other->inode == identity.inode) return candidate;
    }
    return std::nullopt;
}

}  // namespace

namespace {

std::optional<Data> bookmarkOf(const URL& url, bool foldersAreReal, BookmarkError* error,
                               const BookmarkEnvironment& environment, const struct stat* itemStatus = nullptr) {
    const std::string path = url.path();
    if (!url.isFileURL() || path.empty() || path.front() != '/') {
        setError(error, EINVAL, "“" + url.absoluteString() + "” is no file.");
        return std::nullopt;
    }
    int failure = 0;
    const auto item = foldersAreReal ? locateInRealFolder(path, failure, itemStatus) : locate(path, failure);
    if (!item) {
        setError(error, failure, "“" + path + "” cannot be examined: " + std::strerror(failure));
        return std::nullopt;
    }
    const std::string& realPath = item->realPath;
    const Identity& identity = item->identity;
    // The path as the caller knows it, links and all, so that resolving gives
    // back the same URL while nothing moved (the text service names its file
    // in progress reports by that path). The mount comes from the real path.
    const std::string encodedPath = URL::percentEncodePath(path);
    std::string relative = realPath.substr(1);
    std::optional<std::string> uuid;
    const auto table = tableOf(environment);
    if (const MountEntry* mount = table->mountFor(realPath)) {
        relative = relativeTo(realPath, mount->mountPoint);
        uuid = cachedFileSystemUUID(table, *mount, environment.deviceLinksFolder);
    }
    const std::string encodedRelative = URL::percentEncodePath(relative);

    // A bookmark goes with every text request: its text is written directly, in
    // the JSON library's own form (keys in order, no spaces), where its strings
    // need no escapes (percent-encoded paths never do), and by the library
    // otherwise.
    std::string text;
    if (!uuid || isPlainJsonString(*uuid)) {
        text.reserve(encodedPath.size() + encodedRelative.size() + 160);
        text += "{\"device\":" + std::to_string(identity.device);
        if (uuid) text += ",\"fileSystemUUID\":\"" + *uuid + "\"";
        text += ",\"inode\":" + std::to_string(identity.inode);
        text += identity.isDirectory ? ",\"isDirectory\":true" : ",\"isDirectory\":false";
        text += std::string(",\"kind\":\"") + kKind + "\"";
        text += ",\"path\":\"" + encodedPath + "\"";
        text += ",\"relativePath\":\"" + encodedRelative + "\"";
        text += ",\"version\":" + std::to_string(kVersion) + "}";
    } else {
        Json object = Json::object();
        object["kind"] = kKind;
        object["version"] = kVersion;
        object["path"] = encodedPath;
        object["device"] = identity.device;
        object["inode"] = identity.inode;
        object["isDirectory"] = identity.isDirectory;
        object["fileSystemUUID"] = *uuid;
        object["relativePath"] = encodedRelative;
        text = object.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    return Data(text.begin(), text.end());
}

}  // namespace

std::optional<Data> FileBookmark::create(const URL& url, BookmarkError* error, const BookmarkEnvironment& environment) {
    return bookmarkOf(url, false, error, environment);
}

std::optional<Data> FileBookmark::createInRealFolder(const URL& url, BookmarkError* error,
                                                     const BookmarkEnvironment& environment,
                                                     const struct stat* itemStatus) {
    return bookmarkOf(url, true, error, environment, itemStatus);
}

std::optional<BookmarkResolution> FileBookmark::resolve(const Data& bookmark, BookmarkError* error,
                                                        const BookmarkEnvironment& environment) {
    const auto record = decode(bookmark);
    if (!record) {
        setError(error, EINVAL, "The bookmark data is damaged.");
        return std::nullopt;
    }
    const Identity& remembered = record->identity;
    struct stat status {};
    const auto now =
        ::stat(record->path.c_str(), &status) == 0 ? std::optional<Identity>(identityFrom(status)) : std::nullopt;
    if (now && now->device == remembered.device && now->inode == remembered.inode) {
        BookmarkResolution resolution = found(record->path, now->isDirectory, false);
        resolution.status = status;
        return resolution;
    }

    // The same file system, wherever it is mounted now (a remount at another place,
    // or the item replaced by a new file of the same name).
    std::vector<std::string> folders;
    if (record->fileSystemUUID) {
        const auto table = tableOf(environment);
        for (const MountEntry& mount : table->entries()) {
            if (mount.deviceMajor == 0 && !mount.source.starts_with("/")) continue;  // no block device behind it
            if (fileSystemUUID(mount, environment.deviceLinksFolder) != record->fileSystemUUID) continue;
            const std::string candidate = joined(mount.mountPoint, record->relativePath);
            if (const auto there = identityOf(candidate)) return found(candidate, there->isDirectory, true);
            folders.push_back(fs::path(candidate).parent_path().string());
        }
    }
    if (now && now->device == remembered.device) return found(record->path, now->isDirectory, true);

    folders.push_back(fs::path(record->path).parent_path().string());
    for (const std::string& folder : folders) {
        if (auto renamed = renamedEntry(folder, remembered)) return found(*renamed, remembered.isDirectory, true);
    }
    setError(error, ENOENT, "The file “" + fs::path(record->path).filename().string() + "” couldn’t be found.");
    return std::nullopt;
}

}  // namespace platform
