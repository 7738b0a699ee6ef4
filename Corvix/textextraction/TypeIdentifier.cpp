#include "Corvix/textextraction/TypeIdentifier.h"

#include <QFile>
#include <QMimeDatabase>
#include <QMimeType>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvix {

std::vector<std::string> TypeIdentifier::allNames() const {
    std::vector<std::string> names{name};
    names.insert(names.end(), aliases.begin(), aliases.end());
    return names;
}

std::optional<TypeIdentifier> TypeIdentifier::forFile(const platform::URL& url) {
    if (!url.isFileURL()) return std::nullopt;
    const std::string path = url.path();
    // Opened by its bytes: a Linux file name need not be valid UTF-8, and a type
    // is only of use for a file the importers can open.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a FIFO must not block us
    if (descriptor < 0) return std::nullopt;
    QFile file;
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return std::nullopt;
    }
    struct stat info{};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;

    static const QMimeDatabase database;  // thread-safe; loading the tables once is the expensive part
    // The name decides where it can; the content is read only when it does not.
    const QMimeType type = database.mimeTypeForFileNameAndData(QString::fromStdString(url.lastPathComponent()), &file);
    if (!type.isValid()) return std::nullopt;
    TypeIdentifier identifier;
    identifier.name = type.name().toStdString();
    for (const QString& alias : type.aliases()) identifier.aliases.push_back(alias.toStdString());
    identifier.conformsToPlainText = type.inherits(QStringLiteral("text/plain"));
    return identifier;
}

}  // namespace corvix
