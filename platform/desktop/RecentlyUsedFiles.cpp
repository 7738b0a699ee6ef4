#include "platform/desktop/RecentlyUsedFiles.h"

#include "platform/foundation/AppDirectories.h"
#include "platform/foundation/URL.h"

#include <QDateTime>
#include <QByteArray>
#include <QXmlStreamReader>

#include <fstream>
#include <optional>
#include <system_error>

namespace platform {
namespace {

// Lists of a few thousand entries stay far below this; a larger file is not
// what the desktop writes and is not read.
constexpr std::uintmax_t kMaximumListSize = 32 * 1024 * 1024;

std::optional<Date> stamp(const QXmlStreamAttributes& attributes, const char* name) {
    const auto text = attributes.value(QLatin1String(name));
    if (text.isEmpty()) return std::nullopt;
    const QDateTime time = QDateTime::fromString(text.toString(), Qt::ISODateWithMs);
    if (!time.isValid()) return std::nullopt;
    return Date::fromUnixTime(static_cast<double>(time.toMSecsSinceEpoch()) / 1000.0);
}

}  // namespace

std::filesystem::path recentlyUsedFilesPath() { return xdg::dataHome() / "recently-used.xbel"; }

std::unordered_map<std::string, Date> lastUsedDatesByPath(const std::filesystem::path& file) {
    std::unordered_map<std::string, Date> dates;
    // Read with the standard library: a QFile, being a QObject, would leave Qt's
    // record of every worker thread that reads the list behind.
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error || size > kMaximumListSize) return dates;
    std::ifstream stream(file, std::ios::binary);
    if (!stream) return dates;
    QByteArray bytes(static_cast<qsizetype>(size), '\0');
    stream.read(bytes.data(), static_cast<std::streamsize>(size));
    bytes.resize(static_cast<qsizetype>(stream.gcount()));
    // The stream reader resolves no external entities and loads no DTD.
    QXmlStreamReader reader(bytes);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement || reader.name() != QLatin1String("bookmark")) continue;
        const auto attributes = reader.attributes();
        const auto url = URL::fromString(attributes.value(QLatin1String("href")).toString().toStdString());
        if (!url || !url->isFileURL()) continue;
        std::optional<Date> used = stamp(attributes, "visited");
        if (const auto modified = stamp(attributes, "modified"); modified && (!used || *modified > *used)) used = modified;
        if (!used) used = stamp(attributes, "added");
        if (!used) continue;
        const auto [entry, inserted] = dates.try_emplace(url->path(), *used);
        if (!inserted && *used > entry->second) entry->second = *used;
    }
    return dates;
}

}  // namespace platform
