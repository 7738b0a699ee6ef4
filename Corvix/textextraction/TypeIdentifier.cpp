#include "Corvix/textextraction/TypeIdentifier.h"

#include "platform/metadata/MimeTypes.h"

#include <QFile>
#include <QMimeDatabase>
#include <QMimeType>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
struct LastTypedFile {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified {};
    struct timespec changed {};
    std::optional<TypeIdentifier> type;

    bool describes(const std::string& other, const struct stat& info) const {
        return path == other && device == info.st_dev && inode == info.st_ino && size == info.st_size &&
               modified.tv_sec == info.st_mtim.tv_sec && modified.tv_nsec == info.st_mtim.tv_nsec &&
               changed.tv_sec == info.st_ctim.tv_sec && changed.tv_nsec == info.st_ctim.tv_nsec;
    }
    void remember(const std::string& other, const struct stat& info, const std::optional<TypeIdentifier>& found) {
        path = other;
        device = info.st_dev;
        inode = info.st_ino;
        size = info.st_size;
        modified = info.st_mtim;
        changed = info.st_ctim;
        type = found;
    }
};
thread_local LastTypedFile lastTypedFile;

const QMimeDatabase& database() {
    static const QMimeDatabase database;  // thread-safe; loading the tables once is the expensive part
    return database;
}

TypeIdentifier identifierOf(const QMimeType& type) {
    TypeIdentifier identifier;
    identifier.name = type.name().toStdString();
    for (const QString& alias : type.aliases()) identifier.aliases.push_back(alias.toStdString());
    identifier.conformsToPlainText = type.inherits(QStringLiteral("text/plain"));
    return identifier;
}

std::optional<TypeIdentifier> sniff(const std::string& name, int descriptor) {
    QFile file;
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) return std::nullopt;
    // The name decides where it can; the content is read only when it does not.
    const auto held = platform::lockMimeDatabase();
    const QMimeType type = database().mimeTypeForFileNameAndData(QString::fromStdString(name), &file);
    if (!type.isValid()) return std::nullopt;
    return identifierOf(type);
}

// The type a name gives whatever the file holds (the database reads the content
// only when no pattern, or patterns of several types, match the name), per
// thread and type, so that the threads of one search do not queue for the
// database's lock file after file. None when the content decides.
// The type of that name, per thread and name (see typeByNameAlone()).
std::optional<TypeIdentifier> typeNamed(const std::string& typeName) {
    thread_local std::unordered_map<std::string, std::optional<TypeIdentifier>> byName;
    const auto known = byName.find(typeName);
    if (known != byName.end()) return known->second;
    std::optional<TypeIdentifier> decided;
    const auto held = platform::lockMimeDatabase();
    if (const QMimeType type = database().mimeTypeForName(QString::fromStdString(typeName)); type.isValid()) {
        decided = identifierOf(type);
    }
    return byName.emplace(typeName, std::move(decided)).first->second;
}

std::optional<TypeIdentifier> typeByNameAlone(const std::string& name) {
    const auto typeName = platform::mimeTypeByNameAlone(name);
    if (!typeName) return std::nullopt;
    return typeNamed(*typeName);
}

}  // namespace

std::optional<TypeIdentifier> TypeIdentifier::forFile(const platform::URL& url, struct stat* status) {
    if (!url.isFileURL()) return std::nullopt;
    const std::string path = url.path();
    // A file typed just before, unchanged since, is not opened again.
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    if (status) *status = info;
    if (lastTypedFile.describes(path, info)) return lastTypedFile.type;
    const std::string name = url.lastPathComponent();
    std::optional<TypeIdentifier> type = typeByNameAlone(name);
    if (type) {
        // A type is only of use for a file the importers can open; where the
        // name decides, asking is enough: opening each file of a search only
        // to close it again costs two more calls a file.
        if (::access(path.c_str(), R_OK) != 0) return std::nullopt;
    } else {
        // Opened by its bytes: a Linux file name need not be valid UTF-8.
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a FIFO must not block us
        if (descriptor < 0) return std::nullopt;
        if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(descriptor);
            return std::nullopt;
        }
        type = sniff(name, descriptor);
        ::close(descriptor);
    }
    lastTypedFile.remember(path, info, type);
    return type;
}

std::optional<TypeIdentifier> TypeIdentifier::forFileTypedAs(const platform::URL& url, const std::string& typeName) {
    if (!url.isFileURL() || typeName.empty()) return std::nullopt;
    const std::string path = url.path();
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || ::access(path.c_str(), R_OK) != 0)
        return std::nullopt;
    return typeNamed(typeName);
}

}  // namespace corvix
