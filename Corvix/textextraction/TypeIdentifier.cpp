#include "Corvix/textextraction/TypeIdentifier.h"

#include "Corvix/textextraction/TypeIdentifierLookups.h"
#include "platform/metadata/MimeTypes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <type_traits>
#include <unordered_map>

namespace corvix {

std::vector<std::string> TypeIdentifier::allNames() const {
    std::vector<std::string> names{name};
    names.insert(names.end(), aliases.begin(), aliases.end());
    return names;
}

namespace {

// The file a type was last found for on this thread, as the file system knew it
// then. One content search asks for the type of each file several times in a
// row (can it be read, is it plain text, who reads it); a file whose identity,
// size and change times are the same is not sniffed again.
// Trivially destructible on purpose: a thread's first use of a thread-local
// object with a destructor registers it under the dynamic loader's lock, which
// a library being loaded on another thread (the service's PDF reader) holds
// for milliseconds. So the path is held in place (a longer one is not kept:
// its file is typed anew each time) and the type is one of the process's
// table, which is never destroyed.
struct LastTypedFile {
    static constexpr std::size_t kPathCapacity = 1024;
    char path[kPathCapacity];
    std::size_t pathLength = 0;  // 0: no file kept
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified {};
    struct timespec changed {};
    const std::optional<TypeIdentifier>* type = nullptr;

