/*
 * Answers questions about MIME types by asking Qt and copying the results into standard strings,
 * so no Qt type reaches the callers. The functions that consult QMimeDatabase hold the lock from
 * lockMimeDatabase() until their copies are made; mimeGlobFiles() only looks up paths and takes
 * none.
 */
#include "platform/metadata/MimeDatabaseQueries.h"

#include "platform/foundation/MimeDatabaseLock.h"

#include <QMimeDatabase>
#include <QMimeType>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace platform {
namespace {

MimeFacts factsOfType(const QMimeType& type) {
    MimeFacts facts;
    // An invalid type, which an unknown name gives, yields empty facts with an empty tree;
    // otherwise the type's own name comes first in the tree.
    if (!type.isValid()) return facts;
    facts.name = type.name().toStdString();
    facts.comment = type.comment().toStdString();
    facts.tree.push_back(facts.name);
    for (const QString& ancestor : type.allAncestors()) facts.tree.push_back(ancestor.toStdString());
    return facts;
}

}  // namespace

std::vector<std::string> mimeGlobFiles() {
    std::vector<std::string> files;
    for (const QString& file :
         QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("mime/globs2"))) {
        files.push_back(file.toStdString());
    }
    return files;
}

std::vector<std::string> mimeGlobPatterns() {
    std::vector<std::string> patterns;
    // Declared before the database so that the lock is released after it is destroyed.
    const auto held = lockMimeDatabase();
    const QMimeDatabase database;
    for (const QMimeType& type : database.allMimeTypes()) {
        for (const QString& glob : type.globPatterns()) patterns.push_back(glob.toStdString());
    }
    return patterns;
}

MimeFacts mimeFactsOfTypeNamed(const std::string& typeName) {
    const auto held = lockMimeDatabase();
    return factsOfType(QMimeDatabase().mimeTypeForName(QString::fromStdString(typeName)));
}

MimeFacts mimeFactsOfFileName(const std::string& fileName) {
    const auto held = lockMimeDatabase();
    return factsOfType(QMimeDatabase().mimeTypeForFile(QString::fromStdString(fileName), QMimeDatabase::MatchExtension));
}

}  // namespace platform
