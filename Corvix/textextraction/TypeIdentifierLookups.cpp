/*
 * Asks the shared MIME database for a type, by a file's name and open content or by a type's name,
 * and copies the answer into a plain TypeIdentifier, so callers handle no Qt types. Both lookups
 * hold the database lock until that copy is made, since a type's aliases and ancestry are looked
 * up in the database too.
 */
#include "Corvix/textextraction/TypeIdentifierLookups.h"

#include "platform/foundation/MimeDatabaseLock.h"

#include <QFile>
#include <QMimeDatabase>
#include <QMimeType>
#include <QString>

namespace corvix {
namespace {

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

}  // namespace

std::optional<TypeIdentifier> sniffedTypeIdentifier(const std::string& name, int descriptor) {
    QFile file;
    // DontCloseHandle leaves the descriptor to the caller: the QFile going out of scope does not
    // close it.
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) return std::nullopt;
    // The name decides where it can; the content is read only when it does not.
    const auto held = platform::lockMimeDatabase();
    const QMimeType type = database().mimeTypeForFileNameAndData(QString::fromStdString(name), &file);
    if (!type.isValid()) return std::nullopt;
    return identifierOf(type);
}

std::optional<TypeIdentifier> typeIdentifierNamed(const std::string& typeName) {
    const auto held = platform::lockMimeDatabase();
    const QMimeType type = database().mimeTypeForName(QString::fromStdString(typeName));
    if (!type.isValid()) return std::nullopt;
    return identifierOf(type);
}

}  // namespace corvix
