#include "Corvix/core/UTIMimeLookups.h"

#include "platform/foundation/MimeDatabaseLock.h"

#include <QFile>
#include <QMimeDatabase>
#include <QMimeType>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace corvix {
namespace {

QString qtText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::vector<std::string> stdTexts(const QStringList& list) {
    std::vector<std::string> texts;
    texts.reserve(static_cast<std::size_t>(list.size()));
    for (const auto& text : list) texts.push_back(text.toStdString());
    return texts;
}

std::string_view mediaTypeOf(std::string_view name) { return name.substr(0, name.find('/')); }

// The database keeps old names of a type as aliases, some of another media type
// (application/pdf is also "image/pdf", the icon type "text/ico"). Such a name
// does not say what the file is, so a PDF must not count as an image for it.
std::vector<std::string> aliasesOfOwnMediaType(const QMimeType& type, const std::string& name) {
    std::vector<std::string> aliases;
    for (const auto& alias : type.aliases()) {
        std::string text = alias.toStdString();
        if (mediaTypeOf(text) == mediaTypeOf(name)) aliases.push_back(std::move(text));
    }
    return aliases;
}

// The database's comments are sentence fragments ("plain text document").
std::optional<std::string> kindText(const QMimeType& type) {
    QString comment = type.comment();
    if (comment.isEmpty()) return std::nullopt;
    if (!comment.front().isSurrogate()) comment[0] = comment.front().toUpper();
    return comment.toStdString();
}

// Qt serialises lookups in the database behind a lock of its own that the thread
// sanitizer cannot see; taking ours around each lookup costs no concurrency and
// makes the ordering visible. The kind cache's lock is never held here.
template <class Lookup>
std::optional<UTIMimeFacts> mimeFacts(Lookup lookup) {
    const auto held = platform::lockMimeDatabase();
    const QMimeDatabase database;
    const QMimeType type = lookup(database);
    if (!type.isValid()) return std::nullopt;
    std::string name = type.name().toStdString();
    auto aliases = aliasesOfOwnMediaType(type, name);
    return UTIMimeFacts{std::move(name), kindText(type), stdTexts(type.allAncestors()), stdTexts(type.suffixes()),
                        std::move(aliases)};
}

}  // namespace

std::optional<UTIMimeFacts> utiMimeFactsForExtension(const std::string& extension) {
    return mimeFacts([&](const QMimeDatabase& database) {
        const auto type = database.mimeTypeForFile(qtText("file." + extension), QMimeDatabase::MatchExtension);
        return type.isDefault() ? QMimeType() : type;
    });
}

std::optional<UTIMimeFacts> utiMimeFactsForPath(const std::string& path) {
    const QString text = qtText(path);
    if (QFile::encodeName(text).toStdString() != path) {
        // A name that is not UTF-8 does not survive the trip through Qt's text:
        // Qt would read another file (or none). Its content is read from the
        // file itself here; only regular files, so that nothing waits on a pipe.
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (descriptor >= 0) {
            struct stat info {};
            QFile file;
            std::optional<UTIMimeFacts> facts;
            if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) &&
                file.open(descriptor, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
                const QString name = text.mid(text.lastIndexOf(QLatin1Char('/')) + 1);
                facts = mimeFacts(
                    [&](const QMimeDatabase& database) { return database.mimeTypeForFileNameAndData(name, &file); });
            }
            ::close(descriptor);
            if (facts || S_ISREG(info.st_mode)) return facts;
        }
    }
    return mimeFacts([&](const QMimeDatabase& database) { return database.mimeTypeForFile(text); });
}

std::string utiLowerCased(std::string_view text) { return qtText(text).toLower().toStdString(); }

}  // namespace corvix
