#include "platform/metadata/MimeTypes.h"

#include <QMimeDatabase>
#include <QMimeType>
#include <QString>
#include <QStringList>

#include <algorithm>

namespace platform {

MimeFacts mimeFactsOfFile(const std::string& path, MimeFileKind kind) {
    const QMimeDatabase database;
    const QString qtPath = QString::fromStdString(path);
    QMimeType type;
    if (kind == MimeFileKind::directory) {
        type = database.mimeTypeForName(QStringLiteral("inode/directory"));
    } else {
        // The name answers for nearly every file without opening it; only files
        // whose name tells nothing are sniffed.
        type = database.mimeTypeForFile(qtPath, QMimeDatabase::MatchExtension);
        if ((!type.isValid() || type.isDefault()) && kind == MimeFileKind::regularFile)
            type = database.mimeTypeForFile(qtPath, QMimeDatabase::MatchContent);
    }
    MimeFacts facts;
    if (!type.isValid()) return facts;
    facts.name = type.name().toStdString();
    facts.comment = type.comment().toStdString();
    facts.tree.push_back(facts.name);
    for (const QString& ancestor : type.allAncestors()) facts.tree.push_back(ancestor.toStdString());
    return facts;
}

void loadMimeDatabase() {
    const QMimeDatabase database;
    (void)database.mimeTypeForFile(QStringLiteral("warm.txt"), QMimeDatabase::MatchExtension);
}

bool mimeTypeInherits(const MimeFacts& facts, std::string_view type) {
    return std::find(facts.tree.begin(), facts.tree.end(), type) != facts.tree.end();
}

}  // namespace platform