    bool describes(const std::string& other, const struct stat& info) const {
        return pathLength != 0 && pathLength == other.size() && std::memcmp(path, other.data(), pathLength) == 0 &&
               device == info.st_dev && inode == info.st_ino && size == info.st_size &&
               modified.tv_sec == info.st_mtim.tv_sec && modified.tv_nsec == info.st_mtim.tv_nsec &&
               changed.tv_sec == info.st_ctim.tv_sec && changed.tv_nsec == info.st_ctim.tv_nsec;
    }
    void remember(const std::string& other, const struct stat& info, const std::optional<TypeIdentifier>* found) {
        if (other.empty() || other.size() > kPathCapacity) {
            pathLength = 0;
            return;
        }
        std::memcpy(path, other.data(), other.size());
        pathLength = other.size();
        device = info.st_dev;
        inode = info.st_ino;
        size = info.st_size;
        modified = info.st_mtim;
        changed = info.st_ctim;
        type = found;
    }
};
static_assert(std::is_trivially_destructible_v<LastTypedFile>);
thread_local LastTypedFile lastTypedFile;

// The types asked for by name in this process, each asked of the database
// once. Shared by all threads rather than kept per thread: the service's
// readers all need the same few types for their first documents, and a
// thread's first use of a thread-local object with a destructor takes the
// dynamic loader's lock, which the service holds for some milliseconds while
// it loads its PDF reader beside them. Never destroyed: a reader may still
// type a file while the process exits.
struct TypesByName {
    std::shared_mutex mutex;
    std::unordered_map<std::string, std::optional<TypeIdentifier>> types;
};
TypesByName& typesOfTheProcess() {
    static TypesByName& known = *new TypesByName;
    return known;
}

// The table's entry for `typeName`: it stays where it is for the life of the process.
const std::optional<TypeIdentifier>& typeNamed(const std::string& typeName) {
    TypesByName& process = typesOfTheProcess();
    {
        const std::shared_lock reading(process.mutex);
        if (const auto found = process.types.find(typeName); found != process.types.end()) return found->second;
    }
    // Held while the database is asked: a second thread after the same name
    // waits for this answer instead of asking again.
    const std::unique_lock writing(process.mutex);
    if (const auto found = process.types.find(typeName); found != process.types.end()) return found->second;
    return process.types.emplace(typeName, typeIdentifierNamed(typeName)).first->second;
}

// The table's entry for a type the database found by a file's content: the
// entry of its name, made from it when that name was not asked for before (the
// database gives the same type for its name).
const std::optional<TypeIdentifier>& typeKept(std::optional<TypeIdentifier> found) {
    static const std::optional<TypeIdentifier>& none = *new std::optional<TypeIdentifier>();
    if (!found) return none;
    TypesByName& process = typesOfTheProcess();
    {
        const std::shared_lock reading(process.mutex);
        if (const auto kept = process.types.find(found->name); kept != process.types.end()) return kept->second;
    }
    const std::unique_lock writing(process.mutex);
    std::string name = found->name;
    return process.types.try_emplace(std::move(name), std::move(found)).first->second;
}

constexpr std::size_t kSniffedBytes = 16384;  // what the database reads of a file's start

// A name such as "page.html" fits two types, HTML and XHTML, and the database
// reads the file's start to choose, under its one lock (which the threads of a
// content search would queue for, page after page). It chooses XHTML only when
// its content rules take that start for XML or XHTML: an XML declaration at the
// very start, or an XHTML document type or name space near it. Where none of
// those is there and one of HTML's own rules matches (a document type, an
// "<html", "<head" or "<script" tag in the first 256 bytes), it chooses HTML,
// whatever other types' rules match. True for such a start; false where the
// database is to choose.
bool startIsPlainlyHTML(std::string_view start) {
    if (start.starts_with("<?xml")) return false;
    static constexpr std::string_view xhtmlMarks[] = {
        "//W3C//DTD XHTML ", "http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd",
        "<html xmlns=\"http://www.w3.org/1999/xhtml", "<HTML xmlns=\"http://www.w3.org/1999/xhtml"};
    // Looked for in all of the start, more than the rules look at.
    for (const std::string_view mark : xhtmlMarks) {
        if (start.find(mark) != std::string_view::npos) return false;
    }
    static constexpr std::string_view htmlMarks[] = {"<!DOCTYPE HTML", "<!doctype html", "<!DOCTYPE html", "<HEAD",
                                                      "<head",          "<HTML",          "<html",          "<SCRIPT",
                                                      "<script"};
    for (const std::string_view mark : htmlMarks) {
        const std::size_t at = start.find(mark);
        if (at != std::string_view::npos && at < 256) return true;
    }
    return false;
}

// `types`: every type the name's patterns give (platform::mimeTypesByNameAlone).
bool fitsHTMLAndXHTML(const std::optional<std::vector<std::string>>& types) {
    if (!types || types->size() != 2) return false;
    const auto has = [&](const char* type) { return std::find(types->begin(), types->end(), type) != types->end(); };
    return has("text/html") && has("application/xhtml+xml");
}

// The type of a file whose name fits HTML and XHTML, where its start decides
// without the database; null where the database must.
const std::optional<TypeIdentifier>* plainHTMLByItsStart(const std::optional<std::vector<std::string>>& typesByName,
                                                         int descriptor) {
    if (!fitsHTMLAndXHTML(typesByName)) return nullptr;
    // On the stack and not cleared first: only what was read is looked at.
    char start[kSniffedBytes];
    const ssize_t got = ::pread(descriptor, start, sizeof start, 0);
    if (got <= 0) return nullptr;
    if (!startIsPlainlyHTML(std::string_view(start, static_cast<std::size_t>(got)))) return nullptr;
    return &typeNamed("text/html");
}

}  // namespace

std::optional<TypeIdentifier> TypeIdentifier::forFile(const platform::URL& url, struct stat* status, int* readError,
                                                      bool* itemIsNoLink) {
    if (readError) *readError = 0;
    if (!url.isFileURL()) return std::nullopt;
    const std::string path = url.path();
    // A file that vanished (or was replaced by a folder) meanwhile was not refused.
    const auto refused = [readError] {
        if (readError && errno != ENOENT && errno != ENOTDIR) *readError = errno;
        return std::nullopt;
    };
    // A file typed just before, unchanged since, is not opened again.
    // The item itself is looked at first: most are no link, and for those the
    // same look is the file's status and tells a bookmark of it all it needs.
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0) return refused();
    const bool isLink = S_ISLNK(info.st_mode);
    if (isLink && ::stat(path.c_str(), &info) != 0) return refused();
    if (!S_ISREG(info.st_mode)) return std::nullopt;
    if (status) *status = info;
    if (itemIsNoLink) *itemIsNoLink = !isLink;
    if (lastTypedFile.describes(path, info)) return *lastTypedFile.type;
    const std::string name = url.lastPathComponent();
    // The type a name gives whatever the file holds: the database reads the
    // content only when no pattern, or patterns of several types, match the name.
    const auto typesByName = platform::mimeTypesByNameAlone(name);
    const std::optional<TypeIdentifier>* type = nullptr;
    if (typesByName && typesByName->size() == 1) type = &typeNamed(typesByName->front());
    if (type && *type) {
        // A type is only of use for a file the importers can open; where the
        // name decides, asking is enough: opening each file of a search only
        // to close it again costs two more calls a file.
        if (::access(path.c_str(), R_OK) != 0) return refused();
    } else {
        // Opened by its bytes: a Linux file name need not be valid UTF-8.
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a FIFO must not block us
        if (descriptor < 0) return refused();
        if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(descriptor);
            return std::nullopt;
        }
        type = plainHTMLByItsStart(typesByName, descriptor);
        if (!type) type = &typeKept(sniffedTypeIdentifier(name, descriptor));
        ::close(descriptor);
    }
    lastTypedFile.remember(path, info, type);
    return *type;
}

std::optional<TypeIdentifier> TypeIdentifier::forName(std::string_view fileName) {
    const auto typesByName = platform::mimeTypesByNameAlone(fileName);
    if (!typesByName || typesByName->size() != 1) return std::nullopt;
    return typeNamed(typesByName->front());
}

std::optional<TypeIdentifier> TypeIdentifier::named(const std::string& typeName) {
    if (typeName.empty()) return std::nullopt;
    return typeNamed(typeName);
}

std::optional<TypeIdentifier> TypeIdentifier::forFileTypedAs(const platform::URL& url, const TypeIdentifier& type,
                                                            const struct stat* status) {
    if (type.name.empty() || !url.isFileURL()) return std::nullopt;
    const std::string path = url.path();
    struct stat info{};
    if (status) info = *status;
    else if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    if (!S_ISREG(info.st_mode) || ::access(path.c_str(), R_OK) != 0) return std::nullopt;
    return type;
}

}  // namespace corvix
